// Seed weights: the neighbour rules on small hand-made views, and the
// windowed count against the loop over all pairs, bit for bit.

#include "Tracking/SeedWeights.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::seedWeights;
  using kelopyx::seedWeightsAllPairs;
  using V = std::vector<double>;

  bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

  // The weight of `same` close hits of the view and `other` close hits of
  // the other view, added as the rule adds them.
  double expected(int same, int other)
  {
    double w = 1e-9;
    for (int k = 0; k < same; ++k)
      w += 1.0;
    for (int k = 0; k < other; ++k)
      w += 0.1;
    return w;
  }

  struct Case {
    std::string name;
    V x, zx, zy;
    std::vector<double> w; // expected
  };
  void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

  class SeedRules : public testing::TestWithParam<Case> {};

  TEST_P(SeedRules, BothCountsGiveTheRuleWeights)
  {
    auto const& c = GetParam();
    V fast(c.zx.size(), -1), slow(c.zx.size(), -1);
    seedWeights(c.x, c.zx, c.zy, fast);
    seedWeightsAllPairs(c.x, c.zx, c.zy, slow);
    for (std::size_t i = 0; i < c.w.size(); ++i) {
      EXPECT_TRUE(sameBits(fast[i], c.w[i])) << "hit " << i << ": " << fast[i] << " vs " << c.w[i];
      EXPECT_TRUE(sameBits(slow[i], c.w[i])) << "hit " << i << ": " << slow[i] << " vs " << c.w[i];
    }
  }

  INSTANTIATE_TEST_SUITE_P(
    Neighbours,
    SeedRules,
    testing::Values(
      Case{"LoneHitKeepsTheBase", {5}, {10}, {}, {expected(0, 0)}},
      Case{"EmptyView", {}, {}, {1, 2}, {}},
      // Distance exactly 3 (along either axis) is not close; just below is.
      Case{"ThreeApartAlongPlanes", {5, 5}, {10, 13}, {}, {expected(0, 0), expected(0, 0)}},
      Case{"ThreeApartAlongCells", {5, 8}, {10, 10}, {}, {expected(0, 0), expected(0, 0)}},
      Case{"JustUnderThree", {5, 5}, {10, 12.999}, {}, {expected(1, 0), expected(1, 0)}},
      // (2, 2) is 2.83 away, (2, 3) 3.6: distance in the (plane, cell) plane.
      Case{"Diagonal", {0, 2, 3}, {0, 2, 2}, {}, {expected(1, 0), expected(2, 0), expected(1, 0)}},
      // Identical hits count each other, never themselves.
      Case{"DuplicateHits", {7, 7, 7}, {4, 4, 4}, {}, {expected(2, 0), expected(2, 0), expected(2, 0)}},
      // Other view: only the plane distance, strictly below 3; its cells are
      // not read (the cells of the view are far from anything here).
      Case{"OtherViewByPlaneOnly", {300}, {10}, {7, 7.5, 10, 12.9, 13, 20}, {expected(0, 3)}},
      Case{"SameAndOtherView",
           {1, 2, 100},
           {5, 6, 6},
           {4, 8, 9},
           {expected(1, 1), expected(1, 2), expected(0, 2)}}),
    [](auto const& info) { return info.param.name; });

  TEST(SeedWeights, OnlyTheViewsEntriesOfWAreWritten)
  {
    V w{-1, -1, -1, 42};
    seedWeights({1, 2, 3}, {1, 1, 1}, {}, w);
    EXPECT_EQ(w[3], 42);
    EXPECT_EQ(w[0], expected(2, 0));
  }

  // Random views of every density: the windowed count must equal the pair
  // loop in every bit (the 0.1 increments make the order of the sum show).
  TEST(SeedWeights, WindowedCountEqualsThePairLoopBitForBit)
  {
    std::mt19937_64 rng{20240611};
    for (int round = 0; round < 300; ++round) {
      std::size_t const n = rng() % 200;
      std::size_t const m = rng() % 200;
      double const planeSpan = 1 + double(rng() % 60);
      bool const fractional = round % 3 == 0;
      auto coord = [&](double span) {
        double const v = double(rng() % std::uint64_t(span * 4)) / 4; // quarters: exact ties at 3
        return fractional ? v : std::floor(v);
      };
      V x(n), zx(n), zy(m);
      for (std::size_t i = 0; i < n; ++i) {
        zx[i] = 100 + coord(planeSpan);
        x[i] = coord(8);
      }
      for (auto& z : zy)
        z = 100 + coord(planeSpan);
      V fast(n), slow(n);
      seedWeights(x, zx, zy, fast);
      seedWeightsAllPairs(x, zx, zy, slow);
      for (std::size_t i = 0; i < n; ++i)
        ASSERT_TRUE(sameBits(fast[i], slow[i])) << "round " << round << " hit " << i;
    }
  }

  // Whole-number views as hits give them: the corners of the grid (plane
  // and cell 0), other-view planes just inside and just outside the reach
  // of the view's planes, views spread too far for the cell rows or
  // crowding one (plane, cell) (counted the general way), and steep tracks
  // crowding few planes.
  TEST(SeedWeights, WholeNumberViewsEqualThePairLoopBitForBit)
  {
    struct Fixed {
      V x, zx, zy;
    };
    std::vector<Fixed> fixed{
      {{0, 1, 2, 0, 2}, {0, 0, 1, 2, 2}, {0, 2, 3, 5}},
      {{0, 0}, {0, 3}, {}},
      {{5, 7}, {10, 12}, {7, 8, 13, 14, 15, 9, 9, 9}},
      {{0, 10000, 10002}, {4, 4, 6}, {2, 1}}, // cells 10,002 apart: past the rows
      {{1, 1}, {0, 70000}, {69998, 2, 3}},    // planes 70,000 apart: past the rows
      // eleven hits in one (plane, cell), more than a byte's share: counted
      // the general way
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 11}, {9, 12}},
      // ten in one: still on the rows, the sums at their largest
      {{5, 5, 5, 5, 5, 5, 5, 5, 5, 5, 6, 7}, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 10, 11}, {9, 12}},
    };
    std::mt19937_64 rng{880301};
    for (int round = 0; round < 300; ++round) {
      Fixed f;
      std::size_t const tracks = 1 + rng() % 6;
      for (std::size_t t = 0; t < tracks; ++t) {
        double const p0 = double(rng() % 800), c0 = double(rng() % 384);
        double const cellsPerPlane = double(int(rng() % 81) - 40) / 4; // flat to very steep
        std::size_t const len = 1 + rng() % 60;
        for (std::size_t k = 0; k < len; ++k) {
          double const c = std::floor(c0 + cellsPerPlane * double(k) / 4);
          if (c < 0 || c > 383) break;
          f.zx.push_back(std::floor(p0 + double(k) / 4));
          f.x.push_back(c);
        }
      }
      for (std::size_t k = rng() % 100; k > 0; --k)
        f.zy.push_back(f.zx.empty() ? double(rng() % 800) : f.zx[rng() % f.zx.size()] + double(int(rng() % 9) - 4));
      fixed.push_back(std::move(f));
    }
    for (std::size_t c = 0; c < fixed.size(); ++c) {
      auto const& f = fixed[c];
      V fast(f.zx.size()), slow(f.zx.size());
      seedWeights(f.x, f.zx, f.zy, fast);
      seedWeightsAllPairs(f.x, f.zx, f.zy, slow);
      for (std::size_t i = 0; i < f.zx.size(); ++i)
        ASSERT_TRUE(sameBits(fast[i], slow[i])) << "view " << c << " hit " << i << ": " << fast[i] << " vs " << slow[i];
    }
  }

  // Planes without an order (NaN) or with infinite differences: the pair
  // loop's outcome, whatever the comparisons make of them.
  TEST(SeedWeights, NonFinitePlanesGiveThePairLoopResult)
  {
    double const nan = std::numeric_limits<double>::quiet_NaN();
    double const inf = std::numeric_limits<double>::infinity();
    V const x{1, 1, 1, 1};
    for (V const& zx : {V{1, nan, 2, 3}, V{inf, inf, 2, -inf}}) {
      V const zy{nan, 2, inf};
      V fast(4), slow(4);
      seedWeights(x, zx, zy, fast);
      seedWeightsAllPairs(x, zx, zy, slow);
      for (std::size_t i = 0; i < 4; ++i)
        EXPECT_TRUE(sameBits(fast[i], slow[i])) << "hit " << i;
    }
    // The NaN-plane hit is close to nothing; the others still see each other.
    V w(4);
    seedWeights(x, {1, nan, 2, 3}, {}, w);
    EXPECT_EQ(w[1], expected(0, 0));
    EXPECT_EQ(w[0], expected(2, 0));
  }

} // namespace
