// util::sqr on the values where squaring by hand goes wrong: signs, and
// the IEEE specials that the callers' scores may carry.

#include "PYXUtilities/func/MathUtil.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <type_traits>

namespace {

  TEST(Sqr, SquaresDoublesIncludingNegativesAndNonFinite)
  {
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
      double x, expected;
    };
    Case const cases[] = {
      {-3.0, 9.0}, {3.0, 9.0}, {0.5, 0.25}, {0.0, 0.0}, {-inf, inf}, {1e200, inf}, // overflows to inf
    };
    for (auto const& c : cases)
      EXPECT_EQ(util::sqr(c.x), c.expected) << c.x;

    EXPECT_FALSE(std::signbit(util::sqr(-0.0)));
    EXPECT_TRUE(std::isnan(util::sqr(std::numeric_limits<double>::quiet_NaN())));
    static_assert(std::is_same_v<decltype(util::sqr(2.0)), double>);
  }

} // namespace
