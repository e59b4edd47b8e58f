// ClusterBuilder: the fields of a cluster from its hits, which entries of
// DBSlicer's per-view lists are clusters, and how X and Y are paired.

#include "ClusterProducers/ClusterBuilder.h"
#include "ClusterProducers/ClusterMaker.h"
#include "testing/TestStand.h"

#include "loom/Loom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::Cluster;
  using kelopyx::DAQHit;
  using kelopyx::HitList;

  struct H {
    std::uint64_t t;
    std::uint32_t plane, cell, view;
    std::uint16_t adc = 100;
  };

  HitList hits(std::vector<H> const& in)
  {
    HitList out;
    for (H const& h : in)
      out.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                       kelopyx::ADC{h.adc}, kelopyx::TDC{h.t});
    return out;
  }

  struct FieldCase {
    std::string name;
    std::vector<H> hits;
    kelopyx::ClusterMaker::Fields want;
  };

  void PrintTo(FieldCase const& c, std::ostream* os) { *os << c.name; }

  class Fields : public testing::TestWithParam<FieldCase> {};

  TEST_P(Fields, FromHits)
  {
    Cluster const c = kelopyx::ClusterFromHits(hits(GetParam().hits));
    auto const& w = GetParam().want;
    EXPECT_EQ(c.LowCellX().val, w.lowxc);
    EXPECT_EQ(c.HighCellX().val, w.highxc);
    EXPECT_EQ(c.LowCellY().val, w.lowyc);
    EXPECT_EQ(c.HighCellY().val, w.highyc);
    EXPECT_EQ(c.LowPlane().val, w.lowp);
    EXPECT_EQ(c.HighPlane().val, w.highp);
    EXPECT_EQ(c.EarliestTDC().val, w.lowt.val);
    EXPECT_EQ(c.LatestTDC().val, w.hight.val);
    EXPECT_EQ(c.TotalADC(), w.adcsum);
    EXPECT_EQ(c.WidthX(), w.widthx);
    EXPECT_EQ(c.WidthY(), w.widthy);
    EXPECT_EQ(c.Extent(), w.extent);
  }

  INSTANTIATE_TEST_SUITE_P(
    Clusters,
    Fields,
    testing::Values(
      // Hits out of time order: the range comes from the extremes, not the ends.
      FieldCase{"BothViews",
                {{5600, 12, 40, 1, 10}, {5000, 11, 7, 2, 20}, {5300, 14, 44, 1, 30}, {5900, 13, 9, 2, 40}},
                {.lowxc = 40, .lowyc = 7, .highxc = 44, .highyc = 9, .lowp = 11, .highp = 14, .lowt = 5000,
                 .hight = 5900, .adcsum = 100, .widthx = 5, .widthy = 3, .extent = 4}},
      FieldCase{"OnlyXHitsLeaveYAtZero",
                {{10, 20, 100, 1}, {11, 22, 103, 1}},
                {.lowxc = 100, .highxc = 103, .lowp = 20, .highp = 22, .lowt = 10, .hight = 11, .adcsum = 200,
                 .widthx = 4, .extent = 3}},
      FieldCase{"OnlyYHitsLeaveXAtZero",
                {{7, 21, 0, 2}, {9, 21, 383, 2}},
                {.lowyc = 0, .highyc = 383, .lowp = 21, .highp = 21, .lowt = 7, .hight = 9, .adcsum = 200,
                 .widthy = 384, .extent = 1}},
      // A hit on cell 0 of Y is a real low of 0 with width 1.
      FieldCase{"OneHitIsOneCellOnePlane",
                {{3, 0, 0, 2, 4096}},
                {.lowt = 3, .hight = 3, .adcsum = 4096, .widthy = 1, .extent = 1}},
      FieldCase{"EmptyListIsTheDefaultCluster", {}, {}}),
    [](auto const& info) { return info.param.name; });

  TEST(Fields, AdcSumBeyond32BitsIsHeldAtTheLargestValue)
  {
    // 70000 hits at 65535: 4,587,450,000, beyond 2^32 - 1.
    HitList many(70000, hits({{1, 2, 3, 1, 65535}}).front());
    EXPECT_EQ(kelopyx::ClusterFromHits(many).TotalADC(), 4294967295u);
    many.resize(65537); // 4,294,901,295: still fits, summed exactly
    EXPECT_EQ(kelopyx::ClusterFromHits(many).TotalADC(), 65537u * 65535u);
  }

  TEST(Fields, TimesKeepTheHitsTicksAndVolumeFollowsTheWidths)
  {
    Cluster const c = kelopyx::ClusterFromHits(hits({{0xFFFFFFFF00ull, 1, 2, 1}, {0x1'0000'0000'10ull, 9, 6, 2}}));
    EXPECT_EQ(c.EarliestTDC().val, 0xFFFFFFFF00ull);
    EXPECT_EQ(c.LatestTDC().val, 0x1'0000'0000'10ull);
    EXPECT_FLOAT_EQ(c.Volume(), 1.0f * 1.0f * 9.0f);
  }

  kelopyx::PairingSettings const pairing{.minHits = 3, .maxSpan = 100, .timeTolerance = 2, .planeGap = 1};

  // A view's cluster of n hits at planes plane, plane + 2, ... (the view's
  // planes) and times spread evenly over [t0, t1].
  HitList viewCluster(std::uint32_t view, std::uint64_t t0, std::uint64_t t1, std::uint32_t plane, std::uint32_t n = 3)
  {
    std::vector<H> in;
    for (std::uint32_t k = 0; k != n; ++k)
      in.push_back({t0 + (n > 1 ? (t1 - t0) * k / (n - 1) : 0), plane + 2 * k, 10 + k, view});
    return hits(in);
  }

  struct EntryCase {
    std::string name;
    HitList hits;
    bool xView;
    kelopyx::EntryKind want;
  };

  void PrintTo(EntryCase const& c, std::ostream* os) { *os << c.name; }

  class Entries : public testing::TestWithParam<EntryCase> {};

  TEST_P(Entries, Kind) { EXPECT_EQ(kelopyx::ClassifyEntry(GetParam().hits, GetParam().xView, pairing), GetParam().want); }

  using Kind = kelopyx::EntryKind;
  INSTANTIATE_TEST_SUITE_P(
    Noise,
    Entries,
    testing::Values(
      EntryCase{"XCluster", viewCluster(1, 100, 200, 10), true, Kind::Cluster},
      EntryCase{"YCluster", viewCluster(2, 100, 200, 11), false, Kind::Cluster},
      // The noise entry: both views in time order, short or not.
      EntryCase{"BothViewsInX", hits({{100, 10, 1, 1}, {101, 11, 1, 2}, {102, 12, 1, 1}}), true, Kind::Mixed},
      EntryCase{"BothViewsInY", hits({{100, 11, 1, 2}, {101, 10, 1, 1}, {102, 13, 1, 2}}), false, Kind::Mixed},
      EntryCase{"XHitsFiledUnderY", viewCluster(1, 100, 110, 10), false, Kind::Mixed},
      // One view only but spanning the milliblock: MaxSpan 100 ticks.
      EntryCase{"SpanOneOverMaxSpan", viewCluster(1, 100, 201, 10), true, Kind::Long},
      EntryCase{"SpanAtMaxSpan", viewCluster(2, 100, 200, 11), false, Kind::Cluster},
      EntryCase{"LongBeforeSmall", viewCluster(1, 0, 300000, 10, 2), true, Kind::Long},
      EntryCase{"BelowMinHits", viewCluster(1, 100, 101, 10, 2), true, Kind::Small},
      EntryCase{"Empty", {}, true, Kind::Small}),
    [](auto const& info) { return info.param.name; });

  // X and Y lists in, the Y entry (index into ys, or -1 unpaired) each
  // kept X entry pairs with.
  struct PairCase {
    std::string name;
    std::vector<HitList> xs, ys;
    std::vector<int> want; // per X entry, in order; X entries not kept are left out
  };

  void PrintTo(PairCase const& c, std::ostream* os) { *os << c.name; }

  class Pairing : public testing::TestWithParam<PairCase> {};

  TEST_P(Pairing, ChoosesTheYClusters)
  {
    auto const& c = GetParam();
    kelopyx::BuiltClusters const out = kelopyx::BuildClusters(c.xs, c.ys, pairing);
    // Match each produced cluster back to its X and Y entries by its hits.
    std::vector<int> got;
    std::size_t made = 0;
    for (HitList const& x : c.xs) {
      if (kelopyx::ClassifyEntry(x, true, pairing) != Kind::Cluster) continue;
      int paired = -1;
      if (made < out.hitLists.size() && out.hitLists[made].size() > x.size() &&
          std::equal(x.begin(), x.end(), out.hitLists[made].begin())) {
        HitList const& h = out.hitLists[made];
        for (std::size_t j = 0; j != c.ys.size(); ++j)
          if (h.size() == x.size() + c.ys[j].size() && std::equal(c.ys[j].begin(), c.ys[j].end(), h.begin() + x.size()))
            paired = static_cast<int>(j);
        EXPECT_NE(paired, -1) << "cluster " << made << " is not X hits then a Y entry's hits";
        ++made;
      }
      got.push_back(paired);
    }
    EXPECT_EQ(made, out.hitLists.size());
    EXPECT_EQ(got, c.want);
    EXPECT_EQ(out.clusters.size(), out.hitLists.size());
    EXPECT_EQ(out.unpairedX, static_cast<std::size_t>(std::count(c.want.begin(), c.want.end(), -1)));
  }

  INSTANTIATE_TEST_SUITE_P(
    Views,
    Pairing,
    testing::Values(
      // The Y cluster at the X cluster's time, not the nearer planes of another time.
      PairCase{"ByTimeNotPlane",
               {viewCluster(1, 1000, 1010, 10)},
               {viewCluster(2, 5000, 5010, 11), viewCluster(2, 1002, 1012, 15)},
               {1}},
      PairCase{"MostOverlapWins",
               {viewCluster(1, 1000, 1010, 10)},
               {viewCluster(2, 1008, 1020, 11), viewCluster(2, 995, 1005, 11)},
               {1}},
      // Equal overlap: the nearer mean plane.
      PairCase{"TieGoesToNearestPlane",
               {viewCluster(1, 1000, 1010, 20)},
               {viewCluster(2, 1000, 1010, 13), viewCluster(2, 1000, 1010, 21)},
               {1}},
      // Equal overlap and mean plane: the earlier entry, though it starts later.
      PairCase{"FullTieGoesToEarlierEntry",
               {viewCluster(1, 1000, 1010, 10)},
               {viewCluster(2, 1001, 1011, 11), viewCluster(2, 999, 1009, 11)},
               {0}},
      // A Y cluster as long as MaxSpan, starting long before the X cluster.
      PairCase{"LongYStartingEarlier", {viewCluster(1, 1000, 1010, 10)}, {viewCluster(2, 900, 1000, 11)}, {0}},
      // Each Y once: the second X at the same time takes the other Y, a
      // third X finds none left.
      PairCase{"EachYOnce",
               {viewCluster(1, 1000, 1010, 10), viewCluster(1, 1000, 1010, 10), viewCluster(1, 1000, 1010, 10)},
               {viewCluster(2, 1000, 1010, 11), viewCluster(2, 1001, 1009, 11)},
               {0, 1, -1}},
      // Gap of 2 ticks pairs (tolerance 2), of 3 does not.
      PairCase{"TimeGapAtTolerance", {viewCluster(1, 1000, 1010, 10)}, {viewCluster(2, 1012, 1020, 11)}, {0}},
      PairCase{"TimeGapBeyondTolerance", {viewCluster(1, 1000, 1010, 10)}, {viewCluster(2, 1013, 1020, 11)}, {-1}},
      // X planes 10-14, Y 15-19 (gap 1) pairs; Y 17-21 (gap 3) does not.
      PairCase{"PlaneGapAtBound", {viewCluster(1, 1000, 1010, 10)}, {viewCluster(2, 1000, 1010, 15)}, {0}},
      PairCase{"PlaneGapBeyondBound", {viewCluster(1, 1000, 1010, 10)}, {viewCluster(2, 1000, 1010, 17)}, {-1}},
      // The noise entry (both views, spanning the milliblock) in each list,
      // a long one-view entry and a small one: none is paired nor pairs.
      PairCase{"NoiseLongAndSmallSkipped",
               {hits({{0, 600, 9, 1}, {900, 301, 3, 2}, {300000, 40, 1, 1}}), viewCluster(1, 1000, 1010, 10),
                viewCluster(1, 1000, 1010, 10, 2)},
               {hits({{0, 601, 9, 2}, {1000, 10, 1, 1}, {1005, 11, 1, 2}}), viewCluster(2, 0, 300000, 11),
                viewCluster(2, 1000, 1010, 11, 2), viewCluster(2, 1000, 1010, 13)},
               {3}}),
    [](auto const& info) { return info.param.name; });

  TEST(Build, CountsAndTheClusterOfAPair)
  {
    std::vector<HitList> const xs{hits({{0, 600, 9, 1}, {900, 301, 3, 2}}), viewCluster(1, 0, 300000, 10),
                                  viewCluster(1, 1000, 1010, 10, 2), viewCluster(1, 1000, 1010, 10),
                                  viewCluster(1, 8000, 8010, 10)};
    std::vector<HitList> const ys{viewCluster(2, 1001, 1011, 13), viewCluster(2, 20000, 20010, 11)};
    kelopyx::BuiltClusters const out = kelopyx::BuildClusters(xs, ys, pairing);
    EXPECT_EQ(out.skippedMixed, 1u);
    EXPECT_EQ(out.skippedLong, 1u);
    EXPECT_EQ(out.skippedSmall, 1u);
    EXPECT_EQ(out.unpairedX, 1u);
    EXPECT_EQ(out.unpairedY, 1u);
    ASSERT_EQ(out.clusters.size(), 1u);
    Cluster const& c = out.clusters[0];
    EXPECT_EQ(c.LowPlane().val, 10);
    EXPECT_EQ(c.HighPlane().val, 17);
    EXPECT_EQ(c.EarliestTDC().val, 1000u);
    EXPECT_EQ(c.LatestTDC().val, 1011u);
    EXPECT_EQ(c.WidthX(), 3);
    EXPECT_EQ(c.WidthY(), 3);
  }

  // A module builds event after event with one PairingSpace: nothing of an
  // event may leak into the next (a large event, then small ones, then
  // large again), and ties of start time (coarse times below) pair as
  // without it.
  TEST(Build, ReusedWorkingSpaceGivesWhatAFreshOneGives)
  {
    std::mt19937_64 rng{31};
    kelopyx::PairingSpace space;
    for (std::uint32_t const entries : {60u, 3u, 0u, 25u, 80u, 1u}) {
      std::uniform_int_distribution<std::uint64_t> start{0, 40};
      std::uniform_int_distribution<std::uint32_t> plane{0, 12}, size{1, 5};
      std::vector<HitList> xs, ys;
      for (std::uint32_t k = 0; k != entries; ++k) {
        std::uint64_t const t = 10 * start(rng);
        xs.push_back(viewCluster(1, t, t + 10 * start(rng) / 4, 2 * plane(rng), size(rng)));
        std::uint64_t const u = 10 * start(rng);
        ys.push_back(viewCluster(2, u, u + 10 * start(rng) / 4, 2 * plane(rng) + 1, size(rng)));
      }
      SCOPED_TRACE(entries);
      kelopyx::BuiltClusters const fresh = kelopyx::BuildClusters(xs, ys, pairing);
      kelopyx::BuiltClusters const reused = kelopyx::BuildClusters(xs, ys, pairing, space);
      EXPECT_EQ(reused.hitLists, fresh.hitLists);
      ASSERT_EQ(reused.clusters.size(), fresh.clusters.size());
      for (std::size_t k = 0; k != fresh.clusters.size(); ++k) {
        EXPECT_EQ(reused.clusters[k].EarliestTDC().val, fresh.clusters[k].EarliestTDC().val);
        EXPECT_EQ(reused.clusters[k].LowPlane().val, fresh.clusters[k].LowPlane().val);
        EXPECT_EQ(reused.clusters[k].TotalADC(), fresh.clusters[k].TotalADC());
      }
      EXPECT_EQ(reused.unpairedX, fresh.unpairedX);
      EXPECT_EQ(reused.unpairedY, fresh.unpairedY);
      EXPECT_EQ(reused.skippedSmall + reused.skippedLong + reused.skippedMixed,
                fresh.skippedSmall + fresh.skippedLong + fresh.skippedMixed);
    }
  }

} // namespace
