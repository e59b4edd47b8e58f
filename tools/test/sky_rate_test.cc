// The sky-rate table of the moon-shadow trigger: what kelo-sky-rate writes
// is the shipped file, and it agrees with the directions of the cosmic
// muons that the simulator itself draws.

#include "recsim/SkyRate.h"
#include "recsim/Simulator.h"

#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

namespace rs = kelopyx::recsim;
namespace kt = kelopyx::testing;

namespace {

  constexpr double kRate = 148'000;

  // The cell the trigger reads for a direction: both angles rounded half
  // away from zero, azimuth 360 being azimuth 0.
  int rowOf(rs::SkyDirection d) { return static_cast<int>(std::lround(d.zenithDeg)); }
  int columnOf(rs::SkyDirection d) { return static_cast<int>(std::lround(d.azimuthDeg)) % 360; }

  double angleDeg(rs::SkyDirection a, rs::SkyDirection b)
  {
    double const dot = rs::upwardInDetectorUnits(a).dot(rs::upwardInDetectorUnits(b));
    return std::acos(std::clamp(dot, -1.0, 1.0)) * 180 / std::numbers::pi;
  }

  class SkyRate : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      table_ = rs::skyRateTable(kRate);
      muons_ = rs::cosmicMuonDirections(7, kMuons);
    }
    static constexpr std::size_t kMuons = 400'000;
    static inline std::vector<double> table_;
    static inline std::vector<rs::SkyDirection> muons_;
  };

} // namespace

TEST_F(SkyRate, ShippedTableIsWhatTheToolWrites)
{
  kt::TempDir const dir{"skyrate"};
  auto const r = kt::runProgram(SKY_RATE_PROGRAM, {"-o", "table.txt"}, dir.path(), {});
  ASSERT_EQ(r.status, 0) << r.describe();
  std::string const written = kt::slurp(dir.path() / "table.txt");
  std::string const shipped = kt::slurp(SHIPPED_SKY_RATE_TABLE);
  EXPECT_TRUE(written == shipped)
    << "MoonShadowTrigger/smart_prescale/PrescaleLookup.txt differs from what kelo-sky-rate "
       "writes; rewrite it with kelo-sky-rate -o <that file>";

  // 90 lines of 360 numbers, as the trigger reads them, and the library's
  // table to that precision.
  std::istringstream in{shipped};
  std::size_t lines = 0;
  for (std::string line; std::getline(in, line); ++lines) {
    std::istringstream words{line};
    std::size_t n = 0;
    for (double v; words >> v; ++n) {
      ASSERT_LT(lines * 360 + n, table_.size());
      EXPECT_NEAR(v, table_[lines * 360 + n], 1e-5 * table_[lines * 360 + n]);
    }
    EXPECT_TRUE(words.eof()) << "line " << lines;
    EXPECT_EQ(n, 360u) << "line " << lines;
  }
  EXPECT_EQ(lines, 90u);

  auto const help = kt::runProgram(SKY_RATE_PROGRAM, {"--help"}, dir.path(), {});
  EXPECT_EQ(help.status, 0);
  for (char const* says : {"cos^2(zenith)", "projected area", "Hz", "332.142778"})
    EXPECT_NE(help.out.find(says), std::string::npos) << says;
  auto const bad = kt::runProgram(SKY_RATE_PROGRAM, {"--cosmic-rate", "-5"}, dir.path(), {});
  EXPECT_EQ(bad.status, 2);
  EXPECT_NE(bad.err.find("--cosmic-rate"), std::string::npos) << bad.err;
}

// The table in blocks of 10 degrees of zenith by 45 of azimuth against the
// simulator's own muons: every block within 4.5 standard deviations, and
// the whole no worse than chance.  A table made without the detector's
// area, without the change from true to reckoned directions, or with the
// azimuth turned the wrong way fails by far.
TEST_F(SkyRate, AgreesWithTheSimulatorsMuons)
{
  constexpr int kZenithBlocks = 9;
  constexpr int kAzimuthBlocks = 8;
  std::vector<double> expected(kZenithBlocks * kAzimuthBlocks, 0.0);
  double total = 0;
  for (int j = 0; j < rs::kSkyRateRows; ++j)
    for (int i = 0; i < rs::kSkyRateColumns; ++i) {
      double const v = table_[std::size_t(j) * 360 + i];
      ASSERT_TRUE(v >= 0 && std::isfinite(v)) << j << ", " << i;
      expected[(j / 10) * kAzimuthBlocks + i / 45] += v;
      total += v;
    }
  // All the muons: only those reckoned within half a degree of the
  // horizon are left out, and there are next to none.
  EXPECT_NEAR(total, kRate, 1e-3 * kRate);

  std::vector<double> seen(expected.size(), 0.0);
  for (rs::SkyDirection const& d : muons_) {
    int const row = rowOf(d);
    if (row >= rs::kSkyRateRows) continue;
    seen[(row / 10) * kAzimuthBlocks + columnOf(d) / 45] += 1;
  }
  double chi2 = 0;
  for (std::size_t b = 0; b < expected.size(); ++b) {
    double const mean = expected[b] / kRate * kMuons;
    ASSERT_GT(mean, 10) << "block " << b;
    double const pull = (seen[b] - mean) / std::sqrt(mean);
    EXPECT_LT(std::abs(pull), 4.5) << "zenith " << (b / kAzimuthBlocks) * 10 << "+, azimuth "
                                   << (b % kAzimuthBlocks) * 45 << "+: " << seen[b] << " muons, "
                                   << mean << " expected";
    chi2 += pull * pull;
  }
  EXPECT_LT(chi2, 2.0 * double(expected.size())) << "chi2 over " << expected.size() << " blocks";

  // Each cell is the rounded position's: the zenith-most row is a half
  // degree cap, and the cells next to azimuth 0 hold both sides of it.
  double row0 = 0, row1 = 0;
  for (int i = 0; i < 360; ++i) {
    row0 += table_[i];
    row1 += table_[360 + i];
  }
  EXPECT_NEAR(row1 / row0, 8.0, 0.2) << "a ring of 1 deg at 1 deg against a cap of 0.5 deg";
}

// The rate inside a cone, which the background of the trigger's 5 degree
// cone is reckoned from, against the share of the simulator's muons that
// come from it.
TEST_F(SkyRate, ConeRateIsTheShareOfMuonsFromTheCone)
{
  struct Case {
    rs::SkyDirection centre;
    double halfAngle;
  };
  for (Case const c : {Case{{0, 0}, 5}, Case{{30, 100}, 5}, Case{{55, 332}, 5}, Case{{70, 250}, 8}}) {
    double const rate = rs::coneRate(c.centre, c.halfAngle, kRate);
    double const mean = rate / kRate * kMuons;
    double inside = 0;
    for (rs::SkyDirection const& d : muons_)
      if (angleDeg(d, c.centre) <= c.halfAngle) inside += 1;
    EXPECT_NEAR(inside, mean, 4.5 * std::sqrt(mean))
      << "cone of " << c.halfAngle << " deg round zenith " << c.centre.zenithDeg << ", azimuth "
      << c.centre.azimuthDeg;
  }
  EXPECT_DOUBLE_EQ(rs::coneRate({30, 100}, 5, 2 * kRate), 2 * rs::coneRate({30, 100}, 5, kRate));
  EXPECT_EQ(rs::cosmicRateDensity({0, -1, 0}, kRate), 0) << "from below the horizon";
}
