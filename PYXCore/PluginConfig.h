#ifndef PYXCore_PluginConfig_h
#define PYXCore_PluginConfig_h
// The settings of the decision check and of the millislice replay: the
// keys each reads and one function that reads them all (see
// HitSlicers/PluginConfig.h for the pattern).
//
//   KeloPYXTrigger          triggers                     list of strings, required
//                                                        ("label" or "label:instance")
//   KeloFragmentFileReader  millislice_file_directory    string, required
//                           millislice_file_prefix       string, required
//                           (the replay is handed the driver's whole daq
//                           table; its other keys are not its own and are
//                           not looked at)
//
// A missing key or a value of the wrong kind is the configuration layer's
// own fhicl::exception.

#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <string_view>
#include <vector>

namespace kelopyx {

  struct KeloPYXTriggerConfig {
    std::vector<std::string> _triggers; // the decision lists to require
  };

  struct FragmentFileReaderConfig {
    std::string file_directory; // millislice_file_directory: the recording's folder
    std::string file_prefix;    // millislice_file_prefix: its files' common start
  };

  namespace config {

    inline constexpr std::string_view kKeloPYXTriggerKeys[]{"triggers"};

    inline KeloPYXTriggerConfig readKeloPYXTriggerConfig(fhicl::ParameterSet const& pset)
    {
      return {pset.get<std::vector<std::string>>("triggers")};
    }

    inline FragmentFileReaderConfig readFragmentFileReaderConfig(fhicl::ParameterSet const& pset)
    {
      FragmentFileReaderConfig c;
      c.file_directory = pset.get<std::string>("millislice_file_directory");
      c.file_prefix = pset.get<std::string>("millislice_file_prefix");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
