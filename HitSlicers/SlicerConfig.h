#ifndef HitSlicers_SlicerConfig_h
#define HitSlicers_SlicerConfig_h
// Reading the settings that the time-window and noise-cull modules share.
//
//  * MinHits is an integer kept as unsigned 32-bit; a negative value
//    becomes 2^32 plus the value (-1 is 4294967295: nothing passes).
//    Values outside [-2^31, 2^32 - 1] fit neither a signed nor an unsigned
//    32-bit reading and are refused.
//  * TimeWindow is a number of TDC ticks; see checkTimeWindow for the
//    values that are refused.
//
// Refusals are art::Exception(Configuration) quoting the value.

#include "HitSlicers/TimeWindows.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"

#include <cmath>
#include <cstdint>
#include <string>

namespace kelopyx::slicerconfig {

  // The configured text of `key`, as FHiCL writes it.
  inline std::string configuredText(fhicl::ParameterSet const& pset, std::string const& key)
  {
    auto const* v = pset.find(key);
    return v == nullptr ? std::string{"(absent)"} : fhicl::detail::atom_text(*v);
  }

  inline std::uint32_t readMinHits(fhicl::ParameterSet const& pset, std::string const& key = "MinHits")
  {
    auto const value = pset.get<long long>(key);
    if (value < -(1LL << 31) || value > 0xFFFFFFFFLL)
      throw art::Exception(art::errors::Configuration)
        << key << " must be an integer in [-2147483648, 4294967295]; it is " << value << ".";
    return static_cast<std::uint32_t>(value); // negative: 2^32 + value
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
  inline void checkTimeWindow(double window, std::uint32_t minHits)
  {
    if (timeWindowUsable(window, minHits)) return;
    art::Exception e{art::errors::Configuration};
    e << "TimeWindow " << window << " cannot be used: ";
    if (std::isnan(window))
      e << "it is not a number.";
    else if (minHits == 0)
      e << "it must not be below 0.";
    else
      e << "it must be above 0 when MinHits (" << minHits << ") is at least 1.";
    throw e;
  }

} // namespace kelopyx::slicerconfig

#endif
