#ifndef HitSlicers_DBSlicerConfig_h
#define HitSlicers_DBSlicerConfig_h
// The settings of DBSlicer: its keys and one reader for them all.  Every
// key is required; a missing key or a value that is not of the key's kind
// is the configuration layer's own fhicl::exception.
//
//   hits_label, instance          strings
//   Distance_Penalty, Timing_Penalty, Timing_Resolution, Epsilon
//                                 numbers, kept as float
//   MinPts                        an integer in [0, 4294967295]
//   TimeGap                       an integer in [-2147483648, 2147483647]
//   ViewMergeKnob                 a number
//
// Integers outside their range are art::Exception(Configuration) quoting
// the key and the value.

#include "HitSlicers/DensityClusters.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx {

  struct DBSlicerConfig {
    std::string fHLabel;   // hits_label
    std::string fInstance; // instance
    DensitySettings density;
  };

  namespace config {

    inline constexpr std::string_view kDBSlicerKeys[]{"hits_label", "instance", "Distance_Penalty",
                                                      "Timing_Penalty", "Timing_Resolution", "Epsilon",
                                                      "MinPts", "TimeGap", "ViewMergeKnob"};

    inline long long readIntegerIn(fhicl::ParameterSet const& pset, std::string const& key, long long low, long long high)
    {
      auto const value = pset.get<long long>(key);
      if (value < low || value > high)
        throw art::Exception(art::errors::Configuration)
          << key << " must be an integer in [" << low << ", " << high << "]; it is " << value << ".";
      return value;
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
      c.density.fTimeGap = static_cast<std::int32_t>(readIntegerIn(pset, "TimeGap", -2147483648LL, 2147483647LL));
      c.density.fMergeKnob = pset.get<double>("ViewMergeKnob");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
