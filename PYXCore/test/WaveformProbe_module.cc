// Test analyzer that drives the waveform service of the job through
// art::ServiceHandle: on every event it sets up each hit of `hits` with the
// explicit form and compares the service's time and pulse height with the
// expectations.  A hit is [t0, high, adc1, adc2, adc3, dcs, tdc, frac, adc].
// With `expectLoaded` the shape table must be loaded by the first event
// (the post-begin-run signal comes before it).

#include "PYXCore/WaveformProcessor.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "cetlib/exception.h"

#include <cstdint>
#include <iostream>
#include <vector>

namespace kelopyx::testing {

  class WaveformProbe : public art::EDAnalyzer {
  public:
    explicit WaveformProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , hits_{pset.get<std::vector<std::vector<std::int64_t>>>("hits")}
      , expectLoaded_{pset.get<bool>("expectLoaded")}
    {
      for (auto const& h : hits_)
        if (h.size() != 9) throw cet::exception("WaveformProbe") << "a hit needs 9 numbers";
      art::ServiceHandle<kelopyx::WaveformProcessor> service; // reachable while modules are made
    }

    void analyze(art::Event const&) override
    {
      art::ServiceHandle<kelopyx::WaveformProcessor> service;
      if (service->tableLoaded() != expectLoaded_)
        throw cet::exception("WaveformProbe") << "shape table loaded: " << service->tableLoaded();
      for (auto const& h : hits_) {
        service->setup(static_cast<std::uint32_t>(h[0]), static_cast<std::uint64_t>(h[1]),
                       static_cast<std::int16_t>(h[2]), static_cast<std::int16_t>(h[3]),
                       static_cast<std::int16_t>(h[4]), static_cast<std::int16_t>(h[5]));
        auto const tdc = service->getTDC();
        auto const adc = service->getADC();
        if (tdc.val != static_cast<std::uint64_t>(h[6]) || tdc.frac != h[7] || adc.val != h[8])
          throw cet::exception("WaveformProbe")
            << "samples " << h[2] << " " << h[3] << " " << h[4] << ": time " << tdc.val << " frac " << int(tdc.frac)
            << " adc " << adc.val << ", expected " << h[6] << " " << h[7] << " " << h[8];
      }
      std::cout << "WaveformProbe: " << hits_.size() << " hits as expected\n";
    }

  private:
    std::vector<std::vector<std::int64_t>> hits_;
    bool expectLoaded_;
  };

}

DEFINE_ART_MODULE(kelopyx::testing::WaveformProbe)
