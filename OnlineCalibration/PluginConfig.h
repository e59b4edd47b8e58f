#ifndef OnlineCalibration_PluginConfig_h
#define OnlineCalibration_PluginConfig_h
// The settings of Calibration: the keys it reads and one function that
// reads them all (see HitSlicers/PluginConfig.h for the pattern).
//
// Every key is required; they are read in this order:
//
//   EventsToCollect  unsigned  only printed at the start of the job
//   hits_id          [label, instance]  the event's hit list (HitList)
//   tracks_id        [label, instance]  the track hit lists (SliceList)
//
// A missing key or a value of the wrong kind is the configuration layer's
// own fhicl::exception.  A hits_id or tracks_id with fewer than two strings
// is an art::Exception (Configuration) naming the key; strings after the
// second are not used.

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx {

  struct CalibrationConfig {
    std::uint32_t eventsToCollect{0};
    std::vector<std::string> hitsId;   // label, instance
    std::vector<std::string> tracksId; // label, instance
  };

  namespace config {

    inline constexpr std::string_view kCalibrationKeys[]{"EventsToCollect", "hits_id", "tracks_id"};

    inline CalibrationConfig readCalibrationConfig(fhicl::ParameterSet const& pset)
    {
      CalibrationConfig c;
      c.eventsToCollect = pset.get<std::uint32_t>("EventsToCollect");
      c.hitsId = pset.get<std::vector<std::string>>("hits_id");
      c.tracksId = pset.get<std::vector<std::string>>("tracks_id");
      for (auto const& [key, id] : {std::pair<std::string_view, std::vector<std::string> const*>{"hits_id", &c.hitsId},
                                    {"tracks_id", &c.tracksId}})
        if (id->size() < 2)
          throw art::Exception(art::errors::Configuration)
            << "Calibration: " << key << " has " << id->size()
            << " string(s); it must hold two, the module label and the instance name.\n";
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
