// The walk of straight segments through the detector's cells, and calendar
// dates as detector time.

#include "recsim/CalendarTime.h"
#include "recsim/Geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace rs = kelopyx::recsim;
using rs::kCellWidthCm;
using rs::kLengthCm;
using rs::kPlaneDepthCm;
using rs::kWidthCm;

namespace {

  // The centre of cell `cell` along x or y, and of plane `plane` along z.
  double cellCentre(double cell)
  {
    return (cell + 0.5) * kCellWidthCm;
  }
  double planeCentre(double plane)
  {
    return (plane + 0.5) * kPlaneDepthCm;
  }

  double totalPath(std::vector<rs::CellCrossing> const& crossings)
  {
    double sum = 0;
    for (auto const& c : crossings) sum += c.pathCm();
    return sum;
  }

} // namespace

TEST(RecsimCrossCells, AlongThePlaneAxisOneCellInEachPlane)
{
  // x in cell 10, y in cell 300: X planes read cell 10, Y planes cell 300.
  auto const crossings = rs::crossCells({cellCentre(10), cellCentre(300), planeCentre(4)},
                                        {cellCentre(10), cellCentre(300), planeCentre(9)});
  ASSERT_EQ(crossings.size(), 6u);
  for (std::size_t i = 0; i < crossings.size(); ++i) {
    EXPECT_EQ(crossings[i].plane, 4 + i);
    EXPECT_EQ(crossings[i].cell, crossings[i].plane % 2 == 0 ? 10 : 300);
  }
  // Half a plane at each end, whole planes between.
  EXPECT_NEAR(crossings.front().pathCm(), kPlaneDepthCm / 2, 1e-9);
  EXPECT_NEAR(crossings[2].pathCm(), kPlaneDepthCm, 1e-9);
  EXPECT_NEAR(crossings.back().sOut, 5 * kPlaneDepthCm, 1e-9);
}

TEST(RecsimCrossCells, AcrossAPlaneOnlyItsOwnViewChangesCell)
{
  // Along x inside an X plane: one crossing per cell, in order.
  auto const inX = rs::crossCells({cellCentre(20), cellCentre(50), planeCentre(100)},
                                  {cellCentre(25), cellCentre(50), planeCentre(100)});
  ASSERT_EQ(inX.size(), 6u);
  for (std::size_t i = 0; i < inX.size(); ++i) {
    EXPECT_EQ(inX[i].plane, 100);
    EXPECT_EQ(inX[i].cell, 20 + i);
  }
  // The same inside a Y plane stays in one (horizontal) cell.
  auto const inY = rs::crossCells({cellCentre(20), cellCentre(50), planeCentre(101)},
                                  {cellCentre(25), cellCentre(50), planeCentre(101)});
  ASSERT_EQ(inY.size(), 1u);
  EXPECT_EQ(inY[0].cell, 50);
  EXPECT_NEAR(inY[0].pathCm(), 5 * kCellWidthCm, 1e-9);
}

TEST(RecsimCrossCells, ClipsToTheActiveVolume)
{
  struct Case {
    char const* name;
    rs::Vec3 from;
    rs::Vec3 to;
    double path; // expected inside, cm; 0: nothing
  };
  double const y = cellCentre(100);
  double const z = planeCentre(200);
  Case const cases[] = {
    {"wholly outside, beside the detector", {-50, y, z}, {-10, y, z}, 0},
    {"wholly outside, past the last plane", {100, y, kLengthCm + 1}, {100, y, kLengthCm + 90}, 0},
    {"enters through the low-x face", {-100, y, z}, {100, y, z}, 100},
    {"crosses the whole width", {-100, y, z}, {kWidthCm + 100, y, z}, kWidthCm},
    {"leaves through the top", {100, kWidthCm - 30, z}, {100, kWidthCm + 30, z}, 30},
    {"zero length", {100, y, z}, {100, y, z}, 0},
  };
  for (Case const& c : cases) {
    SCOPED_TRACE(c.name);
    auto const crossings = rs::crossCells(c.from, c.to);
    EXPECT_NEAR(totalPath(crossings), c.path, 1e-6);
    for (auto const& piece : crossings) {
      EXPECT_LT(piece.plane, rs::kPlanes);
      EXPECT_LT(piece.cell, rs::kCells);
      EXPECT_GE(piece.sIn, 0);
    }
  }
}

