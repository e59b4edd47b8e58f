// FastMMTrigger in whole jobs: fastmm_probe_job.fcl (time order, time windows,
// noise cull, plane-gap slices, then the trigger with the prolog's
// settings) run by chainrunner on a small simulated recording at nominal
// occupancy with injected fast monopoles; the probe prints the decisions
// and the simulator's truth says where the monopoles were.

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  constexpr unsigned kMilliblocks = 4;
  constexpr unsigned kMonopoles = 6;

  class FastMMJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("fastmm_job");
      recording_ = kt::simulate(temp_->path(), "rec",
                                {"-n", std::to_string(kMilliblocks), "--fast-monopole", std::to_string(kMonopoles),
                                 "--seed", "15"});
    }
    static void TearDownTestSuite() { temp_.reset(); }

    // Runs fastmm_probe_job.fcl on the recording with `settings` added, in a
    // folder of its own.
    static kt::TriggerJobResult run(std::string const& name, std::string const& settings)
    {
      kt::TriggerJob job;
      job.include = "fastmm_probe_job.fcl";
      job.settings = settings;
      return kt::runTriggerJob(recording_, temp_->path() / name, job);
    }

    static inline std::optional<kt::TempDir> temp_;
    static inline kt::SimulatedRecording recording_;
  };

  // Each injected monopole gives exactly one decision 19, in its own
  // milliblock, covering its first and last hit; the cosmic-ray background
  // of the recording gives none.
  TEST_F(FastMMJob, OneDecisionForEachMonopole)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("standard", "");
    ASSERT_EQ(job.status, 0) << job.describe();
    auto const decisions = job.decisions("fastmm");

    std::vector<kt::InjectedEvent> monopoles;
    for (auto const& e : recording_.truth.events)
      if (e.type == "fast-monopole") monopoles.push_back(e);
    ASSERT_EQ(monopoles.size(), kMonopoles);

    std::vector<unsigned> used(decisions.size(), 0);
    for (auto const& m : monopoles) {
      unsigned covering = 0;
      for (std::size_t i = 0; i != decisions.size(); ++i) {
        auto const& d = decisions[i];
        if (d.event == m.milliblock + 1 && d.start <= m.tStart && d.start + d.duration >= m.tEnd) {
          ++covering;
          ++used[i];
        }
      }
      EXPECT_EQ(covering, 1u) << m.line;
    }
    for (std::size_t i = 0; i != decisions.size(); ++i) {
      EXPECT_EQ(used[i], 1u) << "decision " << i << " at " << decisions[i].start << " in event " << decisions[i].event
                             << " covers no monopole";
      EXPECT_EQ(decisions[i].mask, 19u);
      EXPECT_EQ(decisions[i].prescale, 1u);
    }
    std::cout << decisions.size() << " decisions for " << monopoles.size() << " fast monopoles in " << kMilliblocks
              << " milliblocks of 5 ms" << std::endl;
  }

  // With prescale 2 the job keeps the 1st, 3rd, 5th, ... accepted slice of
  // the whole job, across events, with prescale 2 in the decisions.
  TEST_F(FastMMJob, PrescaleCountsOverTheWholeJob)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const all = run("every", "").decisions("fastmm");
    auto const half = run("half", "physics.filters.fastmm.prescale: 2\n").decisions("fastmm");
    ASSERT_GE(all.size(), 3u);
    ASSERT_EQ(half.size(), (all.size() + 1) / 2);
    for (std::size_t i = 0; i != half.size(); ++i) {
      EXPECT_EQ(half[i].event, all[2 * i].event);
      EXPECT_EQ(half[i].start, all[2 * i].start);
      EXPECT_EQ(half[i].duration, all[2 * i].duration);
      EXPECT_EQ(half[i].prescale, 2u);
    }
  }

  TEST_F(FastMMJob, RefusesPrescaleZeroAndAMissingSliceList)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    struct Case {
      std::string settings, names;
    };
    for (auto const& c : {Case{"physics.filters.fastmm.prescale: 0\n", "prescale must be at least 1"},
                          Case{"physics.filters.fastmm.slice_instance: \"NoSuchSlices\"\n", "NoSuchSlices"}}) {
      auto const job = run("refused", c.settings);
      EXPECT_NE(job.status, 0) << c.settings << job.describe();
      EXPECT_NE(job.all().find(c.names), std::string::npos) << c.settings << job.describe();
    }
  }

} // namespace
