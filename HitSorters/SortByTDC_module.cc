// kelopyx::SortByTDC: puts the event's hit list in time order (TDC val, then
// plane, then cell) as "TDCSortedHits".
//
//   sort: {
//     module_type:   SortByTDC
//     hits_label:    "daq"   # module label of the input hit list
//     hits_instance: ""      # its instance name
//   }
//
// Always passes.  An input that is not in the event raises ProductNotFound
// when it is first used.

#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <string>
#include <string_view>

namespace kelopyx {

  namespace {
    // Every key SortByTDC reads.
    constexpr std::string_view kKeys[]{"hits_label", "hits_instance"};
  } // namespace

  class SortByTDC : public art::EDFilter {
  public:
    explicit SortByTDC(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    std::string _hitslabel;
    std::string _hitsinstance;
  };

  SortByTDC::SortByTDC(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, kKeys)}
    , _hitslabel{pset.get<std::string>("hits_label")}
    , _hitsinstance{pset.get<std::string>("hits_instance")}
  {
    produces<HitList>("TDCSortedHits");
  }

  bool SortByTDC::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_hitslabel, _hitsinstance, hits);
    e.put(std::make_unique<HitList>(sortedByTime(*hits)), "TDCSortedHits");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SortByTDC)
