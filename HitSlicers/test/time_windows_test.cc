// Tests of the time windows (MakeSlice): the group boundaries of worked
// examples and of the window edges, the settings that cannot work, and
// the properties that later modules rely on, over made-up milliblocks.

#include "HitSlicers/TimeWindows.h"

#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/BaseProducts.h"
#include "testing/HitGenerator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <ostream>
#include <random>
#include <algorithm>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::Plane;
  using kelopyx::TDC;
  using Bounds = std::vector<std::size_t>;

  HitList atTimes(std::vector<std::uint64_t> const& times)
  {
    HitList hits;
    std::uint16_t plane = 0;
    for (auto t : times)
      hits.emplace_back(TDC{t}, ADC{100}, Plane{plane++});
    return hits;
  }

  double const inf = std::numeric_limits<double>::infinity();
  double const nan = std::numeric_limits<double>::quiet_NaN();

  // ---- boundaries of small lists ---------------------------------------------

  struct WindowCase {
    std::string name;
    double W;
    std::uint32_t M;
    std::vector<std::uint64_t> times;
    Bounds expected;
  };

  void PrintTo(WindowCase const& c, std::ostream* os) { *os << c.name; }

  class Boundaries : public testing::TestWithParam<WindowCase> {};

  // Every case runs through both ways of cutting: the direct one for lists
  // in time order and the steps one hit at a time (taken for any list not
  // in time order).
  TEST_P(Boundaries, AreAsWorkedOut)
  {
    auto const& c = GetParam();
    HitList const hits = atTimes(c.times);
    EXPECT_EQ(kelopyx::timeWindowBoundaries(hits, {c.W, c.M}), c.expected) << "direct";
    EXPECT_EQ(kelopyx::detail::timeWindowBoundariesStepwise(hits, {c.W, c.M}), c.expected) << "step by step";

    // The grouped list holds every hit in input order, cut as above.
    auto const slice = kelopyx::MakeSlice(hits, {c.W, c.M});
    ASSERT_EQ(slice.get().size(), hits.size());
    for (std::size_t i = 0; i < hits.size(); ++i)
      EXPECT_EQ(slice.get()[i].Plane().val, hits[i].Plane().val);
    ASSERT_EQ(slice.n_groups(), c.expected.size() - 1);
    for (std::uint32_t g = 0; g < slice.n_groups(); ++g)
      EXPECT_EQ(slice.group_size(g), c.expected[g + 1] - c.expected[g]) << "group " << g;
  }

  std::uint32_t const minusOne = 4294967295u; // MinHits: -1 as configured

  INSTANTIATE_TEST_SUITE_P(
    TimeWindows,
    Boundaries,
    testing::Values(
      WindowCase{"DenseSparseDenseSparse", 10, 3, {0, 1, 2, 50, 100, 101, 102, 103, 200}, {0, 3, 4, 8, 9}},
      WindowCase{"LastGroupMayHoldFewerThanM", 10, 3, {0, 1, 2, 50, 51}, {0, 3, 5}},
      WindowCase{"SparseStartThenRest", 10, 3, {0, 5, 12, 13}, {0, 1, 4}},
      // A hit exactly W after the group's first hit is outside its opening window.
      WindowCase{"OpeningWindowIsStrict", 10, 2, {0, 10, 20, 30}, {0, 1, 2, 3, 4}},
      WindowCase{"JustInsideOpeningWindow", 10, 2, {0, 9, 18, 27}, {0, 4}},
      WindowCase{"EqualTimes", 10, 3, {0, 0, 0, 40, 40, 40, 41}, {0, 3, 7}},
      // A hit exactly W before itEnd is inside the density window (11 - 1),
      // one tick further it is not (12 - 1) and the group closes.
      WindowCase{"DensityWindowIsInclusive", 10, 3, {0, 1, 2, 11, 12}, {0, 5}},
      WindowCase{"DensityWindowOneTickShort", 10, 3, {0, 1, 2, 12, 13}, {0, 3, 5}},
      WindowCase{"SingleHit", 10, 3, {7}, {0, 1}},
      WindowCase{"MinHitsZeroNeverCuts", 10, 0, {0, 100, 200, 300}, {0, 4}},
      WindowCase{"MinHitsOneNeverCuts", 10, 1, {0, 100, 200, 300}, {0, 4}},
      WindowCase{"ZeroWindowWithMinHitsZero", 0, 0, {0, 0, 5, 9}, {0, 4}},
      // MinHits -1 reads as 2^32 - 1: no group reaches it, every hit that
      // opens a window leaves alone; the hits within W of the last one stay.
      WindowCase{"NegativeMinHits", 10, minusOne, {0, 1, 2, 50, 55}, {0, 1, 2, 3, 5}},
      WindowCase{"InfiniteWindow", inf, 3, {0, 1'000'000, 2'000'000'000}, {0, 3}},
      // Times near the top of the clock, 50 ticks apart: the difference is
      // taken in 64-bit integers before it meets W (as doubles the three
      // times would be equal).
      WindowCase{"NearTopOfTheClock",
                 10,
                 2,
                 {18446744073709551515u, 18446744073709551565u, 18446744073709551615u},
                 {0, 1, 2, 3}}),
    [](auto const& info) { return info.param.name; });

  TEST(TimeWindows, EmptyListHasNoBoundariesAndNoGroups)
  {
    EXPECT_TRUE(kelopyx::timeWindowBoundaries(HitList{}, {10, 3}).empty());
    EXPECT_TRUE(kelopyx::detail::timeWindowBoundariesStepwise(HitList{}, {10, 3}).empty());
    auto const slice = kelopyx::MakeSlice(HitList{}, {10, 3});
    EXPECT_EQ(slice.n_groups(), 0u);
    EXPECT_TRUE(slice.get().empty());
  }

  // ---- settings the steps cannot run with -----------------------------------------

  TEST(TimeWindows, UnusableWindowsAreRefused)
  {
    struct Setting {
      double W;
      std::uint32_t M;
      bool usable;
    };
    for (auto const& s : {Setting{0, 1, false},   Setting{0, 3, false},   Setting{-0.5, 3, false},
                          Setting{-1, 0, false},  Setting{nan, 0, false}, Setting{nan, 3, false},
                          Setting{-inf, 0, false}, Setting{0, 0, true},   Setting{1e-9, 1, true},
                          Setting{inf, 5, true}}) {
      SCOPED_TRACE("W " + std::to_string(s.W) + " M " + std::to_string(s.M));
      EXPECT_EQ(kelopyx::timeWindowUsable({s.W, s.M}), s.usable);
      // The steps one by one refuse the same settings themselves.
      if (s.usable) {
        EXPECT_NO_THROW(kelopyx::timeWindowBoundaries(atTimes({0, 1, 5}), {s.W, s.M}));
        EXPECT_NO_THROW(kelopyx::detail::timeWindowBoundariesStepwise(atTimes({0, 1, 5}), {s.W, s.M}));
      }
      else {
        EXPECT_THROW(kelopyx::timeWindowBoundaries(atTimes({0, 1, 5}), {s.W, s.M}), std::invalid_argument);
        EXPECT_THROW(kelopyx::detail::timeWindowBoundariesStepwise(atTimes({0, 1, 5}), {s.W, s.M}),
                     std::invalid_argument);
      }
    }
  }

  // ---- the quick path against the steps taken one by one ------------------------------

  TEST(TimeWindows, GiveTheGroupsOfTheStepsTakenOneByOne)
  {
    // Lists in time order built from gaps that sit on and around the
    // window's edges (ties, W - 1, W, W + 1, far), dense and sparse
    // stretches, some starting near the top of the clock; plus a few lists
    // out of order.  Every usable setting must give exactly the
    // boundaries of the literal steps, and so must the groups of one
    // TimeWindowSlicer kept over every list.
    kelopyx::TimeWindowSlicer reused;
    auto const boundariesOf = [](kelopyx::GroupedHitList<kelopyx::TDC> const& g) {
      std::vector<std::size_t> b;
      if (g.n_groups() > 0) b.push_back(0);
      for (std::uint32_t k = 0; k < g.n_groups(); ++k)
        b.push_back(b.back() + g.group_size(k));
      return b;
    };
    std::mt19937_64 rng{4242};
    auto pick = [&](std::uint64_t lo, std::uint64_t hi) { return std::uniform_int_distribution<std::uint64_t>{lo, hi}(rng); };
    double const windows[] = {0, 0.5, 1, 2.5, 10, 10.5, 16, 1e6, 1.8446744073709550e19, inf};
    std::uint32_t const minHits[] = {0, 1, 2, 3, 5, 8, minusOne};
    std::size_t compared = 0;
    for (int trial = 0; trial < 1500; ++trial) {
      std::size_t const n = pick(1, trial % 10 == 0 ? 400 : 40);
      std::uint64_t const edge = pick(1, 20);
      std::uint64_t t = pick(0, 3) == 0 ? std::numeric_limits<std::uint64_t>::max() - pick(0, 5000) : pick(0, 1000);
      std::vector<std::uint64_t> times;
      for (std::size_t i = 0; i < n; ++i) {
        times.push_back(t);
        std::uint64_t const kind = pick(0, 9);
        std::uint64_t const gap = kind < 3 ? 0 : kind < 5 ? pick(0, 3) : kind < 8 ? edge - 1 + pick(0, 2) : pick(0, 200);
        t = t > std::numeric_limits<std::uint64_t>::max() - gap ? t : t + gap; // stay below 2^64
      }
      if (trial % 50 == 0) times.insert(times.begin(), 0); // differences near 2^64
      if (trial % 25 == 1) std::shuffle(times.begin(), times.end(), rng);
      HitList const hits = atTimes(times);
      for (double W : windows)
        for (std::uint32_t M : minHits) {
          if (!kelopyx::timeWindowUsable({W, M})) continue;
          auto const steps = kelopyx::detail::timeWindowBoundariesStepwise(hits, {W, M});
          ASSERT_EQ(kelopyx::timeWindowBoundaries(hits, {W, M}), steps)
            << "trial " << trial << ", W " << W << ", M " << M << ", " << n << " hits";
          ASSERT_EQ(boundariesOf(reused.slices(hits, {W, M})), steps) << "reused, trial " << trial;
          ++compared;
        }
      // The window as wide as the list's own gaps, where ties with W are most likely.
      double const W = static_cast<double>(edge);
      for (std::uint32_t M : {2u, 3u, 4u})
        ASSERT_EQ(kelopyx::timeWindowBoundaries(hits, {W, M}), kelopyx::detail::timeWindowBoundariesStepwise(hits, {W, M}))
          << "trial " << trial << ", W " << W << ", M " << M;
    }
    EXPECT_GT(compared, 50000u);
  }

  // ---- what later modules rely on, over milliblocks ---------------------------------

  TEST(TimeWindows, GroupsCoverEveryHitOnceAndNoneIsEmpty)
  {
    kelopyx::testing::MilliblockSettings settings;
    settings.noise_hits = 20000;
    settings.clusters = 60;
    settings.cluster_hits = 90;
    settings.order = kelopyx::testing::HitOrder::time;
    for (std::uint64_t seed : {1u, 2u}) {
      settings.seed = seed;
      HitList const hits = kelopyx::testing::makeMilliblock(settings);
      for (auto [W, M] : {std::tuple{16.0, 8u}, std::tuple{4.0, 2u}, std::tuple{64.0, 20u}, std::tuple{0.5, 2u}}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " W " + std::to_string(W) + " M " + std::to_string(M));
        Bounds const b = kelopyx::timeWindowBoundaries(hits, {W, M});
        ASSERT_GE(b.size(), 2u);
        EXPECT_EQ(b.front(), 0u);
        EXPECT_EQ(b.back(), hits.size());
        for (std::size_t g = 0; g + 1 < b.size(); ++g) {
          std::size_t const size = b[g + 1] - b[g];
          ASSERT_GT(b[g + 1], b[g]) << "group " << g << " is empty or reversed";
          // Sparse starts hold one hit, density-closed groups at least M;
          // only the last group may hold anything in between.
          bool const last = g + 2 == b.size();
          EXPECT_TRUE(last || size == 1 || size >= M) << "group " << g << " holds " << size;
        }
      }
    }
  }

  TEST(TimeWindows, ClustersAmongSparseNoiseComeOutAsGroups)
  {
    // Noise at ~1 hit per 100 ticks and clusters of ~80 hits within 12
    // ticks: with W 16 and M 8 each cluster is one group of its own and
    // all the noise hits are single-hit groups.
    kelopyx::testing::MilliblockSettings settings;
    settings.noise_hits = 3000;
    settings.clusters = 10;
    settings.cluster_hits = 80;
    settings.cluster_duration = 12;
    settings.order = kelopyx::testing::HitOrder::time;
    settings.seed = 3;
    HitList const hits = kelopyx::testing::makeMilliblock(settings);
    Bounds const b = kelopyx::timeWindowBoundaries(hits, {16, 8});
    std::size_t big = 0, inBig = 0;
    for (std::size_t g = 0; g + 1 < b.size(); ++g) {
      std::size_t const size = b[g + 1] - b[g];
      if (size >= 8) {
        ++big;
        inBig += size;
      }
    }
    EXPECT_EQ(big, settings.clusters);
    EXPECT_GE(inBig, settings.clusters * (settings.cluster_hits * 3 / 4));
  }

} // namespace
