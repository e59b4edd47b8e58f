// ClusterBuilder: the fields of a cluster from its hits, and which entries
// of DBSlicer's paired list become clusters.

#include "ClusterProducers/ClusterBuilder.h"
#include "ClusterProducers/ClusterMaker.h"
#include "testing/TestStand.h"

#include "loom/Loom.h"

#include <gtest/gtest.h>

#include <cstdint>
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

  struct EntryCase {
    std::string name;
    std::vector<std::uint32_t> views; // of the entry's hits, in order
    bool paired;
  };

  void PrintTo(EntryCase const& c, std::ostream* os) { *os << c.name; }

  class Entries : public testing::TestWithParam<EntryCase> {};

  TEST_P(Entries, PairedShape)
  {
    std::vector<H> in;
    for (std::uint32_t v : GetParam().views)
      in.push_back({100, 10, 10, v});
    EXPECT_EQ(kelopyx::IsPairedCluster(hits(in)), GetParam().paired);
  }

  INSTANTIATE_TEST_SUITE_P(Noise,
                           Entries,
                           testing::Values(EntryCase{"XThenY", {1, 1, 2, 2, 2}, true},
                                           EntryCase{"OneOfEach", {1, 2}, true},
                                           // The noise entry (both views in time order) paired with a Y cluster.
                                           EntryCase{"NoiseThenY", {1, 2, 1, 2, 2}, false},
                                           // An X cluster paired with the noise entry filed under Y.
                                           EntryCase{"XThenNoise", {1, 1, 2, 1, 2}, false},
                                           EntryCase{"OnlyX", {1, 1}, false},
                                           EntryCase{"YFirst", {2, 1}, false},
                                           EntryCase{"Empty", {}, false}),
                           [](auto const& info) { return info.param.name; });

  TEST(Build, SkipsTheNoiseAndSmallEntriesAndKeepsTheOrder)
  {
    std::vector<HitList> const paired{
      hits({{100, 10, 5, 1}, {101, 12, 6, 1}, {100, 11, 20, 2}}),                  // 3 hits: kept
      hits({{0, 600, 9, 1}, {900, 301, 3, 2}, {950, 40, 1, 1}, {120, 11, 1, 2}}), // the noise
      hits({{500, 200, 1, 1}, {501, 201, 1, 2}}),                                 // 2 hits: below 3
      hits({{700, 30, 1, 1}, {701, 31, 2, 2}, {702, 33, 4, 2}, {703, 35, 5, 2}}), // kept
    };
    kelopyx::BuiltClusters const out = kelopyx::BuildClusters(paired, 3);
    ASSERT_EQ(out.clusters.size(), 2u);
    ASSERT_EQ(out.hitLists.size(), 2u);
    EXPECT_EQ(out.hitLists[0].size(), 3u);
    EXPECT_EQ(out.hitLists[1].size(), 4u);
    EXPECT_EQ(out.clusters[0].LowPlane().val, 10);
    EXPECT_EQ(out.clusters[1].HighPlane().val, 35);
    EXPECT_EQ(out.skippedMixed, 1u);
    EXPECT_EQ(out.skippedSmall, 1u);

    kelopyx::BuiltClusters const all = kelopyx::BuildClusters(paired, 1);
    EXPECT_EQ(all.clusters.size(), 3u);
    EXPECT_EQ(all.skippedSmall, 0u);
  }

} // namespace
