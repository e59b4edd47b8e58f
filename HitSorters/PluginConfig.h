#ifndef HitSorters_PluginConfig_h
#define HitSorters_PluginConfig_h
// The settings of the HitSorters modules: the keys each module reads and
// one function that reads them all (see HitSlicers/PluginConfig.h for the
// pattern).  The time order has no settings; SortByTDC only names its
// input:
//
//   SortByTDC   hits_label, hits_instance   strings, required
//
// A missing key or a value that is not a string is the configuration
// layer's own fhicl::exception.

#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <string_view>

namespace kelopyx {

  struct SortByTDCConfig {
    std::string _hitslabel;    // hits_label: the hit list to sort
    std::string _hitsinstance; // hits_instance
  };

  namespace config {

    inline constexpr std::string_view kSortByTDCKeys[]{"hits_label", "hits_instance"};

    inline SortByTDCConfig readSortByTDCConfig(fhicl::ParameterSet const& pset)
    {
      SortByTDCConfig c;
      c._hitslabel = pset.get<std::string>("hits_label");
      c._hitsinstance = pset.get<std::string>("hits_instance");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
