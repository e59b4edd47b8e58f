#ifndef ExoticsTriggers_BurstPluginConfig_h
#define ExoticsTriggers_BurstPluginConfig_h
// The settings of SNAna: the keys it reads, one function that reads them
// all, and the banner it prints at construction.
//
// Every key is required; they are read in this order:
//
//   slice_label, slice_instance   string           the slice list
//   MaxPlaneSep                   signed 32-bit    cuts.maxPlaneSep
//   MaxTDCSep                     signed 32-bit    cuts.maxTDCSep, ticks
//   MinSliceSize, MaxSliceSize    signed 32-bit    kept unsigned (-1 is 4294967295)
//
// A missing key or a value of the wrong kind is the configuration layer's
// own fhicl::exception.

#include "ExoticsTriggers/BurstMonitor.h"

#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

namespace kelopyx {

  struct SNAnaConfig {
    std::string slice_label;
    std::string slice_instance;
    burst::Cuts cuts;
  };

  namespace config {

    inline constexpr std::string_view kSNAnaKeys[]{"slice_label", "slice_instance", "MaxPlaneSep",
                                                   "MaxTDCSep",   "MinSliceSize",   "MaxSliceSize"};

    inline SNAnaConfig readSNAnaConfig(fhicl::ParameterSet const& pset)
    {
      SNAnaConfig c;
      c.slice_label = pset.get<std::string>("slice_label");
      c.slice_instance = pset.get<std::string>("slice_instance");
      c.cuts.maxPlaneSep = pset.get<std::int32_t>("MaxPlaneSep");
      c.cuts.maxTDCSep = pset.get<std::int32_t>("MaxTDCSep");
      c.cuts.minSliceSize = static_cast<std::uint32_t>(pset.get<std::int32_t>("MinSliceSize"));
      c.cuts.maxSliceSize = static_cast<std::uint32_t>(pset.get<std::int32_t>("MaxSliceSize"));
      return c;
    }

    inline void printSNAnaBanner(std::ostream& out, SNAnaConfig const& c)
    {
      out << "--- kelopyx::SNAna begin\n"
          << "\t Input slices label:      " << c.slice_label << '\n'
          << "\t Input slices instance:   " << c.slice_instance << '\n'
          << "\t Max Z separation:        " << c.cuts.maxPlaneSep << '\n'
          << "\t Max time separation:     " << c.cuts.maxTDCSep << '\n'
          << "\t Min slice size:          " << c.cuts.minSliceSize << '\n'
          << "\t Max slice size:          " << c.cuts.maxSliceSize << std::endl;
    }

  } // namespace config

} // namespace kelopyx

#endif
