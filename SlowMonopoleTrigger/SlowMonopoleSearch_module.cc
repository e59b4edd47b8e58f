// kelopyx::SlowMonopoleSearch: runs the slow-monopole search library
// (smt::Trigger, Trigger.h) on each event's time-ordered hit list and puts
// its decisions (std::vector<TriggerDecision>, "", none or one, mask 20) in
// every event; passes the event exactly when there is one.
//
//   slowmonosearch: {
//     module_type:           SlowMonopoleSearch
//     hits_label:            "sort"
//     hits_instance:         "TDCSortedHits"
//     max_cell_gap_cut:      ...   # and the rest of smt::Trigger's keys
//   }
//
// Errors: a bad key at construction (Configuration); no hit list under
// hits_label and hits_instance: ProductNotFound.

#include "SlowMonopoleTrigger/PluginConfig.h"
#include "SlowMonopoleTrigger/Trigger.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <vector>

namespace kelopyx {

  class SlowMonopoleSearch : public art::EDFilter {
  public:
    explicit SlowMonopoleSearch(fhicl::ParameterSet const& pset)
      : art::EDFilter{config::checkedModuleConfig(pset, config::kSlowMonopoleSearchKeys)}
      , fConfig{config::readSlowMonopoleSearchConfig(pset)}
      , fSearch{pset}
    {
      produces<std::vector<TriggerDecision>>();
    }

    bool filter(art::Event& e) override
    {
      art::Handle<HitList> hits;
      e.getByLabel(art::InputTag{fConfig.hitsLabel, fConfig.hitsInstance}, hits);
      bool const fired = fSearch.run_algorithm(hits);
      e.put(std::make_unique<std::vector<TriggerDecision>>(fSearch.trigger_decisions()));
      return fired;
    }

  private:
    SlowMonopoleSearchConfig fConfig;
    smt::Trigger fSearch;
  };

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SlowMonopoleSearch)
