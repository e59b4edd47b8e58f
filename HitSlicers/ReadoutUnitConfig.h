#ifndef HitSlicers_ReadoutUnitConfig_h
#define HitSlicers_ReadoutUnitConfig_h
// The settings of kelopyx::DCMSlice (see HitSlicers/PluginConfig.h for the
// pattern): both keys required strings, read in this order.
//
//   hits_label  module label of the hit list, in the order delivered
//   instance    its instance name
//
// A missing key or a value that is not a string is the configuration
// layer's own fhicl::exception.

#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <string_view>

namespace kelopyx {

  struct DCMSliceConfig {
    std::string _hitslabel; // hits_label
    std::string _instance;  // instance
  };

  namespace config {

    inline constexpr std::string_view kDCMSliceKeys[]{"hits_label", "instance"};

    inline DCMSliceConfig readDCMSliceConfig(fhicl::ParameterSet const& pset)
    {
      DCMSliceConfig c;
      c._hitslabel = pset.get<std::string>("hits_label");
      c._instance = pset.get<std::string>("instance");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
