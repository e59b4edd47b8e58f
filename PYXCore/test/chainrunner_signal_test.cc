// Whole-program tests of chainrunner interrupted by SIGINT or SIGTERM: the
// typical job on a simulated recording, with the Pacer test analyzer on an
// end path (slow on purpose, booking a histogram in the TFileService).
// The run must stop feeding events, the framework must finish the event
// under way and run the end of the job (every module's endJob, the
// summary, the histogram file), and the program must end with 128 + the
// signal's number; a second signal ends it at once.

#include "testing/PacerOutput.h"
#include "testing/RunProgram.h"
#include "testing/TempDir.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

  using kelopyx::testing::JobResult;
  using kelopyx::testing::StartedProgram;

  using kelopyx::testing::pacerEventsAtEndJob;
  using kelopyx::testing::pacerHistogramEntries;

  // One recording of 60 milliblocks for the whole test program.
  class ChainrunnerInterrupted : public testing::Test {
  protected:
    static constexpr long kMilliblocks = 60;

    static void SetUpTestSuite()
    {
      root_ = suite_.emplace("chain_signal").path();
      auto const r = kelopyx::testing::runProgram(
        KELO_SIMULATE,
        {"-o", (root_ / "rec").string(), "-p", "s", "-n", std::to_string(kMilliblocks), "--milliblock-length", "1",
         "--noise-rate", "2", "--cosmic-rate", "20000", "--seed", "5", "-q"},
        root_, {});
      ASSERT_EQ(r.status, 0) << r.describe();
    }
    static void TearDownTestSuite() { suite_.reset(); }

    void SetUp() override
    {
      dir_ = kelopyx::testing::testFolder(root_);
    }

    // The main road (numu_job.fcl) with the Pacer (settings `pacer`)
    // beside the decision check, a histogram file, and `extra` lines at
    // the end.
    StartedProgram start(std::string const& pacer, std::string const& extra = "") const
    {
      std::ofstream{dir_ / "job.fcl"} << "#include \"numu_job.fcl\"\n"
                                      << "daq.millislice_file_directory: \"" << (root_ / "rec").string() << "\"\n"
                                      << "daq.millislice_file_prefix: \"s\"\n"
                                      << "daq.queue_depth: 4\n"
                                      << "services.TFileService: { fileName: \"hist.root\" }\n"
                                      << "physics.analyzers.pace: { module_type: Pacer histogram: true " << pacer
                                      << " }\n"
                                      << "physics.show: [ pace ]\n"
                                      << "physics.end_paths: [ check, show ]\n"
                                      << extra;
      return StartedProgram{KELO_CHAINRUNNER,
                            {"-c", "job.fcl"},
                            dir_,
                            {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_DIR}}};
    }

    // Checks the clean end of an interrupted run: its status, the end of
    // the job, and the histogram file; the number of events it processed.
    long expectCleanEnd(JobResult const& r, int signal) const
    {
      for (auto const* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(r.all().find(report), std::string::npos) << r.describe();
      EXPECT_EQ(r.signal, 0) << "killed by the signal\n" << r.describe();
      EXPECT_EQ(r.status, 128 + signal) << r.describe();
      EXPECT_NE(r.err.find("chainrunner: caught signal " + std::to_string(signal) + "; no more raw events are queued."),
                std::string::npos)
        << r.describe();
      long const n = pacerEventsAtEndJob(r.out);
      EXPECT_GE(n, 1) << r.describe();
      EXPECT_LT(n, kMilliblocks) << "the whole recording went through\n" << r.describe();
      auto const total = std::to_string(n);
      // Every module's end of job, then the summary.
      for (std::string const& line :
           {"=== kelopyx::TrackFit endJob\n\tNumber of events:             " + total + "\n",
            std::string{"--- kelopyx::Merge2DTracks endJob"}, std::string{"--- kelopyx::NuMuTrigger endJob"},
            "TrigReport Events total = " + total + " "})
        EXPECT_NE(r.out.find(line), std::string::npos) << "missing \"" << line << "\"\n" << r.describe();
      EXPECT_NE(r.err.find("Art has completed and will exit with status " + std::to_string(128 + signal) + "."),
                std::string::npos)
        << r.describe();
      EXPECT_TRUE(fs::exists(dir_ / "hist.root")) << r.describe();
      if (fs::exists(dir_ / "hist.root")) {
        EXPECT_EQ(pacerHistogramEntries(dir_ / "hist.root"), static_cast<double>(n));
      }
      return n;
    }

    static inline std::optional<kelopyx::testing::TempDir> suite_;
    static inline fs::path root_;
    fs::path dir_;
  };

  class ChainrunnerSignals : public ChainrunnerInterrupted, public testing::WithParamInterface<int> {};

  TEST_P(ChainrunnerSignals, EndTheRunCleanly)
  {
    int const signal = GetParam();
    auto job = start("eventDelayMs: 30");
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 3\n", 120s)) << job.output();
    job.signal(signal);
    auto const r = job.wait(120s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_GE(expectCleanEnd(r, signal), 3);
  }

  INSTANTIATE_TEST_SUITE_P(Signals, ChainrunnerSignals, testing::Values(SIGINT, SIGTERM),
                           [](auto const& info) { return info.param == SIGINT ? "SIGINT" : "SIGTERM"; });

  // The source waits for the next raw event (the paced replay pauses 1.5 s
  // before each step; the source would wait a day): the signal still ends
  // the run within a moment.
  TEST_F(ChainrunnerInterrupted, WhileTheSourceWaitsForARawEvent)
  {
    auto job = start("", "daq.generator: PacedReplay\ndaq.delayMs: 1500\n");
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 1\n", 120s)) << job.output();
    auto const sent = std::chrono::steady_clock::now();
    job.signal(SIGINT);
    auto const r = job.wait(120s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, 30s);
    EXPECT_LE(expectCleanEnd(r, SIGINT), 2);
  }

  TEST_F(ChainrunnerInterrupted, SecondSignalEndsTheProgramAtOnce)
  {
    // The end of the job would take two minutes.
    auto job = start("eventDelayMs: 30 endJobDelayMs: 120000");
    kelopyx::testing::expectSecondSignalEndsAtOnce(job, 120s);
  }

  // A failure in the end of the job decides the status, not the signal.
  TEST_F(ChainrunnerInterrupted, FailureAfterTheSignalDecidesTheStatus)
  {
    auto job = start("eventDelayMs: 30",
                     "physics.producers.boom: { module_type: ModuleThrower when: \"endJob\" "
                     "message: \"failing at the end\" }\n"
                     "physics.fail: [ boom ]\n"
                     "physics.trigger_paths: [ trigger, fail ]\n");
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 2\n", 120s)) << job.output();
    job.signal(SIGINT);
    auto const r = job.wait(120s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_EQ(r.signal, 0) << r.describe();
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find("failing at the end"), std::string::npos) << r.describe();
  }

} // namespace
