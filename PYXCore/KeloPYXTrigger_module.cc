// KeloPYXTrigger: requires, in every event, the decision list of each
// trigger named in `triggers` ("label" or "label:instance").  It reads every
// decision of each list and keeps nothing; an event in which a configured
// trigger put no list fails with the framework's ProductNotFound error.
//
//   check: { module_type: KeloPYXTrigger  triggers: [ "numu", "moon" ] }

#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXCore/PluginConfig.h"
#include "PYXUtilities/ConfigKeys.h"
#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"

#include <cstddef>
#include <vector>

namespace kelopyx {

  class KeloPYXTrigger : public art::EDAnalyzer {
  public:
    explicit KeloPYXTrigger(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{config::checkedModuleConfig(pset, config::kKeloPYXTriggerKeys)}
      , _config{config::readKeloPYXTriggerConfig(pset)}
    {}
    ~KeloPYXTrigger() override = default;

    void analyze(art::Event const& e) override
    {
      for (auto const& trigger : _config._triggers) {
        art::Handle<std::vector<kelopyx::TriggerDecision>> decisions;
        e.getByLabel(art::InputTag{trigger}, decisions);
        auto const n = decisions->size();
        for (std::size_t i = 0; i != n; ++i)
          static_cast<void>(decisions->at(i));
      }
    }

  private:
    KeloPYXTriggerConfig const _config; // _triggers
  };

}

DEFINE_ART_MODULE(kelopyx::KeloPYXTrigger)
