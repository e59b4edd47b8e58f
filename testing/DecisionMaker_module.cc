// DecisionMaker: puts a list of `count` trigger decisions (default 1) under
// `instance` (default empty) in every event, except in the events listed in
// `skipEvents`, where it puts nothing, as a trigger does on its early exits.
//
//   numu: { module_type: DecisionMaker count: 2 skipEvents: [ 3 ] }

#include "PYXUtilities/ConfigKeys.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelotest {

  // Every key DecisionMaker reads.
  constexpr std::string_view kDecisionMakerKeys[]{"count", "skipEvents", "instance"};

  class DecisionMaker : public art::EDProducer {
  public:
    explicit DecisionMaker(fhicl::ParameterSet const& pset)
      : art::EDProducer{kelopyx::config::checkedModuleConfig(pset, kDecisionMakerKeys)}
      , count_{pset.get<unsigned>("count", 1)}
      , skip_{pset.get<std::vector<unsigned>>("skipEvents", {})}
      , instance_{pset.get<std::string>("instance", "")}
    {
      produces<std::vector<kelopyx::TriggerDecision>>(instance_);
    }

    void produce(art::Event& e) override
    {
      if (std::find(skip_.begin(), skip_.end(), e.event()) != skip_.end()) return;
      auto decisions = std::make_unique<std::vector<kelopyx::TriggerDecision>>();
      for (unsigned i = 0; i != count_; ++i)
        decisions->emplace_back(kelopyx::TDC{100u * e.event() + i}, kelopyx::TDC{10u},
                                quill::TRIG_ID_DATA_NUMU, 1u);
      e.put(std::move(decisions), instance_);
    }

  private:
    unsigned count_;
    std::vector<unsigned> skip_;
    std::string instance_;
  };

}

DEFINE_ART_MODULE(kelotest::DecisionMaker)
