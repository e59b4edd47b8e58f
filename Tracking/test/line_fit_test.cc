// The annealed line fit of TrackFit, run on plain sequences: the distance
// and the three line fits, then whole views through FitView (edge cases,
// weights, plane range, end cells, the order of the end points) and the
// dispatch of the steps through the object.

#include "Tracking/TrackFit.h"

#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

  using kelopyx::TrackFit;
  using V = std::vector<double>;

  fhicl::ParameterSet config(double dHitGood)
  {
    return fhicl::ParameterSet::make("slice_label: \"slices\" slice_instance: \"TimeSpaceSlice\" DHitGood: " +
                                     std::to_string(dHitGood) +
                                     " SortOutputHits: true assn_to_slice_instance: \"TrackToSlice\"");
  }

  class LineFit : public testing::Test {
  protected:
    TrackFit fit{config(5)};
  };

  // ---------------------------------------------------------------- distance

  struct DistanceCase {
    std::string name;
    double x0, y0, x1, y1, x2, y2, dsqr;
  };
  void PrintTo(DistanceCase const& c, std::ostream* os) { *os << c.name; }
  class Distance : public testing::TestWithParam<DistanceCase> {};

  TEST_P(Distance, IsTheSquaredDistanceToTheInfiniteLine)
  {
    auto const& c = GetParam();
    TrackFit fit{config(5)};
    EXPECT_DOUBLE_EQ(fit.DsqrToLine(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2), c.dsqr);
  }

  INSTANTIATE_TEST_SUITE_P(LineFit,
                           Distance,
                           testing::Values(DistanceCase{"CoincidentPointsGiveThePointDistance", 3, 4, 0, 0, 0, 0, 25},
                                           DistanceCase{"AboveAFlatLine", 0, 5, 0, 0, 10, 0, 25},
                                           DistanceCase{"OnADiagonal", 1, 1, 0, 0, 2, 2, 0},
                                           DistanceCase{"OffADiagonal", 0, 2, 0, 0, 2, 2, 2},
                                           DistanceCase{"BeyondTheEndPoints", 10, 1, 0, 0, 1, 0, 1},
                                           DistanceCase{"PointOrderPlaysNoPart", 0, 2, 2, 2, 0, 0, 2}),
                           [](auto const& info) { return info.param.name; });

  // ------------------------------------------------------------- line fits

  TEST_F(LineFit, UtilLinFitIsWeightedLeastSquares)
  {
    double m = 0, c = 0;
    EXPECT_NEAR(fit.UtilLinFit({0, 1, 2}, {1, 3, 5}, {1, 2, 1}, m, c), 0, 1e-12);
    EXPECT_DOUBLE_EQ(m, 2);
    EXPECT_DOUBLE_EQ(c, 1);
    // (0,0) (1,1) (2,0): the flat line at 1/3, chi2 = 1/9 + 4/9 + 1/9.
    EXPECT_NEAR(fit.UtilLinFit({0, 1, 2}, {0, 1, 0}, {1, 1, 1}, m, c), 2.0 / 3, 1e-12);
    EXPECT_NEAR(m, 0, 1e-12);
    EXPECT_NEAR(c, 1.0 / 3, 1e-12);
    // Weight 4 on the middle point pulls the line to 2/3: chi2 = 4/9 + 4/9 + 4 * 1/9.
    EXPECT_NEAR(fit.UtilLinFit({0, 1, 2}, {0, 1, 0}, {1, 4, 1}, m, c), 12.0 / 9, 1e-12);
    EXPECT_NEAR(c, 2.0 / 3, 1e-12);
  }

  TEST_F(LineFit, LinFitAlongTheLongerExtent)
  {
    double x1, y1, x2, y2;
    // Wider than high: y on x, end points at the abscissa extremes.
    fit.LinFit({4, 0, 2}, {3, 1, 2}, {1, 1, 1}, &x1, &y1, &x2, &y2);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(x2, 4);
    EXPECT_NEAR(y1, 1, 1e-12);
    EXPECT_NEAR(y2, 3, 1e-12);
    // Higher than wide and falling: fitted with the axes swapped, so the
    // ordinates are the extremes and the higher abscissa comes first.
    fit.LinFit({0, 1, 2}, {20, 10, 0}, {1, 1, 1}, &x1, &y1, &x2, &y2);
    EXPECT_DOUBLE_EQ(y1, 0);
    EXPECT_DOUBLE_EQ(y2, 20);
    EXPECT_NEAR(x1, 2, 1e-12);
    EXPECT_NEAR(x2, 0, 1e-12);
  }

  TEST_F(LineFit, LinFitOfIdenticalPointsWarnsAndReturnsThePoint)
  {
    double x1 = -1, y1 = -1, x2 = -1, y2 = -1;
    testing::internal::CaptureStderr();
    double const chi2 = fit.LinFit({3, 3, 3}, {7, 7, 7}, {1, 1, 1}, &x1, &y1, &x2, &y2);
    std::string const err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(chi2, 0);
    EXPECT_EQ(x1, 3);
    EXPECT_EQ(x2, 3);
    EXPECT_EQ(y1, 7);
    EXPECT_EQ(y2, 7);
    EXPECT_NE(err.find("TrackFit.cc:"), std::string::npos) << err;
    EXPECT_NE(err.find(" All points identical in line fit!\n"), std::string::npos) << err;
  }

  TEST_F(LineFit, LinFitMinDperpFlatAndUpright)
  {
    double x1, y1, x2, y2;
    // Ordinate extent below 0.1: the horizontal line at the extremes, chi2 0.
    EXPECT_EQ(fit.LinFitMinDperp({2, 9, 5}, {3, 3.05, 3.01}, {1, 1, 1}, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(x1, 2);
    EXPECT_EQ(y1, 3);
    EXPECT_EQ(x2, 9);
    EXPECT_EQ(y2, 3.05);
    // Abscissa extent below 0.001: the upright line, chi2 0.
    EXPECT_EQ(fit.LinFitMinDperp({5, 5.0005}, {10, 0}, {1, 1}, &x1, &y1, &x2, &y2), 0);
    EXPECT_EQ(x1, 5);
    EXPECT_EQ(y1, 0);
    EXPECT_EQ(x2, 5.0005);
    EXPECT_EQ(y2, 10);
  }

  TEST_F(LineFit, LinFitMinDperpSpansOnlyWeightedPoints)
  {
    double x1, y1, x2, y2;
    // y = 0.5 x + 3; the point at x = 100 has weight 0 and neither sets the
    // extremes nor pulls the line.
    double const chi2 =
      fit.LinFitMinDperp({0, 2, 4, 6, 100}, {3, 4, 5, 6, -50}, {1, 1, 1, 1, 0}, &x1, &y1, &x2, &y2);
    EXPECT_NEAR(chi2, 0, 1e-9);
    EXPECT_DOUBLE_EQ(x1, 0);
    EXPECT_DOUBLE_EQ(x2, 6);
    EXPECT_NEAR(y1, 3, 1e-9);
    EXPECT_NEAR(y2, 6, 1e-9);
  }

  TEST_F(LineFit, LinFitMinDperpRefusesANegativeWeightSum)
  {
    double x1, y1, x2, y2;
    try {
      fit.LinFitMinDperp({0, 1}, {0, 5}, {-1, -1}, &x1, &y1, &x2, &y2);
      FAIL() << "no exception";
    }
    catch (cet::exception const& e) {
      EXPECT_EQ(e.category(), "TrackFit");
      EXPECT_EQ(e.explain_self(), "Sw < 0");
    }
  }

  // --------------------------------------------------------------- FitView

  struct ViewFit {
    V w;
    double start[2] = {-7, -7};
    double end[2] = {-7, -7};
  };

  ViewFit fitView(TrackFit& fit, V const& cells, V const& planes)
  {
    ViewFit r;
    r.w.assign(planes.size(), 0);
    fit.SeedWeights(cells, planes, {}, {}, r.w);
    fit.FitView(cells, planes, r.w, r.start, r.end);
    return r;
  }

  struct ViewCase {
    std::string name;
    V cells, planes;
    double startPlane, startCell, endPlane, endCell;
    double tolerance;
  };
  void PrintTo(ViewCase const& c, std::ostream* os) { *os << c.name; }
  class FitViewEnds : public testing::TestWithParam<ViewCase> {};

  TEST_P(FitViewEnds, EndPointsLowestPlaneFirst)
  {
    auto const& c = GetParam();
    TrackFit fit{config(5)};
    auto const r = fitView(fit, c.cells, c.planes);
    EXPECT_NEAR(r.start[0], c.startPlane, 1e-12);
    EXPECT_NEAR(r.end[0], c.endPlane, 1e-12);
    EXPECT_NEAR(r.start[1], c.startCell, c.tolerance);
    EXPECT_NEAR(r.end[1], c.endCell, c.tolerance);
    EXPECT_GT(r.start[1], 0);
    EXPECT_LE(r.end[1], 383);
  }

  std::vector<ViewCase> const viewCases{
    {"TwoHitsRising", {20, 22}, {10, 14}, 10, 20, 14, 22, 1e-9},
    // The first hit at the higher plane: the range ends 0.01 past it.
    {"TwoHitsRisingHighestPlaneFirst", {30, 27}, {14, 10}, 10, 27, 14.01, 30.0075, 1e-9},
    {"TwoHitsFallingByFewerCells", {27, 30}, {14, 10}, 10, 30, 14.01, 26.9925, 1e-9},
    // Steep and falling: the line comes back along the cell axis, highest
    // plane first; the real end cells survive.
    {"TwoHitsFallingSteeply", {300, 100}, {10, 12}, 10, 300, 12, 100, 1e-6},
    {"ManyHitsFallingSteeply", {300, 250, 200, 150, 100}, {10, 10.5, 11, 11.5, 12}, 10, 300, 12, 100, 1e-6},
    {"ManyHitsRisingSteeply", {100, 150, 200, 250, 300}, {10, 10.5, 11, 11.5, 12}, 10, 100, 12, 300, 1e-6},
    // All in one cell: that cell at the ends of the plane range.
    {"Flat", {50, 50, 50, 50}, {12, 10, 15, 11}, 10, 50, 15, 50, 0},
    // All in one plane: the plane span is floored at 1e-9, the line is
    // upright and the end cells hit the limits.
    {"Upright", {5, 9, 14}, {20, 20, 20}, 20, 1e-9, 20.01, 383, 1e-3},
    // One plane and one cell: zero slope and intercept, both cells 1e-9.
    {"AllInOnePoint", {7, 7, 7}, {20, 20, 20}, 20, 1e-9, 20.01, 1e-9, 0},
    // A cell of exactly 0 becomes 1e-9; 383 stays.
    {"FlatAtCellZero", {0, 0, 0}, {10, 11, 12}, 10, 1e-9, 12, 1e-9, 0},
    {"FlatAtTheLastCell", {383, 383, 383}, {10, 11, 12}, 10, 383, 12, 383, 0},
  };
  INSTANTIATE_TEST_SUITE_P(LineFit, FitViewEnds, testing::ValuesIn(viewCases), [](auto const& info) {
    return info.param.name;
  });

  TEST_F(LineFit, CellsOfAHitOnTheLineAreExact)
  {
    // Weights of a clean two-hit line end at 1.
    auto const r = fitView(fit, {20, 22}, {10, 14});
    EXPECT_NEAR(r.w[0], 1, 1e-12);
    EXPECT_NEAR(r.w[1], 1, 1e-12);
  }

  // A gentle track (2 cells a plane over planes 40-60) with a far noise hit
  // first in the caller's order: the noise hit fades to the floor, yet its
  // plane opens the plane range, and the line's cell there lies beyond the
  // cell range.  With weight 1e-6 the far hit still pulls the line by a few
  // 1e-4 cells.
  struct FarHitCase {
    std::string name;
    double noisePlane, noiseCell;
    double trackCell0, cellsPerPlane;
    double startPlane, startCell, endPlane, endCell;
  };
  void PrintTo(FarHitCase const& c, std::ostream* os) { *os << c.name; }
  class FarHit : public testing::TestWithParam<FarHitCase> {};

  TEST_P(FarHit, FadesToTheFloorButKeepsItsPlaneInTheRange)
  {
    auto const& c = GetParam();
    TrackFit fit{config(5)};
    V cells{c.noiseCell}, planes{c.noisePlane};
    for (int p = 40; p <= 60; ++p) {
      planes.push_back(p);
      cells.push_back(c.trackCell0 + c.cellsPerPlane * (p - 40));
    }
    auto const r = fitView(fit, cells, planes);
    EXPECT_EQ(r.w[0], 1e-6);
    for (std::size_t j = 1; j < r.w.size(); ++j)
      EXPECT_NEAR(r.w[j], 1, 1e-6) << "hit " << j;
    EXPECT_EQ(r.start[0], c.startPlane);
    EXPECT_NEAR(r.end[0], c.endPlane, 1e-12);
    EXPECT_NEAR(r.start[1], c.startCell, 1e-3);
    EXPECT_NEAR(r.end[1], c.endCell, 1e-3);
  }

  INSTANTIATE_TEST_SUITE_P(LineFit,
                           FarHit,
                           testing::Values(
                             // Line at plane 20: 10 - 40 = -30, clamped to 1e-9.
                             FarHitCase{"BelowTheFirstCell", 20, 300, 10, 2, 20, 1e-9, 60, 50},
                             // The range ends at the first hit's plane + 0.01, where the
                             // line is at 380 + 4 * 20.01, clamped to 383.
                             FarHitCase{"AboveTheLastCell", 80, 5, 300, 4, 40, 300, 80.01, 383},
                             // Inside the cells: the line's own cell at plane 30.
                             FarHitCase{"InsideTheCells", 30, 300, 100, 2, 30, 80, 60, 140}),
                           [](auto const& info) { return info.param.name; });

  TEST_F(LineFit, FewerThanTwoHitsOrUnequalLengthsWriteNothing)
  {
    struct Input {
      V x, zx, w;
    };
    for (Input in : {Input{{}, {}, {}}, Input{{5}, {10}, {1}}, Input{{5, 6}, {10, 11, 12}, {1, 1, 1}},
                     Input{{5, 6}, {10, 11}, {1}}}) {
      double start[2] = {-7, -8}, end[2] = {-9, -10};
      testing::internal::CaptureStderr();
      fit.FitView(in.x, in.zx, in.w, start, end);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(start[0], -7);
      EXPECT_EQ(start[1], -8);
      EXPECT_EQ(end[0], -9);
      EXPECT_EQ(end[1], -10);
    }
  }

  // ------------------------------------------------- steps through the object

  // A fit whose perpendicular line is fixed: cell 5 from plane 0 to 100,
  // handed back in a chosen order.  The weights then follow the annealing
  // formula of the last pass (R = 4, T = 10) exactly, and the end cells
  // are on that line whichever end comes first.
  class FixedLineFit : public TrackFit {
  public:
    explicit FixedLineFit(bool highestFirst) : TrackFit{config(4)}, highestFirst_{highestFirst} {}
    double LinFitMinDperp(V const&, V const&, V const&, double* x1, double* y1, double* x2, double* y2) override
    {
      ++calls;
      *x1 = highestFirst_ ? 100 : 0;
      *x2 = highestFirst_ ? 0 : 100;
      *y1 = *y2 = 5;
      return 0;
    }
    int calls = 0;

  private:
    bool highestFirst_;
  };

  TEST(LineFitSteps, FinalWeightsFollowTheLastPass)
  {
    for (bool highestFirst : {false, true}) {
      FixedLineFit fit{highestFirst};
      V const cells{5, 7, 105, 6};
      V const planes{10, 20, 30, 40};
      V w(4, 1);
      double start[2], end[2];
      fit.FitView(cells, planes, w, start, end);
      EXPECT_EQ(fit.calls, 8);
      double const num = 1 + std::exp(-4.0 / 10);
      EXPECT_DOUBLE_EQ(w[0], 1);
      EXPECT_DOUBLE_EQ(w[1], num / 2);                           // d = R
      EXPECT_EQ(w[2], 1e-6);                                     // floored
      EXPECT_DOUBLE_EQ(w[3], num / (1 + std::exp(-3.0 / 10)));   // d = 1
      // Both orders of the fitted end points give the same view.
      EXPECT_EQ(start[0], 10);
      EXPECT_EQ(end[0], 40);
      EXPECT_DOUBLE_EQ(start[1], 5);
      EXPECT_DOUBLE_EQ(end[1], 5);
    }
  }

  // A fit that counts the distances asked for: FitView reaches the
  // replaced step through the object.
  class CountingFit : public TrackFit {
  public:
    CountingFit() : TrackFit{config(5)} {}
    double DsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2) override
    {
      ++calls;
      return TrackFit::DsqrToLine(x0, y0, x1, y1, x2, y2);
    }
    int calls = 0;
  };

  TEST(LineFitSteps, ReplacedStepIsUsedByEveryCaller)
  {
    CountingFit fit;
    V const cells{10, 12, 14, 17, 18};
    V const planes{1, 2, 3, 4, 5};
    V w(5, 1);
    double start[2], end[2];
    fit.FitView(cells, planes, w, start, end);
    // Seven reweightings, and LinFitMinDperp's chi2 in each of the eight
    // passes: 15 distances per hit.
    EXPECT_EQ(fit.calls, 15 * 5);
  }

} // namespace
