// ClusterListMaker: puts clusters written in the configuration, their hit
// lists and the cluster-to-hit-list association into every event, the way
// the outside cluster producer delivers them (all under the module label,
// empty instance name).
//
//   clusters: {
//     module_type: ClusterListMaker
//     clusters: [
//       { lowt: 5000  hight: 5600  adcsum: 12  widthx: 2  widthy: 3  extent: 10
//         hits: { planes: [ 0, 1, 5 ]  cells: [ 10, 11, 12 ]  views: [ 1, 1, 1 ] } }
//     ]
//     emptyEvents: [ 2 ]   # optional: event numbers that get an empty cluster list
//     association: true    # optional: false puts no association at all
//   }
//
// Every cluster field not written is 0.  A cluster without `hits` gets no
// hit list and no association entry.  Hits are made on the test stand's
// channel map (times: optional, 0 each; adcs: optional, 100 each).

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/test/ClusterMaker.h"
#include "PYXUtilities/AssociationUtil.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kelopyx::testing {

  class ClusterListMaker : public art::EDProducer {
  public:
    explicit ClusterListMaker(fhicl::ParameterSet const& pset);
    void produce(art::Event& e) override;

  private:
    static HitList hits(fhicl::ParameterSet const& table, std::size_t index);

    std::vector<Cluster> clusters_;
    std::vector<std::optional<HitList>> hits_;
    std::vector<std::uint64_t> emptyEvents_;
    bool association_;
  };

  ClusterListMaker::ClusterListMaker(fhicl::ParameterSet const& pset)
    : art::EDProducer{pset}
    , emptyEvents_{pset.get<std::vector<std::uint64_t>>("emptyEvents", {})}
    , association_{pset.get<bool>("association", true)}
  {
    auto const tables = pset.get<std::vector<fhicl::ParameterSet>>("clusters");
    for (std::size_t i = 0; i != tables.size(); ++i) {
      auto const& t = tables[i];
      clusters_.push_back(ClusterMaker::make({
        .lowxc = t.get<std::uint16_t>("lowxc", 0),
        .lowyc = t.get<std::uint16_t>("lowyc", 0),
        .highxc = t.get<std::uint16_t>("highxc", 0),
        .highyc = t.get<std::uint16_t>("highyc", 0),
        .lowp = t.get<std::uint16_t>("lowp", 0),
        .highp = t.get<std::uint16_t>("highp", 0),
        .lowt = t.get<std::uint64_t>("lowt", 0),
        .hight = t.get<std::uint64_t>("hight", 0),
        .adcsum = t.get<std::uint32_t>("adcsum", 0),
        .widthx = t.get<std::int32_t>("widthx", 0),
        .widthy = t.get<std::int32_t>("widthy", 0),
        .extent = t.get<std::int32_t>("extent", 0),
      }));
      hits_.push_back(t.has_key("hits") ? std::optional{hits(t.get<fhicl::ParameterSet>("hits"), i)} : std::nullopt);
    }
    produces<std::vector<Cluster>>();
    produces<std::vector<HitList>>();
    if (association_) produces<art::Assns<Cluster, HitList>>();
  }

  HitList ClusterListMaker::hits(fhicl::ParameterSet const& t, std::size_t index)
  {
    auto const planes = t.get<std::vector<std::uint32_t>>("planes");
    auto const cells = t.get<std::vector<std::uint32_t>>("cells");
    auto const views = t.get<std::vector<std::uint32_t>>("views");
    std::size_t const n = planes.size();
    auto const times = t.get<std::vector<std::uint64_t>>("times", std::vector<std::uint64_t>(n, 0));
    auto const adcs = t.get<std::vector<std::uint32_t>>("adcs", std::vector<std::uint32_t>(n, 100));
    if (cells.size() != n || views.size() != n || times.size() != n || adcs.size() != n)
      throw art::Exception(art::errors::Configuration)
        << "ClusterListMaker: the hits of cluster " << index << " have columns of unequal length.";
    HitList list;
    for (std::size_t i = 0; i != n; ++i) {
      if (planes[i] > 2047 || cells[i] > 511 || views[i] > 2 || adcs[i] > 0xFFFF)
        throw art::Exception(art::errors::Configuration)
          << "ClusterListMaker: cluster " << index << " hit " << i << " cannot be made on the test stand.";
      list.emplace_back(loom::kTEST_STAND, testStandChannel(planes[i], cells[i], views[i]),
                        ADC{static_cast<ADC::value_type>(adcs[i])}, TDC{times[i]});
    }
    return list;
  }

  void ClusterListMaker::produce(art::Event& e)
  {
    auto clusters = std::make_unique<std::vector<Cluster>>();
    auto hitLists = std::make_unique<std::vector<HitList>>();
    auto assns = std::make_unique<art::Assns<Cluster, HitList>>();
    bool const empty = std::find(emptyEvents_.begin(), emptyEvents_.end(), e.event()) != emptyEvents_.end();
    if (!empty) {
      *clusters = clusters_;
      for (std::size_t i = 0; i != clusters_.size(); ++i) {
        if (!hits_[i]) continue;
        hitLists->push_back(*hits_[i]);
        if (association_)
          util::CreateAssn(*this, e, *clusters, *hitLists, *assns, hitLists->size() - 1, hitLists->size(), i, "",
                           "");
      }
    }
    e.put(std::move(clusters));
    e.put(std::move(hitLists));
    if (association_) e.put(std::move(assns));
  }

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::ClusterListMaker)
