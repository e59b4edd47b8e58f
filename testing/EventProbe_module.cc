// EventProbe: one line on standard output for every event,
//
//   probe: run 7 subRun 0 event 2 hits 5321 timeStart 4012345678 missing 0
//
// from the hit list and event header under `label` (default "daq").  A
// missing product is the framework's ProductNotFound error.

#include "PYXUtilities/ConfigKeys.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"

#include <iostream>
#include <string>
#include <string_view>

namespace kelotest {

  // Every key EventProbe reads.
  constexpr std::string_view kEventProbeKeys[]{"label"};

  class EventProbe : public art::EDAnalyzer {
  public:
    explicit EventProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kEventProbeKeys)}
      , label_{pset.get<std::string>("label", "daq")}
    {}

    void analyze(art::Event const& e) override
    {
      auto const hits = e.getValidHandle<kelopyx::HitList>(art::InputTag{label_});
      auto const header = e.getValidHandle<kelopyx::EventHeader>(art::InputTag{label_});
      std::cout << "probe: run " << e.run() << " subRun " << e.subRun() << " event " << e.event() << " hits "
                << hits->size() << " timeStart " << header->timeStart << " missing " << header->missingData
                << std::endl;
    }

  private:
    std::string label_;
  };

}

DEFINE_ART_MODULE(kelotest::EventProbe)
