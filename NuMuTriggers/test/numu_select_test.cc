// The muon-neutrino selection without a job: bounding box, projection
// distance, track shape and scores, the cut sequence with its thresholds,
// the prescale phase and the decision window.

#include "NuMuTriggers/NuMuSelect.h"

#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <ostream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using namespace kelopyx::numu;

  // Serves both as a bad input coordinate and, in the case tables, as the mark that a result must
  // be NaN. NaN compares unequal to everything, itself included, so the tests look for it with
  // std::isnan and not with an equality check.
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

  // The time comes first, then plane before cell. View 1 is read as X and view 2 as Y. The charge
  // is fixed at 100, and the trace test spells out that value for each hit, so changing it here
  // changes the expected text there.
  DAQHit hit(std::uint64_t time, std::uint32_t plane, std::uint32_t cell, std::uint32_t view)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100}, TDC{time}};
  }

  // The second field follows the flag, 2 for a 3D record and 1 for a single-view one, and the
  // trace prints it as "view". Coordinates are indices: X and Y hold cells, Z holds the plane.
  Track3D track3D(TVector3 start, TVector3 end, bool is3D = true) { return Track3D{is3D, is3D ? 2 : 1, start, end}; }

  // ---- findBoundingBox ------------------------------------------------------

  struct PlaneCell {
    // Plane before cell, the reverse of the corners in BoxCase, where the cell is X or Y and the
    // plane is Z. The hit {200, 50} of the X view thus lies at X 50, Z 200.
    std::uint32_t plane, cell;
  };

  // xz and yz are the hits given to the X and the Y view. start and end are the expected low and
  // high corners.
  struct BoxCase {
    std::string name;
    std::vector<PlaneCell> xz, yz;
    TVector3 start, end;
  };
  // googletest finds PrintTo by argument-dependent lookup and prints the case name in its messages
  // in place of the raw bytes of the struct.
  void PrintTo(BoxCase const& c, std::ostream* os) { *os << c.name; }

  class NuMuBoundingBox : public ::testing::TestWithParam<BoxCase> {};

  TEST_P(NuMuBoundingBox, SpansTheHitsOfEachView)
  {
    auto const& c = GetParam();
    auto list = [](std::vector<PlaneCell> const& pcs, std::uint32_t view) {
      HitList h;
      for (auto const& pc : pcs)
        h.push_back(hit(0, pc.plane, pc.cell, view));
      return h;
    };
    // No case expects -1 in either corner, so a coordinate that findBoundingBox leaves unwritten
    // shows up as a mismatch.
    TVector3 start{-1, -1, -1}, end{-1, -1, -1};
    findBoundingBox(list(c.xz, 1), list(c.yz, 2), start, end);
    EXPECT_EQ(start, c.start) << start.X() << " " << start.Y() << " " << start.Z();
    EXPECT_EQ(end, c.end) << end.X() << " " << end.Y() << " " << end.Z();
  }

  // X comes from the X view, Y from the Y view, and Z from the planes of both: in BothViews the Y
  // planes 51 and 401 set Z although the X planes run from 100 to 300. An empty view counts as one
  // point at cell 192, plane 448, which also joins the Z range. With Y planes 101 and 301 alone, Z
  // therefore ends at 448, and with X planes 500 and 600 alone it starts at 448.
  INSTANTIATE_TEST_SUITE_P(
    Views,
    NuMuBoundingBox,
    ::testing::Values(
      // The first hit of a view is no extreme: the whole list is scanned.
      BoxCase{"BothViews",
              {{200, 50}, {100, 80}, {300, 20}},
              {{101, 150}, {51, 160}, {401, 140}},
              {20, 140, 51},
              {80, 160, 401}},
      BoxCase{"EmptyXViewIsCell192AndPlane448", {}, {{101, 150}, {301, 170}}, {192, 150, 101}, {192, 170, 448}},
      BoxCase{"EmptyYViewIsCell192AndPlane448", {{500, 30}, {600, 40}}, {}, {30, 192, 448}, {40, 192, 600}},
      BoxCase{"BothViewsEmpty", {}, {}, {192, 192, 448}, {192, 192, 448}},
      BoxCase{"DetectorCorners", {{0, 0}}, {{895, 383}}, {0, 383, 0}, {0, 383, 895}}),
    [](auto const& info) { return info.param.name; });

  // Slice containment reads both views of a slice in one pass, the views
  // mixed in any order: it must pass exactly when the bounding box of the
  // views taken apart lies in the slice box, on slices with one view, none,
  // or both, and boxes whose edges fall on hits.
  TEST(NuMuBoundingBox, SliceContainmentAgreesWithTheBoxOfTheViewsApart)
  {
    // The fixed seed repeats the same rounds from run to run, so the round number in a failure
    // message is enough to find the slice again, and the two counts at the end do not fluctuate.
    std::mt19937 rng{5};
    // Both ends are inclusive: pick(0, 12) can give an empty slice as well as twelve hits.
    auto pick = [&](std::uint32_t lo, std::uint32_t hi) { return std::uniform_int_distribution<std::uint32_t>{lo, hi}(rng); };
    int passed = 0, failed = 0;
    for (int round = 0; round < 2000; ++round) {
      HitList slice, xz, yz;
      // With no hits the box shrinks to cell 192, plane 448. The ranges drawn below put xMin and
      // yMin at 180 or less, xMax and yMax at 220 or more, zMin at 430 or less and zMax at 470 or
      // more, so an empty slice is inside in whichever round it turns up.
      std::uint32_t const n = pick(0, 12);
      std::uint32_t const views = pick(0, 2); // 0: X only, 1: Y only, 2: both
      for (std::uint32_t j = 0; j < n; ++j) {
        // In a one-view round views + 1 turns 0 into view 1 and 1 into view 2.
        std::uint32_t const view = views == 2 ? pick(1, 2) : views + 1;
        DAQHit const h = hit(j, pick(400, 500), pick(150, 250), view);
        // Each hit goes into the mixed slice and into the list of its own view, so selectSlice and
        // findBoundingBox work on the same hits in two arrangements.
        slice.push_back(h);
        (view == 1 ? xz : yz).push_back(h);
      }
      Cuts cuts;
      cuts.checkSliceContainment = true;
      // The order is xMin, xMax, yMin, yMax, zMin, zMax. The ranges overlap those of the hits
      // (cells 150 to 250, planes 400 to 500) in whole numbers, so an edge often equals a hit.
      // Braced initialisers are evaluated left to right, which keeps the sequence of random draws
      // fixed.
      cuts.slice = Box{double(pick(145, 180)), double(pick(220, 255)), double(pick(145, 180)),
                       double(pick(220, 255)), double(pick(395, 430)), double(pick(470, 505))};
      TVector3 start, end;
      findBoundingBox(xz, yz, start, end);
      Box const& b = cuts.slice;
      // The reference answer. Both sides are inclusive: a hit lying on an edge is still inside.
      bool const inside = start.X() >= b.xMin && end.X() <= b.xMax && start.Y() >= b.yMin && end.Y() <= b.yMax &&
                          start.Z() >= b.zMin && end.Z() <= b.zMax;
      // With no tracks the selection can get no further than slice containment, so whether that
      // stage was reached is exactly the answer of the containment cut, whatever the track cuts in
      // Cuts are set to.
      SliceResult const r = selectSlice(cuts, 0, slice, std::vector<TrackHits>{});
      ASSERT_EQ(r.reached(Stage::sliceContainment), inside) << "round " << round;
      (inside ? passed : failed)++;
    }
    // Both outcomes well represented.
    EXPECT_GT(passed, 100);
    // Without these counts, box ranges that let nearly all slices through, or nearly none, would
    // leave one outcome of the comparison all but untested.
    EXPECT_GT(failed, 100);
  }

  // ---- detector boxes -------------------------------------------------------

  TEST(NuMuDetectorBoxes, KnownNamesOnly)
  {
    struct Case {
      char const* name;
      double x, y, z;
    };
    // The upper limits are indices of the last cell or plane, not counts: in a BASIN box a hit at
    // cell 383 or plane 895 is on the wall and not past it.
    for (auto const& c : {Case{"BASIN", 383, 383, 895}, Case{"BASIN_2DB", 383, 383, 127}, Case{"PRTX", 63, 95, 198}}) {
      auto const box = detectorBoxNamed(c.name);
      // A fatal assertion, because the lines below dereference the optional, which is empty for an
      // unknown name.
      ASSERT_TRUE(box) << c.name;
      EXPECT_EQ(box->xhigh, c.x) << c.name;
      EXPECT_EQ(box->yhigh, c.y) << c.name;
      EXPECT_EQ(box->zhigh, c.z) << c.name;
    }
    // The match is on the whole name, case included. A trailing blank, a known name with a
    // character added, or the empty string gives an empty optional and not some default box.
    for (auto const* refused : {"", "basin", "BASIN ", "PRTX2", "BASIN_3DB"})
      EXPECT_FALSE(detectorBoxNamed(refused)) << '"' << refused << '"';
  }

  // ---- n3DCellsToEdge -------------------------------------------------------

  struct EdgeCase {
    std::string name;
    // Must be one of the names detectorBoxNamed knows, since the test dereferences the result
    // without a check.
    char const* detector;
    TVector3 start, end;
    // True drops the low-Z wall from the walls that limit the distance; the other five still
    // count.
    bool entering;
    double expected; // NaN: the result must be NaN
  };
  void PrintTo(EdgeCase const& c, std::ostream* os) { *os << c.name; }

  class NuMuProjectionDistance : public ::testing::TestWithParam<EdgeCase> {};

  // Along each axis the room is the smaller of the gaps from the track's two ends to the walls
  // facing them, divided by that axis's share of the unit direction. The distance is the least of
  // these over the axes. An axis without extent sets no limit unless the track lies on one of its
  // walls.
  TEST_P(NuMuProjectionDistance, ToTheNearestWallAlongTheTrack)
  {
    auto const& c = GetParam();
    double const d = n3DCellsToEdge(track3D(c.start, c.end), c.entering, *detectorBoxNamed(c.detector));
    // EXPECT_NEAR fails on NaN even when NaN is what is wanted, so that case takes its own branch.
    if (std::isnan(c.expected))
      EXPECT_TRUE(std::isnan(d)) << d;
    else
      EXPECT_NEAR(d, c.expected, 1e-9);
  }

  // AlongPlanes: planes 100 to 300 leave 100 to the low wall and 895 - 300 = 595 to the high one,
  // so the result is 100, or 595 once entering drops the low wall. Coordinates outside the box are
  // first pulled onto it: plane -10 counts as 0. Flat in plane 0 with entering on, the limit
  // passes to x, min(100, 383 - 200) = 100. The smaller boxes bring other walls nearer: PRTX gives
  // 198 - 150 = 48, less than the 50 at the front, and BASIN_2DB gives 127 - 100 = 27.
  INSTANTIATE_TEST_SUITE_P(
    Detectors,
    NuMuProjectionDistance,
    ::testing::Values(
      // Along the plane axis only z limits: x and y have no extent and room to both walls.
      EdgeCase{"AlongPlanesLowZWall", "BASIN", {100, 100, 100}, {100, 100, 300}, false, 100},
      EdgeCase{"AlongPlanesEnteringDropsLowZWall", "BASIN", {100, 100, 100}, {100, 100, 300}, true, 595},
      EdgeCase{"EndsInEitherOrder", "BASIN", {100, 100, 300}, {100, 100, 100}, false, 100},
      EdgeCase{"FromPlaneZeroLowZWall", "BASIN", {100, 100, 0}, {100, 100, 200}, false, 0},
      EdgeCase{"FromPlaneZeroEntering", "BASIN", {100, 100, 0}, {100, 100, 200}, true, 695},
      EdgeCase{"BelowPlaneZeroClampedLowZWall", "BASIN", {100, 100, -10}, {100, 100, 200}, false, 0},
      EdgeCase{"BelowPlaneZeroClampedEntering", "BASIN", {100, 100, -10}, {100, 100, 200}, true, 695},
      EdgeCase{"XReachesHighWall", "BASIN", {300, 100, 100}, {383, 100, 300}, false, 0},
      EdgeCase{"XBeyondHighWall", "BASIN", {300, 100, 100}, {400, 100, 300}, false, 0},
      // dir = (2, 1, 2) / 3: x gives min(233, 50) * 3/2 = 75, y 33 * 3 = 99, z 395 * 3/2.
      EdgeCase{"DiagonalLimitedByX", "BASIN", {50, 300, 400}, {150, 350, 500}, false, 75},
      // x and z both give 100 sqrt 2; y (no extent) does not limit.
      EdgeCase{"TwoWallsEqual", "BASIN", {100, 100, 100}, {200, 100, 200}, false, 100 * std::sqrt(2.0)},
      // No extent along an axis and lying on one of its walls: distance 0.
      EdgeCase{"OnLowXWall", "BASIN", {0, 100, 100}, {0, 100, 300}, false, 0},
      EdgeCase{"OnHighYWall", "BASIN", {100, 383, 100}, {100, 383, 300}, true, 0},
      EdgeCase{"AboveYWallClampedOntoIt", "BASIN", {100, 400, 100}, {100, 400, 300}, true, 0},
      EdgeCase{"FlatInPlaneZeroLowZWall", "BASIN", {100, 100, 0}, {200, 100, 0}, false, 0},
      EdgeCase{"FlatInPlaneZeroEntering", "BASIN", {100, 100, 0}, {200, 100, 0}, true, 100},
      // A point has no direction: as on a wall.
      EdgeCase{"ZeroLength", "BASIN", {100, 100, 100}, {100, 100, 100}, false, 0},
      EdgeCase{"ZeroLengthEntering", "BASIN", {100, 100, 100}, {100, 100, 100}, true, 0},
      EdgeCase{"NaNCoordinate", "BASIN", {kNaN, 100, 100}, {100, 100, 300}, false, kNaN},
      EdgeCase{"PRTXAlongPlanes", "PRTX", {30, 40, 50}, {30, 40, 150}, false, 48},
      EdgeCase{"PRTXYHighWallAt95", "PRTX", {30, 60, 50}, {30, 95, 150}, false, 0},
      EdgeCase{"PRTXXHighWallAt63", "PRTX", {10, 40, 50}, {63, 40, 60}, false, 0},
      EdgeCase{"TwoDiblocksLowZWall", "BASIN_2DB", {100, 100, 10}, {100, 100, 100}, false, 10},
      EdgeCase{"TwoDiblocksEntering", "BASIN_2DB", {100, 100, 10}, {100, 100, 100}, true, 27}),
    [](auto const& info) { return info.param.name; });

  // ---- track shape and scores ----------------------------------------------

  TEST(NuMuTrackShapes, AlongThePlaneAxis)
  {
    auto const s = trackShape(track3D({100, 100, 100}, {100, 100, 300}));
    // dZ stays in planes. The length in cell widths, used for the direction, would be 6.7 * 200 /
    // 4 = 335 here.
    EXPECT_EQ(s.dZ, 200);
    EXPECT_EQ(s.cosBeam, 1);
    EXPECT_EQ(s.dYUnit, 0);
    EXPECT_EQ(s.minZ, 100);
    EXPECT_EQ(angleVariable(s), 1);
    // The distance enters as the square of its hundredth part: 100 adds 1 to the shape's share of
    // 1, and 50 adds 0.25. The fixture's cosmic PID threshold of 1.25 rests on the second of
    // these.
    EXPECT_EQ(cosmicScore(s, 100), 2);
    EXPECT_EQ(cosmicScore(s, 50), 1.25);
  }

  TEST(NuMuTrackShapes, VerticalCosmicScoresLow)
  {
    // Y falls by 360 cells within a single plane, so the whole direction is vertical. CosBeam 0
    // and dY_unit 1 give an angle variable of -1, and distance 0 adds nothing to the cosmic score.
    auto const s = trackShape(track3D({100, 370, 400}, {100, 10, 400}));
    EXPECT_EQ(s.cosBeam, 0);
    EXPECT_EQ(s.dYUnit, 1);
    EXPECT_EQ(angleVariable(s), -1);
    EXPECT_EQ(cosmicScore(s, 0), -1);
  }

  TEST(NuMuTrackShapes, PlaneExtentInCellWidths)
  {
    // scaled dZ = 6.7 * 20 / 4 = 33.5; (30, 40, 33.5) has length sqrt 3622.25.
    auto const s = trackShape(track3D({130, 140, 120}, {100, 100, 100}));
    EXPECT_DOUBLE_EQ(s.scaledDZ, 33.5);
    // 33.5 / 60.185 for the beam axis and, on the next line, 40 / 60.185 for y. EXPECT_DOUBLE_EQ
    // allows a few units in the last place, as the square root and the divisions round.
    EXPECT_DOUBLE_EQ(s.cosBeam, 0.556615885240548);
    EXPECT_DOUBLE_EQ(s.dYUnit, 0.6646159823767737);
    // The smaller plane of the two ends: this track starts at plane 120 and ends at 100.
    EXPECT_EQ(s.minZ, 100);
  }

  // A track of zero length has no direction: CosBeam and dY_unit are 0 and
  // so are both scores (with its distance, 0).  Only a NaN coordinate
  // leaves NaN behind.
  struct ShapeCase {
    std::string name;
    TVector3 start, end;
    // A NaN cosBeam selects the branch that checks that the NaN carries through into both scores;
    // dYUnit is then written as NaN to fill the field.
    double cosBeam, dYUnit; // NaN: must be NaN; dYUnit not checked when cosBeam is NaN
  };
  void PrintTo(ShapeCase const& c, std::ostream* os) { *os << c.name; }

  class NuMuDegenerateShapes : public ::testing::TestWithParam<ShapeCase> {};

  TEST_P(NuMuDegenerateShapes, ZeroLengthIsANumberNaNStaysNaN)
  {
    auto const& c = GetParam();
    auto const s = trackShape(track3D(c.start, c.end));
    // The distance is taken with all six walls in force, then fed to the cosmic score, so the last
    // two results are checked together as the selection would combine them.
    double const edge = n3DCellsToEdge(track3D(c.start, c.end), false, *detectorBoxNamed("BASIN"));
    if (std::isnan(c.cosBeam)) {
      EXPECT_TRUE(std::isnan(s.cosBeam)) << s.cosBeam;
      EXPECT_TRUE(std::isnan(angleVariable(s))) << angleVariable(s);
      EXPECT_TRUE(std::isnan(cosmicScore(s, edge))) << cosmicScore(s, edge);
      return;
    }
    EXPECT_EQ(s.dX, 0);
    EXPECT_EQ(s.dY, 0);
    EXPECT_EQ(s.dZ, 0);
    EXPECT_EQ(s.cosBeam, c.cosBeam);
    EXPECT_EQ(s.dYUnit, c.dYUnit);
    EXPECT_EQ(edge, 0);
    EXPECT_EQ(angleVariable(s), 0);
    EXPECT_EQ(cosmicScore(s, edge), 0);
    // The raw coordinate, not pulled onto the detector: the point at plane 1000 keeps 1000,
    // although its distance to the walls is 0.
    EXPECT_EQ(s.minZ, c.start.Z());
  }

  // One NaN coordinate is enough to spoil the whole direction, since it enters the track's length:
  // with NaNEndY both x and z are ordinary numbers and CosBeam is still NaN. The zero-length
  // points lie inside, on a corner and outside the box, and all must give the same zeros.
  INSTANTIATE_TEST_SUITE_P(
    Tracks,
    NuMuDegenerateShapes,
    ::testing::Values(ShapeCase{"ZeroLengthInside", {100, 100, 700}, {100, 100, 700}, 0, 0},
                    ShapeCase{"ZeroLengthAtTheOrigin", {0, 0, 0}, {0, 0, 0}, 0, 0},
                    ShapeCase{"ZeroLengthOnTheHighCorner", {383, 383, 895}, {383, 383, 895}, 0, 0},
                    ShapeCase{"ZeroLengthOutsideTheDetector", {-20, 400, 1000}, {-20, 400, 1000}, 0, 0},
                    ShapeCase{"ZeroLengthFractional", {12.5, 7.25, 3.75}, {12.5, 7.25, 3.75}, 0, 0},
                    ShapeCase{"NaNStartX", {kNaN, 100, 100}, {100, 100, 300}, kNaN, kNaN},
                    ShapeCase{"NaNEndY", {100, 100, 100}, {100, kNaN, 300}, kNaN, kNaN},
                    ShapeCase{"NaNEndZ", {100, 100, 100}, {100, 100, kNaN}, kNaN, kNaN},
                    ShapeCase{"NaNPoint", {kNaN, kNaN, kNaN}, {kNaN, kNaN, kNaN}, kNaN, kNaN}),
    [](auto const& info) { return info.param.name; });

  // ---- the cut sequence -----------------------------------------------------

  // A slice that passes every cut as configured: a track along the plane
  // axis from (100, 100, 645) to (100, 100, 845), two hits in each view,
  // every quantity exactly on its threshold:
  //   x/y hits 2, dZ 200, distance 50 (the high-Z wall; entering is on),
  //   the track box and the slice box the track's and the hits' extent,
  //   CosBeam 1, min Z 645, cosmic PID 1 + 0.5^2 = 1.25, angle variable 1.
  struct Fixture {
    Cuts cuts;
    HitList slice;
    std::vector<Track3D> tracks;
    std::vector<HitList> hits;

    // Each threshold equals its value, so the unchanged fixture shows that all comparisons let
    // equality through. A case then only has to move one threshold or one input by a little to
    // make that one cut fail.
    Fixture()
    {
      cuts.minPlanesCrossed = 200;
      cuts.minCellsPerView = 2;
      cuts.minCellsToEdge = 50;
      cuts.slice = {100, 100, 100, 100, 645, 845};
      cuts.track = {100, 100, 100, 100, 645, 845};
      cuts.angularCut = 1;
      // An upper limit, unlike the other single-value thresholds here: the smallest plane of the
      // track must not exceed it. Lowering it to 644.5 makes the cut fail.
      cuts.enteringCut = 645;
      cuts.cosmicPID = 1.25;
      cuts.angleVarCut = 1;
      cuts.checkProjectionContainment = cuts.checkLowZContainment = cuts.checkBoxContainment = true;
      cuts.checkSliceContainment = cuts.checkAngle = cuts.checkEntering = cuts.checkPID = cuts.checkAngleVar = true;
      cuts.detector = *detectorBoxNamed("BASIN");
      // The first two hits are X view and the last two Y view, and cases pick them by index to
      // take one view below its minimum. The Y hits at planes 645 and 845 set the slice's Z
      // extent; the X hits lie one plane further in.
      slice = {hit(1100, 646, 100, 1), hit(1200, 844, 100, 1), hit(1300, 645, 100, 2), hit(1400, 845, 100, 2)};
      // Has to follow the assignment of slice, because the track is given a copy of those hits.
      add(track3D({100, 100, 645}, {100, 100, 845}), slice);
    }

    // tracks and hits run in parallel: entry k of one belongs to entry k of the other. Cases that
    // insert or clear by hand do so in both, since refs() walks the length of tracks and indexes
    // hits with it.
    void add(Track3D t, HitList h)
    {
      tracks.push_back(t);
      hits.push_back(std::move(h));
    }
    // The result points into tracks and hits, so it is valid only until either vector changes. The
    // callers build it afresh for each selection, after the last change to the fixture.
    std::vector<TrackHits> refs() const
    {
      std::vector<TrackHits> r;
      for (std::size_t k = 0; k != tracks.size(); ++k)
        r.push_back({&tracks[k], &hits[k]});
      return r;
    }
    SliceResult select(std::ostream* trace = nullptr) const { return selectSlice(cuts, 0, slice, refs(), trace); }
  };

  // The text must end in a newline. For "a\nb\n" the end is index 3, the search backwards from
  // index 2 finds the newline at 1, and the result is "b". If no earlier newline exists, the line
  // starts at 0.
  std::string lastLine(std::string const& text)
  {
    auto const end = text.size() - 1; // the final newline
    auto const begin = text.rfind('\n', end - 1);
    return text.substr(begin == std::string::npos ? 0 : begin + 1, end - (begin == std::string::npos ? 0 : begin + 1));
  }

  struct CutCase {
    std::string name;
    // Gets a fresh fixture for each case, so changes do not leak from one case into the next.
    std::function<void(Fixture&)> change;
    // The last stage that was passed, not the one that failed: a track short in dZ gives yHits,
    // the stage before planeExtent.
    Stage passed;
    std::string lastLine; // of the trace
  };
  void PrintTo(CutCase const& c, std::ostream* os) { *os << c.name; }

  class NuMuCutSequence : public ::testing::TestWithParam<CutCase> {};

  TEST_P(NuMuCutSequence, StopsAtTheFirstFailingStage)
  {
    auto const& c = GetParam();
    Fixture f;
    c.change(f);
    std::ostringstream trace;
    auto const r = f.select(&trace);
    // Cast to int so that a mismatch prints as numbers. The full trace goes with it to show where
    // the slice stopped.
    EXPECT_EQ(static_cast<int>(r.passed), static_cast<int>(c.passed)) << trace.str();
    EXPECT_EQ(lastLine(trace.str()), c.lastLine) << trace.str();
  }

  std::string const passedLine = "\t\t - passed the trigger";
  // The caller supplies what follows "due ", including "to" where the trace has it: "to dZ" but
  // "lack of x hits". Slice containment failures are worded differently, so those cases write
  // their line in full.
  std::string failedLine(std::string const& why) { return "\t\t - failed the trigger decision due " + why; }
  auto const unchanged = [](Fixture&) {};

  // The track box has to open down to plane 0 as well, or the track would stop at the Z min cut.
  // The slice box can stay, as the hits do not move. The far end remains at 845, so once the low-Z
  // wall is dropped the distance is again 895 - 845 = 50 and the later thresholds still hold.
  void fromPlaneZero(Fixture& f)
  {
    f.tracks[0] = track3D({100, 100, 0}, {100, 100, 845});
    f.cuts.track.zMin = 0;
  }

  // The stages run in the order slice containment, 3D track, x hits, y hits, plane extent,
  // projection distance, track box, angle, entering, cosmic PID, angle variable. A check that is
  // switched off counts as passed, so such a case still ends at angleVar. Where std::nextafter is
  // used, the threshold is the very next double above the value, the smallest step that can make
  // the cut fail.
  INSTANTIATE_TEST_SUITE_P(
    Thresholds,
    NuMuCutSequence,
    ::testing::Values(
      CutCase{"EveryValueOnItsThresholdPasses", unchanged, Stage::angleVar, passedLine},
      CutCase{"SliceXMinAbove",
              [](Fixture& f) { f.cuts.slice.xMin = 100.5; },
              Stage::none,
              "\t\t - failed due to slice x-containment"},
      CutCase{"SliceYMaxBelow",
              [](Fixture& f) { f.cuts.slice.yMax = 99.5; },
              Stage::none,
              "\t\t - failed due to slice y-containment"},
      CutCase{"SliceZMaxBelow",
              [](Fixture& f) { f.cuts.slice.zMax = 844.5; },
              Stage::none,
              "\t\t - failed due to slice z-containment"},
      CutCase{"OnlyTheFirstFailingAxisIsReported",
              [](Fixture& f) { f.cuts.slice.yMin = f.cuts.slice.zMin = 1000; },
              Stage::none,
              "\t\t - failed due to slice y-containment"},
      // Without X hits the box's x is cell 192 and its planes reach 448.
      CutCase{"AllYViewSliceReachesPlane448",
              [](Fixture& f) {
                f.slice = {hit(1, 101, 150, 2), hit(2, 301, 160, 2)};
                // The box fits the slice exactly except at the top in Z: 447 is one short of the
                // plane 448 that the missing X view brings in, although the hits themselves end at
                // plane 301.
                f.cuts.slice = {192, 192, 150, 160, 101, 447};
              },
              Stage::none,
              "\t\t - failed due to slice z-containment"},
      CutCase{"SliceContainmentOff",
              [](Fixture& f) {
                // The slice lies at x 100, so this limit would stop it if the check still ran. The
                // case passes through the switch alone; the distance and track box cases with a
                // limit of 1000 work the same way.
                f.cuts.slice.xMin = 1000;
                f.cuts.checkSliceContainment = false;
              },
              Stage::angleVar,
              passedLine},
      CutCase{"XHitsShort",
              [](Fixture& f) { f.hits[0] = {f.slice[0], f.slice[2], f.slice[3]}; },
              Stage::has3DTrack,
              failedLine("lack of x hits")},
      CutCase{"YHitsShort",
              [](Fixture& f) { f.hits[0] = {f.slice[0], f.slice[1], f.slice[2]}; },
              Stage::xHits,
              failedLine("lack of y hits")},
      CutCase{"ViewZeroCountsAsY",
              [](Fixture& f) { f.hits[0] = {f.slice[0], f.slice[1], hit(1, 700, 100, 0), hit(2, 701, 100, 0)}; },
              Stage::angleVar,
              passedLine},
      CutCase{"DZShort", [](Fixture& f) { f.cuts.minPlanesCrossed = 201; }, Stage::yHits, failedLine("to dZ")},
      CutCase{"DistanceShort",
              [](Fixture& f) { f.cuts.minCellsToEdge = 50.5; },
              Stage::planeExtent,
              failedLine("to containment cut")},
      CutCase{"DistanceCheckOff",
              [](Fixture& f) {
                f.cuts.minCellsToEdge = 1000;
                f.cuts.checkProjectionContainment = false;
              },
              Stage::angleVar,
              passedLine},
      // Entering off and the low-Z wall on: the front wall (645 planes) is
      // farther than the back wall, so the distance stays 50.
      CutCase{"LowZWallCounts",
              [](Fixture& f) {
                f.cuts.checkEntering = false;
                // The track starts at plane 645, so a limit of 0 would stop it. Passing shows that
                // checkEntering switches off the entering cut as well as the dropping of the low-Z
                // wall.
                f.cuts.enteringCut = 0;
              },
              Stage::angleVar,
              passedLine},
      // A track from plane 0: the low-Z wall stops it unless it is dropped,
      // by switching low-Z containment off or the entering cut on.
      CutCase{"FromPlaneZeroLowZWall",
              [](Fixture& f) {
                fromPlaneZero(f);
                // With entering off and low-Z containment on, the wall at plane 0 counts again:
                // the distance is 0, below the 50 required.
                f.cuts.checkEntering = false;
              },
              Stage::planeExtent,
              failedLine("to containment cut")},
      CutCase{"FromPlaneZeroLowZContainmentOff",
              [](Fixture& f) {
                fromPlaneZero(f);
                f.cuts.checkEntering = f.cuts.checkLowZContainment = false;
              },
              Stage::angleVar,
              passedLine},
      CutCase{"FromPlaneZeroEnteringCutOn", fromPlaneZero, Stage::angleVar, passedLine},
      CutCase{"BoxXMinAbove",
              [](Fixture& f) { f.cuts.track.xMin = 100.5; },
              Stage::projectionContainment,
              failedLine("to X min containment cut")},
      CutCase{"BoxYMinAbove",
              [](Fixture& f) { f.cuts.track.yMin = 100.5; },
              Stage::projectionContainment,
              failedLine("to Y min containment cut")},
      CutCase{"BoxZMinAbove",
              [](Fixture& f) { f.cuts.track.zMin = 645.5; },
              Stage::projectionContainment,
              failedLine("to Z min containment cut")},
      CutCase{"BoxXMaxBelow",
              [](Fixture& f) { f.cuts.track.xMax = 99.5; },
              Stage::projectionContainment,
              failedLine("to X max containment cut")},
      CutCase{"BoxYMaxBelow",
              [](Fixture& f) { f.cuts.track.yMax = 99.5; },
              Stage::projectionContainment,
              failedLine("to Y max containment cut")},
      CutCase{"BoxZMaxBelow",
              [](Fixture& f) { f.cuts.track.zMax = 844.5; },
              Stage::projectionContainment,
              failedLine("to Z max containment cut")},
      CutCase{"BoxMinsTestedBeforeMaxes",
              [](Fixture& f) { f.cuts.track.xMax = f.cuts.track.zMin = 700; },
              Stage::projectionContainment,
              failedLine("to Z min containment cut")},
      CutCase{"BoxCheckOff",
              [](Fixture& f) {
                f.cuts.track.xMin = 1000;
                f.cuts.checkBoxContainment = false;
              },
              Stage::angleVar,
              passedLine},
      CutCase{"CosBeamShort",
              [](Fixture& f) { f.cuts.angularCut = std::nextafter(1.0, 2.0); },
              Stage::boxContainment,
              failedLine("to CosBeam cut")},
      CutCase{"MinZAbove",
              [](Fixture& f) { f.cuts.enteringCut = 644.5; },
              Stage::angle,
              failedLine("to Entering cut")},
      CutCase{"CosmicPIDShort",
              [](Fixture& f) { f.cuts.cosmicPID = std::nextafter(1.25, 2.0); },
              Stage::entering,
              failedLine("to cosmic PID cut")},
      CutCase{"AngleVarShort",
              [](Fixture& f) { f.cuts.angleVarCut = std::nextafter(1.0, 2.0); },
              Stage::cosmicPID,
              failedLine("to angle variable cut")}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Tracks,
    NuMuCutSequence,
    ::testing::Values(
      CutCase{"NoTracks", [](Fixture& f) {
                // Both lists are emptied. Having no tracks at all has its own message, apart from
                // having tracks of which none is 3D, though both stop after slice containment.
                f.tracks.clear();
                f.hits.clear();
              }, Stage::sliceContainment,
              failedLine("to lack of tracks")},
      CutCase{"OnlySingleViewRecords",
              [](Fixture& f) {
                f.tracks[0] = track3D({100, 100, 645}, {100, 100, 845}, false);
                f.add(track3D({0, 100, 645}, {0, 100, 845}, false), f.slice);
              },
              Stage::sliceContainment,
              failedLine("lack of 3D tracks")},
      // The longer record is single-view: never chosen.
      CutCase{"LongerSingleViewRecordIgnored",
              [](Fixture& f) {
                // Length 895 against 200, placed first and without hits: if it were chosen, the
                // slice would stop at the x hits.
                f.tracks.insert(f.tracks.begin(), track3D({100, 100, 0}, {100, 100, 895}, false));
                f.hits.insert(f.hits.begin(), HitList{});
              },
              Stage::angleVar,
              passedLine},
      // Equally long, the first stays chosen: the second would fail dZ.
      CutCase{"EqualLengthFirstChosen",
              [](Fixture& f) { f.add(track3D({100, 100, 645}, {300, 100, 645}), f.slice); },
              Stage::angleVar,
              passedLine},
      CutCase{"EqualLengthFirstChosenEvenIfItFails",
              [](Fixture& f) {
                // 200 cells along x tie with 200 planes along z because the choice compares
                // lengths in plain indices. In cell widths the other track would measure 335 and
                // win. Being first, this one stays chosen, and with no plane extent it fails dZ;
                // the selection does not then try the second.
                f.tracks.insert(f.tracks.begin(), track3D({100, 100, 645}, {300, 100, 645}));
                f.hits.insert(f.hits.begin(), f.slice);
              },
              Stage::yHits,
              failedLine("to dZ")}),
    [](auto const& info) { return info.param.name; });

  // A NaN coordinate makes the track's length NaN: never the longest.
  INSTANTIATE_TEST_SUITE_P(Degenerate,
                           NuMuCutSequence,
                           ::testing::Values(CutCase{"NaNCoordinateNeverChosen",
                                                   [](Fixture& f) {
                                                     // Comparisons with NaN are false, so the record
                                                     // never beats the current longest, and the slice
                                                     // ends as if it had no 3D track.
                                                     f.tracks[0] = track3D({kNaN, 100, 645}, {100, 100, 845});
                                                   },
                                                   Stage::sliceContainment,
                                                   failedLine("lack of 3D tracks")}),
                           [](auto const& info) { return info.param.name; });

  // ---- a track of zero length through the cuts --------------------------------------

  // The fixture's track shrunk to the point `at`, with every cut before the
  // angle letting a point through (no plane extent needed, distance 0
  // allowed, the track box and the entering cut at the point).  From there
  // on the track is along no axis: CosBeam 0, dY_unit 0, distance 0, so
  // cosmic_pid 0 and angle_var 0, compared with the thresholds like any
  // other values.
  struct ZeroLengthCase {
    std::string name;
    TVector3 at;
    bool checkAngle, checkPID, checkAngleVar;
    double angularCut, cosmicPID, angleVarCut;
    Stage passed;
    std::string lastLine;
  };
  void PrintTo(ZeroLengthCase const& c, std::ostream* os) { *os << c.name; }

  class NuMuZeroLengthTrack : public ::testing::TestWithParam<ZeroLengthCase> {};

  TEST_P(NuMuZeroLengthTrack, ScoresAreZeroAndTheCutsCompareThem)
  {
    auto const& c = GetParam();
    Fixture f;
    // Only the track shrinks. The hits stay, so slice containment and the hit counts pass as
    // before.
    f.tracks[0] = track3D(c.at, c.at);
    f.cuts.minPlanesCrossed = 0;
    f.cuts.minCellsToEdge = 0;
    // A box of no size, equal to the point on each axis, still lets it through because the limits
    // are inclusive. The same holds for the entering cut set to the point's own plane.
    f.cuts.track = {c.at.X(), c.at.X(), c.at.Y(), c.at.Y(), c.at.Z(), c.at.Z()};
    f.cuts.enteringCut = c.at.Z();
    f.cuts.checkAngle = c.checkAngle;
    f.cuts.checkPID = c.checkPID;
    f.cuts.checkAngleVar = c.checkAngleVar;
    f.cuts.angularCut = c.angularCut;
    f.cuts.cosmicPID = c.cosmicPID;
    f.cuts.angleVarCut = c.angleVarCut;

    std::ostringstream trace;
    auto const r = f.select(&trace);
    std::string const text = trace.str();
    EXPECT_EQ(static_cast<int>(r.passed), static_cast<int>(c.passed)) << text;
    EXPECT_EQ(lastLine(text), c.lastLine) << text;

    // Each value as far as the slice got; NaN only where a stage was not reached.
    EXPECT_EQ(r.minCellsToEdge, 0);
    EXPECT_NE(text.find("\t\t - min distance to any edge: 0\n"), std::string::npos) << text;
    // Fatal, as the values checked next are filled in only once the track box stage has passed.
    // CosBeam is computed and traced even when the angle check is off.
    ASSERT_TRUE(r.reached(Stage::boxContainment));
    EXPECT_EQ(r.cosBeam, 0);
    EXPECT_NE(text.find("\t\t - cos(beam): 0\n"), std::string::npos) << text;
    // The cosmic PID is filled in after the entering stage, so a slice stopped by the angle cut
    // must still hold NaN there, which sets "not computed" apart from a score of 0.
    if (r.reached(Stage::entering)) {
      EXPECT_EQ(r.cosmicPID, 0);
      EXPECT_NE(text.find("\t\t - cosmic PID: 0, from nCells: 0, cos(beam): 0, dY unit: 0\n"), std::string::npos)
        << text;
    }
    else {
      EXPECT_TRUE(std::isnan(r.cosmicPID));
    }
    if (r.reached(Stage::cosmicPID))
      EXPECT_EQ(r.angleVar, 0);
    else
      EXPECT_TRUE(std::isnan(r.angleVar));
  }

  // All values compared are 0, so a threshold of 0 or -0.5 passes and 0.01 or 0.5 fails. Checks
  // that are switched off get a threshold above 0, so one that ran regardless would stop the slice
  // too early. Projection distance and track box stay on throughout, even for the point outside
  // the detector.
  INSTANTIATE_TEST_SUITE_P(
    Cuts,
    NuMuZeroLengthTrack,
    ::testing::Values(
      // Thresholds at 0: every value equals its threshold and passes.
      ZeroLengthCase{"InsideThresholdsZero", {100, 100, 700}, true, true, true, 0, 0, 0, Stage::angleVar, passedLine},
      ZeroLengthCase{"InsideAngleCutAboveZero",
                     {100, 100, 700},
                     true,
                     true,
                     true,
                     0.5,
                     0,
                     0,
                     Stage::boxContainment,
                     failedLine("to CosBeam cut")},
      ZeroLengthCase{"OnTheLowXWallAngleOffCosmicCutAboveZero",
                     {0, 100, 700},
                     false,
                     true,
                     true,
                     0.5,
                     0.01,
                     0,
                     Stage::entering,
                     failedLine("to cosmic PID cut")},
      ZeroLengthCase{"AtPlaneZeroAngleAndCosmicOffAngleVariableAboveZero",
                     {100, 100, 0},
                     false,
                     false,
                     true,
                     0.5,
                     0.01,
                     0.01,
                     Stage::cosmicPID,
                     failedLine("to angle variable cut")},
      ZeroLengthCase{"AtPlaneZeroNegativeThresholds",
                     {100, 100, 0},
                     true,
                     true,
                     true,
                     -0.5,
                     -0.5,
                     -0.5,
                     Stage::angleVar,
                     passedLine},
      ZeroLengthCase{"OnTheHighCornerAngleOffCosmicAtZero",
                     {383, 383, 895},
                     false,
                     true,
                     true,
                     1,
                     0,
                     0,
                     Stage::angleVar,
                     passedLine},
      ZeroLengthCase{"FractionalPointCosmicCutAboveZero",
                     {12.5, 7.25, 3.75},
                     true,
                     true,
                     false,
                     0,
                     0.5,
                     1,
                     Stage::entering,
                     failedLine("to cosmic PID cut")},
      ZeroLengthCase{"OutsideTheDetectorChecksOff",
                     {-20, 400, 1000},
                     false,
                     false,
                     false,
                     1,
                     1,
                     1,
                     Stage::angleVar,
                     passedLine}),
    [](auto const& info) { return info.param.name; });

  TEST(NuMuCutSequenceResult, CountsTracksAndKeepsTheValues)
  {
    Fixture f;
    f.add(track3D({100, 100, 645}, {100, 100, 700}), f.slice);
    // 155 planes long but single-view, so it raises nTracks and not n3DTracks. The 3D tracks
    // measure 200 and 55, which leaves record 0 the longest.
    f.add(track3D({100, 100, 645}, {100, 100, 800}, false), f.slice);
    auto const r = f.select();
    EXPECT_TRUE(r.candidate());
    EXPECT_EQ(r.nTracks, 3u);
    EXPECT_EQ(r.n3DTracks, 2u);
    EXPECT_EQ(r.longest, 0u);
    EXPECT_EQ(r.minCellsToEdge, 50);
    EXPECT_EQ(r.cosBeam, 1);
    EXPECT_EQ(r.minZ, 645);
    EXPECT_EQ(r.cosmicPID, 1.25);
    EXPECT_EQ(r.angleVar, 1);
  }

  // This form of selectSlice takes the number of tracks and a callable that delivers them, so that
  // the reading can be skipped when the outcome is settled without it.
  TEST(NuMuCutSequenceResult, ReadsTracksOnlyWhenItNeedsThem)
  {
    Fixture f;
    int reads = 0;
    auto reader = [&] {
      ++reads;
      return f.refs();
    };
    EXPECT_TRUE(selectSlice(f.cuts, 0, f.slice, 1, reader).candidate());
    EXPECT_EQ(reads, 1);

    // A count of 0 settles the outcome, so the reader is not called and the counter stays at 1.
    auto const none = selectSlice(f.cuts, 0, f.slice, 0, reader);
    EXPECT_EQ(none.passed, Stage::sliceContainment);
    EXPECT_EQ(none.nTracks, 0u);
    EXPECT_EQ(reads, 1);

    // Slice containment fails before the tracks are needed: the reader is not called, and nTracks
    // stays 0 although the count passed in is 1.
    f.cuts.slice.xMin = 1000;
    auto const outside = selectSlice(f.cuts, 0, f.slice, 1, reader);
    EXPECT_EQ(outside.passed, Stage::none);
    EXPECT_EQ(outside.nTracks, 0u);
    EXPECT_EQ(reads, 1);

    // The limit must go back first, or the slice would fail containment and the reader would never
    // run. The reader then delivers one track where 2 were announced, and that disagreement
    // throws.
    f.cuts.slice.xMin = 100;
    EXPECT_THROW(selectSlice(f.cuts, 0, f.slice, 2, reader), std::logic_error);
  }

  TEST(NuMuCutSequenceTrace, WholeSliceThatPasses)
  {
    Fixture f;
    f.add(track3D({100, 100, 645}, {100, 100, 845}, false), {f.slice[1]});
    std::ostringstream trace;
    // The 3 is merely the number printed for the slice. The second track is single-view and just
    // as long; it is listed with its one hit, but the choice stays with track 0.
    selectSlice(f.cuts, 3, f.slice, f.refs(), &trace);
    EXPECT_EQ(trace.str(),
              "\tslice[3]: 4 hits\n"
              "\t\thit[0]: TDC: 1100, ADC: 100, plane: 646, x-cell: 100\n"
              "\t\thit[1]: TDC: 1200, ADC: 100, plane: 844, x-cell: 100\n"
              "\t\thit[2]: TDC: 1300, ADC: 100, plane: 645, y-cell: 100\n"
              "\t\thit[3]: TDC: 1400, ADC: 100, plane: 845, y-cell: 100\n"
              "\t - got 2 tracks\n"
              "\t\t3D-track[0]\t view: 2, hits: 4, X: 100 - 100, Y: 100 - 100, Z: 645 - 845, length: 200\n"
              "\t\t3D-track[1]\t view: 1, hits: 1, X: 100 - 100, Y: 100 - 100, Z: 645 - 845, length: 200\n"
              "\t\tlongest track[0], hits: 4, x: 100 - 100, y: 100 - 100, z: 645 - 845\n"
              "\t\t - min distance to any edge: 50\n"
              "\t\t - cos(beam): 1\n"
              "\t\t - min Z: 645\n"
              "\t\t - cosmic PID: 1.25, from nCells: 50, cos(beam): 1, dY unit: 0\n"
              "\t\t - passed the trigger\n");
  }

  TEST(NuMuCutSequenceTrace, QuietWithoutAStream)
  {
    Fixture f;
    ::testing::internal::CaptureStdout();
    // Runs between the start and the end of the capture, so anything written to standard output
    // when no stream is given would be caught. Standard error is not watched.
    EXPECT_TRUE(f.select(nullptr).candidate());
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
  }

  // ---- prescale -------------------------------------------------------------

  TEST(NuMuPrescale, PhaseOfTheKeptCandidates)
  {
    struct Case {
      std::uint32_t prescale;
      std::vector<std::uint32_t> kept; // among candidates 1..9
    };
    // A candidate is kept when its number leaves the remainder prescale - 1: with 3 these are 2, 5
    // and 8, with 4 they are 3 and 7. The first one kept thus comes at prescale - 1 and not at
    // prescale; with 1 the remainder is 0 for each number and nothing is dropped.
    for (auto const& c : {Case{1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{2, {1, 3, 5, 7, 9}}, Case{3, {2, 5, 8}},
                          Case{4, {3, 7}}}) {
      std::vector<std::uint32_t> kept;
      for (std::uint32_t n = 1; n <= 9; ++n)
        if (passesPrescale(n, c.prescale)) kept.push_back(n);
      EXPECT_EQ(kept, c.kept) << "prescale " << c.prescale;
    }
  }

  TEST(NuMuPrescale, CountWrapsAt32Bits)
  {
    // The counter goes from 2^32 - 1 to 0. As 2^32 is even, a prescale of 2 keeps alternating
    // across the wrap: the last number is kept, 0 is dropped and 1 is kept.
    std::uint32_t const last = std::numeric_limits<std::uint32_t>::max();
    EXPECT_TRUE(passesPrescale(last, 2));  // 2^32 - 1 is odd
    EXPECT_FALSE(passesPrescale(0, 2));    // the candidate after it
    EXPECT_TRUE(passesPrescale(0, 1));
  }

  // ---- decision ---------------------------------------------------------------

  TEST(NuMuDecision, SpansAllHitsOfTheSlice)
  {
    TDC late{1500};
    late.frac = 50; // the fraction plays no part
    // Neither extreme is the first hit: the latest, 1500, is in the middle and the earliest, 1000,
    // at the end. The middle hit is built from a bare plane with no view or cell and must still
    // widen the window.
    HitList const slice{hit(1200, 10, 1, 1), DAQHit{late, ADC{1}, Plane{3}}, hit(1000, 11, 2, 2)};
    auto const d = decisionOverSlice(slice, 3);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->start(), 1000u);
    // 1500 - 1000, in whole ticks of the hit times.
    EXPECT_EQ(d->duration(), 500u);
    EXPECT_EQ(d->mask(), quill::TRIG_ID_DATA_NUMU);
    // Pins the number as well as the name, so a renumbered enumerator would be noticed here.
    EXPECT_EQ(static_cast<int>(d->mask()), 17);
    EXPECT_EQ(d->prescale(), 3u);
    EXPECT_EQ(d->extra_info(), 0);
  }

  TEST(NuMuDecision, SingleHitAndLargeTimes)
  {
    // The largest 64-bit time. With the single hit, start and end coincide and the duration is 0.
    // With a second hit at 1 the duration is 2^64 - 2, which fits in 64 unsigned bits but in no
    // signed or 32-bit type, so a narrower step on the way would show.
    std::uint64_t const big = std::numeric_limits<std::uint64_t>::max();
    auto const one = decisionOverSlice({hit(big, 1, 1, 1)}, 1);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->start(), big);
    EXPECT_EQ(one->duration(), 0u);
    auto const wide = decisionOverSlice({hit(big, 1, 1, 1), hit(1, 1, 1, 1)}, 1);
    ASSERT_TRUE(wide);
    EXPECT_EQ(wide->start(), 1u);
    EXPECT_EQ(wide->duration(), big - 1);
  }

  // Without hits there is no earliest or latest time to span, so the result is an empty optional
  // and not a window of zero length; callers have to test it before use.
  TEST(NuMuDecision, NoneForAnEmptySlice) { EXPECT_FALSE(decisionOverSlice({}, 1)); }

} // namespace
