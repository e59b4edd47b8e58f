#ifndef PatRec_CellGapConfig_h
#define PatRec_CellGapConfig_h
// The settings of kelopyx::Slicer3D (see HitSlicers/PluginConfig.h for the
// pattern), every key required, read in this order:
//
//   InputLabel     string   module label of the slice list
//   InputInstance  string   its instance name
//   MaxCellGap     integer  largest cell step inside a run
//   MinHit         integer  fewest hits a view must hold to be cut
//
// Both integers are kept as unsigned 32-bit: a negative value becomes 2^32
// plus the value.  Values outside [-2^31, 2^32 - 1] fit neither reading
// and are refused with art::Exception(Configuration) quoting the value; a
// missing key or a value of the wrong kind is fhicl::exception.

#include "PatRec/CellGaps.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx {

  struct Slicer3DConfig {
    std::string _InputLabel;
    std::string _InputInstance;
    CellGapSettings cut; // MaxCellGap, MinHit
  };

  namespace config {

    inline constexpr std::string_view kSlicer3DKeys[]{"InputLabel", "InputInstance", "MaxCellGap", "MinHit"};

    inline std::uint32_t readWrappedUnsigned(fhicl::ParameterSet const& pset, std::string const& key)
    {
      auto const value = pset.get<long long>(key);
      if (value < -(1LL << 31) || value > 0xFFFFFFFFLL)
        throw art::Exception(art::errors::Configuration)
          << key << " must be an integer in [-2147483648, 4294967295]; it is " << value << ".";
      return static_cast<std::uint32_t>(value); // negative: 2^32 + value
    }

    inline Slicer3DConfig readSlicer3DConfig(fhicl::ParameterSet const& pset)
    {
      Slicer3DConfig c;
      c._InputLabel = pset.get<std::string>("InputLabel");
      c._InputInstance = pset.get<std::string>("InputInstance");
      c.cut.fMaxCellGap = readWrappedUnsigned(pset, "MaxCellGap");
      c.cut.fMinHit = readWrappedUnsigned(pset, "MinHit");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
