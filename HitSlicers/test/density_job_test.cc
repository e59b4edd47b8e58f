// Whole-job tests of DBSlicer behind SortByTDC: `art` runs the jobs of
// test/jobs (with settings overridden at the end of the job text), and
// HitProductCheck compares the three slice lists with the expectations
// written in the job.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class DensityJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(DensityJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  std::string const dbscan = "physics.filters.dbscan.";
  std::string const check = "physics.analyzers.check.slice_lists: ";

  INSTANTIATE_TEST_SUITE_P(
    Products,
    DensityJobs,
    testing::Values(
      Scenario{"ClustersPerViewAndOnePair", "dbscan_chain.fcl", "", 0, {completed, "passed = 2 failed = 0"}},
      // Knob 2: the noise entry (first in X order) now takes B; A and C stay unpaired.
      Scenario{"WiderKnobPairsTheNoiseFirst",
               "dbscan_chain.fcl",
               dbscan + "ViewMergeKnob: 2\n" + check +
                 "[ { tag: \"dbscan:DBSCANSlicesComb\" sizes: [ 5 ] planes: [ 600, 301, 11, 13, 15 ] } ]",
               0,
               {completed}},
      // TimeGap 0: only hits of one tick are examined, so no hit is a core.
      Scenario{"TimeGapZeroLeavesOnlyNoise",
               "dbscan_chain.fcl",
               dbscan + "TimeGap: 0\n" + check +
                 "[ { tag: \"dbscan:DBSCANSlicesComb\" sizes: [] }, { tag: \"dbscan:DBSCANSlicesX\" sizes: [ 11 ] }, "
                 "{ tag: \"dbscan:DBSCANSlicesY\" sizes: [] } ]",
               0,
               {completed}},
      // A negative TimeGap bounds nothing: the same clusters as the default job.
      Scenario{"NegativeTimeGapBoundsNothing",
               "dbscan_chain.fcl",
               dbscan + "TimeGap: -1",
               0,
               {completed}},
      Scenario{"StandardSettingsOnMilliblocks", "dbscan_standard.fcl", "", 0, {completed}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Failures,
    DensityJobs,
    testing::Values(
      // An empty hit list fails the filter and puts nothing: the checker then
      // finds no product.
      Scenario{"EmptyHitListPutsNothing",
               "dbscan_chain.fcl",
               "physics.producers.make.times: []\nphysics.producers.make.planes: []",
               6,
               {"ProductNotFound", "DBSCANSlices"}},
      Scenario{"EmptyHitListFailsTheFilter",
               "dbscan_chain.fcl",
               "physics.producers.make.times: []\nphysics.producers.make.planes: []\nphysics.e: []\n"
               "services.scheduler.wantSummary: true",
               0,
               // Module summary: visited 2, passed 0, failed 2.
               {completed, "TrigReport           2           0           2 dbscan"}},
      Scenario{"InputMissing", "dbscan_chain.fcl", dbscan + "instance: \"NoSuchHits\"", 6,
               {"ProductNotFound", "NoSuchHits"}},
      Scenario{"EpsilonMissing", "dbscan_chain.fcl", dbscan + "Epsilon: @erase", 9, {"Epsilon"}},
      Scenario{"UnknownKey", "dbscan_chain.fcl", dbscan + "Epsilom: 1", 9, {"Epsilom"}},
      Scenario{"MinPtsNegative", "dbscan_chain.fcl", dbscan + "MinPts: -1", 9, {"MinPts", "-1"}},
      Scenario{"TimeGapBeyond32Bits", "dbscan_chain.fcl", dbscan + "TimeGap: 2147483648", 9,
               {"TimeGap", "2147483648"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
