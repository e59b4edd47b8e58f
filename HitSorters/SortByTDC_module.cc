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

#include "HitSorters/PluginConfig.h"
#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>

namespace kelopyx {

  class SortByTDC : public art::EDFilter {
  public:
    explicit SortByTDC(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    SortByTDCConfig const _config; // _hitslabel, _hitsinstance
    TimeOrderer _order;             // its working space serves every event
  };

  SortByTDC::SortByTDC(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kSortByTDCKeys)}
    , _config{config::readSortByTDCConfig(pset)}
  {
    produces<HitList>("TDCSortedHits");
  }

  bool SortByTDC::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_config._hitslabel, _config._hitsinstance, hits);
    e.put(std::make_unique<HitList>(_order.sorted(*hits)), "TDCSortedHits");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SortByTDC)
