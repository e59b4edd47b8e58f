#ifndef Tracking_PluginConfig_h
#define Tracking_PluginConfig_h
// The settings of the Tracking modules: the keys each module reads and one
// function that reads them all (see HitSlicers/PluginConfig.h for the
// pattern).
//
// TrackFit, in the order read; every key is required, and a missing key or
// a value of the wrong kind is the configuration layer's own
// fhicl::exception:
//
//   slice_label             string  the slice list's module label
//   slice_instance          string  its instance name
//   DHitGood                double  TrackFitSettings::dHitGood
//   SortOutputHits          bool    TrackFitSettings::sortOutputHits
//   assn_to_slice_instance  string  the track-to-slice association's
//                                   instance; an empty name makes the
//                                   framework refuse the module's second
//                                   association (a conflicting registration)

#include "Tracking/AnnealedFit.h"

#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <string_view>

namespace kelopyx {

  struct TrackFitConfig {
    std::string sliceLabel;          // slice_label
    std::string sliceInstance;       // slice_instance
    TrackFitSettings fit;            // DHitGood, SortOutputHits
    std::string assnToSliceInstance; // assn_to_slice_instance
  };

  namespace config {

    inline constexpr std::string_view kTrackFitKeys[]{"slice_label", "slice_instance", "DHitGood",
                                                      "SortOutputHits", "assn_to_slice_instance"};

    inline TrackFitConfig readTrackFitConfig(fhicl::ParameterSet const& pset)
    {
      TrackFitConfig c;
      c.sliceLabel = pset.get<std::string>("slice_label");
      c.sliceInstance = pset.get<std::string>("slice_instance");
      c.fit.dHitGood = pset.get<double>("DHitGood");
      c.fit.sortOutputHits = pset.get<bool>("SortOutputHits");
      c.assnToSliceInstance = pset.get<std::string>("assn_to_slice_instance");
      return c;
    }

  } // namespace config

} // namespace kelopyx

#endif
