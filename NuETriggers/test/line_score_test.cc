// The line-likeness score of a cluster, per view and combined.

#include "NuETriggers/LineScore.h"
#include "NuETriggers/NuESelection.h"
#include "NuETriggers/test/NueFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

  using namespace kelopyx;
  using kelopyx::nuetest::hitsOf;

  struct ScoreCase {
    std::string name;
    HitList hits;
    std::uint32_t xsize, ysize, xdof, ydof;
    double xgood, ygood, score;
  };

  TEST(LineScore, Views)
  {
    double const twoViews = std::sqrt(1.0 + 1.0); // the worked example in each view
    ScoreCase const cases[] = {
      {"worked example", nuetest::workedExample(), 3, 0, 2, 1, 1.0, 0.0, 1.0},
      {"worked example in view 2",
       hitsOf({{0, 10, 2}, {1, 11, 2}, {5, 12, 2}}), 0, 3, 1, 2, 0.0, 1.0, 1.0},
      {"worked example in both views",
       hitsOf({{0, 10, 1}, {1, 11, 1}, {5, 12, 1}, {0, 10, 2}, {1, 11, 2}, {5, 12, 2}}), 3, 3, 2, 2, 1.0, 1.0,
       twoViews},
      // Views are told apart by view 1 alone: view 0 counts with view 2.
      {"unset view goes with Y", hitsOf({{0, 10, 0}, {1, 11, 2}, {5, 12, 0}}), 0, 3, 1, 2, 0.0, 1.0, 1.0},
      {"no hits", {}, 0, 0, 1, 1, 0.0, 0.0, 0.0},
      {"one hit a view", hitsOf({{3, 40, 1}, {9, 2, 2}}), 1, 1, 1, 1, 0.0, 0.0, 0.0},
      {"two hits at different cells", hitsOf({{3, 40, 1}, {90, 2, 1}}), 2, 0, 1, 1, 0.0, 0.0, 0.0},
      {"straight lines in both views",
       hitsOf({{10, 5, 1}, {12, 6, 1}, {14, 7, 1}, {16, 8, 1}, {11, 50, 2}, {13, 47, 2}, {15, 44, 2}}), 4, 3, 3, 2,
       0.0, 0.0, 0.0},
      // One cell, planes 10, 11, 12, 17: the mean plane 12.5 is predicted,
      // |residuals| 2.5 + 1.5 + 0.5 + 4.5 = 9 over 3.
      {"one cell", hitsOf({{10, 7, 1}, {11, 7, 1}, {12, 7, 1}, {17, 7, 1}}), 4, 0, 3, 1, 3.0, 0.0, 3.0},
    };
    nue::LineScorer scorer; // reused, as a module does
    for (ScoreCase const& c : cases) {
      SCOPED_TRACE(c.name);
      nue::ClusterScore const s = scorer.score(c.hits);
      EXPECT_EQ(s.x.size, c.xsize);
      EXPECT_EQ(s.y.size, c.ysize);
      EXPECT_EQ(s.x.dof, c.xdof);
      EXPECT_EQ(s.y.dof, c.ydof);
      EXPECT_NEAR(s.x.goodness(), c.xgood, 1e-12);
      EXPECT_NEAR(s.y.goodness(), c.ygood, 1e-12);
      EXPECT_NEAR(s.threeDFit, c.score, 1e-12);
      EXPECT_TRUE(std::isfinite(s.threeDFit));
      EXPECT_EQ(nue::scoreHits(c.hits).threeDFit, s.threeDFit); // nothing left over from earlier clusters
    }
  }

  TEST(LineScore, WorkedExampleResidualSum)
  {
    nue::ClusterScore const s = nue::scoreHits(nuetest::workedExample());
    EXPECT_DOUBLE_EQ(s.x.sigm, 2.0);
    EXPECT_EQ(s.y.sigm, 0.0);
  }

  // Strictly above the threshold: a score equal to LinFitVal is no candidate.
  TEST(LineScore, Threshold)
  {
    struct Case {
      double linFitVal;
      bool candidate;
    };
    Case const cases[] = {{0.9, true}, {1.0, false}, {1.1, false}, {0.0, true}, {-1.0, true}};
    double const score = nue::scoreHits(nuetest::workedExample()).threeDFit;
    ASSERT_EQ(score, 1.0);
    for (Case const& c : cases) {
      SCOPED_TRACE(c.linFitVal);
      EXPECT_EQ(nue::isCandidate(score, c.linFitVal), c.candidate);
    }
    // A line-like cluster (score 0) is never a candidate for 0 or more.
    EXPECT_FALSE(nue::isCandidate(0.0, 0.0));
  }

} // namespace
