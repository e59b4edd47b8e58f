// The TrackFit module outside a job: its configuration, its end-of-job
// summary and the work on single slices.  (Events go through whole jobs: track_fit_job_test.cc.)

#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"

#include <gtest/gtest.h>

#include <cstdint>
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
    return kelopyx::DAQHit{loom::kTEST_STAND, loom::testStandChannel(plane, cell, view), kelopyx::ADC{100},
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

} // namespace
