// The TrackFit module outside a job: its configuration, its end-of-job
// summary and the work on single slices.  (Events go through whole jobs: track_fit_job_test.cc.)

#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>

namespace {

  std::string const allKeys = "slice_label: \"s\" slice_instance: \"TimeSpaceSlice\" DHitGood: 5 "
                              "SortOutputHits: true assn_to_slice_instance: \"TrackToSlice\"";

  TEST(TrackFitModule, EndJobPrintsTheCountersAlignedAt30)
  {
    kelopyx::TrackFit fit{fhicl::ParameterSet::make(allKeys)};
    testing::internal::CaptureStdout();
    fit.endJob();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "=== kelopyx::TrackFit endJob\n"
              "\tNumber of events:             0\n"
              "\tNumber of slices input:       0\n"
              "\tNumber of tracks output:      0\n");
  }

  TEST(TrackFitModule, ConstructionPrintsNothing)
  {
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    kelopyx::TrackFit fit{fhicl::ParameterSet::make(allKeys)};
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }

  TEST(TrackFitModule, EveryKeyIsRequired)
  {
    for (std::string key : {"slice_label", "slice_instance", "DHitGood", "SortOutputHits", "assn_to_slice_instance"}) {
      auto pset = fhicl::ParameterSet::make(allKeys);
      ASSERT_TRUE(pset.erase(key));
      EXPECT_THROW(kelopyx::TrackFit{pset}, cet::exception) << key;
    }
  }

  TEST(TrackFitModule, EmptyAssociationInstanceIsRefused)
  {
    auto const pset = fhicl::ParameterSet::make(
      "slice_label: \"s\" slice_instance: \"\" DHitGood: 5 SortOutputHits: false assn_to_slice_instance: \"\"");
    try {
      kelopyx::TrackFit fit{pset};
      FAIL() << "constructed";
    }
    catch (cet::exception const& e) {
      EXPECT_NE(std::string{e.what()}.find("RegistrationFailure"), std::string::npos) << e.what();
    }
  }

} // namespace

namespace {

