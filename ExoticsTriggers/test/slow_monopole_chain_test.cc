// Both slow-monopole triggers in whole jobs at nominal occupancy (about
// 90,000 hits a 5 ms milliblock: noise and 92,000 cosmic muons a second):
// chainrunner replays simulated recordings, the sorter puts the hits in
// time order, and SlowMMTrigger ("slowmm", the prolog's kelopyx_slowmm)
// and the search library's module ("search", kelopyx_slowmonopolesearch)
// each look at them on a path of their own.  The processor-time budget and
// the time limit are lifted so that the outcome is the searches' own, not
// the machine's.
//
//   Efficiency    slow monopoles in six bands of beta from 1e-4 to 1e-2,
//                 four of each: the decisions that cover a monopole's
//                 first and last hit, per band and trigger
//   Background    milliblocks of noise and cosmic muons only: decisions
//                 per second of data

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <iomanip>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  constexpr char const* kNominal = "92000";
  constexpr unsigned kMonopolesPerBand = 4;
  constexpr double kSecondsPerMilliblock = 0.005;

  class SlowMonopoleChain : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { temp_.emplace("slow_monopole_chain"); }
    static void TearDownTestSuite() { temp_.reset(); }

    static kt::TriggerJobResult run(kt::SimulatedRecording const& rec)
    {
      kt::TriggerJob job;
      job.probe = {"slowmm", "search"};
      job.settings = "physics.filters.slowmm: @local::kelopyx_slowmm\n"
                     "physics.filters.slowmm.CPUticks: 2147483647\n"
                     "physics.filters.search: @local::kelopyx_slowmonopolesearch\n"
                     "physics.filters.search.trigger_use_timeout: false\n"
                     "physics.slow: [ sort, slowmm ]\n"
                     "physics.library: [ sort, search ]\n"
                     "physics.trigger_paths: [ slow, library ]\n";
      return kt::runTriggerJob(rec, rec.dir.parent_path() / (rec.dir.filename().string() + "_job"), job);
    }

    static inline std::optional<kt::TempDir> temp_;
  };

  struct Band {
    char const* beta; // kelo-simulate --slow-monopole-beta
    char const* seed;
    // The fewest monopoles of the band each trigger must find (one fewer
    // than they find today, but for the sure ones).
    unsigned slowmm;
    unsigned search;
  };

  // Monopoles of one band found by each trigger, one decision covering the
  // whole crossing in the monopole's own event.
  TEST_F(SlowMonopoleChain, EfficiencyOverBeta)
  {
    // What the searches can see: view matching pairs hits of the two views
    // within 128 ticks, so the slowest crossings lose most of their hits'
    // partners; SlowMMTrigger asks for 1 to 60 ticks per cell width (beta
    // 1.4e-4 to 8.5e-3) and a falling or skimming track may lack contained
    // hits near its ends.
    std::vector<Band> const bands{
      {"1e-4,2e-4", "41", 1, 1}, {"2e-4,5e-4", "42", 2, 3}, {"5e-4,1e-3", "43", 2, 3},
      {"1e-3,2e-3", "44", 3, 4}, {"2e-3,5e-3", "45", 1, 3}, {"5e-3,1e-2", "46", 2, 3},
    };
    std::ostringstream table;
    table << "beta band      SlowMMTrigger  SlowMonopoleSearch\n";
    for (Band const& band : bands) {
      SCOPED_TRACE(band.beta);
      auto const rec = kt::simulate(temp_->path(), std::string{"beta_"} + band.seed,
                                    {"-n", std::to_string(kMonopolesPerBand), "--cosmic-rate", kNominal,
                                     "--slow-monopole", std::to_string(kMonopolesPerBand), "--slow-monopole-beta",
                                     band.beta, "--seed", band.seed});
      ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
      auto const job = run(rec);
      ASSERT_EQ(job.status, 0) << job.describe();

      unsigned found[2] = {0, 0};
      char const* const labels[2] = {"slowmm", "search"};
      for (int t = 0; t != 2; ++t) {
        auto const decisions = job.decisions(labels[t]);
        for (auto const& d : decisions) EXPECT_EQ(d.mask, 20u) << labels[t];
        for (auto const& e : rec.truth.events) {
          ASSERT_EQ(e.type, "slow-monopole");
          unsigned covering = 0;
          for (auto const& d : decisions)
            if (d.event == e.milliblock + 1 && d.start <= e.tStart && d.start + d.duration >= e.tEnd) ++covering;
          EXPECT_LE(covering, 1u) << labels[t] << ": " << e.line;
          found[t] += covering;
        }
      }
      table << std::left << std::setw(15) << band.beta << found[0] << "/" << kMonopolesPerBand << std::setw(12) << ""
            << found[1] << "/" << kMonopolesPerBand << "\n";
      EXPECT_GE(found[0], band.slowmm) << "SlowMMTrigger";
      EXPECT_GE(found[1], band.search) << "SlowMonopoleSearch";
    }
    std::cout << table.str();
  }

  // Noise and cosmic muons alone: no decision from either trigger.
  TEST_F(SlowMonopoleChain, BackgroundGivesNoDecision)
  {
    constexpr unsigned kMilliblocks = 8;
    auto const rec = kt::simulate(temp_->path(), "background",
                                  {"-n", std::to_string(kMilliblocks), "--cosmic-rate", kNominal, "--seed", "47"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const job = run(rec);
    ASSERT_EQ(job.status, 0) << job.describe();
    for (char const* label : {"slowmm", "search"}) {
      auto const decisions = job.decisions(label);
      std::cout << label << ": " << decisions.size() << " decisions in " << kMilliblocks * kSecondsPerMilliblock
                << " s of data\n";
      EXPECT_TRUE(decisions.empty()) << label << ": " << decisions.size() << " decisions, the first in event "
                                     << decisions.front().event;
    }
  }

} // namespace
