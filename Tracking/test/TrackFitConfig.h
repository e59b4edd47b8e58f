#ifndef Tracking_test_TrackFitConfig_h
#define Tracking_test_TrackFitConfig_h
// The TrackFit configuration the fit tests use, with a chosen DHitGood.

#include "fhiclcpp/ParameterSet.h"

#include <string>

namespace kelopyx::testing {

  inline fhicl::ParameterSet trackFitConfig(double dHitGood)
  {
    return fhicl::ParameterSet::make("slice_label: \"s\" slice_instance: \"TimeSpaceSlice\" DHitGood: " +
                                     std::to_string(dHitGood) +
                                     " SortOutputHits: true assn_to_slice_instance: \"TrackToSlice\"");
  }

} // namespace kelopyx::testing

#endif
