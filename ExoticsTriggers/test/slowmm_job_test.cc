// SlowMMTrigger in a whole job: chainrunner replays a small simulated
// recording of noise, cosmic muons and injected slow monopoles; the sorter
// puts the hits in time order and SlowMMTrigger (the prolog's
// kelopyx_slowmm) searches them.  Every injected slow monopole must give
// one decision 20 in its milliblock's event that covers its first and its
// last hit.

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

  namespace kt = kelopyx::testing;

  class SlowMMJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("slowmm_job");
      recording_ = kt::simulate(temp_->path(), "rec",
                                {"-n", std::to_string(kMilliblocks), "--cosmic-rate", "20000", "--slow-monopole",
                                 std::to_string(kMonopoles), "--seed", "7"});
    }
    static void TearDownTestSuite() { temp_.reset(); }

    // The prolog's kelopyx_slowmm after the time-ordering filter, with
    // `settings` added.
    static kt::TriggerJobResult run(std::string const& name, std::string const& settings)
    {
      kt::TriggerJob setup;
      setup.filter = {"slowmm", "kelopyx_slowmm"};
      setup.path = {"sort", "slowmm"};
      setup.probe = {"slowmm"};
      setup.settings = settings;
      return kt::runTriggerJob(recording_, temp_->path() / name, setup);
    }

    static constexpr unsigned kMilliblocks = 4;
    static constexpr unsigned kMonopoles = 4;
    static inline std::optional<kt::TempDir> temp_;
    static inline kt::SimulatedRecording recording_;
  };

  // Every monopole gives the one decision of its milliblock, from 256
  // ticks before its entry to 256 after its exit, so covering its first
  // and last hit; the other hits of the recording give none.  The budget
  // is lifted so that how busy the machine is cannot change the outcome.
  TEST_F(SlowMMJob, EachInjectedSlowMonopoleGivesOneDecisionOverItsCrossing)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("standard", "physics.filters.slowmm.CPUticks: 2147483647\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    auto const decisions = job.decisions("slowmm");

    unsigned monopoles = 0;
    for (auto const& e : recording_.truth.events) {
      if (e.type != "slow-monopole") continue;
      ++monopoles;
      unsigned covering = 0;
      for (auto const& d : decisions)
        if (d.event == e.milliblock + 1 && d.start <= e.tStart && d.start + d.duration >= e.tEnd) ++covering;
      EXPECT_EQ(covering, 1u) << e.line;
    }
    EXPECT_EQ(monopoles, kMonopoles);
    EXPECT_EQ(decisions.size(), kMonopoles);
    for (auto const& d : decisions) {
      EXPECT_EQ(d.mask, 20u);
      EXPECT_EQ(d.prescale, 1u);
      EXPECT_LT(d.duration, 64000u) << "a crossing lasts well under a millisecond";
    }
  }

  // A negative budget is spent from the start: in every milliblock the
  // first pair that passes the distance, speed and hit-count tests fires
  // at once, without its walk, over exactly its entry-to-exit span; and
  // the filter passes every event.
  TEST_F(SlowMMJob, ANegativeBudgetFiresTheFirstQualifyingPairOfEveryMilliblock)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("spent", "physics.filters.slowmm.CPUticks: -1\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    auto const decisions = job.decisions("slowmm");
    ASSERT_EQ(decisions.size(), kMilliblocks);
    for (unsigned k = 0; k != kMilliblocks; ++k) {
      EXPECT_EQ(decisions[k].event, k + 1);
      EXPECT_EQ(decisions[k].mask, 20u);
      EXPECT_GT(decisions[k].duration, 0u);
    }
    EXPECT_NE(job.out.find("TrigReport Events total = " + std::to_string(kMilliblocks) +
                           " passed = " + std::to_string(kMilliblocks)),
              std::string::npos)
      << job.describe();
  }

} // namespace
