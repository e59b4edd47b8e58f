// SlowMonopoleSearch in whole jobs: smt_search_job.fcl (time order, then
// the search with the prolog's settings) run by chainrunner on small
// simulated recordings with a lowered cosmic-ray rate, with and without
// injected slow monopoles.

#include "testing/ProbedDecisions.h"
#include "testing/RunProgram.h"
#include "testing/SimTruth.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  using kelopyx::testing::JobResult;
  using kelopyx::testing::runProgram;

  using Decision = kelopyx::testing::ProbedDecision;

  std::vector<Decision> decisionsIn(std::string const& out) { return kelopyx::testing::probedDecisions(out, "smt"); }

  class SmtJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { temp_.emplace("smt_job"); }
    static void TearDownTestSuite() { temp_.reset(); }

    static JobResult simulate(std::string const& name, std::vector<std::string> extra)
    {
      std::vector<std::string> args{"-o", (temp_->path() / name).string(), "-p", "ms", "--cosmic-rate", "20000", "-q"};
      args.insert(args.end(), extra.begin(), extra.end());
      return runProgram(KELO_SIMULATE, args, temp_->path(), {});
    }

    static JobResult run(std::string const& rec, std::string const& settings = "")
    {
      fs::path const dir = temp_->path() / (rec + "_job");
      fs::create_directories(dir);
      std::ofstream{dir / "job.fcl"} << "#include \"smt_search_job.fcl\"\n"
                                     << "daq.millislice_file_directory: \"" << (temp_->path() / rec).string()
                                     << "\"\ndaq.millislice_file_prefix: \"ms\"\n"
                                     << settings;
      return runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir,
                        {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}});
    }

    static inline std::optional<kelopyx::testing::TempDir> temp_;
  };

  TEST_F(SmtJob, EachSlowMonopoleGivesOneDecisionCoveringIt)
  {
    auto const sim = simulate("mono", {"-n", "3", "--slow-monopole", "3", "--seed", "11"});
    ASSERT_EQ(sim.status, 0) << sim.describe();
    auto const truth = kelopyx::testing::readTruth(temp_->path() / "mono" / "ms_truth.txt");
    ASSERT_EQ(truth.events.size(), 3u);

    auto const job = run("mono");
    ASSERT_EQ(job.status, 0) << job.describe();
    auto const decisions = decisionsIn(job.out);
    EXPECT_EQ(decisions.size(), truth.events.size()) << job.out;
    for (auto const& e : truth.events) {
      ASSERT_EQ(e.type, "slow-monopole");
      int covering = 0;
      for (auto const& d : decisions) {
        if (d.event != e.milliblock + 1) continue;
        EXPECT_EQ(d.mask, 20u);
        EXPECT_EQ(d.prescale, 1u);
        // The entry and exit with the 640-tick buffer, and not a forced
        // window over most of the milliblock.
        bool const covers = d.start <= e.tStart && d.start + d.duration >= e.tEnd;
        EXPECT_TRUE(covers) << e.line << "\n start " << d.start << " duration " << d.duration;
        EXPECT_LE(d.duration, e.tEnd - e.tStart + 2 * 640 + 200) << e.line;
        covering += covers;
      }
      EXPECT_EQ(covering, 1) << e.line;
    }
  }

  TEST_F(SmtJob, BackgroundAloneGivesNoDecision)
  {
    auto const sim = simulate("background", {"-n", "3", "--seed", "12"});
    ASSERT_EQ(sim.status, 0) << sim.describe();
    auto const job = run("background");
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_TRUE(decisionsIn(job.out).empty()) << job.out;
  }

  TEST_F(SmtJob, MissingHitListStopsTheJob)
  {
    auto const sim = simulate("plain", {"-n", "1", "--seed", "13"});
    ASSERT_EQ(sim.status, 0) << sim.describe();
    auto const job = run("plain", "physics.filters.smt.hits_instance: \"NoSuchHits\"\n");
    EXPECT_NE(job.status, 0);
    EXPECT_NE(job.all().find("NoSuchHits"), std::string::npos) << job.describe();
  }

} // namespace
