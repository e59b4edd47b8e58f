#ifndef SlowMonopoleTrigger_PluginConfig_h
#define SlowMonopoleTrigger_PluginConfig_h
// The settings of SlowMonopoleSearch: the keys it reads and the function
// that reads the module's own (see HitSlicers/PluginConfig.h for the
// pattern).  Every key is required:
//
//   hits_label             string  module label of the time-ordered hit list
//   hits_instance          string  its instance name (normally "TDCSortedHits")
//
// and the search's own, read by smt::Trigger (Trigger.h):
//
//   max_cell_gap_cut, max_plane_gap_cut, sparsification_factor,
//   track_max_beta, track_min_beta, trigger_time_buffer, trigger_timeout,
//   trigger_use_timeout
//
// A missing key or a value of the wrong kind is fhiclcpp's own error; a key
// outside the list is refused by config::checkedModuleConfig, a
// sparsification_factor of 0 by smt::Trigger (both art::Exception,
// Configuration).

#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <string_view>

namespace kelopyx {

  struct SlowMonopoleSearchConfig {
    std::string hitsLabel;
    std::string hitsInstance;
  };

  namespace config {

    inline constexpr std::string_view kSlowMonopoleSearchKeys[]{
      "hits_label",     "hits_instance",       "max_cell_gap_cut", "max_plane_gap_cut",
      "sparsification_factor", "track_max_beta", "track_min_beta",  "trigger_time_buffer",
      "trigger_timeout", "trigger_use_timeout"};

    inline SlowMonopoleSearchConfig readSlowMonopoleSearchConfig(fhicl::ParameterSet const& pset)
    {
      SlowMonopoleSearchConfig c;
      c.hitsLabel = pset.get<std::string>("hits_label");
      c.hitsInstance = pset.get<std::string>("hits_instance");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
