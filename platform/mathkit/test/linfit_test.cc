// util::LinFitUnweighted against GSL's gsl_fit_linear on random point sets,
// the worked example, points that share one x, and refused inputs.

#include "mathkit/LinFit.h"

#include <gsl/gsl_fit.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  struct Line {
    double slope, intercept;
  };

  Line gslLine(std::vector<double> const& x, std::vector<double> const& y)
  {
    double c0 = 0, c1 = 0, cov00 = 0, cov01 = 0, cov11 = 0, sumsq = 0;
    gsl_fit_linear(x.data(), 1, y.data(), 1, x.size(), &c0, &c1, &cov00, &cov01, &cov11, &sumsq);
    return {c1, c0};
  }

  // |value - reference| <= tolerance * scale, scale |reference| unless given.
  void expectRelativelyNear(double value, double reference, double tolerance, double scale = 0)
  {
    if (scale == 0) scale = std::abs(reference);
    EXPECT_LE(std::abs(value - reference), tolerance * scale) << value << " vs " << reference;
  }

  // Point sets of the kinds the callers fit (integer cells and planes of
  // one view) and wider ones: a line y = a x + b plus scatter.
  struct RandomSets {
    std::string name;
    std::size_t points;
    double xLow, xHigh;
    bool integers; // cells and planes
    double scatter;
    bool offsetScale = false; // intercept compared relative to the terms it is made of
  };

  class AgainstGsl : public ::testing::TestWithParam<RandomSets> {};

  TEST_P(AgainstGsl, SameLine)
  {
    RandomSets const& p = GetParam();
    std::mt19937_64 rng{20240518};
    std::uniform_real_distribution<double> xs{p.xLow, p.xHigh};
    std::uniform_real_distribution<double> slopes{-5., 5.};
    std::uniform_real_distribution<double> offsets{10., 500.};
    std::normal_distribution<double> noise{0., p.scatter};
    std::bernoulli_distribution negative{0.5};
    for (int set = 0; set != 200; ++set) {
      double const a = slopes(rng);
      double const b = negative(rng) ? -offsets(rng) : offsets(rng);
      std::vector<double> x, y;
      for (std::size_t i = 0; i != p.points; ++i) {
        double xi = xs(rng);
        double yi = a * xi + b + noise(rng);
        if (p.integers) {
          xi = std::round(xi);
          yi = std::round(yi);
        }
        x.push_back(xi);
        y.push_back(yi);
      }
      if (p.integers && p.points == 2 && x[0] == x[1]) continue; // no unique line
      SCOPED_TRACE("set " + std::to_string(set));
      double slope = 0, intercept = 0;
      EXPECT_TRUE(util::LinFitUnweighted(x, y, slope, intercept));
      Line const ref = gslLine(x, y);
      expectRelativelyNear(slope, ref.slope, 1e-12);
      // Far from the origin the intercept is the small difference of two
      // large terms (mean y - slope * mean x): it is compared relative to
      // them, as no fit can do better there.
      double sumX = 0;
      for (double const xi : x) sumX += xi;
      double const terms = p.offsetScale ? std::abs(ref.intercept) + std::abs(ref.slope * sumX / x.size()) : 0;
      expectRelativelyNear(intercept, ref.intercept, 1e-12, terms);
    }
  }

  INSTANTIATE_TEST_SUITE_P(PointSets, AgainstGsl,
                           ::testing::Values(RandomSets{"TwoCells", 2, 0, 384, true, 3},
                                             RandomSets{"FewCells", 5, 0, 384, true, 3},
                                             RandomSets{"WideShower", 300, 0, 384, true, 40},
                                             RandomSets{"RealValued", 50, -100, 100, false, 1},
                                             RandomSets{"FarFromOrigin", 20, 1e5, 1e5 + 50, false, 1, true}),
                           [](auto const& info) { return info.param.name; });

  TEST(LinFitUnweighted, WorkedExample)
  {
    double slope = 0, intercept = 0;
    EXPECT_TRUE(util::LinFitUnweighted({10, 11, 12}, {0, 1, 5}, slope, intercept));
    EXPECT_DOUBLE_EQ(slope, 2.5);
    EXPECT_DOUBLE_EQ(intercept, -25.5);
  }

  // All points at one x: slope 0 and the mean y, finite and returned as
  // "no unique line"; GSL divides by zero there.
  TEST(LinFitUnweighted, PointsSharingOneX)
  {
    struct Case {
      std::string name;
      std::vector<double> x, y;
      double intercept;
    };
    Case const cases[] = {
      {"one cell, many planes", {7, 7, 7, 7}, {10, 11, 12, 17}, 12.5},
      {"two points on one plane", {3, 3}, {4, 4}, 4},
      // The mean of three 0.1s is not 0.1 in doubles: still no line.
      {"inexact mean", {0.1, 0.1, 0.1}, {1, 2, 6}, 3},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      double slope = -1, intercept = -1;
      EXPECT_FALSE(util::LinFitUnweighted(c.x, c.y, slope, intercept));
      EXPECT_EQ(slope, 0.);
      EXPECT_DOUBLE_EQ(intercept, c.intercept);
    }
  }

  TEST(LinFitUnweighted, RefusedInputsLeaveTheOutputs)
  {
    struct Case {
      std::string name;
      std::vector<double> x, y;
      std::string says;
    };
    Case const cases[] = {
      {"unequal lengths", {1, 2, 3}, {1, 2}, "3 x values but 2 y values"},
      {"one point", {1}, {1}, "at least 2 points, not 1"},
      {"no points", {}, {}, "at least 2 points, not 0"},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      double slope = 42, intercept = 43;
      try {
        util::LinFitUnweighted(c.x, c.y, slope, intercept);
        ADD_FAILURE() << "not refused";
      }
      catch (std::invalid_argument const& e) {
        EXPECT_NE(std::string{e.what()}.find(c.says), std::string::npos) << e.what();
      }
      EXPECT_EQ(slope, 42.);
      EXPECT_EQ(intercept, 43.);
    }
  }

} // namespace
