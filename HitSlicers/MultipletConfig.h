#ifndef HitSlicers_MultipletConfig_h
#define HitSlicers_MultipletConfig_h
// The settings of kelopyx::Multiplet: the keys it reads and the function
// that reads them, in this order; every key is required.
//
//   InputLabel, InputInstance  strings: the event's hit list
//   TracksLabels               list of strings, each an input tag
//                              (label[:instance[:process]]) of a track
//                              hit-list collection; may be empty
//   MaxPlaneSep, MaxTDCSep     integers in [-2^31, 2^31 - 1]
//   MinSliceSize, MaxSliceSize integers in [-2^31, 2^31 - 1], kept as
//                              unsigned 32-bit: a negative value becomes
//                              2^32 plus the value (a huge bound)
//   Verbose                    bool
//
// A missing key or one of the wrong kind is the configuration layer's own
// fhicl::exception; an integer out of its range is an
// art::Exception(Configuration) naming the key and quoting the value.

#include "HitSlicers/ProximityMultiplets.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx {

  struct MultipletConfig {
    std::string fInputLabel;
    std::string fInputInstance;
    std::vector<std::string> fTracksLabels;
    MultipletSettings chaining; // MaxPlaneSep, MaxTDCSep, MinSliceSize, MaxSliceSize
    bool fVerbose{false};
  };

  namespace config {

    inline constexpr std::string_view kMultipletKeys[]{"InputLabel",   "InputInstance", "TracksLabels",
                                                       "MaxPlaneSep",  "MaxTDCSep",     "MinSliceSize",
                                                       "MaxSliceSize", "Verbose"};

    inline std::int32_t readSigned32(fhicl::ParameterSet const& pset, std::string const& key)
    {
      auto const value = pset.get<long long>(key);
      if (value < std::numeric_limits<std::int32_t>::min() || value > std::numeric_limits<std::int32_t>::max())
        throw art::Exception(art::errors::Configuration)
          << key << " must be an integer in [-2147483648, 2147483647]; it is " << value << ".";
      return static_cast<std::int32_t>(value);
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
