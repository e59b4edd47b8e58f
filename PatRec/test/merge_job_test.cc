// Whole-job tests of Merge2DTracks: `art` runs the jobs of test/jobs
// (sometimes with settings overridden at the end of the job text); the
// tracks, hit lists and associations come from TrackFitStandIn, and
// Track3DCheck compares the merger's products with the records written in
// the job file.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  // The three macros have to be defined when this test is compiled. The one object serves the
  // scenarios of all three suites below.
  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  // The fixture holds no state. Products, Settings and Failures all instantiate it, so a scenario
  // needs a unique name only within its own suite.
  class MergeJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(MergeJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  // Path of the merger's table in the job. A setting appended under this prefix changes one key
  // and leaves the others as the job file gives them.
  std::string const merge = "physics.filters.merge.";
  std::string const general = "merge_general.fcl";
  std::string const twoView = "merge_twoview.fcl";

  // The text expected from the general job with nothing overridden. The MatchingMetricUnknown
  // scenario reuses its upper part, so a change to the line order here also moves the place where
  // that one cuts.
  std::string const banner = "=== kelopyx::Merge2DTracks instantiate\n"
                             "\t TrackModuleLabel:          fit\n"
                             "\t TrackInstanceLabel:        \n"
                             "\t SliceModuleLabel:          fit\n"
                             "\t SliceInstanceLabel:        TimeSpaceSlice\n"
                             "\t TrackToSliceInstanceLabel: TrackToSlice\n"
                             "\t SimpleTwoViewMode:         0\n"
                             "\t AlwaysMergeMin:            0\n"
                             "\t MatchingMetric:            dZ\n"
                             "\t AmbiguityMetric:           length\n"
                             "\t MetricThreshold:           10\n";

  // The summary is matched as one block, so all five numbers must be right together. In the calls
  // below, merged is the sum of merged3D and merged2D, as in 10 = 4 + 6.
  std::string endJob(int slices, int tracks, int merged, int merged3D, int merged2D)
  {
    return "--- kelopyx::Merge2DTracks endJob \n"
           "\tNumber of slices seen:          " +
           std::to_string(slices) + "\n\tNumber of tracks seen:          " + std::to_string(tracks) +
           "\n\tNumber of merged tracks made:   " + std::to_string(merged) +
           "\n\tNumber of merged 3D tracks:     " + std::to_string(merged3D) +
           "\n\tNumber of merged 2D tracks:     " + std::to_string(merged2D) + "\n";
  }

  // With AlwaysMergeMin the far pair of slice 1 merges too (X read in rising Z).
  std::string const alwaysMergeRecords = R"(physics.analyzers.check.records: [
    { is3d: true  view: 2 start: [ 10, 30, 0 ] end: [ 12, 40, 21 ] slice: 0 times: [ 1000, 1001, 2000 ] },
    { is3d: true  view: 2 start: [ 6, 7, 10 ]  end: [ 5, 8, 140 ]  slice: 1 times: [ 3000, 4000, 4001 ] },
    { is3d: true  view: 2 start: [ 1, 3, 0 ]   end: [ 2, 4, 10 ]   slice: 5 times: [ 10000, 9000 ] },
    { is3d: false view: 0 start: [ 0, 5, 0 ]   end: [ 0, 6, 12 ]   slice: 5 times: [ 11000, 11001, 11002 ] } ])";

  // AlwaysMergeMin merges two pairs more than GeneralMode: four 2D records become two 3D ones, so
  // 4 and 6 turn into 6 and 2, and the total falls from 10 to 8. Either way the records use 14 of
  // the 18 tracks seen (2 * 4 + 6 and 2 * 6 + 2); the other four lie in slices that yield nothing.
  // With MinHits at -1 the 12 slices are still counted but no track is, so the expected records
  // have to be emptied too.
  INSTANTIATE_TEST_SUITE_P(
    Products,
    MergeJobs,
    testing::Values(
      Scenario{"GeneralMode", general, "", 0, {banner, endJob(12, 18, 10, 4, 6), completed}, {}},
      Scenario{"AlwaysMergeMin",
               general,
               merge + "AlwaysMergeMin: true\n" + alwaysMergeRecords,
               0,
               {"\t AlwaysMergeMin:            1\n", endJob(12, 18, 8, 6, 2), completed},
               {}},
      Scenario{"NHitsAmbiguity", general, merge + "AmbiguityMetric: \"nhits\"", 0, {completed}, {}},
      Scenario{"NegativeMinHitsProcessesNothing",
               general,
               merge + "MinHits: -1\nphysics.analyzers.check.records: []",
               0,
               {endJob(12, 0, 0, 0, 0), completed},
               {}},
      Scenario{"TwoViewMode",
               twoView,
               "",
               0,
               {"\t SimpleTwoViewMode:         1\n", "\t MetricThreshold:           0\n", endJob(3, 4, 2, 2, 0),
                completed},
               {}},
      // The checker can fail: a wrong expectation ends the job.
      Scenario{"CheckerSeesAWrongHitList",
               general,
               "physics.analyzers.check.records[3].times: [ 9000, 10000 ]",
               1,
               {"Track3DCheck", "hit list 3: times [10000, 9000]"},
               {}}),
    [](auto const& info) { return info.param.name; });

  // An unknown metric, an absent one and a missing required key all end with status 9. Splicing
  // the table with @table and then erasing a key makes the key truly absent, which differs from
  // setting it to an empty string. For MatchingMetricUnknown the banner is cut just before the
  // MatchingMetric line and the changed line is expected separately, which shows that the settings
  // were printed before the refusal.
  INSTANTIATE_TEST_SUITE_P(
    Settings,
    MergeJobs,
    testing::Values(
      Scenario{"MatchingMetricUnknown",
               general,
               merge + "MatchingMetric: \"dz\"",
               9,
               {banner.substr(0, banner.find("\t MatchingMetric")), "\t MatchingMetric:            dz\n",
                "MatchingMetric \"dz\" is not known"},
               {"Track3DCheck: event"}},
      Scenario{"MatchingMetricAbsent",
               general,
               "physics.filters.merge: { @table::physics.filters.merge MatchingMetric: @erase }",
               9,
               {"MatchingMetric \"\" is not known"},
               {}},
      Scenario{"AmbiguityMetricUnknown",
               general,
               merge + "AmbiguityMetric: \"Length\"",
               9,
               {"\t AmbiguityMetric:           Length\n", "AmbiguityMetric \"Length\" is not known"},
               {}},
      Scenario{"EmptyTrackToSliceInstance",
               general,
               merge + "TrackToSliceInstanceLabel: \"\"",
               29,
               {"\t TrackToSliceInstanceLabel: \n"},
               {"Track3DCheck: event"}},
      Scenario{"MissingRequiredKey",
               general,
               "physics.filters.merge: { @table::physics.filters.merge MetricThreshold: @erase }",
               9,
               {"MetricThreshold"},
               {}}),
    [](auto const& info) { return info.param.name; });

  // Here the settings are accepted and the job fails on its data. A slice list or track collection
  // that is not found, or a missing track-to-slice association, gives 6; a missing hit list
  // association gives 10; the merger's own errors give 1. The association is named as track module
  // label, colon, instance, so a changed instance gives "fit:OtherSlices". In the last case
  // MinHits 0 lets through a slice of three tracks that the unchanged two-view job, which
  // completes, passes over.
  INSTANTIATE_TEST_SUITE_P(
    Failures,
    MergeJobs,
    testing::Values(
      Scenario{"SliceListMissing", general, merge + "SliceInstanceLabel: \"NoSuchSlices\"", 6,
               {"ProductNotFound", "NoSuchSlices"}, {}},
      Scenario{"TrackCollectionMissing", general, merge + "TrackInstanceLabel: \"NoSuchTracks\"", 6,
               {"ProductNotFound", "NoSuchTracks"}, {}},
      Scenario{"TrackToSliceAssociationMissing",
               general,
               "physics.producers.fit.slice_assn: false",
               6,
               {"no track-to-slice association \"fit:TrackToSlice\""},
               {}},
      Scenario{"TrackToSliceInstanceDisagrees",
               general,
               merge + "TrackToSliceInstanceLabel: \"OtherSlices\"",
               6,
               {"no track-to-slice association \"fit:OtherSlices\""},
               {}},
      Scenario{"TrackToHitListAssociationMissing",
               general,
               "physics.producers.fit.hit_assn: false",
               10,
               {"FindOneP"},
               {}},
      Scenario{"TrackWithoutHitList",
               general,
               "physics.producers.fit.without_hit_list: [ 1 ]",
               1,
               {"Track 1 of the track collection has no hit list"},
               {}},
      Scenario{"TwoViewSliceWithThreeTracks",
               twoView,
               merge + "MinHits: 0",
               1,
               {"SimpleTwoViewMode: a slice holds 3 tracks"},
               {}}),
    [](auto const& info) { return info.param.name; });

} // namespace
