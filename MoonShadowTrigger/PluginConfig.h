#ifndef MoonShadowTrigger_PluginConfig_h
#define MoonShadowTrigger_PluginConfig_h
// The settings of MoonShadow: the keys it reads and one function that
// reads them all and refuses what cannot work (see HitSlicers/PluginConfig.h
// for the pattern).
//
// Every key is required; they are read in this order:
//
//   prescale            int      cuts.prescale, copied into every decision
//   Track3DLabel        string   the 3D tracks and their hit-list association
//   InputHitLabel       string   the event header's module label
//   InputHitInstance    string   the event header's instance name
//   LengthCut           double   cuts.lengthCut, cm
//   BinCut              int      cuts.binCut, hits
//   AvgRate             double   cuts.maxRate, numerator of the sky-rate prescale
//   AngularSuppression  double   cuts.angularStdev, degrees
//
// A missing key or a value of the wrong kind is the configuration layer's
// own fhicl::exception.  Then art::Exception (Configuration) refuses:
//   * a negative prescale (the decisions carry it unsigned);
//   * a LengthCut or AvgRate that is not a finite number, or a negative
//     AvgRate (every prescale would be negative: nothing could fire);
//   * an AngularSuppression that is not a finite number above 0 (a width
//     of 0 makes the weight of a track pointing straight at a body 0/0).

#include "MoonShadowTrigger/ShadowSelect.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cmath>
#include <string>
#include <string_view>

namespace kelopyx {

  struct MoonShadowConfig {
    std::string track3DLabel;
    std::string inputHitLabel;
    std::string inputHitInstance;
    shadowsel::Cuts cuts;
  };

  namespace config {

    inline constexpr std::string_view kMoonShadowKeys[]{"prescale",  "Track3DLabel", "InputHitLabel",
                                                        "InputHitInstance", "LengthCut", "BinCut",
                                                        "AvgRate",   "AngularSuppression"};

    inline MoonShadowConfig readMoonShadowConfig(fhicl::ParameterSet const& pset)
    {
      MoonShadowConfig c;
      shadowsel::Cuts& cuts = c.cuts;
      cuts.prescale = pset.get<int>("prescale");
      c.track3DLabel = pset.get<std::string>("Track3DLabel");
      c.inputHitLabel = pset.get<std::string>("InputHitLabel");
      c.inputHitInstance = pset.get<std::string>("InputHitInstance");
      cuts.lengthCut = pset.get<double>("LengthCut");
      cuts.binCut = pset.get<int>("BinCut");
      cuts.maxRate = pset.get<double>("AvgRate");
      cuts.angularStdev = pset.get<double>("AngularSuppression");

      auto refuse = [](std::string_view key, auto value, std::string_view need) {
        return art::Exception(art::errors::Configuration)
               << "MoonShadow: " << key << " is " << value << "; it must be " << need << ".\n";
      };
      if (cuts.prescale < 0) throw refuse("prescale", cuts.prescale, "0 or more");
      if (!std::isfinite(cuts.lengthCut)) throw refuse("LengthCut", cuts.lengthCut, "a finite number of cm");
      if (!std::isfinite(cuts.maxRate) || cuts.maxRate < 0)
        throw refuse("AvgRate", cuts.maxRate, "a finite number, 0 or more");
      if (!std::isfinite(cuts.angularStdev) || !(cuts.angularStdev > 0))
        throw refuse("AngularSuppression", cuts.angularStdev, "a finite number of degrees above 0");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
