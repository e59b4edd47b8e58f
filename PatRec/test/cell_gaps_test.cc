// Tests of cell-gap slicing (AppendCellRuns, SliceByCellGaps): where runs
// are cut at MaxCellGap, which runs MinHit keeps (and the wrap of MinHit
// 0 and 1 that keeps none), the view split and its order, and the counts;
// plus reading Slicer3D's settings.

#include "PatRec/PluginConfig.h"
#include "PatRec/CellGaps.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/HitList.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::CellGapCounts;
  using kelopyx::CellGapSettings;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::SliceList;
  using kelopyx::TDC;
  using Cells = std::vector<std::uint32_t>;

  DAQHit hit(std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(10 + view, cell, view), ADC{100}, TDC{time}};
  }

  // Hits of one view in the given cells; times count down so that input
  // order is not cell order by accident.
  HitList viewHits(Cells const& cells, std::uint32_t view = 1, std::uint64_t firstTime = 1000)
  {
    HitList hits;
    for (auto c : cells)
      hits.push_back(hit(c, view, firstTime - hits.size()));
    return hits;
  }

  std::vector<Cells> cellsOf(SliceList const& runs)
  {
    std::vector<Cells> out;
    for (auto const& r : runs) {
      out.emplace_back();
      for (auto const& h : r)
        out.back().push_back(h.Cell().val);
    }
    return out;
  }

  struct Case {
    std::string name;
    Cells cells;
    std::uint32_t maxCellGap;
    std::uint32_t minHit;
    std::vector<Cells> runs;
  };

  void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

  class Runs : public testing::TestWithParam<Case> {};

  TEST_P(Runs, CutWhereTheCellStepExceedsMaxCellGap)
  {
    auto const& c = GetParam();
    CellGapCounts counts;
    auto const runs = kelopyx::SliceByCellGaps({viewHits(c.cells)}, {c.maxCellGap, c.minHit}, counts);
    EXPECT_EQ(cellsOf(runs), c.runs);
    std::uint64_t hitsOut = 0;
    for (auto const& r : c.runs)
      hitsOut += r.size();
    EXPECT_EQ(counts.inputSlices, 1u);
    EXPECT_EQ(counts.hitsIn, c.cells.size());
    EXPECT_EQ(counts.outputSlices, c.runs.size());
    EXPECT_EQ(counts.hitsOut, hitsOut);
  }

  Cells const list{20, 6, 9, 5, 10, 6, 7}; // cells 5, 6, 6, 7, 9, 10, 20 out of order

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    Runs,
    testing::Values(
      Case{"MinHitThreeKeepsRunsOfTwo", list, 1, 3, {{5, 6, 6, 7}, {9, 10}}},
      Case{"MinHitTwoKeepsSingleHits", list, 1, 2, {{5, 6, 6, 7}, {9, 10}, {20}}},
      Case{"MinHitFourDropsRunsOfTwo", list, 1, 4, {{5, 6, 6, 7}}},
      // A step equal to MaxCellGap stays inside a run; one more cuts.
      Case{"StepEqualToTheGapJoins", list, 2, 2, {{5, 6, 6, 7, 9, 10}, {20}}},
      Case{"StepOfTenJoinsEverything", list, 10, 2, {{5, 6, 6, 7, 9, 10, 20}}},
      Case{"StepOfNineCutsBeforeTwenty", list, 9, 2, {{5, 6, 6, 7, 9, 10}, {20}}},
      Case{"GapZeroCutsAtEveryChangeOfCell", list, 0, 2, {{5}, {6, 6}, {7}, {9}, {10}, {20}}},
      // MinHit - 2 wraps for 0 and 1: the view is cut but nothing is put.
      Case{"MinHitOnePutsNothing", list, 1, 1, {}},
      Case{"MinHitZeroPutsNothing", list, 1, 0, {}},
      // A view with fewer than MinHit hits is not cut at all.
      Case{"ViewBelowMinHitContributesNothing", {4, 5}, 1, 3, {}},
      Case{"ViewOfExactlyMinHitIsCut", {6, 4, 5}, 1, 3, {{4, 5, 6}}},
      Case{"NegativeMinHitCutsNothing", list, 1, static_cast<std::uint32_t>(-1), {}},
      // Cells reach 511 on the test stand: the step is formed in 32 bits.
      Case{"WidestCellRangeNeverWraps", {511, 0}, 510, 2, {{0}, {511}}},
      Case{"WidestGapJoinsWidestRange", {511, 0}, 511, 2, {{0, 511}}},
      Case{"HugeGapJoinsEverything", list, 0xFFFFFFFFu, 2, {{5, 6, 6, 7, 9, 10, 20}}}),
    [](auto const& info) { return info.param.name; });

  // X-view runs come first, then those of every other view (2 and 0
  // alike), each part in increasing cell order; views are never mixed.
  TEST(CellGaps, XRunsFirstThenTheOtherViews)
  {
    HitList slice;
    for (auto const& [cell, view] : std::vector<std::pair<std::uint32_t, std::uint32_t>>{
           {40, 2}, {3, 1}, {41, 0}, {4, 1}, {60, 1}, {10, 2}, {61, 1}})
      slice.push_back(hit(cell, view, 100 + slice.size()));
    CellGapCounts counts;
    auto const runs = kelopyx::SliceByCellGaps({slice, HitList{}, viewHits({7, 8}, 2)}, {1, 2}, counts);
    EXPECT_EQ(cellsOf(runs), (std::vector<Cells>{{3, 4}, {60, 61}, {10}, {40, 41}, {7, 8}}));
    for (auto const& r : runs)
      for (auto const& h : r)
        EXPECT_EQ(h.View().val == 1, r.front().View().val == 1);
    EXPECT_EQ(counts.inputSlices, 3u);
    EXPECT_EQ(counts.hitsIn, 9u);
    EXPECT_EQ(counts.outputSlices, 5u);
    EXPECT_EQ(counts.hitsOut, 9u);
  }

  TEST(CellGaps, EmptySliceListGivesNothing)
  {
    CellGapCounts counts{1, 2, 3, 4};
    EXPECT_TRUE(kelopyx::SliceByCellGaps({}, {1, 2}, counts).empty());
    EXPECT_EQ(counts.inputSlices + counts.hitsIn + counts.outputSlices + counts.hitsOut, 0u);
  }

  // The hits a run holds are copies of the input's, every field kept.
  TEST(CellGaps, RunsHoldTheInputHits)
  {
    HitList hits = viewHits({9, 8});
    SliceList runs;
    EXPECT_EQ(kelopyx::AppendCellRuns(hits, {1, 2}, runs), 2u);
    ASSERT_EQ(runs.size(), 1u);
    ASSERT_EQ(runs[0].size(), 2u);
    EXPECT_EQ(runs[0][0].Cell().val, 8u);
    EXPECT_EQ(runs[0][0].TDC().val, 999u);
    EXPECT_EQ(runs[0][1].TDC().val, 1000u);
    EXPECT_EQ(hits, runs[0]); // the view is left in cell order
  }

  std::string const labels = "InputLabel: \"space\" InputInstance: \"TimeSpaceSlice\" ";

  struct ConfigCase {
    std::string name;
    std::string integers;
    std::uint32_t maxCellGap, minHit;
  };

  void PrintTo(ConfigCase const& c, std::ostream* os) { *os << c.name; }

  class Slicer3DSettings : public testing::TestWithParam<ConfigCase> {};

  TEST_P(Slicer3DSettings, AreKeptUnsigned)
  {
    auto const c = kelopyx::config::readSlicer3DConfig(fhicl::ParameterSet::make(labels + GetParam().integers));
    EXPECT_EQ(c._InputLabel, "space");
    EXPECT_EQ(c._InputInstance, "TimeSpaceSlice");
    EXPECT_EQ(c.cut.fMaxCellGap, GetParam().maxCellGap);
    EXPECT_EQ(c.cut.fMinHit, GetParam().minHit);
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    Slicer3DSettings,
    testing::Values(ConfigCase{"Plain", "MaxCellGap: 5 MinHit: 3", 5, 3},
                    ConfigCase{"NegativeWraps", "MaxCellGap: -1 MinHit: -2147483648", 0xFFFFFFFFu, 0x80000000u},
                    ConfigCase{"LargestUnsigned", "MaxCellGap: 4294967295 MinHit: 0", 0xFFFFFFFFu, 0}),
    [](auto const& info) { return info.param.name; });

  TEST(Slicer3DSettings, RefusesWhatFitsNo32BitReading)
  {
    for (std::string const bad : {"MaxCellGap: 4294967296 MinHit: 3", "MaxCellGap: 1 MinHit: -2147483649"}) {
      try {
        kelopyx::config::readSlicer3DConfig(fhicl::ParameterSet::make(labels + bad));
        ADD_FAILURE() << bad << " was accepted";
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
        std::string const what = e.what();
        EXPECT_NE(what.find(bad.find("4294967296") != std::string::npos ? "4294967296" : "-2147483649"),
                  std::string::npos)
          << what;
      }
    }
    EXPECT_THROW(kelopyx::config::readSlicer3DConfig(fhicl::ParameterSet::make(labels + "MaxCellGap: 1")),
                 fhicl::exception);
    EXPECT_THROW(kelopyx::config::readSlicer3DConfig(fhicl::ParameterSet::make(labels + "MaxCellGap: \"wide\" MinHit: 2")),
                 fhicl::exception);
  }

} // namespace
