// A plain TrackFit fits a view directly, a derived class through its
// (possibly replaced) steps.  With no step replaced both must give the
// same weights, end points, tracks, hit lists and messages, bit for bit:
// random views (fractional and whole coordinates, every branch of the line
// fits) and the slices of a simulated milliblock.

#include "Tracking/SeedWeights.h"
#include "Tracking/TrackFit.h"
#include "Tracking/test/FitTesting.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::TrackFit;
  using V = std::vector<double>;

  fhicl::ParameterSet config(double dHitGood) { return kelopyx::testing::trackFitConfig(dHitGood); }

  // Replaces nothing, but is not a plain TrackFit: every step is reached
  // through the object.
  class ThroughSteps : public TrackFit {
  public:
    using TrackFit::TrackFit;
  };

  using kelopyx::testing::sameBits;

  struct ViewResult {
    V w;
    double start[2] = {-7, -7};
    double end[2] = {-7, -7};
    std::string err;
  };

  ViewResult fitView(TrackFit& fit, V const& cells, V const& planes, V const& seeds)
  {
    ViewResult r;
    r.w = seeds;
    testing::internal::CaptureStderr();
    fit.FitView(cells, planes, r.w, r.start, r.end);
    r.err = testing::internal::GetCapturedStderr();
    return r;
  }

  void expectSameView(ViewResult const& a, ViewResult const& b, std::string const& what)
  {
    ASSERT_EQ(a.w.size(), b.w.size()) << what;
    for (std::size_t j = 0; j < a.w.size(); ++j)
      ASSERT_TRUE(sameBits(a.w[j], b.w[j])) << what << " weight " << j << ": " << a.w[j] << " vs " << b.w[j];
    for (int k = 0; k < 2; ++k) {
      ASSERT_TRUE(sameBits(a.start[k], b.start[k])) << what << " start " << k << ": " << a.start[k] << " vs "
                                                    << b.start[k];
      ASSERT_TRUE(sameBits(a.end[k], b.end[k])) << what << " end " << k << ": " << a.end[k] << " vs " << b.end[k];
    }
    EXPECT_EQ(a.err, b.err) << what;
  }

  // Views of many shapes: straight tracks of any slope (gentle, steep,
  // rising, falling) with scatter, noise hits, clusters in one plane or one
  // cell, duplicates; whole or fractional coordinates; seeds from the seed
  // rule or random (zero weights included).
  struct RandomView {
    V cells, planes, seeds;
  };

  RandomView randomView(std::mt19937_64& rng)
  {
    RandomView v;
    std::uniform_real_distribution<double> u01{0, 1};
    std::size_t const n = 2 + rng() % 150;
    int const shape = int(rng() % 6);
    bool const whole = rng() % 3 != 0;
    double const p0 = double(rng() % 800), c0 = double(rng() % 384);
    double const slope = (u01(rng) - 0.5) * (rng() % 2 ? 0.5 : 40);
    double const scatter = u01(rng) * 3;
    double const noise = u01(rng) * 0.4;
    for (std::size_t i = 0; i < n; ++i) {
      double p = 0, c = 0;
      if (u01(rng) < noise) {
        p = p0 + (u01(rng) - 0.5) * 100;
        c = u01(rng) * 384;
      }
      else if (shape == 0) { // one plane
        p = p0;
        c = c0 + (u01(rng) - 0.5) * 60;
      }
      else if (shape == 1) { // one cell
        p = p0 + u01(rng) * 60;
        c = c0 + (u01(rng) - 0.5) * 0.05;
      }
      else if (shape == 2 && i > 0 && u01(rng) < 0.5) { // duplicates
        p = v.planes[rng() % i];
        c = v.cells[rng() % i];
      }
      else {
        double const t = u01(rng) * 80;
        p = p0 + t;
        c = c0 + slope * t + (u01(rng) - 0.5) * scatter;
      }
      if (whole) {
        p = std::max(0.0, std::round(p));
        c = std::max(0.0, std::round(c));
      }
      v.planes.push_back(p);
      v.cells.push_back(c);
    }
    v.seeds.assign(n, 0);
    if (rng() % 4 == 0) {
      for (auto& s : v.seeds)
        s = rng() % 5 == 0 ? 0 : u01(rng) * 20;
    }
    else {
      V otherPlanes;
      for (std::size_t i = 0; i < n / 2; ++i)
        otherPlanes.push_back(v.planes[rng() % n] + double(int(rng() % 7) - 3));
      kelopyx::seedWeightsAllPairs(v.cells, v.planes, otherPlanes, v.seeds);
    }
    return v;
  }

  TEST(FitPaths, RandomViewsGiveTheSameFitBitForBit)
  {
    std::mt19937_64 rng{77001};
    for (double dHitGood : {5.0, 0.0, 1.5, 12.0}) {
      TrackFit direct{config(dHitGood)};
      ThroughSteps steps{config(dHitGood)};
      for (int round = 0; round < 1500; ++round) {
        auto const v = randomView(rng);
        auto const a = fitView(direct, v.cells, v.planes, v.seeds);
        auto const b = fitView(steps, v.cells, v.planes, v.seeds);
        expectSameView(a, b, "DHitGood " + std::to_string(dHitGood) + " round " + std::to_string(round));
        if (HasFatalFailure()) return;
      }
    }
  }

  // Hand-made views for the rare branches: flat and upright weighted hits,
  // all hits in one point, a negative weight sum, unequal lengths, two hits.
  TEST(FitPaths, EdgeViewsGiveTheSameFitBitForBit)
  {
    struct Case {
      std::string name;
      V cells, planes, seeds;
    };
    std::vector<Case> const cases{
      {"TwoHits", {20, 22}, {10, 14}, {1, 1}},
      {"OnePlane", {5, 9, 14}, {20, 20, 20}, {1, 1, 1}},
      {"OnePoint", {7, 7, 7}, {20, 20, 20}, {1, 1, 1}},
      {"OneCell", {50, 50, 50, 50}, {12, 10, 15, 11}, {1, 2, 3, 4}},
      {"NearlyUpright", {5, 30, 60}, {20, 20.0004, 20.0002}, {1, 1, 1}},
      {"ZeroSeedsButOne", {5, 30, 60, 90}, {20, 21, 22, 23}, {0, 0, 1, 0}},
      {"AllSeedsZero", {5, 30, 60, 90}, {20, 21, 22, 23}, {0, 0, 0, 0}},
      {"SteepWithFarNoise", {300, 250, 200, 150, 100, 3}, {10, 10.5, 11, 11.5, 12, 90}, {2, 2, 2, 2, 2, 1}},
      {"UnequalLengths", {5, 6}, {10, 11, 12}, {1, 1, 1}},
      {"OneHit", {5}, {10}, {1}},
    };
    for (auto const& c : cases) {
      TrackFit direct{config(5)};
      ThroughSteps steps{config(5)};
      auto const a = fitView(direct, c.cells, c.planes, c.seeds);
      auto const b = fitView(steps, c.cells, c.planes, c.seeds);
      expectSameView(a, b, c.name);
    }
    // A negative weight sum: both refuse it the same way.
    TrackFit direct{config(5)};
    ThroughSteps steps{config(5)};
    for (TrackFit* fit : {static_cast<TrackFit*>(&direct), static_cast<TrackFit*>(&steps)}) {
      V w{-1, -1, -1};
      double start[2], end[2];
      EXPECT_THROW(fit->FitView({0, 5, 10}, {0, 1, 2}, w, start, end), cet::exception);
    }
  }

  // Two candidate lines with exactly equal chi2.  The hits form a cross
  // about (plane 0, cell 0): four hits each at (-1, 0) and (1, 0), one each
  // at (0, -2) and (0, 2).  The weighted spreads along the two axes are
  // equal (8) and the covariance is 0, so the perpendicular fit is the flat
  // line at cell 0 (chi2: the two hits 2 cells off, 8); the cells spread
  // further (4 against 2), so LinFit fits planes on cells and gives the
  // upright line at plane 0 (chi2: eight hits 1 plane off, 8).  The sums
  // are small whole numbers, so the two chi2 are equal to the last bit.
  // On a tie the perpendicular line stays: LinFit's replaces it only when
  // its chi2 is strictly smaller.
  //
  // The cross is centred on the origin and its hits ordered so that every
  // lane of the sums pairs a hit with its mirror image: the sums of plane,
  // cell and plane x cell stay exactly 0 in the later passes too, whatever
  // the weights, and the fit does not drift off the cross's axes.
  TEST(FitPaths, EqualChi2KeepsThePerpendicularLineOnBothPaths)
  {
    V const cells{0, 0, 0, 0, 0, 0, 0, 0, -2, 2};
    V const planes{-1, -1, -1, -1, 1, 1, 1, 1, 0, 0};
    V const seeds(cells.size(), 1.0);

    // The step itself: both candidates' chi2 are 8.
    TrackFit fit{config(5)};
    double lz1 = 0, lc1 = 0, lz2 = 0, lc2 = 0;
    EXPECT_EQ(fit.LinFit(planes, cells, seeds, &lz1, &lc1, &lz2, &lc2), 8.0);
    EXPECT_EQ((std::vector{lz1, lc1, lz2, lc2}), (std::vector{0.0, -2.0, 0.0, 2.0}));
    double z1 = 0, c1 = 0, z2 = 0, c2 = 0;
    EXPECT_EQ(fit.LinFitMinDperp(planes, cells, seeds, &z1, &c1, &z2, &c2), 8.0);
    EXPECT_EQ((std::vector{z1, c1, z2, c2}), (std::vector{-1.0, 0.0, 1.0, 0.0}));

    // The whole fit: the first pass ties; keeping the flat line, every
    // later pass weights the two outer hits below the others and the line
    // stays flat.  (Taking the upright line instead turns the fit to the
    // cell axis: an end cell of 383.)
    TrackFit direct{config(5)};
    ThroughSteps steps{config(5)};
    for (TrackFit* path : {static_cast<TrackFit*>(&direct), static_cast<TrackFit*>(&steps)}) {
      SCOPED_TRACE(path == &direct ? "direct" : "through the steps");
      auto const r = fitView(*path, cells, planes, seeds);
      EXPECT_EQ(r.start[0], -1.0);
      EXPECT_EQ(r.end[0], 1.0);
      // Cell 0 up to the rounding of the slope (the covariance is 0 and
      // floored, so the slope is the rounding of the spreads' difference
      // over 2e-9); a cell not above 0 comes out as the lowest end cell.
      EXPECT_NEAR(r.start[1], 0.0, 1e-3);
      EXPECT_NEAR(r.end[1], 0.0, 1e-3);
      // On the line: weight 1; the two hits 2 cells off (d = 4 < R = 5):
      // equal weights below 1.
      for (std::size_t j = 0; j < 8; ++j)
        EXPECT_NEAR(r.w[j], 1.0, 1e-9) << "hit " << j;
      EXPECT_EQ(r.w[8], r.w[9]);
      EXPECT_LT(r.w[8], 0.9);
      EXPECT_GT(r.w[8], 0.5);
      EXPECT_EQ(r.err, "");
    }
    expectSameView(fitView(direct, cells, planes, seeds), fitView(steps, cells, planes, seeds), "cross");
  }

  // ------------------------------------------------------------- whole slices


  kelopyx::DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return kelopyx::DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), kelopyx::ADC{100},
                           kelopyx::TDC{time}};
  }

  TEST(FitPaths, RandomSlicesGiveTheSameTracks)
  {
    std::mt19937_64 rng{4242};
    TrackFit direct{config(5)};
    ThroughSteps steps{config(5)};
    for (int round = 0; round < 400; ++round) {
      kelopyx::HitList slice;
      for (std::uint32_t view : {1u, 2u}) {
        auto v = randomView(rng);
        std::size_t const keep = rng() % 6 == 0 ? rng() % 3 : v.cells.size(); // views of 0, 1, 2 hits too
        for (std::size_t i = 0; i < std::min(keep, v.cells.size()); ++i) {
          auto const plane = std::uint32_t(std::min(std::round(v.planes[i]), 895.0));
          auto const cell = std::uint32_t(std::min(std::round(v.cells[i]), 383.0));
          slice.push_back(hit(plane, cell, view, rng() % 1000));
        }
      }
      std::shuffle(slice.begin(), slice.end(), rng);
      kelopyx::testing::expectSameSlice(direct.fitSlice(slice), steps.fitSlice(slice), "round " + std::to_string(round));
      if (HasFatalFailure()) return;
    }
  }


  // The seed weights of every view of the simulated slices (whole planes
  // and cells, steep muons crowding few planes): the count equals the loop
  // over all pairs bit for bit.
  TEST(FitPaths, SimulatedSeedWeightsEqualThePairLoop)
  {
    for (auto const& slice : kelopyx::testing::simulatedSlices()) {
      V views[2][2]; // [view][cells, planes]
      for (auto const& h : slice)
        if (h.View().val == 1 || h.View().val == 2) {
          views[h.View().val - 1][0].push_back(h.Cell().val);
          views[h.View().val - 1][1].push_back(h.Plane().val);
        }
      for (int v = 0; v < 2; ++v) {
        V const& cells = views[v][0];
        V const& planes = views[v][1];
        V const& otherPlanes = views[1 - v][1];
        V counted(planes.size(), -1), paired(planes.size(), -2);
        kelopyx::seedWeights(cells, planes, otherPlanes, counted);
        kelopyx::seedWeightsAllPairs(cells, planes, otherPlanes, paired);
        for (std::size_t i = 0; i < planes.size(); ++i)
          ASSERT_TRUE(sameBits(counted[i], paired[i])) << "hit " << i << ": " << counted[i] << " vs " << paired[i];
      }
    }
  }

  TEST(FitPaths, SimulatedMilliblockGivesTheSameTracks)
  {
    auto const slices = kelopyx::testing::simulatedSlices();
    ASSERT_GT(slices.size(), 100u);
    TrackFit direct{config(5)};
    ThroughSteps steps{config(5)};
    std::size_t accepted = 0;
    for (std::size_t s = 0; s < slices.size(); ++s) {
      auto const a = direct.fitSlice(slices[s]);
      kelopyx::testing::expectSameSlice(a, steps.fitSlice(slices[s]), "slice " + std::to_string(s));
      accepted += a.accepted;
      if (HasFatalFailure()) return;
    }
    EXPECT_GT(accepted, slices.size() / 2);
  }

} // namespace