  kelopyx::DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return kelopyx::DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), kelopyx::ADC{100},
                           kelopyx::TDC{time}};
  }

  // A view with fewer than two hits has no line: its hits are never taken,
  // not even one at cell 0 next to where a line through the zero end points
  // would run.
  TEST(TrackFitSlice, UnfittedViewSelectsNothing)
  {
    kelopyx::TrackFit fit{fhicl::ParameterSet::make(allKeys)};
    kelopyx::HitList const slice{hit(10, 4, 1, 1), hit(12, 6, 1, 2), hit(14, 8, 1, 3), hit(12, 0, 2, 4)};
    auto const made = fit.fitSlice(slice);
    ASSERT_TRUE(made.accepted);
    EXPECT_EQ(made.xHits.size(), 3u);
    EXPECT_TRUE(made.yHits.empty());
    EXPECT_EQ(made.y.View(), 2);
    EXPECT_EQ(made.y.StartZ(), 0.f);
    EXPECT_EQ(made.y.StartV(), 0.f);
    EXPECT_EQ(made.y.EndZ(), 0.f);
    EXPECT_EQ(made.y.EndV(), 0.f);
    EXPECT_EQ(made.x.View(), 1);
    EXPECT_NEAR(made.x.StartZ(), 10, 1e-5);
    EXPECT_NEAR(made.x.EndZ(), 14, 1e-5);
  }

  // A steep falling track (fitted along the cell axis) keeps its real end
  // cells, and its hits are taken along the line through them.
  TEST(TrackFitSlice, SteepFallingTrackKeepsItsEndCells)
  {
    kelopyx::TrackFit fit{fhicl::ParameterSet::make(allKeys)};
    kelopyx::HitList slice;
    for (std::uint32_t c = 0; c <= 40; ++c) // cell 300 at plane 10 down to 100 at plane 50: 5 cells a plane
      slice.push_back(hit(10 + c, 300 - 5 * c, 1, c));
    auto const made = fit.fitSlice(slice);
    ASSERT_TRUE(made.accepted);
    EXPECT_NEAR(made.x.StartZ(), 10, 1e-4);
    EXPECT_NEAR(made.x.StartV(), 300, 1e-3);
    EXPECT_NEAR(made.x.EndZ(), 50, 1e-4);
    EXPECT_NEAR(made.x.EndV(), 100, 1e-3);
    EXPECT_EQ(made.xHits.size(), slice.size());
  }

  // The hits of a track come in time order (TDC value, then plane, then
  // cell) with SortOutputHits, and in slice order without; the slice here
  // is in plane order, its times running backwards, with ties in time.
  TEST(TrackFitSlice, TrackHitsInTimeOrderOrInSliceOrder)
  {
    kelopyx::HitList slice;
    for (std::uint32_t p = 0; p < 12; ++p)
      slice.push_back(hit(20 + p, 100 + p, 1, 50 - p / 2)); // two hits a tick
    slice.push_back(hit(25, 105, 2, 7));
    slice.push_back(hit(26, 106, 2, 7));
    for (bool sorted : {true, false}) {
      std::string config = allKeys;
      if (!sorted) config.replace(config.find("SortOutputHits: true"), 20, "SortOutputHits: false");
      kelopyx::TrackFit fit{fhicl::ParameterSet::make(config)};
      auto const made = fit.fitSlice(slice);
      ASSERT_TRUE(made.accepted);
      ASSERT_EQ(made.xHits.size(), 12u);
      for (std::size_t k = 0; k < 12; ++k) {
        // time order: tick 45 (planes 30, 31) first, ..., tick 50 (planes 20, 21) last
        std::uint32_t const plane = sorted ? 30 - 2 * std::uint32_t(k / 2) + std::uint32_t(k % 2) : 20 + std::uint32_t(k);
        EXPECT_EQ(made.xHits[k].Plane().val, plane) << (sorted ? "sorted" : "slice order") << ", hit " << k;
      }
    }
  }

  // Time order on slices of every kind against the ordering itself:
  // ticks close together or far apart, forwards and backwards, several
  // hits in one plane and tick (a steep track) in any cell order.
  TEST(TrackFitSlice, TrackHitsFollowTheTimeOrdering)
  {
    kelopyx::TrackFit fit{fhicl::ParameterSet::make(allKeys)};
    std::mt19937 rng{77};
    for (int round = 0; round < 200; ++round) {
      std::uint64_t const spread = round % 3 == 0 ? 100000 : 1 + rng() % 8; // ticks along the track
      int const cellsPerPlane = 1 + int(rng() % 4);
      bool const backwards = rng() % 2;
      kelopyx::HitList slice;
      for (std::uint32_t p = 0; p < 30; ++p)
        for (int k = 0; k < cellsPerPlane; ++k) {
          std::uint32_t const cell = 100 + p * std::uint32_t(cellsPerPlane) + std::uint32_t(rng() % cellsPerPlane);
          std::uint64_t const t = 1000 + (backwards ? 29 - p : p) * spread / 30 + rng() % 2;
          slice.push_back(hit(50 + p, cell, 1, t));
        }
      auto const made = fit.fitSlice(slice);
      ASSERT_TRUE(made.accepted);
      auto expected = made.xHits;
      std::sort(expected.begin(), expected.end(), kelopyx::CompareDAQHit<kelopyx::TDC>{});
      ASSERT_EQ(made.xHits.size(), expected.size());
      for (std::size_t i = 0; i < expected.size(); ++i) {
        // Equal under the ordering: same time, plane and cell.
        ASSERT_EQ(made.xHits[i].TDC().val, expected[i].TDC().val) << "round " << round << " hit " << i;
        ASSERT_EQ(made.xHits[i].Plane().val, expected[i].Plane().val) << "round " << round << " hit " << i;
        ASSERT_EQ(made.xHits[i].Cell().val, expected[i].Cell().val) << "round " << round << " hit " << i;
      }
    }
  }

} // namespace
