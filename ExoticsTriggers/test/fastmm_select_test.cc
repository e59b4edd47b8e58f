// The fast-monopole selection without a job: the edge test at its bounds,
// the cuts in their order with values at their thresholds, the time ranges
// of plane-ordered slices, sums that would overflow 32 bits, the prescale
// phase and the decision window.

#include "ExoticsTriggers/FastMonopoleSelect.h"

#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using namespace kelopyx::fastmm;

  struct H {
    std::uint64_t time;
    std::uint32_t plane, cell, view;
    std::uint16_t adc = 2000;
  };

  DAQHit hit(H const& h)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view), ADC{h.adc},
                  TDC{h.time}};
  }

  HitList slice(std::vector<H> const& hs)
  {
    HitList list;
    for (auto const& h : hs)
      list.push_back(hit(h));
    return list;
  }

  // Cells and planes 0..100 with margins of 5: a value below 5 or above 95
  // lies in a margin.
  Cuts cuts()
  {
    Cuts c;
    c.ADCthr = 1000;
    c.meanADCthr = 500;
    c.xMin = 0, c.xMax = 100, c.yMin = 0, c.yMax = 100, c.zMin = 0, c.zMax = 100;
    c.deltx = 5, c.delty = 5, c.deltz = 5;
    c.Nsh = 2;
    c.sigmaP = 3;
    return c;
  }

  // ---- edge test --------------------------------------------------------------

  struct Probe {
    std::int32_t v;
    bool xAxis; // X cells (regions 1, 2) or planes (5, 6); bounds 0..100, margin 5
  };
  struct EdgeCase {
    std::string name;
    std::vector<Probe> probes;
    std::int32_t entry;
    bool intrusion, through;
  };
  void PrintTo(EdgeCase const& c, std::ostream* os) { *os << c.name; }

  class FastMMEdge : public ::testing::TestWithParam<EdgeCase> {};

  TEST_P(FastMMEdge, EntersAndPassesThrough)
  {
    auto const& c = GetParam();
    SliceSummary s;
    for (auto const& p : c.probes)
      p.xAxis ? edgeTest(s, p.v, 0, 100, 5, kLowX, kHighX) : edgeTest(s, p.v, 0, 100, 5, kLowPlane, kHighPlane);
    EXPECT_EQ(s.entry_id, c.entry);
    EXPECT_EQ(s.Intrusion, c.intrusion);
    EXPECT_EQ(s.PassThrough, c.through);
  }

  INSTANTIATE_TEST_SUITE_P(
    Bounds,
    FastMMEdge,
    ::testing::Values(EdgeCase{"AtLowPlusMarginIsInside", {{5, true}}, kNoRegion, false, false},
                      EdgeCase{"AtHighMinusMarginIsInside", {{95, true}}, kNoRegion, false, false},
                      EdgeCase{"JustBelowLowPlusMargin", {{4, true}}, kLowX, true, false},
                      EdgeCase{"JustAboveHighMinusMargin", {{96, true}}, kHighX, true, false},
                      EdgeCase{"SameRegionTwiceIsNoPassThrough", {{4, true}, {0, true}, {2, true}}, kLowX, true, false},
                      EdgeCase{"LowThenHighOfOneAxis", {{4, true}, {96, true}}, kLowX, true, true},
                      EdgeCase{"LowCellThenLowPlane", {{4, true}, {50, true}, {0, false}}, kLowX, true, true},
                      EdgeCase{"LowCellThenInsideOnly", {{4, true}, {50, false}, {95, true}, {5, false}}, kLowX, true,
                               false},
                      EdgeCase{"PassThroughIsFinal", {{96, false}, {0, true}, {4, true}, {99, false}}, kHighPlane,
                               true, true}),
    [](auto const& info) { return info.param.name; });

  // Bounds that would overflow 32 bits (hi - d with hi at the bottom of the
  // range, lo + d at the top) are computed in 64 bits.
  TEST(FastMMEdge, BoundsDoNotOverflow)
  {
    constexpr std::int32_t lowest = std::numeric_limits<std::int32_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int32_t>::max();
    SliceSummary s;
    edgeTest(s, 0, highest, lowest, 1, kLowY, kHighY); // 0 < highest + 1 : low margin
    EXPECT_EQ(s.entry_id, kLowY);
    edgeTest(s, 0, highest, lowest, 1, kLowPlane, kHighPlane); // low margin of another region
    EXPECT_TRUE(s.PassThrough);
  }

  // ---- the cuts of a whole slice ----------------------------------------------

  // Three X and three Y hits: the first X hit in the low X margin, the last
  // Y hit in the high Y margin; X planes 10..30, Y planes 11..31 (20 shared);
  // times 100..102 in each view; six high hits, ADC sum 12000 > 500 * 6.
  std::vector<H> const crossing{{100, 10, 2, 1},  {100, 11, 50, 2}, {101, 20, 50, 1},
                                {101, 21, 50, 2}, {102, 30, 50, 1}, {102, 31, 98, 2}};

  struct SliceCase {
    std::string name;
    std::vector<H> hits;
    Verdict verdict;
    Cuts cuts = ::cuts();
  };
  void PrintTo(SliceCase const& c, std::ostream* os) { *os << c.name; }

  class FastMMSlice : public ::testing::TestWithParam<SliceCase> {};

  TEST_P(FastMMSlice, StopsAtTheFirstFailingCut)
  {
    auto const& c = GetParam();
    EXPECT_EQ(verdictName(selectSlice(c.cuts, slice(c.hits))), verdictName(c.verdict));
  }

  Cuts with(auto change)
  {
    Cuts c = cuts();
    change(c);
    return c;
  }

  INSTANTIATE_TEST_SUITE_P(
    Cuts,
    FastMMSlice,
    ::testing::Values(
      SliceCase{"Crossing", crossing, Verdict::accepted},
      SliceCase{"Empty", {}, Verdict::empty},
      SliceCase{"TwoXHits", {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 21, 50, 2}, {102, 30, 50, 1}, {102, 31, 98, 2}},
                Verdict::views},
      SliceCase{"TwoYHits", {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 20, 50, 1}, {102, 30, 50, 1}, {102, 31, 98, 2}},
                Verdict::views},
      // View 0 counts with the Y view like view 2.
      SliceCase{"ViewZeroIsY",
                {{100, 10, 2, 1}, {100, 11, 50, 0}, {101, 20, 50, 1}, {101, 21, 50, 2}, {102, 30, 50, 1},
                 {102, 31, 98, 0}},
                Verdict::accepted},
      SliceCase{"OnlyTheLowXMargin",
                {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 20, 0, 1}, {101, 21, 50, 2}, {102, 30, 4, 1},
                 {102, 31, 50, 2}},
                Verdict::through},
      SliceCase{"LowXThenHighX",
                {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 20, 50, 1}, {101, 21, 50, 2}, {102, 30, 99, 1},
                 {102, 31, 50, 2}},
                Verdict::accepted},
      SliceCase{"LowXThenPlaneMargin",
                {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 20, 50, 1}, {101, 21, 50, 2}, {102, 30, 50, 1},
                 {102, 96, 50, 2}},
                Verdict::accepted},
      // One hit in the low X cell margin and the low plane margin.
      SliceCase{"OneHitInTwoMargins",
                {{100, 4, 2, 1}, {100, 11, 50, 2}, {101, 20, 50, 1}, {101, 21, 50, 2}, {102, 30, 50, 1},
                 {102, 31, 50, 2}},
                Verdict::accepted},
      SliceCase{"HitsAtTheMarginBounds",
                {{100, 10, 5, 1}, {100, 11, 95, 2}, {101, 5, 50, 1}, {101, 95, 50, 2}, {102, 30, 95, 1},
                 {102, 31, 5, 2}},
                Verdict::through},
      // X planes 10..14, Y planes 11..20: they share 14 - 11 = 3 = sigma_P.
      SliceCase{"OverlapOfExactlySigmaP",
                {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 12, 50, 1}, {101, 15, 50, 2}, {102, 14, 50, 1},
                 {102, 20, 98, 2}},
                Verdict::accepted},
      SliceCase{"OverlapOneShortOfSigmaP",
                {{100, 10, 2, 1}, {100, 11, 50, 2}, {101, 12, 50, 1}, {101, 15, 50, 2}, {102, 13, 50, 1},
                 {102, 20, 98, 2}},
                Verdict::planes},
      SliceCase{"XBeforeYInTime",
                {{100, 10, 2, 1}, {103, 11, 50, 2}, {101, 20, 50, 1}, {104, 21, 50, 2}, {102, 30, 50, 1},
                 {105, 31, 98, 2}},
                Verdict::times},
      SliceCase{"TimesTouching",
                {{100, 10, 2, 1}, {102, 11, 50, 2}, {101, 20, 50, 1}, {103, 21, 50, 2}, {102, 30, 50, 1},
                 {104, 31, 98, 2}},
                Verdict::accepted},
      // Sum 12000 = 2000 * 6.
      SliceCase{"AdcSumEqualToItsCut", crossing, Verdict::adcSum, with([](Cuts& c) { c.meanADCthr = 2000; })},
      SliceCase{"AdcSumOneAboveItsCut", crossing, Verdict::accepted, with([](Cuts& c) { c.meanADCthr = 1999; })},
      SliceCase{"HighHitsEqualToNsh", crossing, Verdict::highHits, with([](Cuts& c) { c.Nsh = 6; })},
      SliceCase{"AdcEqualToThresholdIsNotHigh", crossing, Verdict::highHits, with([](Cuts& c) {
                  c.ADCthr = 2000;
                  c.Nsh = 0;
                })},
      SliceCase{"HugeSigmaP", crossing, Verdict::planes,
                with([](Cuts& c) { c.sigmaP = std::numeric_limits<std::int32_t>::max(); })}),
    [](auto const& info) { return info.param.name; });

  // ---- time ranges per view ---------------------------------------------------

  // Slices in plane order, as the plane-gap slicer leaves them: a range
  // seeded from the slice's first hit (as maximum) and last hit (as minimum)
  // whatever their view would give X the range 100..200 here and let it
  // overlap Y's 200..210; each view's own hits give 100..110, apart from Y.
  TEST(FastMMTimes, EachViewFromItsOwnHits)
  {
    std::vector<H> const planeOrder{{200, 10, 2, 2},  {100, 11, 50, 1}, {105, 20, 50, 1},
                                    {205, 21, 50, 2}, {110, 30, 50, 1}, {210, 31, 98, 2}};
    SliceSummary s;
    EXPECT_EQ(verdictName(selectSlice(cuts(), slice(planeOrder), &s)), verdictName(Verdict::times));
    EXPECT_EQ(s.TX_min, 100u);
    EXPECT_EQ(s.TX_max, 110u);
    EXPECT_EQ(s.TY_min, 200u);
    EXPECT_EQ(s.TY_max, 210u);
    EXPECT_EQ(s.start(), 100u);
    EXPECT_EQ(s.end(), 210u);
  }

  // For a slice in time order the seeded ranges and each view's own agree;
  // either way the extremes are those of each view.
  TEST(FastMMTimes, TimeOrderedSliceGivesTheViewsRanges)
  {
    std::vector<H> const timeOrder{{100, 10, 2, 1},  {101, 11, 50, 2}, {102, 20, 50, 2},
                                   {103, 21, 50, 1}, {104, 30, 50, 1}, {105, 31, 98, 2}};
    SliceSummary s;
    EXPECT_EQ(verdictName(selectSlice(cuts(), slice(timeOrder), &s)), verdictName(Verdict::accepted));
    EXPECT_EQ(s.TX_min, 100u);
    EXPECT_EQ(s.TX_max, 104u);
    EXPECT_EQ(s.TY_min, 101u);
    EXPECT_EQ(s.TY_max, 105u);
    EXPECT_EQ(s.PX_min, 10);
    EXPECT_EQ(s.PX_max, 30);
    EXPECT_EQ(s.PY_min, 11);
    EXPECT_EQ(s.PY_max, 31);
    EXPECT_EQ(s.nx, 3);
    EXPECT_EQ(s.ny, 3);
    EXPECT_EQ(s.nb_hits, 6);
    EXPECT_EQ(s.nb_high, 6);
    EXPECT_EQ(s.ADC_sum, 12000);
    EXPECT_EQ(s.entry_id, kLowX);
  }

  // ---- sums beyond 32 bits ----------------------------------------------------

  // mean_ADCthr 2^30 times 8 hits is 2^33: in 32 bits it would wrap to 0
  // and any slice would pass.
  TEST(FastMMSums, CutProductInSixtyFourBits)
  {
    Cuts c = cuts();
    c.meanADCthr = 1 << 30;
    auto hits = crossing;
    hits.push_back({101, 40, 50, 1});
    hits.push_back({101, 41, 50, 2});
    ASSERT_EQ(hits.size(), 8u);
    EXPECT_EQ(verdictName(selectSlice(c, slice(hits))), verdictName(Verdict::adcSum));
  }

  // 33000 hits of ADC 65535 add up to 2162655000, beyond the 32-bit range;
  // the cut 65000 * 33000 = 2145000000 fits.  In 32 bits the sum would wrap
  // below 0 and fail.
  TEST(FastMMSums, AdcSumInSixtyFourBits)
  {
    Cuts c = cuts();
    c.meanADCthr = 65000;
    std::vector<H> hits = crossing;
    while (hits.size() < 33000)
      hits.push_back({101, 20, 50, std::uint32_t(1 + hits.size() % 2), 65535});
    for (auto& h : hits)
      h.adc = 65535;
    SliceSummary s;
    EXPECT_EQ(verdictName(selectSlice(c, slice(hits), &s)), verdictName(Verdict::accepted));
    EXPECT_EQ(s.ADC_sum, 2162655000);
  }

  // ---- prescale and decision --------------------------------------------------

  TEST(FastMMPrescale, DecisionsFallOnCountsOneBelowTheMultiples)
  {
    struct Case {
      std::uint32_t prescale;
      std::vector<std::uint32_t> kept; // of counts 1..9
    };
    for (auto const& c : {Case{1, {1, 2, 3, 4, 5, 6, 7, 8, 9}}, Case{2, {1, 3, 5, 7, 9}}, Case{3, {2, 5, 8}},
                          Case{10, {9}}}) {
      std::vector<std::uint32_t> kept;
      for (std::uint32_t count = 1; count <= 9; ++count)
        if (passesPrescale(count, c.prescale)) kept.push_back(count);
      EXPECT_EQ(kept, c.kept) << "prescale " << c.prescale;
    }
  }

  // The duration is the low 32 bits of the 64-bit span.
  TEST(FastMMDecision, SpansBothViewsWithLow32BitDuration)
  {
    SliceSummary s;
    s.TX_min = 5;
    s.TX_max = 40;
    s.TY_min = 7;
    s.TY_max = 5 + (std::uint64_t{1} << 32) + 7;
    auto const d = decisionFor(s, 3);
    EXPECT_EQ(d.start(), 5u);
    EXPECT_EQ(d.duration(), 7u);
    EXPECT_EQ(d.mask(), quill::TRIG_ID_DATA_FASTMONO);
    EXPECT_EQ(d.prescale(), 3u);
    EXPECT_EQ(d.extra_info(), 0);
  }

} // namespace
