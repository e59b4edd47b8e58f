// util::SteadyHorizon on a made-up timeline: a counter running at a rate
// of its own and a clock, both driven by the test.  It must never say
// "surely before" once the clock has reached the horizon, must say it for
// most of the time before (or it saves nothing), and must say nothing
// before it has learnt the rate, without a counter, or with a counter
// that goes backwards.

#include "PYXUtilities/SteadyHorizon.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using kelopyx::util::SteadyHorizon;

namespace {

  // The made-up time (ns) and the counter that runs with it.
  struct Timeline {
    std::int64_t now = 5'000'000'000;
    double rate = 3.0; // counts per ns
    std::uint64_t offset = 123456789;
    std::uint64_t counter() const { return offset + static_cast<std::uint64_t>(static_cast<double>(now) * rate); }
  };
  Timeline timeline;

  std::uint64_t fakeCounter() { return timeline.counter(); }

  // Reads the clock as a caller does: the counter first, then the clock.
  void readClock(SteadyHorizon& h, std::int64_t horizon)
  {
    std::uint64_t const before = h.mark();
    timeline.now += 20; // the clock reading comes a little after the mark
    h.set(before, timeline.now, horizon);
  }

} // namespace

TEST(SteadyHorizon, NeverSurelyBeforeOnceTheHorizonIsReached)
{
  std::mt19937_64 rng{11};
  for (double rate : {0.4, 1.0, 2.1, 3.7}) {
    timeline = Timeline{};
    timeline.rate = rate;
    SteadyHorizon h{fakeCounter};
    readClock(h, 0); // the anchor
    timeline.now += 2'000'000;
    std::uint64_t saved = 0, read = 0;
    for (int search = 0; search != 20; ++search) {
      std::int64_t const horizon = timeline.now + std::uniform_int_distribution<std::int64_t>{0, 30'000'000}(rng);
      readClock(h, horizon);
      ++read;
      while (timeline.now < horizon + 100'000) {
        timeline.now += std::uniform_int_distribution<std::int64_t>{1, 3000}(rng);
        if (h.surelyBefore()) {
          ASSERT_LT(timeline.now, horizon) << "rate " << rate << ", search " << search;
          ++saved;
        }
        else {
          readClock(h, horizon);
          ++read;
        }
      }
    }
    // Half the time to the horizon is told by the counter alone at each
    // reading: about 20 readings a search, plus those after the horizon.
    EXPECT_GT(saved, 10 * read) << "rate " << rate;
  }
}

TEST(SteadyHorizon, SaysNothingItCannotKnow)
{
  struct Case {
    char const* what;
    bool counter;
    std::int64_t learnt;  // ns between the anchor and the reading that sets the horizon
    std::int64_t ahead;   // the horizon, ns after that reading
    std::int64_t backward; // counts the counter goes back after it
  } const cases[]{
    {"no counter", false, 5'000'000, 10'000'000, 0},
    {"rate not learnt yet (under a millisecond)", true, 999'000, 10'000'000, 0},
    {"horizon already reached", true, 5'000'000, 0, 0},
    {"horizon passed", true, 5'000'000, -1, 0},
    {"counter gone back past the mark", true, 5'000'000, 10'000'000, 1000},
  };
  for (auto const& c : cases) {
    timeline = Timeline{};
    SteadyHorizon h{c.counter ? fakeCounter : nullptr};
    readClock(h, 0);
    timeline.now += c.learnt;
    readClock(h, timeline.now + c.ahead);
    timeline.offset -= c.backward;
    EXPECT_FALSE(h.surelyBefore()) << c.what;
  }
  // The same with a learnt rate and a horizon ahead: surely before.
  timeline = Timeline{};
  SteadyHorizon h{fakeCounter};
  readClock(h, 0);
  timeline.now += 5'000'000;
  readClock(h, timeline.now + 10'000'000);
  EXPECT_TRUE(h.surelyBefore());
}

TEST(SteadyHorizon, EveryThousandAndTwentyFourthQuestionGoesToTheClock)
{
  timeline = Timeline{};
  SteadyHorizon h{fakeCounter};
  readClock(h, 0);
  timeline.now += 5'000'000;
  readClock(h, timeline.now + 1'000'000'000);
  int sure = 0;
  for (int k = 1; k != 1024; ++k) sure += h.surelyBefore();
  EXPECT_EQ(sure, 1023);
  EXPECT_FALSE(h.surelyBefore());
  readClock(h, timeline.now + 1'000'000'000);
  EXPECT_TRUE(h.surelyBefore());
}

TEST(SteadyHorizon, ProcessorCounterMovesOn)
{
  SteadyHorizon::Counter const counter = SteadyHorizon::processorCounter();
  if (counter == nullptr) GTEST_SKIP() << "no invariant time-stamp counter on this processor";
  std::uint64_t const a = counter();
  volatile double x = 1;
  for (int k = 0; k != 100000; ++k) x = x * 1.0000001;
  EXPECT_GT(counter(), a);
}
