// DecisionProbe: the trigger decisions of every event on standard output,
// one line each, for the demonstration and the whole-chain tests:
//
//   probe: {
//     module_type: DecisionProbe
//     decisions: [ "numu" ]      # input tags of decision lists
//   }
//
//   decision: event 3 from numu trigger 17 start 33149952000383180 duration 41 prescale 1
//
// start and duration are in 64 MHz ticks (15.625 ns).  A missing list is
// the framework's ProductNotFound error.

#include "PYXUtilities/ConfigKeys.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"

#include <iostream>
#include <string>
#include <string_view>
#include <vector>

namespace kelotest {

  // Every key DecisionProbe reads.
  constexpr std::string_view kDecisionProbeKeys[]{"decisions"};

  class DecisionProbe : public art::EDAnalyzer {
  public:
    explicit DecisionProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kDecisionProbeKeys)}
      , tags_{pset.get<std::vector<std::string>>("decisions")}
    {}

    void analyze(art::Event const& e) override
    {
      for (auto const& tag : tags_) {
        auto const decisions = e.getValidHandle<std::vector<kelopyx::TriggerDecision>>(art::InputTag{tag});
        for (auto const& d : *decisions)
          std::cout << "decision: event " << e.event() << " from " << tag << " trigger " << d.mask() << " start "
                    << d.start() << " duration " << d.duration() << " prescale " << d.prescale() << std::endl;
      }
    }

  private:
    std::vector<std::string> tags_;
  };

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::DecisionProbe)
