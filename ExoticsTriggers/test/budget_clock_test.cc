// The lazily read processor clock of SlowMMTrigger's budget: on a made-up
// process whose processor time grows up to `cpus` times as fast as the wall
// clock, the budget test (reading - start > budget) must come out as with
// the true clock at every reading, while the true clock is read far less
// often than once a reading.

#include "ExoticsTriggers/BudgetClock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <ctime>
#include <random>

namespace {

  using kelopyx::slowmm::BudgetClock;
  using std::chrono::nanoseconds;

  constexpr std::int64_t kNanosPerUnit = 1'000'000'000 / CLOCKS_PER_SEC;

  // A process whose threads run between readings; the processor clock
  // truncates its time to whole units as std::clock does.
  struct Process {
    std::int64_t wallNs = 5'000'000'123;
    std::int64_t cpuNs = 777'777'777;
    std::clock_t processorReading() const { return static_cast<std::clock_t>(cpuNs / kNanosPerUnit); }
    // `threads` run flat out for `ns` of wall time.
    void run(std::int64_t ns, unsigned threads)
    {
      wallNs += ns;
      cpuNs += ns * threads;
    }
  };

  struct Case {
    std::int32_t budget;
    unsigned cpus;
    unsigned threads; // at most cpus
  };

  class BudgetClockAgreement : public ::testing::TestWithParam<Case> {};

  TEST_P(BudgetClockAgreement, BudgetTestAsWithTheTrueClockAtEveryReading)
  {
    Case const c = GetParam();
    std::mt19937_64 rng{static_cast<std::uint64_t>(c.budget) * 31 + c.cpus * 7 + c.threads};
    // Steps of 0 to 3 us of wall time between readings, some much longer.
    std::uniform_int_distribution<std::int64_t> step{0, 3000};
    std::uniform_int_distribution<int> longOne{0, 99};
    Process p;
    BudgetClock clock{c.budget, c.cpus, [&p] { return p.processorReading(); }, [&p] { return nanoseconds{p.wallNs}; }};
    std::clock_t const start = clock();
    ASSERT_EQ(start, p.processorReading());
    std::int64_t const span = (std::int64_t{c.budget > 0 ? c.budget : 10} + 50) * kNanosPerUnit;
    unsigned readings = 0, spentAt = 0;
    std::uint64_t trueBeforeSpent = 0;
    std::int64_t const until = p.wallNs + 2 * span;
    while (p.wallNs < until) {
      p.run(longOne(rng) == 0 ? step(rng) * 100 : step(rng), c.threads);
      std::clock_t const lazy = clock();
      std::clock_t const truth = p.processorReading();
      ++readings;
      ASSERT_LE(lazy, truth);
      bool const spent = truth - start > static_cast<std::clock_t>(c.budget);
      ASSERT_EQ(lazy - start > static_cast<std::clock_t>(c.budget), spent)
        << "reading " << readings << ": lazy " << lazy << " true " << truth << " start " << start;
      if (spent && spentAt == 0) {
        spentAt = readings;
        trueBeforeSpent = clock.trueReadings();
      }
    }
    ASSERT_GT(spentAt, 0u) << "the budget was never spent";
    // Until the budget is spent: about cpus x ln(budget) true readings for
    // one thread; whatever the threads, far fewer than the readings.
    if (c.budget > 100 && c.cpus > 0) {
      EXPECT_LT(trueBeforeSpent, spentAt / 10);
      if (c.threads == 1) {
        EXPECT_LT(double(trueBeforeSpent), c.cpus * std::log(double(c.budget)) + 3);
      }
    }
  }

  INSTANTIATE_TEST_SUITE_P(Budgets, BudgetClockAgreement,
                           ::testing::Values(Case{20000, 1, 1}, Case{20000, 8, 1}, Case{20000, 8, 8}, Case{20000, 4, 3},
                                             Case{1000, 8, 8}, Case{1, 8, 1}, Case{0, 8, 1}, Case{-5, 8, 1},
                                             Case{20000, 0, 1}));

  TEST(BudgetClock, WithoutAProcessorCountEveryReadingIsTrue)
  {
    Process p;
    BudgetClock clock{20000, 0, [&p] { return p.processorReading(); }, [&p] { return nanoseconds{p.wallNs}; }};
    for (int k = 0; k != 10; ++k) {
      p.run(1000, 1);
      EXPECT_EQ(clock(), p.processorReading());
    }
    EXPECT_EQ(clock.trueReadings(), 10u);
  }

  TEST(BudgetClock, TheModulesClocksOnABusyThread)
  {
    // std::clock and the steady clock, spun until the lazy clock finds a
    // budget of 2000 units spent.  Whenever it finds it not yet spent, a
    // true reading taken just before must not have been spent either; and
    // it finds it spent no later than a true reading taken just after.
    kelopyx::util::SteadyHorizon gate;
    BudgetClock clock{2000, BudgetClock::processors(), gate};
    std::clock_t const start = clock();
    volatile std::uint64_t sink = 0;
    for (;;) {
      for (int k = 0; k != 200; ++k) sink = sink + k;
      std::clock_t const before = std::clock();
      std::clock_t const lazy = clock();
      if (lazy - start > 2000) break;
      ASSERT_LE(before - start, 2000) << "the true clock had spent the budget";
    }
    EXPECT_GE(std::clock() - start, 2000);
    EXPECT_LT(clock.trueReadings(), 2000u);
  }

} // namespace
