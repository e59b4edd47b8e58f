// Test analyzer: one line on standard output for every hit of the input
// source's hit list (module label `label`, default "daq"),
//
//   hit: event 2 plane 180 cell 64 adc 50 tdc 30064771073 frac 0 overflow 1
//
// so that a whole-job test can look at the fields a hit carries.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"
#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"

#include <iostream>
#include <string>
#include <string_view>

namespace kelopyx::testing {

  // Every key RawHitProbe reads.
  constexpr std::string_view kRawHitProbeKeys[]{"label"};

  class RawHitProbe : public art::EDAnalyzer {
  public:
    explicit RawHitProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kRawHitProbeKeys)}
      , label_{pset.get<std::string>("label", "daq")}
    {}

    void analyze(art::Event const& e) override
    {
      auto const hits = e.getValidHandle<kelopyx::HitList>(art::InputTag{label_});
      for (kelopyx::DAQHit const& h : *hits)
        std::cout << "hit: event " << e.event() << " plane " << h.Plane().val << " cell " << h.Cell().val
                  << " adc " << h.ADC().val << " tdc " << h.TDC().val << " frac " << int(h.TDC().frac)
                  << " overflow " << h.FEBOverflowError() << '\n';
      std::cout << std::flush;
    }

  private:
    std::string label_;
  };

}

DEFINE_ART_MODULE(kelopyx::testing::RawHitProbe)
