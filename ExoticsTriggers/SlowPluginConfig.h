#ifndef ExoticsTriggers_SlowPluginConfig_h
#define ExoticsTriggers_SlowPluginConfig_h
// The settings of SlowMMTrigger: the keys it reads and one function that
// reads them all (see HitSlicers/PluginConfig.h for the pattern).
//
// Every key is required; they are read in this order:
//
//   prescale    unsigned  copied into every decision; nothing is thinned
//   hits_label  string    module label of the hit list in time order
//   instance    string    its instance name
//   hf_min      float     contained hits needed per unit of distance
//   minHits     unsigned  least hits
//   deltP       float     plane tolerance of view matching, plane margin of the surface
//   deltC       float     cell margin of the surface, cell step tolerance of the walk
//   sigmaL      float     allowed path excess per unit of distance
//   Pmin        float     read and kept; the low plane edge is always plane 0
//   Pmax        float     last plane
//   Cmax        float     last cell
//   DistMin     float     shortest entry-to-exit distance, cell widths
//   vproMin     float     least ticks per unit of distance (fastest speed)
//   vproMax     float     most ticks per unit of distance (slowest speed)
//   CPUticks    signed    processor-time budget per event, std::clock units
//
// A missing key or a value of the wrong kind (a negative prescale or
// minHits, a CPUticks beyond 32 bits) is the configuration layer's own
// fhicl::exception.  A float key that is not a finite number is refused
// with art::Exception (Configuration): every comparison with it would be
// false and the search would silently do something else.

#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cmath>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelopyx {

  struct SlowMMTriggerConfig {
    std::string hitsLabel;
    std::string instance;
    slowmm::Settings settings;
  };

  namespace config {

    inline constexpr std::string_view kSlowMMTriggerKeys[]{
      "prescale", "hits_label", "instance", "hf_min", "minHits", "deltP",   "deltC",   "sigmaL",
      "Pmin",     "Pmax",       "Cmax",     "DistMin", "vproMin", "vproMax", "CPUticks"};

    inline SlowMMTriggerConfig readSlowMMTriggerConfig(fhicl::ParameterSet const& pset)
    {
      SlowMMTriggerConfig c;
      slowmm::Settings& s = c.settings;
      auto finite = [&pset](char const* key) {
        auto const v = pset.get<float>(key);
        if (!std::isfinite(v))
          throw art::Exception(art::errors::Configuration)
            << "SlowMMTrigger: " << key << " is " << v << "; it must be a finite number.\n";
        return v;
      };
      s.prescale = pset.get<std::uint32_t>("prescale");
      c.hitsLabel = pset.get<std::string>("hits_label");
      c.instance = pset.get<std::string>("instance");
      s.hf_min = finite("hf_min");
      s.minHits = pset.get<std::uint32_t>("minHits");
      s.deltP = finite("deltP");
      s.deltC = finite("deltC");
      s.sigmaL = finite("sigmaL");
      s.Pmin = finite("Pmin");
      s.Pmax = finite("Pmax");
      s.Cmax = finite("Cmax");
      s.DistMin = finite("DistMin");
      s.vproMin = finite("vproMin");
      s.vproMax = finite("vproMax");
      s.CPUticks = pset.get<std::int32_t>("CPUticks");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
