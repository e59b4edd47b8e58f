// Tests of the density clustering (DensityClusters.h): the labels DBSCAN
// gives with this module's noise rule, the TimeGap bound, the score, the
// per-view lists and the pairing of X with Y clusters.

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/DensityClusters.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "testing/TestStand.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"
#include "loom/LoomTypes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::DensityClusterer;
  using kelopyx::DensitySettings;
  using kelopyx::HitList;
  using kelopyx::SliceList;
  using kelopyx::TDC;
  using kelopyx::ViewClusters;
  using Labels = std::vector<std::int32_t>;

  struct H {
    std::uint32_t plane;
    std::uint64_t time;
    std::uint32_t view = 1;
    std::uint32_t cell = 7;
  };

  DAQHit hit(H const& h)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view), ADC{100},
                  TDC{h.time}};
  }

  HitList hits(std::vector<H> const& hs)
  {
    HitList out;
    for (auto const& h : hs)
      out.push_back(hit(h));
    return out;
  }

  std::vector<std::uint32_t> neighbours(DensityClusterer const& clusterer, std::size_t i)
  {
    auto const list = clusterer.Neighbors(i);
    return {list.begin(), list.end()};
  }

  // Plane scale exactly 1 plane (6.2f itself gives one float step below
  // 1), time scale 1 tick (15.625 ns): the score is dPlanes^2 + dTicks^2.
  float const kUnitPlane = std::nextafter(6.2f, 7.0f);

  DensitySettings unitScales(float eps, std::uint32_t minPts, std::int32_t timeGap = 1000)
  {
    return {.fDistPen = kUnitPlane,
            .fTimePen = 15.625f,
            .fTimeRes = 1.0f,
            .fEps = eps,
            .fMinPts = minPts,
            .fTimeGap = timeGap,
            .fMergeKnob = 1e9};
  }

  // Two dense ends joined through a thin middle, all at time 0: with
  // Epsilon 1 and MinPts 4, p0 x3 and p4 x3 are cores, c_a (p1) and c_b
  // (p3) are cores, and b (p2) has only c_a, c_b and itself: not a core.
  std::vector<H> const bridge{{0, 0}, {0, 0}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 0}, {4, 0}};
  std::vector<H> const bridgeBorderFirst{{2, 0}, {0, 0}, {0, 0}, {0, 0}, {1, 0}, {3, 0}, {4, 0}, {4, 0}, {4, 0}};

  TEST(DensityLabels, DBSCANWithThisModulesNoiseRule)
  {
    struct Case {
      char const* name;
      std::vector<H> hits;
      DensitySettings settings;
      Labels labels;
    };
    std::vector<Case> const cases{
      // b is reached from cluster 1 first and stays there when cluster 2 reaches it.
      {"BorderStaysInItsFirstCluster", bridge, unitScales(1, 4), {1, 1, 1, 1, 1, 2, 2, 2, 2}},
      // b visited first as a seed is noise and stays noise (textbook DBSCAN would make it a border hit).
      {"NoiseStaysNoiseWhenAClusterReachesIt", bridgeBorderFirst, unitScales(1, 4), {0, 1, 1, 1, 1, 2, 2, 2, 2}},
      // A chain of cores, ends far apart: one cluster; its first end, visited as a seed, is noise.
      {"ChainIsOneCluster",
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {5, 0}},
       unitScales(1, 3),
       {0, 1, 1, 1, 1, 1}},
      {"MinPtsOneMakesEveryHitACore", {{0, 0}, {10, 0}, {11, 0}, {40, 1}}, unitScales(1, 1), {1, 2, 2, 3}},
      {"NoCoreHitGivesOnlyNoise", {{0, 0}, {10, 0}, {20, 5}}, unitScales(1, 2), {0, 0, 0}},
      {"OtherViewsAreNeverNeighbours",
       {{5, 3, 1}, {5, 3, 2}},
       unitScales(std::numeric_limits<float>::max(), 2),
       {0, 0}},
      {"SamePlaneAndTimeAreNeighboursAtEpsilonZeroWhateverTheCell",
       {{5, 3, 1, 0}, {5, 3, 1, 300}},
       unitScales(0, 2),
       {1, 1}},
      // Scores 1 + 1 = 2: neighbours at Epsilon 2, not below.
      {"EpsilonIsInclusive", {{5, 3}, {6, 4}}, unitScales(2, 2), {1, 1}},
      {"BelowEpsilonIsNot", {{5, 3}, {6, 4}}, unitScales(1.99f, 2), {0, 0}},
      // A NaN scale (0/0 time scale) makes no neighbours.
      {"NaNScoreNeverNeighbours",
       {{5, 3}, {5, 3}},
       DensitySettings{.fDistPen = kUnitPlane, .fTimePen = 0, .fTimeRes = 0, .fEps = 1e30f, .fMinPts = 2, .fTimeGap = 10},
       {0, 0}},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      DensityClusterer clusterer{c.settings};
      clusterer.Label(hits(c.hits));
      EXPECT_EQ(clusterer.Labels(), c.labels);
    }
  }

  TEST(DensityLabels, TimeGapBoundsTheScan)
  {
    struct Case {
      char const* name;
      std::int32_t timeGap;
      std::uint64_t later; // time of the second hit; the first is at 100
      bool neighbours;
    };
    constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
    for (auto const& c : {Case{"ExactlyTimeGapIsExamined", 10, 110, true},
                          Case{"OneTickMoreEndsTheScan", 10, 111, false},
                          Case{"ZeroGapSameTime", 0, 100, true},
                          Case{"ZeroGapNextTick", 0, 101, false},
                          Case{"NegativeGapNeverEnds", -1, 100 + (std::uint64_t{1} << 40), true},
                          Case{"MostNegativeGapNeverEnds", kMin, 100 + (std::uint64_t{1} << 40), true}}) {
      SCOPED_TRACE(c.name);
      // Epsilon so wide that only the window decides.
      DensityClusterer clusterer{unitScales(std::numeric_limits<float>::max(), 2, c.timeGap)};
      clusterer.Label(hits({{7, 100}, {7, c.later}}));
      EXPECT_EQ(clusterer.Labels(), (c.neighbours ? Labels{1, 1} : Labels{0, 0}));
    }
  }

  TEST(DensityLabels, ScanStopsAtTheFirstHitBeyondTheGap)
  {
    // Out of time order, the third hit lies within the gap of the first but
    // the scan has stopped at the second.
    DensityClusterer clusterer{unitScales(std::numeric_limits<float>::max(), 1, 10)};
    clusterer.Label(hits({{1, 0}, {2, 50}, {3, 5}, {4, 6}}));
    EXPECT_EQ(neighbours(clusterer, 0), (std::vector<std::uint32_t>{0}));
    // Earlier neighbours, the hit itself, later ones, each in index order.
    EXPECT_EQ(neighbours(clusterer, 3), (std::vector<std::uint32_t>{2, 3}));
    EXPECT_EQ(neighbours(clusterer, 2), (std::vector<std::uint32_t>{2, 3}));
  }

  TEST(DensityLabels, NeighbourListsAreInIndexOrderAroundTheHit)
  {
    DensityClusterer clusterer{unitScales(4, 1)};
    clusterer.Label(hits({{0, 0}, {1, 0}, {2, 0}, {9, 0}, {3, 1}}));
    EXPECT_EQ(neighbours(clusterer, 2), (std::vector<std::uint32_t>{0, 1, 2, 4}));
    EXPECT_EQ(neighbours(clusterer, 3), (std::vector<std::uint32_t>{3}));
  }

  TEST(DensityLabels, NeighbourListsKeepTheirMemoryBetweenEvents)
  {
    std::vector<H> big;
    for (std::uint64_t t = 0; t < 200; ++t)
      big.push_back({static_cast<std::uint32_t>(t % 5), t / 4});
    HitList const large = hits(big), small = hits({{0, 0}, {1, 0}});
    DensityClusterer clusterer{unitScales(8, 3, 4)};
    clusterer.Label(large);
    std::size_t const kept = clusterer.NeighborCapacity();
    clusterer.Label(small);
    EXPECT_GE(clusterer.NeighborCapacity(), kept);
    EXPECT_EQ(clusterer.Labels(), (Labels{0, 0})); // nothing of the first event left
    EXPECT_EQ(neighbours(clusterer, 0), (std::vector<std::uint32_t>{0, 1}));
    clusterer.Label(large);
    EXPECT_EQ(clusterer.NeighborCapacity(), kept); // the same event needs no more
  }

  TEST(DensityScore, ScaledPlaneAndTimeDistance)
  {
    struct Case {
      char const* name;
      H a, b;
      DensitySettings settings;
      double score;
    };
    // 2 planes, 31.25 ns.
    DensitySettings const ns{.fDistPen = std::nextafter(12.4f, 13.0f), .fTimePen = 62.5f, .fTimeRes = 2.0f};
    for (auto const& c :
         {Case{"ViewsDiffer", {1, 1, 1}, {1, 1, 2}, ns, std::numeric_limits<double>::max()},
          Case{"CellsPlayNoPart", {1, 1, 1, 0}, {1, 1, 1, 400}, ns, 0.0},
          Case{"Planes", {3, 0}, {9, 0}, ns, 9.0},
          Case{"TimeInNanoseconds", {3, 10}, {3, 6}, ns, 4.0},
          Case{"Both", {9, 6}, {3, 10}, ns, 13.0},
          Case{"HugeTimeDifference", {3, 0}, {3, std::uint64_t{1} << 62}, ns,
               std::pow(std::ldexp(15.625, 62) / 31.25, 2)},
          // 6.2f / 6.2 is rounded to float, one step below 1, before it scales.
          Case{"PlaneScaleIsAFloat", {0, 0}, {1, 0}, {.fDistPen = 6.2f, .fTimePen = 1, .fTimeRes = 1},
               std::pow(1.0 - std::ldexp(1.0, -24), -2)}}) {
      SCOPED_TRACE(c.name);
      EXPECT_DOUBLE_EQ(kelopyx::NeighborScore(hit(c.a), hit(c.b), c.settings), c.score);
      EXPECT_DOUBLE_EQ(kelopyx::NeighborScore(hit(c.b), hit(c.a), c.settings), c.score);
    }
  }

  ViewClusters viewOf(std::vector<std::vector<H>> const& clusters)
  {
    ViewClusters v;
    for (auto const& c : clusters)
      kelopyx::AppendCluster(hits(c), v);
    return v;
  }

  TEST(DensityPairing, StatisticsAreMeansAndRootMeanSquares)
  {
    ViewClusters const v = viewOf({{{1, 2}, {3, 4}}});
    EXPECT_DOUBLE_EQ(v.meanTime[0], 3.0);
    EXPECT_DOUBLE_EQ(v.meanPlane[0], 2.0);
    EXPECT_DOUBLE_EQ(v.rmsTime[0], std::sqrt(10.0));
    EXPECT_DOUBLE_EQ(v.rmsPlane[0], std::sqrt(5.0));
  }

  // Sizes of the paired slices and the planes of their hits, in order.
  struct Pairs {
    std::vector<std::size_t> sizes;
    std::vector<std::uint32_t> planes;
    bool operator==(Pairs const&) const = default;
  };

  Pairs pairsOf(SliceList const& comb)
  {
    Pairs p;
    for (auto const& s : comb) {
      p.sizes.push_back(s.size());
      for (auto const& h : s)
        p.planes.push_back(h.Plane().val);
    }
    return p;
  }

  TEST(DensityPairing, ByViewMergeKnob)
  {
    // X clusters at planes 10 and 13 (time 100); Y clusters at 11 and 30.
    ViewClusters const x = viewOf({{{10, 100}, {10, 100}}, {{13, 100}}});
    ViewClusters const y = viewOf({{{11, 100, 2}}, {{30, 100, 2}}});
    double const s00 = kelopyx::PairingScore(x, 0, y, 0);
    double const s10 = kelopyx::PairingScore(x, 1, y, 0);
    double const s11 = kelopyx::PairingScore(x, 1, y, 1);
    ASSERT_LT(s00, s10); // both X prefer Y 0, X 0 the more
    ASSERT_LT(s10, s11);
    struct Case {
      char const* name;
      double knob;
      Pairs expected;
    };
    double const above = std::nextafter(s11, 1e300);
    for (auto const& c : {
           Case{"ScoreEqualToKnobDoesNotPair", s00, {}},
           Case{"FirstXTakesTheSharedYSecondStaysUnpaired", std::nextafter(s00, 1e300), {{3}, {10, 10, 11}}},
           Case{"SecondXTakesItsBestRemainingY", above, {{3, 2}, {10, 10, 11, 13, 30}}},
           Case{"NaNKnobNeverPairs", std::nan(""), {}},
         }) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(pairsOf(kelopyx::MergeSlices(x, y, c.knob)), c.expected);
    }
  }

  TEST(DensityPairing, TiesKeepTheEarlierY)
  {
    // Equal clusters told apart by their cells.
    ViewClusters const x = viewOf({{{10, 100}}});
    ViewClusters const y = viewOf({{{11, 100, 2, 1}, {11, 101, 2, 1}}, {{11, 100, 2, 2}, {11, 101, 2, 2}}});
    SliceList const comb = kelopyx::MergeSlices(x, y, 1e300);
    ASSERT_EQ(comb.size(), 1u);
    EXPECT_EQ(comb[0][1].Cell().val, 1u);
    EXPECT_EQ(kelopyx::MergeSlices(x, viewOf({{{11, 100, 2}, {11, 102, 2}}, {{11, 100, 2}, {11, 101, 2}}}), 1e300)[0][2]
                .TDC()
                .val,
              101u); // the tie-break only applies to equal scores
  }

  TEST(DensityPairing, TermsWithBothRMSZeroAreNeverChosen)
  {
    // Everything at time 0 and plane 0: the time and plane terms are 0/0.
    ViewClusters const zeroX = viewOf({{{0, 0}}});
    ViewClusters const zeroY = viewOf({{{0, 0, 2}}});
    EXPECT_TRUE(std::isnan(kelopyx::PairingScore(zeroX, 0, zeroY, 0)));
    EXPECT_TRUE(kelopyx::MergeSlices(zeroX, zeroY, std::numeric_limits<double>::infinity()).empty());
    // A NaN Y cluster is passed over for a finite one behind it.
    ViewClusters const twoY = viewOf({{{0, 0, 2}}, {{1, 5, 2}}});
    EXPECT_EQ(pairsOf(kelopyx::MergeSlices(zeroX, twoY, 1e300)), (Pairs{{2}, {0, 1}}));
    // Plane 0 everywhere but times apart: the plane term is 0/0 too.
    EXPECT_TRUE(std::isnan(kelopyx::PairingScore(viewOf({{{0, 5}}}), 0, viewOf({{{0, 9, 2}}}), 0)));
  }

  TEST(DensityPairing, EmptyViewsPairNothing)
  {
    ViewClusters const x = viewOf({{{1, 1}}});
    EXPECT_TRUE(kelopyx::MergeSlices(x, ViewClusters{}, 1e300).empty());
    EXPECT_TRUE(kelopyx::MergeSlices(ViewClusters{}, x, 1e300).empty());
  }

  // Whole clustering: the per-view lists and the pairing.
  struct ViewSizes {
    std::vector<std::size_t> comb, x, y;
    bool operator==(ViewSizes const&) const = default;
  };

  ViewSizes sizesOf(kelopyx::DensitySlices const& s)
  {
    auto const sizes = [](SliceList const& l) {
      std::vector<std::size_t> out;
      for (auto const& h : l)
        out.push_back(h.size());
      return out;
    };
    return {sizes(s.comb), sizes(s.x), sizes(s.y)};
  }

  TEST(DensityClustering, ViewListsAndPairs)
  {
    struct Case {
      char const* name;
      std::vector<H> hits;
      ViewSizes sizes;
    };
    for (auto const& c : std::vector<Case>{
           // No core: one noise entry, filed by its first hit's view.
           {"AllNoiseFirstHitX", {{0, 0, 1}, {50, 0, 2}}, {{}, {2}, {}}},
           {"AllNoiseFirstHitY", {{0, 0, 2}, {50, 0, 1}}, {{}, {}, {2}}},
           {"AllNoiseFirstHitViewZero", {{0, 0, 0}, {50, 0, 1}}, {{}, {}, {}}},
           // Noise (X) + an X cluster + a Y cluster: the clusters pair.
           {"NoiseAndAPair",
            {{90, 0, 1}, {10, 1, 1}, {10, 1, 2}, {11, 1, 1}, {11, 1, 2}, {10, 2, 1}},
            {{5}, {1, 3}, {2}}},
           // A cluster of view 0 goes nowhere.
           {"ViewZeroClusterGoesNowhere", {{10, 1, 0}, {11, 1, 0}, {10, 2, 1}, {11, 2, 1}}, {{}, {2}, {}}},
         }) {
      SCOPED_TRACE(c.name);
      // Knob 1: the noise entry (score about 1.9 with the Y cluster) stays
      // unpaired, the X cluster (about 0.2) pairs.
      DensitySettings settings = unitScales(1, 2);
      settings.fMergeKnob = 1;
      DensityClusterer clusterer{settings};
      EXPECT_EQ(sizesOf(clusterer.Cluster(hits(c.hits))), c.sizes);
    }
  }

  TEST(DensityClustering, PairedSliceIsTheXHitsThenTheYHitsInTimeOrder)
  {
    DensityClusterer clusterer{unitScales(1, 2)};
    auto const out = clusterer.Cluster(hits({{10, 1, 2}, {10, 1, 1}, {11, 1, 1}, {12, 1, 1}, {10, 2, 2}}));
    ASSERT_EQ(out.comb.size(), 1u);
    std::vector<std::uint32_t> views, planes;
    for (auto const& h : out.comb[0]) {
      views.push_back(h.View().val);
      planes.push_back(h.Plane().val);
    }
    EXPECT_EQ(views, (std::vector<std::uint32_t>{1, 1, 1, 2, 2}));
    EXPECT_EQ(planes, (std::vector<std::uint32_t>{10, 11, 12, 10, 10}));
  }

  TEST(DBSlicerConfig, ReadsEveryKeyAndRefusesIntegersOutOfRange)
  {
    std::string const base = "hits_label: \"sort\" instance: \"TDCSortedHits\" Distance_Penalty: 31 "
                             "Timing_Penalty: 200 Timing_Resolution: 2 Epsilon: 2.5 ViewMergeKnob: 10 ";
    auto const c = kelopyx::config::readDBSlicerConfig(fhicl::ParameterSet::make(base + "MinPts: 4 TimeGap: -3"));
    EXPECT_EQ(c.fHLabel, "sort");
    EXPECT_EQ(c.fInstance, "TDCSortedHits");
    EXPECT_EQ(c.density.fDistPen, 31.0f);
    EXPECT_EQ(c.density.fTimePen, 200.0f);
    EXPECT_EQ(c.density.fTimeRes, 2.0f);
    EXPECT_EQ(c.density.fEps, 2.5f);
    EXPECT_EQ(c.density.fMinPts, 4u);
    EXPECT_EQ(c.density.fTimeGap, -3);
    EXPECT_EQ(c.density.fMergeKnob, 10.0);
    for (std::string const bad : {"MinPts: -1 TimeGap: 0", "MinPts: 4294967296 TimeGap: 0",
                                  "MinPts: 1 TimeGap: 2147483648", "MinPts: 1 TimeGap: -2147483649"}) {
      SCOPED_TRACE(bad);
      try {
        kelopyx::config::readDBSlicerConfig(fhicl::ParameterSet::make(base + bad));
        ADD_FAILURE() << "accepted";
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
        std::string const what = e.what();
        EXPECT_TRUE(what.find("MinPts") != std::string::npos || what.find("TimeGap") != std::string::npos) << what;
      }
    }
    EXPECT_THROW(kelopyx::config::readDBSlicerConfig(fhicl::ParameterSet::make(base + "MinPts: 4")),
                 fhicl::exception);
  }

} // namespace
