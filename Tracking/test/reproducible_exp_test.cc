// reproducibleExp against the C library's exp: within one unit in the last
// place over the whole range, exact where the fit relies on it (e^0 = 1),
// the IEEE ends (overflow, underflow, NaN), and the same bits whether the
// loop runs on one value at a time or on several.

#include "Tracking/ReproducibleExp.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace {

  using kelopyx::reproducibleExp;

  // Distance in units in the last place between two finite doubles of
  // the same sign.
  std::int64_t ulps(double a, double b)
  {
    std::int64_t const ia = std::bit_cast<std::int64_t>(a), ib = std::bit_cast<std::int64_t>(b);
    return ia > ib ? ia - ib : ib - ia;
  }

  TEST(ReproducibleExp, WithinOneUlpOfTheLibraryOverTheWholeRange)
  {
    std::mt19937_64 rng{1234567};
    struct Range {
      double lo, hi;
    };
    // The fit's exponents ((d - R) / T, mostly in [-1, 20]), then the
    // whole range down into the subnormals and up to overflow.
    for (Range const r : {Range{-1, 20}, Range{-0.35, 0.35}, Range{-708, 709.7}, Range{-745, -708}}) {
      std::uniform_real_distribution<double> u{r.lo, r.hi};
      std::int64_t worst = 0;
      for (int i = 0; i < 200000; ++i) {
        double const x = u(rng);
        double const mine = reproducibleExp(x), lib = std::exp(x);
        bool const subnormal = lib < std::numeric_limits<double>::min();
        std::int64_t const d = ulps(mine, lib);
        // A subnormal result has fewer bits: one rounding of the scaled
        // value may differ by one of its units.
        if (!subnormal) worst = std::max(worst, d);
        else ASSERT_LE(d, 1) << "x = " << x;
      }
      EXPECT_LE(worst, 1) << "range " << r.lo << " to " << r.hi;
    }
  }

  TEST(ReproducibleExp, ExactAndLimitValues)
  {
    double const inf = std::numeric_limits<double>::infinity();
    EXPECT_EQ(reproducibleExp(0.0), 1.0);
    EXPECT_EQ(reproducibleExp(-0.0), 1.0);
    EXPECT_LE(ulps(reproducibleExp(1.0), std::exp(1.0)), 1);
    EXPECT_LE(ulps(reproducibleExp(709.78), std::exp(709.78)), 1); // the largest finite results
    EXPECT_EQ(reproducibleExp(709.79), inf); // past the largest double
    EXPECT_EQ(reproducibleExp(1e6), inf);
    EXPECT_EQ(reproducibleExp(inf), inf);
    EXPECT_EQ(reproducibleExp(-746.0), 0.0); // below half the least subnormal
    EXPECT_EQ(reproducibleExp(-1e6), 0.0);
    EXPECT_EQ(reproducibleExp(-inf), 0.0);
    EXPECT_GT(reproducibleExp(-744.0), 0.0); // subnormal, not flushed
    EXPECT_TRUE(std::isnan(reproducibleExp(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_TRUE(std::isnan(reproducibleExp(-std::numeric_limits<double>::quiet_NaN())));
  }

  // The weights' loop runs on several hits at once: the same values in a
  // loop the compiler may vectorise and one value at a time through a
  // volatile must give the same bits.
  TEST(ReproducibleExp, SameBitsInAVectorLoop)
  {
    std::mt19937_64 rng{99};
    std::uniform_real_distribution<double> u{-50, 50};
    std::vector<double> x(4099), batch(x.size());
    for (auto& v : x)
      v = u(rng);
    x[7] = std::numeric_limits<double>::quiet_NaN();
    x[6] = -x[7];
    x[8] = 800;
    x[9] = -800;
    for (std::size_t i = 0; i < x.size(); ++i)
      batch[i] = reproducibleExp(x[i]);
    for (std::size_t i = 0; i < x.size(); ++i) {
      volatile double one = x[i];
      double const single = reproducibleExp(one);
      EXPECT_EQ(std::bit_cast<std::uint64_t>(single), std::bit_cast<std::uint64_t>(batch[i])) << "x = " << x[i];
    }
  }

} // namespace
