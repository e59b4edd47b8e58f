// The moon- and sun-shadow selection without a job: event time, angles and
// lengths, the sky-rate table and its bin numbers, the prescale draws, the
// track loop with its cuts, decisions and windows, and the data files on
// the search path.

#include "MoonShadowTrigger/ShadowSelect.h"

#include "art/Utilities/Exception.h"

#include "testing/Scoped.h"
#include "testing/TempDir.h"

#include "TFile.h"
#include "TH2.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using namespace kelopyx::shadowsel;

  // The last tick a 64-bit time can hold, used to push a window past the end of the range.
  constexpr std::uint64_t kTop = std::numeric_limits<std::uint64_t>::max();

  // Only the time varies between hits; charge and plane are fixed, as the tests below depend on
  // hit times and hit counts alone.
  DAQHit hit(std::uint64_t tdc) { return DAQHit{TDC{tdc}, ADC{100}, Plane{10}}; }

  // Keeps the times in the order given, without sorting, so callers can hand in lists whose first
  // hit is not the earliest.
  HitList hits(std::vector<std::uint64_t> const& tdcs)
  {
    HitList h;
    for (auto t : tdcs)
      h.push_back(hit(t));
    return h;
  }

  // The table's text: value 1 + 1000 * zenith row + azimuth column, so that
  // every cell shows where it was read.
  std::string tableText(int values = kTableValues)
  {
    std::ostringstream text;
    // The file runs through all azimuth columns of one zenith row before the next row. Value
    // number 721, counted from 0, is row 2, column 1 and reads 1 + 2000 + 1 = 2002. A smaller
    // count of values cuts the text short.
    for (int k = 0; k != values; ++k)
      text << 1 + 1000 * (k / kAzimuthBins) + k % kAzimuthBins << (k % kAzimuthBins == kAzimuthBins - 1 ? '\n' : ' ');
    return text.str();
  }

  // Must stay the same formula as in tableText, because the expected rates are worked out here and
  // not read from the text. Starting at 1 keeps a filled cell from looking like an empty one.
  double cellValue(int zenithRow, int azimuthColumn) { return 1 + 1000 * zenithRow + azimuthColumn; }

  // The table goes through the real reader, so tests that use it also depend on how fillRateTable
  // maps file positions to bins.
  std::unique_ptr<TH2D> filledTable()
  {
    auto table = newRateTable();
    std::istringstream in{tableText()};
    fillRateTable(*table, in, "table.txt");
    return table;
  }

  // ---- event time, angles, length -------------------------------------------

  TEST(ShadowBasics, EventTimeIsWholeUnixSeconds)
  {
    // Time 0 is 2010-01-01 00:00:00 UTC and 64000000 ticks make one second. The fraction is
    // dropped, not rounded: one tick short of a second still gives the old second.
    EXPECT_EQ(eventUnixTime(0), 1262304000L);
    EXPECT_EQ(eventUnixTime(63999999), 1262304000L);
    EXPECT_EQ(eventUnixTime(64000000), 1262304001L);
    // 2021-01-01 00:00:00 UTC: 11 years with 3 leap days.
    EXPECT_EQ(eventUnixTime(std::uint64_t{4018} * 86400 * 64000000 + 12345), 1609459200L);
  }

  TEST(ShadowBasics, CosAngleBetweenSkyDirections)
  {
    EXPECT_EQ(cosAngle({30, 100}, {30, 100}), 1.0); // the same numbers: exactly 1
    EXPECT_NEAR(cosAngle({0, 10}, {90, 250}), 0.0, 1e-15);
    EXPECT_NEAR(cosAngle({90, 0}, {90, 180}), -1.0, 1e-15);
    // At equal azimuth the angle between two directions is just the difference of their zenith
    // angles, here 5 degrees.
    EXPECT_NEAR(cosAngle({40, 10}, {45, 10}), std::cos(5 * kRadiansPerDegree), 1e-15);
    // The azimuth of the zenith does not matter.
    EXPECT_NEAR(cosAngle({0, 10}, {0, 200}), 1.0, 1e-15);
  }

  TEST(ShadowBasics, PhysicalLengthUsesPlaneAndCellPitch)
  {
    // Z counts planes at 6.6522 each, X and Y count cells at 3.9887 each. For (3, 4, 2) the cells
    // combine to 5, giving 19.94 across and 13.30 along, about 23.97 in all.
    EXPECT_DOUBLE_EQ(physLength({0, 0, 1}), 6.6522);
    EXPECT_DOUBLE_EQ(physLength({1, 0, 0}), 3.9887);
    EXPECT_DOUBLE_EQ(physLength({0, -1, 0}), 3.9887);
    EXPECT_DOUBLE_EQ(physLength({3, 4, 2}), std::sqrt(std::pow(6.6522 * 2, 2) + std::pow(3.9887 * 5, 2)));
  }

  // ---- the rate table -------------------------------------------------------

  TEST(ShadowRateTable, IsAnEmptyTableOfItsOwn)
  {
    kelopyx::testing::TempDir dir{"shadow_table"};
    // ROOT attaches a new histogram to the current directory, and a file deletes the histograms it
    // owns when it closes. A table owned by both the file and its unique_ptr would be deleted
    // twice, so it must have no directory even while a file is open.
    TFile file{(dir.path() / "h.root").c_str(), "RECREATE"}; // the current directory now
    auto table = newRateTable();
    EXPECT_EQ(table->GetDirectory(), nullptr);
    EXPECT_STREQ(table->GetName(), "LookupPrescale");
    EXPECT_STREQ(table->GetTitle(), "");
    // Azimuth runs along X and zenith along Y, one bin per degree, so bin numbers are always given
    // as (azimuth, zenith), the reverse of the file's row and column order.
    EXPECT_EQ(table->GetNbinsX(), 360);
    EXPECT_EQ(table->GetNbinsY(), 90);
    EXPECT_EQ(table->GetXaxis()->GetXmax(), 360);
    EXPECT_EQ(table->GetYaxis()->GetXmax(), 90);
    file.Close();
  }

  // Rounded half away from zero into raw bin numbers; ROOT clamps bin
  // numbers outside the table to its underflow and overflow cells.
  struct RateCase {
    // Shown by PrintTo when a case fails.
    std::string name;
    SkyDirection where;
    double rate;
  };
  // googletest finds this overload by argument type; without it a failing case would be printed as
  // raw bytes.
  void PrintTo(RateCase const& c, std::ostream* os) { *os << c.name; }

  class ShadowSkyRate : public ::testing::TestWithParam<RateCase> {};

  TEST_P(ShadowSkyRate, ReadsTheCellOfTheRoundedPosition)
  {
    // Built once and shared by all positions, since filling reads 32400 numbers and the test only
    // looks cells up.
    static auto const table = filledTable();
    EXPECT_EQ(skyRate(*table, GetParam().where, 1), GetParam().rate);
  }

  // File row and column numbers are used directly as ROOT bin numbers, so row 0 and column 0 sit
  // in the underflow cells and row 90 is never filled. Azimuth 359.5 rounds to 360, which is
  // column 0 again; zenith has no such wrap, so 89.5 rounds to row 90 and reads 0.
  INSTANTIATE_TEST_SUITE_P(
    Positions,
    ShadowSkyRate,
    ::testing::Values(RateCase{"whole degrees", {10, 20}, cellValue(10, 20)},
                      RateCase{"zenith 44.5 reads row 45", {44.5, 20}, cellValue(45, 20)},
                      RateCase{"zenith just below 44.5 reads row 44", {44.49999, 20}, cellValue(44, 20)},
                      RateCase{"azimuth 20.5 reads column 21", {10, 20.5}, cellValue(10, 21)},
                      RateCase{"azimuth 0 reads the underflow cell, the file's column 0", {10, 0}, cellValue(10, 0)},
                      RateCase{"azimuth -0.4 rounds to column 0", {10, -0.4}, cellValue(10, 0)},
                      RateCase{"azimuth -3 clamps to the underflow cell", {10, -3}, cellValue(10, 0)},
                      RateCase{"zenith -3 clamps to the underflow row, the file's row 0", {-3, 7}, cellValue(0, 7)},
                      RateCase{"azimuth 359.4 reads column 359", {10, 359.4}, cellValue(10, 359)},
                      RateCase{"azimuth 359.5 wraps to column 0", {10, 359.5}, cellValue(10, 0)},
                      RateCase{"azimuth 360 wraps to column 0", {10, 360}, cellValue(10, 0)},
                      RateCase{"zenith 89.4 reads row 89", {89.4, 3}, cellValue(89, 3)},
                      RateCase{"zenith 89.5 reads the empty row 90", {89.5, 3}, 0},
                      RateCase{"zenith exactly 90 is not below the horizon: row 90", {90, 3}, 0},
                      RateCase{"below the horizon", {90.001, 3}, 0},
                      RateCase{"far below the horizon", {170, 3}, 0}));

  TEST(ShadowRateTable, IndexRoundsHalfAwayFromZeroAndStaysInRange)
  {
    // The index is the angle divided by the bin size, rounded, and kept within -1 to 361. That is
    // one step beyond either end of the 360 bins, which ROOT then maps to its underflow or
    // overflow cell. Huge values must be limited before they become an int, since converting them
    // directly is undefined; NaN goes to -1.
    EXPECT_EQ(tableIndex(44.5, 1), 45);
    EXPECT_EQ(tableIndex(-0.5, 1), -1);
    EXPECT_EQ(tableIndex(-0.49, 1), 0);
    EXPECT_EQ(tableIndex(1e300, 1), 361);
    EXPECT_EQ(tableIndex(-1e300, 1), -1);
    EXPECT_EQ(tableIndex(std::numeric_limits<double>::quiet_NaN(), 1), -1);
    EXPECT_EQ(tableIndex(7, 2), 4); // 3.5 rounds up
  }

  TEST(ShadowRateTable, ShortOrBrokenFilesAreRefusedNamingTheFile)
  {
    struct Case {
      std::string name, text, says;
    };
    // 2002 is value number 721 counted from 0, so exactly 721 numbers can be read before the x
    // stops the stream. The spaces in the search text keep it from matching part of a longer
    // number.
    std::string broken = tableText();
    broken.replace(broken.find(" 2002 "), 6, " x2002 ");
    for (auto const& c : {Case{"empty", "", "holds 0 readable numbers"},
                          Case{"one short", tableText(kTableValues - 1), "holds 32399 readable numbers; it needs 32400"},
                          Case{"not a number", broken, "holds 721 readable numbers"}}) {
      auto table = newRateTable();
      std::istringstream in{c.text};
      try {
        fillRateTable(*table, in, "/x/PrescaleLookup.txt");
        // Reached only when no exception was thrown; without it an accepted broken table would
        // pass unnoticed.
        ADD_FAILURE() << c.name << ": accepted";
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::Configuration) << c.name;
        EXPECT_NE(std::string{e.what()}.find("\"/x/PrescaleLookup.txt\""), std::string::npos) << e.what();
        EXPECT_NE(std::string{e.what()}.find(c.says), std::string::npos) << e.what();
      }
    }
    // The overload that takes a file name must also refuse a file it cannot open, instead of
    // leaving the table empty.
    auto table = newRateTable();
    EXPECT_THROW(fillRateTable(*table, "/nonexistent/PrescaleLookup.txt"), art::Exception);
  }

  TEST(ShadowRateTable, ExtraNumbersAreNotRead)
  {
    auto table = newRateTable();
    std::istringstream in{tableText() + " 5 6 7"};
    fillRateTable(*table, in, "t");
    // The last number wanted sits in bin (359, 89). Bin (360, 89) is the next one along the row,
    // and its 0 shows that the surplus 5 did not spill into it.
    EXPECT_EQ(table->GetBinContent(359, 89), cellValue(89, 359));
    EXPECT_EQ(table->GetBinContent(360, 89), 0);
  }

  TEST(ShadowRateTable, SmartPrescale)
  {
    // The result is the allowed rate, the third argument, over the sum of the two bodies' rates: 5
    // / (0 + 4) = 1.25. When both rates are 0 it is 0, so nothing passes, rather than a division
    // by zero.
    EXPECT_EQ(smartPrescale(0, 0, 5), 0);
    EXPECT_EQ(smartPrescale(2, 0, 5), 2.5);
    EXPECT_EQ(smartPrescale(0, 4, 5), 1.25);
    EXPECT_EQ(smartPrescale(1, 4, 5), 1);
  }

  // ---- the draws -------------------------------------------------------------

  TEST(ShadowDraws, StrictTestsAgainstDrawsInZeroToOne)
  {
    std::srand(12345);
    for (int k = 0; k != 2000; ++k) {
      // A decision passes when the value is greater than the draw. So 0 fails even against a draw
      // of 0, and anything above 1 passes even against a draw of exactly 1.
      EXPECT_FALSE(smartPrescaleDecision(0));
      EXPECT_TRUE(smartPrescaleDecision(1.0000001));
      EXPECT_TRUE(smartPrescaleDecision(40));
    }
    // Each decision is one draw: the same sequence as draw().
    std::srand(99);
    std::vector<bool> made;
    for (int k = 0; k != 50; ++k)
      made.push_back(smartPrescaleDecision(0.5));
    // Seeding again replays the same random sequence. If a decision used no draw or two, the two
    // sequences would drift apart and the comparison would fail.
    std::srand(99);
    for (int k = 0; k != 50; ++k)
      EXPECT_EQ(made[k], 0.5 > draw());
  }

  TEST(ShadowDraws, AngularWeight)
  {
    // The weight is exp(-(angle / width)^2), with no factor of one half: 2 degrees at width 2
    // gives exp(-1), and 3 degrees gives exp(-9/4). At 180 degrees the exponent is -8100, which
    // underflows to 0 on both sides.
    EXPECT_EQ(angularWeight({30, 40}, {30, 40}, 2), 1.0);
    EXPECT_NEAR(angularWeight({30, 40}, {32, 40}, 2), std::exp(-1), 1e-12);
    EXPECT_NEAR(angularWeight({30, 40}, {33, 40}, 2), std::exp(-9.0 / 4), 1e-12);
    EXPECT_EQ(angularWeight({0, 0}, {180, 0}, 2), std::exp(-180.0 * 180 / 4));
  }

  // Two directions a hair apart whose computed cosine comes out above 1:
  // acos would give NaN and the track pointing at the body would never pass.
  TEST(ShadowDraws, CosineAboveOneIsClampedSoTheWeightIsOne)
  {
    SkyDirection const body{42.3, 98.7};
    SkyDirection const track{std::nextafter(42.3, 90.0), 98.7};
    // Checks the premise first: if rounding did not push this cosine above 1, the lines below
    // would pass without ever reaching the clamp.
    ASSERT_GT(cosAngle(body, track), 1.0);
    EXPECT_EQ(angularWeight(body, track, 2), 1.0);
    std::srand(4);
    for (int k = 0; k != 200; ++k)
      EXPECT_TRUE(angularPrescaleDecision(body, track, 2));
  }

  // ---- the track's geometry ---------------------------------------------------

  TEST(ShadowTrackGeometry, UpperEndFirstAndEqualYKeepsTheStart)
  {
    // Track3D takes its start before its end. This one starts at Y 50 and ends at Y 300, so the
    // two ends must be swapped for the start to be the upper one.
    Track3D const down{true, 2, {10, 50, 100}, {20, 300, 130}};
    EXPECT_EQ(upperFirst(down).start, (TVector3{20, 300, 130}));
    EXPECT_EQ(upperFirst(down).end, (TVector3{10, 50, 100}));
    Track3D const level{true, 2, {10, 50, 100}, {20, 50, 130}};
    EXPECT_EQ(upperFirst(level).start, (TVector3{10, 50, 100}));
    EXPECT_EQ(upperFirst(level).end, (TVector3{20, 50, 130}));
  }

  TEST(ShadowTrackGeometry, SingleViewRecordsLackAView)
  {
    // A view is lacking when one coordinate is 0 at both ends. A 0 at one end only, or zeros in
    // different coordinates at the two ends, is an ordinary position.
    EXPECT_TRUE(lacksAView({{0, 50, 100}, {0, 60, 130}}));
    EXPECT_TRUE(lacksAView({{10, 0, 100}, {20, 0, 130}}));
    EXPECT_TRUE(lacksAView({{10, 50, 0}, {20, 60, 0}}));
    EXPECT_FALSE(lacksAView({{0, 50, 100}, {20, 60, 130}}));
    EXPECT_FALSE(lacksAView({{10, 0, 100}, {20, 60, 0}}));
  }

  struct DirectionCase {
    std::string name;
    // Points from the lower end back to where the particle came from.
    TVector3 up;   // start - end
    SkyDirection sky;
  };
  void PrintTo(DirectionCase const& c, std::ostream* os) { *os << c.name; }

  class ShadowArrival : public ::testing::TestWithParam<DirectionCase> {};

  TEST_P(ShadowArrival, DirectionInTheSkyConvention)
  {
    auto const& c = GetParam();
    // An arbitrary lower end; only the difference between the two ends affects the direction.
    TVector3 const end{100, 100, 300};
    auto const d = arrivalDirection({end + c.up, end});
    EXPECT_NEAR(d.zenith, c.sky.zenith, 1e-9);
    EXPECT_NEAR(d.azimuth, c.sky.azimuth, 1e-9);
    // Azimuth is kept above 0 and up to 360 inclusive. For the track from -X, atan2 gives 90
    // degrees, and 90 + 332.142778 = 422.142778 is brought back to 62.142778.
    EXPECT_GT(d.azimuth, 0);
    EXPECT_LE(d.azimuth, 360);
  }

  // The detector azimuth atan2(-X, Z) is turned by 332.142778 degrees; cells
  // and planes count alike (no pitch).
  INSTANTIATE_TEST_SUITE_P(
    Tracks,
    ShadowArrival,
    ::testing::Values(DirectionCase{"vertical", {0, 50, 0}, {0, 332.142778}},
                      DirectionCase{"from +Z, 45 degrees", {0, 10, 10}, {45, 332.142778}},
                      DirectionCase{"from -X wraps past 360", {-10, 10, 0}, {45, 62.142778}},
                      DirectionCase{"from +X", {10, 10, 0}, {45, 242.142778}},
                      DirectionCase{"from -Z", {0, 10, -10}, {45, 152.142778}},
                      DirectionCase{"horizontal", {0, 0, 7}, {90, 332.142778}}));

  TEST(ShadowTrackGeometry, WindowIs800TicksWiderOnEachSide)
  {
    // The earliest and latest hits are neither first nor last in the list, so the window has to
    // search for them: 4200 - 800 = 3400 and 9000 + 800 = 9800.
    auto const w = hitWindow(hits({5000, 4200, 9000, 6100}));
    ASSERT_TRUE(w);
    EXPECT_EQ(w->start, 3400u);
    EXPECT_EQ(w->end, 9800u);
    EXPECT_EQ(w->end - w->start, (9000u - 4200u) + 1600u);
    // With no hits there is no earliest or latest time, so the result is empty; the track loop
    // counts such a track in noWindow.
    EXPECT_FALSE(hitWindow({}));
  }

  TEST(ShadowTrackGeometry, WindowSaturatesAtTheEndsOfTheTickRange)
  {
    // 300 - 800 in unsigned arithmetic would wrap to a huge start, so the start stops at 0. The
    // far end is unaffected: 2000 + 800 = 2800.
    auto const low = hitWindow(hits({300, 2000}));
    EXPECT_EQ(low->start, 0u);
    EXPECT_EQ(low->end, 2800u);
    auto const exact = hitWindow(hits({800}));
    EXPECT_EQ(exact->start, 0u);
    // The last hit plus 800 would pass the largest tick and wrap round to a small number, so the
    // end stops at kTop.
    auto const high = hitWindow(hits({kTop - 5000, kTop - 100}));
    EXPECT_EQ(high->start, kTop - 5800);
    EXPECT_EQ(high->end, kTop);
  }

  // ---- the track loop --------------------------------------------------------

  // A 3D track from (120, 300, 200) down to (100, 40, 260): 264.7 cells
  // and planes, 1057 cm.
  Track3D const kTrack{true, 2, {100, 40, 260}, {120, 300, 200}};
  // Puts the upper end first, as the loop does, so a body placed here lies exactly on the track.
  SkyDirection trackSky(Track3D const& t) { return arrivalDirection(upperFirst(t)); }
  // On the other side of the zenith from kTrack, which arrives at a zenith angle of about 13.7.
  // The two are about 24 degrees apart, far outside the 5-degree cone.
  SkyDirection const kAway{10, trackSky(kTrack).azimuth + 180};

  // Loose enough that kTrack with three hits passes, so each test tightens only the cut it is
  // about. The cone and bin size keep their default values.
  Cuts openCuts()
  {
    Cuts c;
    c.prescale = 3;
    c.lengthCut = 100;
    c.binCut = 3;
    c.maxRate = 1;
    c.angularStdev = 2;
    return c;
  }

  // Draws made since srand(seed), found by replaying the sequence.
  int drawsMade(unsigned seed)
  {
    // Takes the next number of the sequence, starts again from the seed and returns the position
    // at which that number appears. After two draws the next number is the third, found at k = 2.
    // It must be called straight after the code being measured, with the seed used there, and it
    // leaves the generator moved on; -1 means no match among the first 100.
    int const next = std::rand();
    std::srand(seed);
    for (int k = 0; k != 100; ++k)
      if (std::rand() == next) return k;
    return -1;
  }

  struct LoopCase {
    std::string name;
    Cuts cuts;
    Track3D track;
    std::vector<std::uint64_t> tdcs;
    bool moonOnTrack, sunOnTrack;
    // Handed straight to the loop as the smart prescale, so no rate table is involved.
    double smart;
    int nTracks;
    std::vector<int> masks; // of the decisions, in order
    int draws;
    // Defaults to 0 so that only the row without hits has to give it.
    int noWindow{0};
  };
  void PrintTo(LoopCase const& c, std::ostream* os) { *os << c.name; }

  class ShadowTrackLoop : public ::testing::TestWithParam<LoopCase> {};

  TEST_P(ShadowTrackLoop, DecisionsCountersAndDraws)
  {
    auto const& c = GetParam();
    HitList const h = hits(c.tdcs);
    TrackHits const one{&c.track, &h};
    SkyDirection const on = trackSky(c.track);
    constexpr unsigned seed = 2024;
    std::srand(seed);
    // Nothing may use std::rand between the seeding above and the draw count below, or the count
    // would include it.
    auto const r = selectTracks(c.cuts, c.moonOnTrack ? on : kAway, c.sunOnTrack ? on : kAway, c.smart, {&one, 1});
    EXPECT_EQ(drawsMade(seed), c.draws);
    EXPECT_EQ(r.nTracks, c.nTracks);
    EXPECT_EQ(r.noWindow, c.noWindow);
    std::vector<int> masks;
    for (auto const& d : r.decisions) {
      masks.push_back(d.mask());
      EXPECT_EQ(d.prescale(), std::uint32_t(c.cuts.prescale));
      EXPECT_EQ(d.extra_info(), 0);
      // Moon and sun decisions made for one track must share the same window.
      EXPECT_EQ(d.start(), r.decisions.front().start());
      EXPECT_EQ(d.duration(), r.decisions.front().duration());
    }
    EXPECT_EQ(masks, c.masks);
    // The counters follow the decisions actually made: a track that passes its draws but has no
    // window adds to neither of them.
    EXPECT_EQ(r.nMoonTrigs, std::count(masks.begin(), masks.end(), 29));
    EXPECT_EQ(r.nSunTrigs, std::count(masks.begin(), masks.end(), 30));
  }

  // Each row changes one field of a fresh copy, so rows cannot influence one another.
  Cuts with(auto change)
  {
    Cuts c = openCuts();
    change(c);
    return c;
  }
  std::vector<std::uint64_t> const three{5000, 4200, 6100};
  // The difference of kTrack's ends, computed by the same function as the cut so that the value
  // matches to the last bit. It is 60 planes and about 260.8 cells, about 1114 in length.
  double const exactLength = physLength(TVector3{20, 260, -60});

  // Each body within the cone costs one smart-prescale draw and, only if that passes, one angular
  // draw. Two bodies therefore use 4 draws, or 2 when the smart prescale is 0. The view, length
  // and hit cuts come before counting, so a track they reject adds nothing to nTracks and uses no
  // draw. A BinCut of -5 compared as unsigned would become huge and reject every track.
  INSTANTIATE_TEST_SUITE_P(
    Edges,
    ShadowTrackLoop,
    ::testing::Values(
      LoopCase{"moon on the track", openCuts(), kTrack, three, true, false, 2, 1, {29}, 2},
      LoopCase{"sun on the track", openCuts(), kTrack, three, false, true, 2, 1, {30}, 2},
      LoopCase{"near both bodies: moon first, same window", openCuts(), kTrack, three, true, true, 2, 1, {29, 30}, 4},
      LoopCase{"neither body: no draw", openCuts(), kTrack, three, false, false, 2, 1, {}, 0},
      LoopCase{"smart prescale 0 never passes; the angular draw is not reached", openCuts(), kTrack, three, true, true,
               0, 1, {}, 2},
      LoopCase{"smart prescale above 1 always passes", openCuts(), kTrack, three, true, false, 1.0000001, 1, {29}, 2},
      LoopCase{"X = 0 at both ends: skipped, not counted", openCuts(), Track3D{true, 2, {0, 40, 260}, {0, 300, 200}},
               three, true, true, 2, 0, {}, 0},
      LoopCase{"Y = 0 at both ends: skipped", openCuts(), Track3D{true, 2, {10, 0, 260}, {120, 0, 200}}, three, true,
               true, 2, 0, {}, 0},
      LoopCase{"Z = 0 at both ends: skipped", openCuts(), Track3D{true, 2, {10, 40, 0}, {120, 300, 0}}, three, true,
               true, 2, 0, {}, 0},
      LoopCase{"exactly LengthCut long passes", with([](Cuts& c) { c.lengthCut = exactLength; }), kTrack, three, true,
               false, 2, 1, {29}, 2},
      LoopCase{"a hair shorter than LengthCut fails",
               with([](Cuts& c) { c.lengthCut = std::nextafter(exactLength, 1e9); }), kTrack, three, true, false, 2,
               0, {}, 0},
      LoopCase{"exactly BinCut hits passes", with([](Cuts& c) { c.binCut = 3; }), kTrack, three, true, false, 2, 1,
               {29}, 2},
      LoopCase{"one hit fewer than BinCut fails", with([](Cuts& c) { c.binCut = 4; }), kTrack, three, true, false, 2,
               0, {}, 0},
      LoopCase{"no hits with BinCut 0: counted, fires, no window, no decision", with([](Cuts& c) { c.binCut = 0; }),
               kTrack, {}, true, true, 2, 1, {}, 4, 1},
      LoopCase{"negative BinCut is compared signed", with([](Cuts& c) { c.binCut = -5; }), kTrack, three, true,
               false, 2, 1, {29}, 2}));

  TEST(ShadowTrackLoop, DecisionWindowAndEqualYEnds)
  {
    // Equal Y: the start stays the upper end, so the arrival direction is
    // start - end; the opposite direction does not fire.
    Track3D const level{true, 2, {100, 80, 300}, {130, 80, 200}};
    HitList const h = hits({7000, 6400, 6900});
    TrackHits const one{&level, &h};
    SkyDirection const asGiven = arrivalDirection({level.Start(), level.End()});
    SkyDirection const reversed = arrivalDirection({level.End(), level.Start()});
    std::srand(1);
    auto const r = selectTracks(openCuts(), asGiven, kAway, 2, {&one, 1});
    ASSERT_EQ(r.decisions.size(), 1u);
    // The earliest hit is 6400, so the window starts at 6400 - 800 = 5600; its length is the 600
    // ticks between first and last hit plus 800 on each side.
    EXPECT_EQ(r.decisions[0].start(), 5600u);
    EXPECT_EQ(r.decisions[0].duration(), 600u + 1600u);
    auto const back = selectTracks(openCuts(), reversed, kAway, 2, {&one, 1});
    EXPECT_TRUE(back.decisions.empty());
  }

  TEST(ShadowTrackLoop, TheConeIsFiveDegreesAndStrict)
  {
    HitList const h = hits(three);
    TrackHits const one{&kTrack, &h};
    SkyDirection const on = trackSky(kTrack);
    Cuts cuts = openCuts();
    cuts.angularStdev = 1e6; // weight 1 inside the cone
    // Same azimuth as the track, so the separation is exactly the zenith offset.
    SkyDirection const inside{on.zenith + 4.9, on.azimuth};
    SkyDirection const outside{on.zenith + 5.1, on.azimuth};
    std::srand(3);
    // The smart prescale of 2 always passes and the weight is practically 1, so only the cone
    // decides here.
    EXPECT_EQ(selectTracks(cuts, inside, kAway, 2, {&one, 1}).decisions.size(), 1u);
    EXPECT_EQ(selectTracks(cuts, outside, kAway, 2, {&one, 1}).decisions.size(), 0u);
    // A cosine equal to the cut does not pass.
    cuts.dotCut = cosAngle(inside, on);
    EXPECT_EQ(selectTracks(cuts, inside, kAway, 2, {&one, 1}).decisions.size(), 0u);
  }

  // The loop screens tracks far from both bodies with unit vectors before it
  // works out their angles; near the cone's edge both ways must agree.  A
  // body on a ring just inside or just outside the cone around each of
  // many track directions fires exactly as the angles say.
  TEST(ShadowTrackLoop, ScreeningAgreesWithTheAnglesAtTheConeEdge)
  {
    Cuts cuts = openCuts();
    cuts.lengthCut = 0;
    cuts.binCut = 0;
    cuts.angularStdev = 1e6;
    HitList const h = hits(three);
    int checked = 0;
    for (int k = 0; k != 400; ++k) {
      // Two unrelated steps spread the tracks over many directions near the vertical.
      double const a = 0.37 * k, b = 0.11 * k;
      Track3D const t{true, 2, {200 + 50 * std::sin(a), 300, 400 + 60 * std::cos(b)}, {200, 100.0 + k % 7, 400}};
      HitList const& hh = h;
      TrackHits const one{&t, &hh};
      SkyDirection const d = trackSky(t);
      for (double offset : {4.999999, 5.000001, 4.99999999, 5.00000001}) {
        // Alternates between the two sides of the cone in zenith and shifts the azimuth slightly,
        // so the true angle is not quite the offset. The expectation is therefore worked out from
        // the cosine. An offset 1e-8 degrees off the edge changes the cosine by only about
        // 1.5e-11, so a screen in single precision would fail.
        SkyDirection const body{d.zenith + (k % 2 ? offset : -offset), d.azimuth + (k % 3) * 0.1};
        bool const expected = cosAngle(body, d) > kDotCut;
        std::srand(1);
        auto const r = selectTracks(cuts, body, {170, 0}, 2, {&one, 1});
        EXPECT_EQ(!r.decisions.empty(), expected) << k << " " << offset;
        checked += expected;
      }
    }
    // Guards against a loop in which no body ever fell inside the cone, where never firing would
    // look like agreement.
    EXPECT_GT(checked, 100);
  }

  TEST(ShadowTrackLoop, SeveralTracksKeepTheirOrder)
  {
    Track3D const other{true, 2, {10, 40, 500}, {40, 300, 700}};
    HitList const h1 = hits({100, 200, 300}), h2 = hits({900, 1000, 1100}), h3 = hits({5000, 5100, 5200});
    TrackHits const tracks[] = {{&kTrack, &h1}, {&other, &h2}, {&kTrack, &h3}};
    std::srand(5);
    // The moon lies on the first and third tracks and the sun on the second. Masks 29, 30, 29 show
    // that decisions come out track by track, not all moon decisions first.
    auto const r = selectTracks(openCuts(), trackSky(kTrack), trackSky(other), 2, tracks);
    ASSERT_EQ(r.decisions.size(), 3u);
    EXPECT_EQ(r.decisions[0].mask(), 29);
    EXPECT_EQ(r.decisions[0].start(), 0u); // 100 - 800 saturates
    EXPECT_EQ(r.decisions[1].mask(), 30);
    EXPECT_EQ(r.decisions[1].start(), 100u);
    EXPECT_EQ(r.decisions[2].mask(), 29);
    EXPECT_EQ(r.decisions[2].start(), 4200u);
    EXPECT_EQ(r.nTracks, 3);
  }

  TEST(ShadowEvent, BothBodiesBelowTheHorizonFireNothing)
  {
    auto const table = filledTable();
    HitList const h = hits(three);
    TrackHits const one{&kTrack, &h};
    Cuts cuts = openCuts();
    cuts.maxRate = 1e12;
    SkyDirection const on = trackSky(kTrack);
    std::srand(8);
    // Both rates 0: smart prescale 0.
    SkyDirection const moon{95, 10}, sun{120, 200};
    auto const none = selectEvent(cuts, *table, moon, sun, {&one, 1});
    // The track is counted even though no decision can follow.
    EXPECT_EQ(none.nTracks, 1);
    EXPECT_TRUE(none.decisions.empty());
    // The track's own direction above the horizon reads a rate, and with a
    // huge AvgRate the prescale passes.
    auto const fired = selectEvent(cuts, *table, on, sun, {&one, 1});
    // kTrack arrives near zenith 13.7, azimuth 170.6, which reads row 14, column 171: a rate of
    // 14172. The sun adds 0, so the smart prescale is 1e12 / 14172, about 7e7, and passes every
    // draw.
    EXPECT_EQ(fired.decisions.size(), 1u);
    // AvgRate 0: prescale 0.
    cuts.maxRate = 0;
    EXPECT_TRUE(selectEvent(cuts, *table, on, sun, {&one, 1}).decisions.empty());
  }

  // ---- data files on the search path ------------------------------------------

  TEST(ShadowFiles, FoundOnTheSearchPathOrNamedWhenMissing)
  {
    kelopyx::testing::TempDir dir{"shadow_files"};
    std::filesystem::create_directories(dir.path() / "MoonShadowTrigger/smart_prescale");
    std::ofstream{dir.path() / kRateTableFile} << tableText();
    // The first folder does not exist, so the search has to carry on to the second one.
    kelopyx::testing::ScopedEnv path{"FW_SEARCH_PATH", "/nonexistent:" + dir.path().string()};
    EXPECT_EQ(findDataFile(kRateTableFile, "sky-rate table"), (dir.path() / kRateTableFile).string());
    try {
      // Only the rate table was written above, so this lookup must throw. The message has to carry
      // the description passed in, the relative path and the variable to set, which is what a user
      // needs to mend the setup.
      findDataFile(kEphemerisFile, "ephemeris file");
      ADD_FAILURE() << "found a file that is not there";
    }
    catch (art::Exception const& e) {
      std::string const what = e.what();
      EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
      EXPECT_NE(what.find("ephemeris file"), std::string::npos) << what;
      EXPECT_NE(what.find("\"MoonShadowTrigger/orrery/JPLEPH\""), std::string::npos) << what;
      EXPECT_NE(what.find("FW_SEARCH_PATH"), std::string::npos) << what;
    }
  }

} // namespace
