// SlowMonopoleSearch in whole jobs: smt_search_job.fcl (time order, then
// the search with the prolog's settings) run by chainrunner on small
// simulated recordings with a lowered cosmic-ray rate, with and without
// injected slow monopoles.

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  // The tests share one temporary directory, so each gives its recording a name of its own. The
  // directory is held in an optional so that it is made when the suite starts, not during static
  // initialisation.
  class SmtJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { temp_.emplace("smt_job"); }
    static void TearDownTestSuite() { temp_.reset(); }

    static kt::SimulatedRecording simulate(std::string const& name, std::vector<std::string> extra)
    {
      extra.insert(extra.begin(), {"--cosmic-rate", "20000"});
      return kt::simulate(temp_->path(), name, extra);
    }

    static kt::TriggerJobResult run(kt::SimulatedRecording const& rec, std::string const& settings = "")
    {
      kt::TriggerJob job;
      job.include = "smt_search_job.fcl";
      job.settings = settings;
      // The job's directory is named after the recording's, for example "mono_job". A second run
      // on the same recording would get the same directory.
      return kt::runTriggerJob(rec, temp_->path() / (rec.dir.filename().string() + "_job"), job);
    }

    static inline std::optional<kt::TempDir> temp_;
  };

  TEST_F(SmtJob, EachSlowMonopoleGivesOneDecisionCoveringIt)
  {
    auto const rec = simulate("mono", {"-n", "3", "--slow-monopole", "3", "--seed", "11"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const& truth = rec.truth;
    ASSERT_EQ(truth.events.size(), 3u);

    auto const job = run(rec);
    ASSERT_EQ(job.status, 0) << job.describe();
    auto const decisions = job.decisions("smt");
    // Together with the check of exactly one covering decision per event below, equal counts leave
    // no room for a surplus decision elsewhere.
    EXPECT_EQ(decisions.size(), truth.events.size()) << job.out;
    for (auto const& e : truth.events) {
      ASSERT_EQ(e.type, "slow-monopole");
      int covering = 0;
      for (auto const& d : decisions) {
        // Events are numbered from 1 and milliblocks from 0, so the decision for milliblock 0
        // carries event 1.
        if (d.event != e.milliblock + 1) continue;
        EXPECT_EQ(d.mask, 20u);
        EXPECT_EQ(d.prescale, 1u);
        // The entry and exit with the 640-tick buffer, and not a forced
        // window over most of the milliblock.
        bool const covers = d.start <= e.tStart && d.start + d.duration >= e.tEnd;
        EXPECT_TRUE(covers) << e.line << "\n start " << d.start << " duration " << d.duration;
        // Allows the true crossing time, the buffer on both sides and 200 ticks of slack: a
        // crossing of 5000 ticks may give at most 5000 + 1280 + 200 = 6480.
        EXPECT_LE(d.duration, e.tEnd - e.tStart + 2 * 640 + 200) << e.line;
        covering += covers;
      }
      EXPECT_EQ(covering, 1) << e.line;
    }
  }

  TEST_F(SmtJob, BackgroundAloneGivesNoDecision)
  {
    auto const rec = simulate("background", {"-n", "3", "--seed", "12"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const job = run(rec);
    // The status comes first because an empty decision list proves nothing if the job failed
    // before the search ran.
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_TRUE(job.decisions("smt").empty()) << job.out;
  }

  TEST_F(SmtJob, MissingHitListStopsTheJob)
  {
    auto const rec = simulate("plain", {"-n", "1", "--seed", "13"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const job = run(rec, "physics.filters.smt.hits_instance: \"NoSuchHits\"\n");
    EXPECT_NE(job.status, 0);
    // A job can fail for many reasons; the instance name in its output shows that the absent hit
    // list was the cause.
    EXPECT_NE(job.all().find("NoSuchHits"), std::string::npos) << job.describe();
  }

} // namespace
