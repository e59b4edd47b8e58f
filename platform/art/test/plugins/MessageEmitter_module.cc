// Test analyzer that logs one debug and one warning message per event:
//   %MSG-d MessageEmitter: ... "debug text <event>"
//   %MSG-w MessageEmitter: ... "warning text <event>"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

namespace arttest {

  class MessageEmitter : public art::EDAnalyzer {
  public:
    explicit MessageEmitter(fhicl::ParameterSet const& pset) : art::EDAnalyzer{pset} {}

    void analyze(art::Event const& e) override
    {
      mf::LogDebug("MessageEmitter") << "debug text " << e.event();
      mf::LogWarning("MessageEmitter") << "warning text " << e.event();
    }
  };

}

DEFINE_ART_MODULE(arttest::MessageEmitter)
