// Whole-job tests of a job interrupted by SIGINT or SIGTERM: `art` runs an
// EmptyEvent source with many events and the Pacer test analyzer (slow on
// purpose, booking a histogram), and the test sends the signal once some
// events have gone through.  The job must finish the event under way, run
// the end of the job (endJob, the summary, the histogram file) and end
// with 128 + the signal's number; a second signal ends it at once.  The
// histogram file is a ROOT file, read back with our own reader.

#include "testing/PacerOutput.h"
#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

namespace {

  namespace fs = std::filesystem;
  using namespace std::chrono_literals;
  using kelopyx::testing::JobResult;
  using kelopyx::testing::StartedProgram;
  using kelopyx::testing::TempDir;

  // A job of many events through the Pacer; `extra` goes into physics.
  std::string paced(std::string const& pacer, std::string const& extra = "")
  {
    return "process_name: Interrupted\n"
           "services: { TFileService: { fileName: \"hist.root\" } }\n"
           "source: { module_type: EmptyEvent maxEvents: 1000000 }\n"
           "physics: {\n"
           "  analyzers: { pace: { module_type: Pacer histogram: true " +
           pacer + " } }\n  e1: [ pace ]\n" + extra + "}\n";
  }

  StartedProgram startArt(fs::path const& dir, std::string const& job)
  {
    std::ofstream{dir / "job.fcl"} << job;
    return StartedProgram{ART_EXE, {"-c", "job.fcl"}, dir, {{"CET_PLUGIN_PATH", ART_PLUGIN_DIR}}};
  }

  using kelopyx::testing::pacerEventsAtEndJob;
  using kelopyx::testing::pacerHistogramEntries;

  class ArtInterrupted : public testing::TestWithParam<int> {};

  TEST_P(ArtInterrupted, FinishesTheEventRunsTheEndOfJobAndWritesTheHistograms)
  {
    int const signal = GetParam();
    TempDir dir;
    auto job = startArt(dir.path(), paced("eventDelayMs: 10"));
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 3\n", 60s)) << job.output();
    job.signal(signal);
    auto const r = job.wait(60s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_EQ(r.signal, 0) << "killed by the signal\n" << r.describe();
    EXPECT_EQ(r.status, 128 + signal) << r.describe();
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(r.all().find(report), std::string::npos) << r.describe();

    long const n = pacerEventsAtEndJob(r.out);
    EXPECT_GE(n, 3) << r.describe();
    EXPECT_LT(n, 1000000) << r.describe();
    auto const total = std::to_string(n);
    EXPECT_NE(r.out.find("TrigReport Events total = " + total + " passed = " + total + " failed = 0"),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.err.find("Caught signal " + std::to_string(signal) + " (" +
                         (signal == SIGINT ? "SIGINT" : "SIGTERM") + "): no more events are read"),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.err.find("Art has completed and will exit with status " + std::to_string(128 + signal) + "."),
              std::string::npos)
      << r.describe();
    // Every event that went through is in the histogram file.
    ASSERT_TRUE(fs::exists(dir.path() / "hist.root")) << r.describe();
    EXPECT_EQ(pacerHistogramEntries(dir.path() / "hist.root"), static_cast<double>(n));
  }

  INSTANTIATE_TEST_SUITE_P(Signals, ArtInterrupted, testing::Values(SIGINT, SIGTERM),
                           [](auto const& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

  TEST(ArtInterruptedTwice, SecondSignalEndsTheJobAtOnce)
  {
    TempDir dir;
    // The end of the job would take two minutes.
    auto job = startArt(dir.path(), paced("eventDelayMs: 10 endJobDelayMs: 120000"));
    kelopyx::testing::expectSecondSignalEndsAtOnce(job, 60s);
  }

  TEST(ArtInterruptedThenFailing, TheFailureDecidesTheStatus)
  {
    TempDir dir;
    auto job = startArt(dir.path(),
                        paced("eventDelayMs: 10",
                              "  producers: { boom: { module_type: ModuleThrower when: \"endJob\" "
                              "message: \"failing at the end\" } }\n  p1: [ boom ]\n"));
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 2\n", 60s)) << job.output();
    job.signal(SIGINT);
    auto const r = job.wait(60s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("failing at the end"), std::string::npos) << r.describe();
    // The failed job's histogram file holds every event that went through.
    long const n = kelopyx::testing::pacerEventLines(r.out);
    EXPECT_GE(n, 2) << r.describe();
    EXPECT_EQ(pacerHistogramEntries(dir.path() / "hist.root"), static_cast<double>(n)) << r.describe();
  }

}
