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
//   DCMSlice     hits_label, instance  strings
//   DBSlicer     hits_label, instance  strings
//                Distance_Penalty, Timing_Penalty, Timing_Resolution,
//                Epsilon               numbers, kept as float
//                MinPts                an integer in [0, 2^32 - 1]
//                TimeGap               an integer in [-2^31, 2^31 - 1]
//                ViewMergeKnob         a number
//   Multiplet    InputLabel, InputInstance  strings: the event's hit list
//                TracksLabels          list of strings, each an input tag
//                                      (label[:instance[:process]]) of a
//                                      track hit-list collection; may be
//                                      empty
//                MaxPlaneSep, MaxTDCSep  integers in [-2^31, 2^31 - 1]
//                MinSliceSize, MaxSliceSize  integers in [-2^31, 2^31 - 1],
//                                      kept as unsigned 32-bit: a negative
//                                      value becomes 2^32 plus the value
//                                      (a huge bound)
//                Verbose               bool
//
//  * MinHits is an integer kept as unsigned 32-bit; a negative value
//    becomes 2^32 plus the value (-1 is 4294967295: nothing passes).
//    Values outside [-2^31, 2^32 - 1] fit neither a signed nor an unsigned
//    32-bit reading and are refused.
//
// Refusals of values are art::Exception(Configuration) quoting the value.

#include "HitSlicers/DensityClusters.h"
#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/ProximityMultiplets.h"
#include "HitSlicers/TimeWindows.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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

  struct DCMSliceConfig {
    std::string _hitslabel; // hits_label: the hit list, in the order delivered
    std::string _instance;  // instance
  };

  struct DBSlicerConfig {
    std::string fHLabel;   // hits_label
    std::string fInstance; // instance
    DensitySettings density;
  };

  struct MultipletConfig {
    std::string fInputLabel;
    std::string fInputInstance;
    std::vector<std::string> fTracksLabels;
    MultipletSettings chaining; // MaxPlaneSep, MaxTDCSep, MinSliceSize, MaxSliceSize
    bool fVerbose{false};
  };

  namespace config {

    inline constexpr std::string_view kTimeSliceKeys[]{"hits_label", "instance", "TimeWindow", "MinHits"};
    inline constexpr std::string_view kRemoveNoiseKeys[]{"gh_label", "instance", "MinHits"};
    inline constexpr std::string_view kSpaceSliceKeys[]{"gh_label", "instance", "MaxZGap", "MinHits"};
    inline constexpr std::string_view kTDSliceKeys[]{"slice_label", "slice_instance"};
    inline constexpr std::string_view kDCMSliceKeys[]{"hits_label", "instance"};
    inline constexpr std::string_view kDBSlicerKeys[]{"hits_label", "instance", "Distance_Penalty",
                                                      "Timing_Penalty", "Timing_Resolution", "Epsilon",
                                                      "MinPts", "TimeGap", "ViewMergeKnob"};
    inline constexpr std::string_view kMultipletKeys[]{"InputLabel",   "InputInstance", "TracksLabels",
                                                       "MaxPlaneSep",  "MaxTDCSep",     "MinSliceSize",
                                                       "MaxSliceSize", "Verbose"};

    inline std::uint32_t readMinHits(fhicl::ParameterSet const& pset, std::string const& key = "MinHits")
    {
      return readWrappedUnsigned(pset, key);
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

    inline std::int32_t readMaxZGap(fhicl::ParameterSet const& pset) { return readSigned32(pset, "MaxZGap"); }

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

    inline DCMSliceConfig readDCMSliceConfig(fhicl::ParameterSet const& pset)
    {
      DCMSliceConfig c;
      c._hitslabel = pset.get<std::string>("hits_label");
      c._instance = pset.get<std::string>("instance");
      return c;
    }

    inline DBSlicerConfig readDBSlicerConfig(fhicl::ParameterSet const& pset)
    {
      DBSlicerConfig c;
      c.fHLabel = pset.get<std::string>("hits_label");
      c.fInstance = pset.get<std::string>("instance");
      c.density.fDistPen = static_cast<float>(pset.get<double>("Distance_Penalty"));
      c.density.fTimePen = static_cast<float>(pset.get<double>("Timing_Penalty"));
      c.density.fTimeRes = static_cast<float>(pset.get<double>("Timing_Resolution"));
      c.density.fEps = static_cast<float>(pset.get<double>("Epsilon"));
      c.density.fMinPts = static_cast<std::uint32_t>(readIntegerIn(pset, "MinPts", 0, 4294967295LL));
      c.density.fTimeGap = readSigned32(pset, "TimeGap");
      c.density.fMergeKnob = pset.get<double>("ViewMergeKnob");
      return c;
    }

    inline MultipletConfig readMultipletConfig(fhicl::ParameterSet const& pset)
    {
      MultipletConfig c;
      c.fInputLabel = pset.get<std::string>("InputLabel");
      c.fInputInstance = pset.get<std::string>("InputInstance");
      c.fTracksLabels = pset.get<std::vector<std::string>>("TracksLabels");
      c.chaining.fMaxPlaneSep = readSigned32(pset, "MaxPlaneSep");
      c.chaining.fMaxTDCSep = readSigned32(pset, "MaxTDCSep");
      // negative: 2^32 + value
      c.chaining.fMinSliceSize = static_cast<std::uint32_t>(readSigned32(pset, "MinSliceSize"));
      c.chaining.fMaxSliceSize = static_cast<std::uint32_t>(readSigned32(pset, "MaxSliceSize"));
      c.fVerbose = pset.get<bool>("Verbose");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