TEST(RecsimCrossCells, RandomSegmentsArePartitionedIntoDistinctCells)
{
  // Whatever the segment: the pieces follow one another without gaps or
  // overlaps, add up to the part inside, and never name one cell twice.
  std::mt19937_64 rng{7};
  std::uniform_real_distribution<double> across{-200, kWidthCm + 200};
  std::uniform_real_distribution<double> along{-200, kLengthCm + 200};
  for (int n = 0; n < 200; ++n) {
    rs::Vec3 const a{across(rng), across(rng), along(rng)};
    rs::Vec3 const b{across(rng), across(rng), along(rng)};
    auto const crossings = rs::crossCells(a, b);
    auto const span = rs::clipToDetector(a, b - a);
    double inside = 0;
    if (span) inside = (std::min(1.0, span->second) - std::max(0.0, span->first)) * (b - a).norm();
    EXPECT_NEAR(totalPath(crossings), std::max(0.0, inside), 1e-6) << "segment " << n;
    std::set<std::pair<int, int>> seen;
    for (std::size_t i = 0; i < crossings.size(); ++i) {
      EXPECT_TRUE(seen.insert({crossings[i].plane, crossings[i].cell}).second)
        << "segment " << n << " enters plane " << crossings[i].plane << " cell "
        << crossings[i].cell << " twice";
      if (i > 0) {
        EXPECT_NEAR(crossings[i].sIn, crossings[i - 1].sOut, 1e-9);
      }
      // The middle of each piece lies in its plane and cell.
      rs::Vec3 const mid = a + (crossings[i].sMid() / (b - a).norm()) * (b - a);
      EXPECT_EQ(static_cast<int>(mid.z / kPlaneDepthCm), crossings[i].plane);
      double const measured = crossings[i].plane % 2 == 0 ? mid.x : mid.y;
      EXPECT_EQ(static_cast<int>(measured / kCellWidthCm), crossings[i].cell);
    }
  }
}

TEST(RecsimCrossCells, ThroughCellCornersLeavesNoEmptyPieces)
{
  // Along the diagonal of the x-z grid the segment meets plane and cell
  // boundaries at the same points.
  double const slope = kCellWidthCm / kPlaneDepthCm;
  rs::Vec3 const from{0, cellCentre(7), 0};
  rs::Vec3 const to{40 * kPlaneDepthCm * slope, cellCentre(7), 40 * kPlaneDepthCm};
  auto const crossings = rs::crossCells(from, to);
  ASSERT_EQ(crossings.size(), 40u);
  for (auto const& c : crossings) {
    EXPECT_GT(c.pathCm(), 1e-6);
    EXPECT_EQ(c.cell, c.plane % 2 == 0 ? c.plane : 7);
  }
}

TEST(RecsimCalendarTime, ReadsUtcDates)
{
  struct Case {
    char const* text;
    std::uint64_t ticks;
  };
  std::uint64_t const day = 86400ull * 64'000'000;
  Case const cases[] = {
    {"2010-01-01", 0},
    {"2010-01-01T00:00:01", 64'000'000},
    {"2010-01-02 00:00:00", day},
    {"2010-01-01T00:00:01Z", 64'000'000},
    {"2012-03-01", (31 + 29 + 365 + 365) * day}, // 2012 is a leap year
    {"2026-06-01T00:00:00", 33149952ull * 1'000'000'000},
  };
  for (Case const& c : cases) {
    EXPECT_EQ(rs::ticksFromCalendar(c.text), c.ticks) << c.text;
    EXPECT_EQ(rs::ticksFromCalendar(rs::calendarFromTicks(c.ticks)), c.ticks) << c.text;
  }
  EXPECT_EQ(rs::calendarFromTicks(rs::ticksFromCalendar("2026-06-01T13:45:59") + 63'999'999),
            "2026-06-01T13:45:59");
}

TEST(RecsimCalendarTime, RefusesWhatIsNoDetectorTime)
{
  for (char const* text :
       {"", "2026", "2026-6-1", "2026-06-01T1:00:00", "2026-06-01X00:00:00", "2026-06-01T00:00",
        "2026-02-29", "2026-13-01", "2026-06-01T24:00:00", "2026-06-01T00:60:00",
        "2009-12-31T23:59:59", "2046-01-01", "+026-06-01", "2026-06-01T00:00:00ZZ"})
    EXPECT_THROW(rs::ticksFromCalendar(text), std::invalid_argument) << '"' << text << '"';
}
