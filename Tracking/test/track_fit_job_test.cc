// Whole-job tests of TrackFit: SliceListMaker puts the slices written in
// the job file, TrackFitProbe writes the four products (tracks with their
// hits, both associations, the tracks of each slice read from the slice
// side) to standard output, and the test looks for the expected lines.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class TrackFitJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(TrackFitJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  std::string const fit = "physics.producers.fit.";

  // The tracks of fit_slices.fcl: slice 1 gives tracks 0 (X) and 1 (Y),
  // slice 3 tracks 2 (X) and 3 (Y, not fitted: all coordinates 0, no hits).
  std::vector<std::string> const sliceProducts{
    "event 1 tracks 4 hitlists 4 trackhits 4 trackslice 4\n",
    "event 2 tracks 4 hitlists 4 trackhits 4 trackslice 4\n",
    "trackhits 0 -> 0\ntrackhits 1 -> 1\ntrackhits 2 -> 2\ntrackhits 3 -> 3\n",
    "trackslice 0 -> 1\ntrackslice 1 -> 1\ntrackslice 2 -> 3\ntrackslice 3 -> 3\n",
    "slice 0 tracks\nslice 1 tracks 0 1\nslice 2 tracks\nslice 3 tracks 2 3\n",
    "track 2 view 1 start 30.00,100.00 end 32.00,102.00 hits 30/100/1 31/101/2 32/102/3\n",
    "track 3 view 2 start 0.00,0.00 end 0.00,0.00 hits\n",
    "=== kelopyx::TrackFit endJob\n"
    "\tNumber of events:             2\n"
    "\tNumber of slices input:       8\n"
    "\tNumber of tracks output:      8\n",
    completed};

  std::vector<std::string> with(std::vector<std::string> v, std::vector<std::string> const& more)
  {
    v.insert(v.end(), more.begin(), more.end());
    return v;
  }

  INSTANTIATE_TEST_SUITE_P(
    Products,
    TrackFitJobs,
    testing::Values(
      // Hits in time order; the far X hit and the view-0 hit on the X line
      // are left out.
      Scenario{"SlicesSortedHits",
               "fit_slices.fcl",
               "",
               0,
               with(sliceProducts,
                    {"track 0 view 1 start 10.00,4.00 end 22.00,16.00 hits 14/8/10 12/6/20 20/14/25 10/4/30 18/12/35 16/10/40 22/16/45\n",
                     "track 1 view 2 start 11.00,20.00 end 15.00,20.00 hits 11/20/12 15/20/22 13/20/31\n"}),
               {"40/150/5", "12/6/15"}},
      Scenario{"SlicesInSliceOrder",
               "fit_slices.fcl",
               fit + "SortOutputHits: false",
               0,
               with(sliceProducts,
                    {"track 0 view 1 start 10.00,4.00 end 22.00,16.00 hits 10/4/30 12/6/20 14/8/10 16/10/40 18/12/35 20/14/25 22/16/45\n",
                     "track 1 view 2 start 11.00,20.00 end 15.00,20.00 hits 11/20/12 13/20/31 15/20/22\n"}),
               {}},
      Scenario{"StandardConfiguration", "fit_prolog.fcl", "", 0, {"trackslice 3 -> 3\n", completed}, {}},
      Scenario{"NoSlices",
               "fit_slices.fcl",
               "physics.producers.slices.slices: []",
               0,
               {"event 1 tracks 0 hitlists 0 trackhits 0 trackslice 0\n",
                "\tNumber of events:             2\n"
                "\tNumber of slices input:       0\n"
                "\tNumber of tracks output:      0\n"},
               {}},
      // Hits exactly DHitGood from the line are not taken; just inside they
      // are, and the unfitted Y view gives an empty track.
      Scenario{"HitsAtDHitGoodAreLeftOut",
               "fit_cell_limit.fcl",
               "",
               0,
               {"event 1 tracks 0 hitlists 0 trackhits 0 trackslice 0\n", "Number of tracks output:      0\n"},
               {}},
      Scenario{"HitsInsideDHitGoodAreTaken",
               "fit_cell_limit.fcl",
               fit + "DHitGood: 17.001",
               0,
               {"track 0 view 1 start 50.00,383.00 end 52.00,383.00 hits 50/400/1 51/400/2 52/400/3\n",
                "track 1 view 2 start 0.00,0.00 end 0.00,0.00 hits\n",
                "trackslice 0 -> 0\ntrackslice 1 -> 0\n",
                "Number of tracks output:      2\n"},
               {}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Messages,
    TrackFitJobs,
    testing::Values(
      Scenario{"DebugMessages",
               "fit_slices.fcl",
               "services.message.threshold: \"DEBUG\"\nsource.maxEvents: 1",
               0,
               {"event: 1\n",
                "new slice\n",
                "\thit[0]: TDC: 30, ADC: 100, plane: 10, x-cell: 4\n",
                "\thit[3]: TDC: 15, ADC: 100, plane: 12, y-cell: 6\n",
                "x1: ",
                "start: 10, end: 22, slope: ",
                "--- Track found: x: ",
                "--- Track found: y: 20 - 20, z: 11 - 15, n hits: 3\n",
                "--- Track found: y: 0 - 0, z: 0 - 0, n hits: 0\n",
                "Tracking"},
               {}},
      Scenario{"NoDebugMessagesByDefault", "fit_slices.fcl", "", 0, {completed}, {"new slice", "hit[0]"}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Failures,
    TrackFitJobs,
    testing::Values(
      Scenario{"SliceListMissing",
               "fit_slices.fcl",
               fit + "slice_instance: \"NoSuchSlices\"",
               6,
               {"ProductNotFound", "NoSuchSlices"},
               {}},
      Scenario{"EmptyAssociationInstance",
               "fit_slices.fcl",
               fit + "assn_to_slice_instance: \"\"",
               29,
               {"RegistrationFailure"},
               {}},
      Scenario{"MissingKey", "fit_slices.fcl", fit + "DHitGood: @erase", 9, {"DHitGood"}, {}}),
    [](auto const& info) { return info.param.name; });

} // namespace
