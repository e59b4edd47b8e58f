// Whole-job tests of DBClusterMaker: `art` runs hits -> SortByTDC ->
// DBSlicer -> DBClusterMaker, and ClusterProbe prints the clusters with the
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

  INSTANTIATE_TEST_SUITE_P(
    Products,
    ClusterJobs,
    testing::Values(
      Scenario{"OneClusterPerPair", "clusters_chain.fcl", "", 0,
               {completed, "event 1 clusters 1 assns 1\n" + clusterAB, "event 2 clusters 1 assns 1\n",
                "DBClusterMaker: 2 clusters made; skipped 0 entries holding the noise and 0 below MinHits"}},
      Scenario{"BelowMinHitsNoCluster", "clusters_chain.fcl", maker + "MinHits: 7", 0,
               {completed, "event 1 clusters 0 assns 0\n", "skipped 0 entries holding the noise and 2 below MinHits"}},
      // Knob 2 pairs the noise entry (X hit at 0, Y hit at 900) with B: its
      // hits read X then Y, so it cannot be told from a cluster and is taken.
      Scenario{"NoiseOfPairedShapeIsTaken", "clusters_chain.fcl", "physics.filters.dbscan.ViewMergeKnob: 2", 0,
               {completed, "cluster 0 x 9-9 y 3-24 planes 11-600 t 0-900 adc 1700 w 1,22 extent 590 lists 1"}},
      // TimeGap 0 leaves only the noise: an empty list and association.
      Scenario{"NoPairsNoClusters", "clusters_chain.fcl", "physics.filters.dbscan.TimeGap: 0", 0,
               {completed, "event 1 clusters 0 assns 0\n"}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Failures,
    ClusterJobs,
    testing::Values(
      Scenario{"PairedListMissing", "clusters_chain.fcl", maker + "slices_instance: \"NoSuchSlices\"", 6,
               {"ProductNotFound", "NoSuchSlices"}},
      Scenario{"LabelMissing", "clusters_chain.fcl", maker + "slices_label: @erase", 9, {"slices_label"}},
      Scenario{"UnknownKey", "clusters_chain.fcl", maker + "MinHit: 3", 9, {"MinHit"}},
      Scenario{"MinHitsZero", "clusters_chain.fcl", maker + "MinHits: 0", 9, {"MinHits", "0"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
