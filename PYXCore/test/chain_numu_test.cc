// The main road (numu_job.fcl) from the replay to the trigger
// decisions, run by chainrunner on a simulated recording at nominal
// occupancy (noise and cosmic muons, about 90,000 hits per 5 ms milliblock)
// with one contained muon-neutrino-like event injected in each milliblock:
// every injected event must give exactly one decision whose window covers
// it, and the cosmic-ray background few others.

#include "PYXCore/test/TypicalChain.h"
#include "testing/ProbedDecisions.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  using Decision = kelopyx::testing::ProbedDecision;

  bool covers(Decision const& d, kelopyx::testing::InjectedEvent const& e)
  {
    return d.event == e.milliblock + 1 && d.start <= e.tStart && d.start + d.duration >= e.tEnd;
  }

  constexpr unsigned kMilliblocks = 12;

  class ChainNuMu : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace();
      root_ = temp_->path();
      auto const run = kelopyx::testing::runTypicalChain(
        root_, "nm",
        {"-n", std::to_string(kMilliblocks), "--cosmic-rate", "92000", "--numu", std::to_string(kMilliblocks), "--seed",
         "2718", "-q"},
        {"probe: { module_type: DecisionProbe decisions: [ \"numu\" ] }"});
      ASSERT_EQ(run.simulation.status, 0) << run.simulation.describe();
      job_ = run.job;
      truth_ = run.truth;
      decisions_ = kelopyx::testing::probedDecisions(job_.out, "numu");
    }

    static void TearDownTestSuite() { temp_.reset(); }

    static inline std::optional<kelopyx::testing::TempDir> temp_;
    static inline fs::path root_;
    static inline kelopyx::testing::JobResult job_;
    static inline kelopyx::testing::Truth truth_;
    static inline std::vector<Decision> decisions_;
  };

  TEST_F(ChainNuMu, EveryInjectedEventGivesExactlyOneDecisionCoveringIt)
  {
    ASSERT_EQ(job_.status, 0) << job_.describe();
    ASSERT_EQ(truth_.milliblocks, kMilliblocks);
    ASSERT_EQ(truth_.events.size(), kMilliblocks);
    for (auto const& e : truth_.events) {
      auto const covering =
        std::count_if(decisions_.begin(), decisions_.end(), [&](Decision const& d) { return covers(d, e); });
      EXPECT_EQ(covering, 1) << e.line;
    }
    for (auto const& d : decisions_) {
      EXPECT_EQ(d.mask, 17u);
      EXPECT_EQ(d.prescale, 1u);
    }
    // Every milliblock made it through, and the decision check found the
    // trigger's list in each.
    EXPECT_NE(job_.out.find("TrigReport Events total = " + std::to_string(kMilliblocks)), std::string::npos)
      << job_.describe();
  }

  // Cosmic muons that stop or are caught in a short slice can pass as
  // contained candidates; they must stay rare.  A run of 200 milliblocks
  // (one second of data) of this background alone gave none.
  TEST_F(ChainNuMu, CosmicBackgroundGivesFewDecisions)
  {
    ASSERT_EQ(job_.status, 0) << job_.describe();
    auto const background = std::count_if(decisions_.begin(), decisions_.end(), [&](Decision const& d) {
      return std::none_of(truth_.events.begin(), truth_.events.end(),
                          [&](auto const& e) { return covers(d, e); });
    });
    std::cout << background << " background decisions in " << kMilliblocks << " milliblocks of 5 ms" << std::endl;
    EXPECT_LE(background, 2) << job_.out;
  }

} // namespace
