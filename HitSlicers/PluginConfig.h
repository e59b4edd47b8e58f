#ifndef HitSlicers_PluginConfig_h
#define HitSlicers_PluginConfig_h
// The settings of the HitSlicers modules: for each module, the keys it
// reads and one function that reads them all and refuses what cannot work.
// A module checks its table against the key list, reads its settings once
// and keeps them:
//
//   TimeSlice::TimeSlice(fhicl::ParameterSet const& pset)
//     : art::EDFilter{config::checkedModuleConfig(pset, config::kTimeSliceKeys)}
//     , _config{config::readTimeSliceConfig(pset)}
//   { produces<GroupedHitList<TDC>>("TDCSlice"); }
//
// What a reader does with each key (every key is required; a missing key or
// a value that is not of the key's kind is the configuration layer's own
// fhicl::exception, "Can't find key" or "Type mismatch"):
//
//   TimeSlice    hits_label, instance  strings
//                TimeWindow            a number of TDC ticks (readTimeWindow)
//                MinHits               readMinHits; then the window must be
//                                      usable with it (checkTimeWindow)
//   RemoveNoise  gh_label, instance    strings
//                MinHits               readMinHits
//   SpaceSlice   gh_label, instance    strings
//                MaxZGap               an integer in [-2^31, 2^31 - 1]
//                MinHits               readMinHits
//   TDSlice      slice_label, slice_instance  strings
//
//  * MinHits is an integer kept as unsigned 32-bit; a negative value
//    becomes 2^32 plus the value (-1 is 4294967295: nothing passes).
//    Values outside [-2^31, 2^32 - 1] fit neither a signed nor an unsigned
//    32-bit reading and are refused.
//
// Refusals of values are art::Exception(Configuration) quoting the value.

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

namespace kelopyx {

  struct TimeSliceConfig {
    std::string _hitslabel;       // hits_label: the time-ordered hit list
    std::string _instance;        // instance
    TimeWindowSettings windows; // TimeWindow, MinHits
  };

  struct RemoveNoiseConfig {
    std::string _ghlabel;    // gh_label: the grouped hit list
    std::string _instance;   // instance
    NoiseCullSettings cull; // MinHits
  };

  struct SpaceSliceConfig {
    std::string _ghlabel;   // gh_label: the grouped hit list
    std::string _instance;  // instance
    PlaneGapSettings gaps; // MaxZGap, MinHits
  };

  struct TDSliceConfig {
    std::string _slicelabel;    // slice_label: the slice list
    std::string _sliceinstance; // slice_instance
  };

  namespace config {

    inline constexpr std::string_view kTimeSliceKeys[]{"hits_label", "instance", "TimeWindow", "MinHits"};
    inline constexpr std::string_view kRemoveNoiseKeys[]{"gh_label", "instance", "MinHits"};
    inline constexpr std::string_view kSpaceSliceKeys[]{"gh_label", "instance", "MaxZGap", "MinHits"};
    inline constexpr std::string_view kTDSliceKeys[]{"slice_label", "slice_instance"};

    inline std::uint32_t readMinHits(fhicl::ParameterSet const& pset, std::string const& key = "MinHits")
    {
      auto const value = pset.get<long long>(key);
      if (value < -(1LL << 31) || value > 0xFFFFFFFFLL)
        throw art::Exception(art::errors::Configuration)
          << key << " must be an integer in [-2147483648, 4294967295]; it is " << value << ".";
      return static_cast<std::uint32_t>(value); // negative: 2^32 + value
    }

    inline double readTimeWindow(fhicl::ParameterSet const& pset, std::string const& key = "TimeWindow")
    {
      try {
        return pset.get<double>(key);
      }
      catch (fhicl::exception const& e) {
        if (e.categoryCode() != fhicl::type_mismatch) throw;
        throw art::Exception(art::errors::Configuration,
                             key + " must be a number of TDC ticks; it is " + configuredText(pset, key) + ".", e);
      }
    }

    // Refuses a window with which the time-window steps cannot run: not a
    // number, below 0, or 0 while MinHits is at least 1.
    inline void checkTimeWindow(TimeWindowSettings const& windows)
    {
      if (timeWindowUsable(windows)) return;
      art::Exception e{art::errors::Configuration};
      e << "TimeWindow " << windows.fTimeWindow << " cannot be used: ";
      if (std::isnan(windows.fTimeWindow))
        e << "it is not a number.";
      else if (windows.fMinHits == 0)
        e << "it must not be below 0.";
      else
        e << "it must be above 0 when MinHits (" << windows.fMinHits << ") is at least 1.";
      throw e;
    }

    inline std::int32_t readMaxZGap(fhicl::ParameterSet const& pset)
    {
      auto const value = pset.get<long long>("MaxZGap");
      if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw art::Exception(art::errors::Configuration)
          << "MaxZGap must be an integer in [-2147483648, 2147483647]; it is " << value << ".";
      return static_cast<std::int32_t>(value);
    }

    inline TimeSliceConfig readTimeSliceConfig(fhicl::ParameterSet const& pset)
    {
      TimeSliceConfig c;
      c._hitslabel = pset.get<std::string>("hits_label");
      c._instance = pset.get<std::string>("instance");
      c.windows.fTimeWindow = readTimeWindow(pset);
      c.windows.fMinHits = readMinHits(pset);
      checkTimeWindow(c.windows);
      return c;
    }

    inline RemoveNoiseConfig readRemoveNoiseConfig(fhicl::ParameterSet const& pset)
    {
      RemoveNoiseConfig c;
      c._ghlabel = pset.get<std::string>("gh_label");
      c._instance = pset.get<std::string>("instance");
      c.cull.fMinHits = readMinHits(pset);
      return c;
    }

    inline SpaceSliceConfig readSpaceSliceConfig(fhicl::ParameterSet const& pset)
    {
      SpaceSliceConfig c;
      c._ghlabel = pset.get<std::string>("gh_label");
      c._instance = pset.get<std::string>("instance");
      c.gaps.fMaxZGap = readMaxZGap(pset);
      c.gaps.fMinHits = readMinHits(pset);
      return c;
    }

    inline TDSliceConfig readTDSliceConfig(fhicl::ParameterSet const& pset)
    {
      TDSliceConfig c;
      c._slicelabel = pset.get<std::string>("slice_label");
      c._sliceinstance = pset.get<std::string>("slice_instance");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
