// Calibration in a whole job: the main road (numu_job.fcl) up to
// the track fit, with Calibration (the prolog's kelopyx_calibration) on an
// end path, run by chainrunner on a small simulated recording of noise and
// cosmic muons.  Uses the real segment name "calibShmem": these tests run
// one at a time (ctest RESOURCE_LOCK calibShmem) and remove the name before
// and after.

#include "OnlineCalibration/test/CalibJob.h"
#include "testing/RootFileReader.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;
  namespace bip = boost::interprocess;
  using kelopyx::calib::testing::CalibSegmentName;
  using kelopyx::calib::testing::numbersAfter;

  // One event per milliblock: 42 reach past the start of the third cycle, so histograms are booked
  // at events 1, 21 and 41.
  constexpr unsigned kMilliblocks = 42;

  // Opening with open_only never creates the segment, so asking leaves no name behind; a missing
  // name shows up as the exception.
  bool segmentExists()
  {
    try {
      bip::shared_memory_object shm{bip::open_only, "calibShmem", bip::read_only};
      return true;
    }
    catch (bip::interprocess_exception const&) {
      return false;
    }
  }

  // The recording is static and shared by the tests, while segmentName_ belongs to the fixture
  // object, which is made anew for each test. The name is therefore removed around every single
  // test, not just around the suite.
  class CalibrationJob : public ::testing::Test {
  protected:
    // Simulates once for all tests, with a fixed seed. The outcome is not checked here, so each
    // test first asserts the simulation's status.
    static void SetUpTestSuite()
    {
      temp_.emplace("calibration_job");
      recording_ = kt::simulate(temp_->path(), "rec",
                                {"-n", std::to_string(kMilliblocks), "--milliblock-length", "1",
                                 "--cosmic-rate", "92000", "--seed", "17"});
    }
    static void TearDownTestSuite() { temp_.reset(); }

    static kt::TriggerJobResult run(std::string const& name, std::string const& settings)
    {
      kt::TriggerJob job;
      // The caller's settings come last because a later FHiCL assignment overrides an earlier one:
      // a test can change one key of the calib block after @local has copied it in. Each run gets
      // its own directory by name, which keeps the calib.root files apart.
      job.settings = "services.TFileService: { fileName: \"calib.root\" }\n"
                     "physics.analyzers.calib: @local::kelopyx_calibration\n"
                     "physics.noise: [ calib ]\n"
                     "physics.end_paths: [ check, noise ]\n" +
                     settings;
      return kt::runTriggerJob(recording_, temp_->path() / name, job);
    }

    CalibSegmentName const segmentName_;
    static inline std::optional<kt::TempDir> temp_;
    static inline kt::SimulatedRecording recording_;
  };

  TEST_F(CalibrationJob, CountsEveryCycleAndBooksItsCompletedBuffer)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("cycles", "");
    ASSERT_EQ(job.status, 0) << job.describe();

    EXPECT_NE(job.out.find("sizeof(dataType)=2752680\n"), std::string::npos) << job.out;
    // No settings were overridden, so these are the prolog's values; the 20 is the cycle length
    // the expected counters and events below rely on.
    EXPECT_NE(job.out.find("---- Calibration analyzer options -----\n"
                           "\tEventsToCollect = 20\n"
                           "\tInput hits label   = [sort : TDCSortedHits]\n"
                           "\tInput tracks label = [fit : ]\n"),
              std::string::npos)
      << job.out;

    // The counter is printed before its own event is added: event 1 prints 0, event 21 prints 20,
    // and event 22 prints 1, since the swap at event 21 leaves the counter at 1 and not 0.
    std::vector<std::uint64_t> expected;
    for (unsigned n = 0; n < kMilliblocks; ++n)
      expected.push_back(n == 0 ? 0 : (n - 1) % 20 + 1);
    EXPECT_EQ(numbersAfter(job.out, "Counter="), expected);

    auto const totals = numbersAfter(job.out, "Made hist with total I=");
    // Must hold before totals is indexed, here and in the histogram loop.
    ASSERT_EQ(totals.size(), 3u) << job.out;
    EXPECT_EQ(totals[0], 0u); // a fresh map: the completed buffer is the zeroed one
    EXPECT_GT(totals[1], 0u);
    EXPECT_GT(totals[2], 0u);
    EXPECT_NE(job.out.find("Calibration: 0 hits outside planes 0-895 and cells 0-383 were not counted\n"),
              std::string::npos)
      << job.out;

    kt::RootFile const file{temp_->path() / "cycles" / "calib.root"};
    int const events[] = {1, 21, 41};
    for (std::size_t i = 0; i < 3; ++i) {
      std::string const n = std::to_string(events[i]);
      auto const h = file.histogram("calib/h_" + n);
      EXPECT_EQ(h.className, "TH2I");
      EXPECT_EQ(h.title, "Noise, event #" + n);
      EXPECT_EQ(h.nx, 896);
      EXPECT_EQ(h.ny, 384);
      EXPECT_EQ(h.xmin, 0.);
      EXPECT_EQ(h.xmax, 896.);
      EXPECT_EQ(h.ymin, 0.);
      EXPECT_EQ(h.ymax, 384.);
      double sum = 0, flows = 0;
      // Bins 0, 897 and 385 are ROOT's underflow and overflow bins. The conditional picks which
      // variable to add to, so flows gathers the border and sum the 896 by 384 real bins.
      for (int y = 0; y <= 385; ++y)
        for (int x = 0; x <= 897; ++x)
          (x == 0 || y == 0 || x == 897 || y == 385 ? flows : sum) += h.content(x, y);
      EXPECT_EQ(sum, static_cast<double>(totals[i])) << h.name;
      EXPECT_EQ(flows, 0.) << h.name;
    }
    // Events 41 and 42 sit in a cycle that never completes, so no fourth histogram may appear.
    EXPECT_EQ(file.keys("calib").size(), 3u);
    // Checked while the fixture's guard is still alive, so the job itself must have removed the
    // name.
    EXPECT_FALSE(segmentExists()) << "the job left \"calibShmem\" behind";
  }

  TEST_F(CalibrationJob, ShortHitsIdEndsTheJobNamingTheKey)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    // Replaces the prolog's two strings with one.
    auto const job = run("short", "physics.analyzers.calib.hits_id: [ \"sort\" ]\n");
    EXPECT_NE(job.status, 0);
    EXPECT_NE(job.all().find("hits_id"), std::string::npos) << job.describe();
    EXPECT_FALSE(segmentExists());
  }

} // namespace
