// Whole-job tests of DBClusterMaker: `art` runs hits -> SortByTDC ->
// DBSlicer -> DBClusterMaker (pairing DBSlicer's X and Y lists by time), and ClusterProbe prints the clusters with the
// hits reached through their association (test/jobs/clusters_chain.fcl).

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class ClusterJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(ClusterJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  std::string const maker = "physics.producers.clusters.";

  // A with B: X cells 5-7, Y cells 20-24, planes 10-15, times 100-102, ADC
  // 300 + 200 + 700 + 500 + 600 + 400; the association reaches the six hits
  // in the paired list's order (X hits, then Y hits).
  std::string const clusterAB = "cluster 0 x 5-7 y 20-24 planes 10-15 t 100-102 adc 2700 w 3,5 extent 6 lists 1 hits "
                                "10/5/1 12/6/1 14/7/1 11/20/2 13/22/2 15/24/2\n";

  std::string const made = "DBClusterMaker: ";

  // B moved to C's time (500-502) and C to A's planes (12-16): A finds no
  // Y cluster at its time, C pairs with B.  (DBSlicer's own paired list
  // would pair A with B, the nearer planes.)
  std::string const bAtCsTime = "physics.producers.make.times: [ 502, 101, 900, 100, 502, 0, 500, 500, 501, 501, 102 ]\n"
                                "physics.producers.make.planes: [ 16, 12, 301, 10, 15, 600, 12, 11, 13, 14, 14 ]";

  INSTANTIATE_TEST_SUITE_P(
    Products,
    ClusterJobs,
    testing::Values(
      Scenario{"OneClusterPerPair", "clusters_chain.fcl", "", 0,
               {completed, "event 1 clusters 1 assns 1\n" + clusterAB, "event 2 clusters 1 assns 1\n",
                made + "2 clusters made; skipped 2 entries holding both views, 0 longer than MaxSpan and 0 below "
                       "MinHits; 2 X and 0 Y clusters unpaired"}},
      Scenario{"PairsByTime", "clusters_chain.fcl", bAtCsTime, 0,
               {completed, "event 1 clusters 1 assns 1\ncluster 0 x 1-1 y 20-24 planes 11-16 t 500-502 adc 1800 "
                           "w 1,5 extent 6 lists 1 hits 12/1/1 14/1/1 16/1/1 11/20/2 13/22/2 15/24/2\n",
                made + "2 clusters made"}},
      Scenario{"BelowMinHitsNoCluster", "clusters_chain.fcl", maker + "MinHits: 4", 0,
               {completed, "event 1 clusters 0 assns 0\n", "0 longer than MaxSpan and 6 below MinHits"}},
      // The lone Y hit moved to an X plane: the noise entry is of one view
      // but spans 900 ticks, over MaxSpan (640).
      Scenario{"OneViewNoiseOverMaxSpan", "clusters_chain.fcl",
               "physics.producers.make.planes: [ 204, 12, 302, 10, 15, 600, 200, 11, 13, 202, 14 ]", 0,
               {completed, "event 1 clusters 1 assns 1\n" + clusterAB,
                "skipped 0 entries holding both views, 2 longer than MaxSpan"}},
      // TimeGap 0 leaves only the noise: an empty list and association.
      Scenario{"NoPairsNoClusters", "clusters_chain.fcl", "physics.filters.dbscan.TimeGap: 0", 0,
               {completed, "event 1 clusters 0 assns 0\n"}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Failures,
    ClusterJobs,
    testing::Values(
      Scenario{"XListMissing", "clusters_chain.fcl", maker + "x_instance: \"NoSuchSlices\"", 6,
               {"ProductNotFound", "NoSuchSlices"}},
      Scenario{"YListMissing", "clusters_chain.fcl", maker + "y_instance: \"NoSuchYSlices\"", 6,
               {"ProductNotFound", "NoSuchYSlices"}},
      Scenario{"LabelMissing", "clusters_chain.fcl", maker + "slices_label: @erase", 9, {"slices_label"}},
      Scenario{"UnknownKey", "clusters_chain.fcl", maker + "MinHit: 3", 9, {"MinHit"}},
      Scenario{"MinHitsZero", "clusters_chain.fcl", maker + "MinHits: 0", 9, {"MinHits", "0"}},
      Scenario{"MaxSpanMissing", "clusters_chain.fcl", maker + "MaxSpan: @erase", 9, {"MaxSpan"}},
      Scenario{"NegativeTolerance", "clusters_chain.fcl", maker + "TimeTolerance: -1", 9, {"TimeTolerance", "-1"}},
      Scenario{"OldPairedListKey", "clusters_chain.fcl", maker + "slices_instance: \"DBSCANSlicesComb\"", 9,
               {"slices_instance"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
