#ifndef ExoticsTriggers_FastPluginConfig_h
#define ExoticsTriggers_FastPluginConfig_h
// The settings of FastMMTrigger: the keys it reads and one function that
// reads them all and refuses what cannot work (see HitSlicers/PluginConfig.h
// for the pattern).
//
// Every key is required; they are read in this order:
//
//   prescale                      unsigned 32-bit  one decision per prescale accepted slices
//   slice_label, slice_instance   string           the slice list
//   ADC_thr                       signed 32-bit    cuts.ADCthr
//   mean_ADCthr                   signed 32-bit    cuts.meanADCthr
//   x_min, x_max, y_min, y_max    signed 32-bit    cuts.{x,y}{Min,Max}, cell edges
//   z_min, z_max                  signed 32-bit    cuts.z{Min,Max}, plane edges
//   x_delt, y_delt, z_delt        signed 32-bit    cuts.delt{x,y,z}, margin widths
//   N_sh                          signed 32-bit    cuts.Nsh
//   sigma_P                       signed 32-bit    cuts.sigmaP
//   T_Buffer                      unsigned 64-bit  kept as its low 32 bits; changes no decision
//
// A missing key or a value of the wrong kind (a negative prescale, say) is
// the configuration layer's own fhicl::exception.  Then art::Exception
// (Configuration) refuses a prescale of 0 (every accepted slice's number is
// taken modulo the prescale).  Nothing is written.

#include "ExoticsTriggers/FastMonopoleSelect.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx {

  struct FastMMTriggerConfig {
    std::uint32_t _prescale{1};
    std::string _slicelabel;
    std::string _sliceinstance;
    fastmm::Cuts cuts;
    std::int32_t _TBuffer{0};
  };

  namespace config {

    inline constexpr std::string_view kFastMMTriggerKeys[]{
      "prescale", "slice_label", "slice_instance", "ADC_thr", "mean_ADCthr", "x_min",   "x_max",  "y_min",
      "y_max",    "z_min",       "z_max",          "x_delt",  "y_delt",      "z_delt", "N_sh",   "sigma_P",
      "T_Buffer"};

    inline FastMMTriggerConfig readFastMMTriggerConfig(fhicl::ParameterSet const& pset)
    {
      FastMMTriggerConfig c;
      fastmm::Cuts& k = c.cuts;
      c._prescale = pset.get<std::uint32_t>("prescale");
      c._slicelabel = pset.get<std::string>("slice_label");
      c._sliceinstance = pset.get<std::string>("slice_instance");
      k.ADCthr = pset.get<std::int32_t>("ADC_thr");
      k.meanADCthr = pset.get<std::int32_t>("mean_ADCthr");
      k.xMin = pset.get<std::int32_t>("x_min");
      k.xMax = pset.get<std::int32_t>("x_max");
      k.yMin = pset.get<std::int32_t>("y_min");
      k.yMax = pset.get<std::int32_t>("y_max");
      k.zMin = pset.get<std::int32_t>("z_min");
      k.zMax = pset.get<std::int32_t>("z_max");
      k.deltx = pset.get<std::int32_t>("x_delt");
      k.delty = pset.get<std::int32_t>("y_delt");
      k.deltz = pset.get<std::int32_t>("z_delt");
      k.Nsh = pset.get<std::int32_t>("N_sh");
      k.sigmaP = pset.get<std::int32_t>("sigma_P");
      c._TBuffer = static_cast<std::int32_t>(static_cast<std::uint32_t>(pset.get<std::uint64_t>("T_Buffer")));

      if (c._prescale == 0)
        throw art::Exception(art::errors::Configuration)
          << "FastMMTrigger: prescale must be at least 1, not 0 (1 keeps every accepted slice).\n";
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
