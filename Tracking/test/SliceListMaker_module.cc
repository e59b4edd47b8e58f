// SliceListMaker: puts a slice list (std::vector<kelopyx::HitList>) written
// in the configuration into every event.
//
//   slices: {
//     module_type: SliceListMaker
//     instance: "TimeSpaceSlice"    # optional, "" by default
//     slices: [
//       { times: [ 5, 6 ]  planes: [ 10, 12 ]  cells: [ 4, 6 ]  views: [ 1, 1 ] },
//       { times: [] planes: [] cells: [] views: [] }
//     ]
//   }
//
// Every hit is made on the test stand's channel map, so plane (0-2047),
// cell (0-511) and view (0, 1 or 2) are taken as written; adcs are
// optional (100 each).  Columns of unequal length are refused.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx::testing {

  class SliceListMaker : public art::EDProducer {
  public:
    explicit SliceListMaker(fhicl::ParameterSet const& pset);
    void produce(art::Event& e) override;

  private:
    static HitList slice(fhicl::ParameterSet const& table, std::size_t index);

    std::string instance_;
    std::vector<HitList> slices_;
  };

  SliceListMaker::SliceListMaker(fhicl::ParameterSet const& pset)
    : art::EDProducer{pset}, instance_{pset.get<std::string>("instance", "")}
  {
    auto const tables = pset.get<std::vector<fhicl::ParameterSet>>("slices");
    for (std::size_t i = 0; i < tables.size(); ++i)
      slices_.push_back(slice(tables[i], i));
    produces<std::vector<HitList>>(instance_);
  }

  HitList SliceListMaker::slice(fhicl::ParameterSet const& t, std::size_t index)
  {
    auto const times = t.get<std::vector<std::uint64_t>>("times");
    auto const planes = t.get<std::vector<std::uint32_t>>("planes");
    auto const cells = t.get<std::vector<std::uint32_t>>("cells");
    auto const views = t.get<std::vector<std::uint32_t>>("views");
    auto const adcs = t.get<std::vector<std::uint32_t>>("adcs", std::vector<std::uint32_t>(times.size(), 100));
    std::size_t const n = times.size();
    if (planes.size() != n || cells.size() != n || views.size() != n || adcs.size() != n)
      throw art::Exception(art::errors::Configuration)
        << "SliceListMaker: slice " << index << " has columns of unequal length.";
    HitList hits;
    for (std::size_t i = 0; i < n; ++i) {
      if (planes[i] > 2047 || cells[i] > 511 || views[i] > 2 || adcs[i] > 0xFFFF)
        throw art::Exception(art::errors::Configuration)
          << "SliceListMaker: slice " << index << " hit " << i << " cannot be made on the test stand.";
      hits.emplace_back(loom::kTEST_STAND, testStandChannel(planes[i], cells[i], views[i]),
                        ADC{static_cast<ADC::value_type>(adcs[i])}, TDC{times[i]});
    }
    return hits;
  }

  void SliceListMaker::produce(art::Event& e)
  {
    e.put(std::make_unique<std::vector<HitList>>(slices_), instance_);
  }

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::SliceListMaker)
