// WindowSummary: one line a event on standard output about the time
// windows: how many hits came in, how many windows they were cut into, how
// many windows were kept and the sizes of the first few kept ones.
//
//   summary: {
//     module_type: WindowSummary
//     hits:    "daq"                   # the input hit list
//     windows: "window:TDCSlice"       # all time windows
//     kept:    "cull:TDCSliceClean"    # the windows kept
//     show:    6                       # kept window sizes to print (optional)
//   }
//
//   event 1: 3864 hits in 3081 windows; 11 kept with 812 hits, sizes 95 71 62 78 69 80 ...

#include "PYXUtilities/ConfigKeys.h"

#include <string_view>
#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <sstream>

namespace kelopyx::testing {

  // Every key WindowSummary reads.
  constexpr std::string_view kWindowSummaryKeys[]{"hits", "windows", "kept", "show"};

  class WindowSummary : public art::EDAnalyzer {
  public:
    explicit WindowSummary(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kWindowSummaryKeys)}
      , hits_{pset.get<art::InputTag>("hits")}
      , windows_{pset.get<art::InputTag>("windows")}
      , kept_{pset.get<art::InputTag>("kept")}
      , show_{pset.get<std::uint32_t>("show", 6)}
    {}

    void analyze(art::Event const& e) override
    {
      auto const& hits = *e.getValidHandle<HitList>(hits_);
      auto const& windows = *e.getValidHandle<GroupedHitList<TDC>>(windows_);
      auto const& kept = *e.getValidHandle<GroupedHitList<TDC>>(kept_);
      std::ostringstream line;
      line << "event " << e.event() << ": " << hits.size() << " hits in " << windows.n_groups() << " windows; "
           << kept.n_groups() << " kept with " << kept.get().size() << " hits";
      std::uint32_t const shown = std::min(show_, kept.n_groups());
      if (shown > 0) line << ", sizes";
      for (std::uint32_t g = 0; g < shown; ++g)
        line << ' ' << kept.group_size(g);
      if (shown < kept.n_groups()) line << " ...";
      std::cout << line.str() << std::endl;
    }

  private:
    art::InputTag hits_, windows_, kept_;
    std::uint32_t show_;
  };

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::WindowSummary)
