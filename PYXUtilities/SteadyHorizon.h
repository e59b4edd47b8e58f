#ifndef PYXUtilities_SteadyHorizon_h
#define PYXUtilities_SteadyHorizon_h
// util::SteadyHorizon: whether the steady clock may have reached an
// instant, answered without reading the clock while it surely has not.
//
// A search that compares the steady clock with its time limit for every
// candidate reads it hundreds of thousands of times an event, at tens of
// nanoseconds a reading on a virtual machine.  The processor's time-stamp
// counter reads in a few cycles; where it runs at one rate whatever the
// processor's speed (an invariant counter, x86-64), the counter read
// before a clock reading `now`, plus (horizon - now) times a rate below the
// counter's, is a count the counter cannot reach before the clock reaches
// the horizon.  Until then surelyBefore() says so; from then on it says
// "may have", and the caller reads the clock and sets the next horizon.
//
// The rate is learnt from the caller's own readings: the first pair of
// (counter, clock) is the anchor, and once a later one is a millisecond
// or more away, half the rate between them is taken.  Before that, on a
// processor without such a counter, or with no counter given, nothing is
// answered "surely before", and the caller reads the clock every time, as
// without this class.  Every 1024th question is answered "may have"
// whatever the counter says, which bounds the harm of a counter that
// misbehaves (a processor whose counters disagree, say).
//
// One object serves one thread.

#include <cstdint>

#if defined(__x86_64__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace kelopyx::util {

  class SteadyHorizon {
  public:
    // Reads a free-running counter.
    using Counter = std::uint64_t (*)();

    // The processor's invariant time-stamp counter, or null where there is
    // none.
    static Counter processorCounter()
    {
#if defined(__x86_64__)
      unsigned a = 0, b = 0, c = 0, d = 0;
      if (__get_cpuid(0x80000000u, &a, &b, &c, &d) == 0 || a < 0x80000007u) return nullptr;
      if (__get_cpuid(0x80000007u, &a, &b, &c, &d) == 0 || (d & (1u << 8)) == 0) return nullptr;
      return [] { return static_cast<std::uint64_t>(__rdtsc()); };
#else
      return nullptr;
#endif
    }

    explicit SteadyHorizon(Counter counter = processorCounter()) : _counter{counter} {}

    // The counter now (0 without one): read it just before the clock.
    std::uint64_t mark() const { return _counter ? _counter() : 0; }

    // The clock read `now` (ns), the counter `before` it (mark()): learns
    // the counter's rate and watches for `horizon` (ns on the same clock)
    // from now on.
    void set(std::uint64_t before, std::int64_t now, std::int64_t horizon)
    {
      _window = 0;
      _asked = 0;
      if (!_counter) return;
      learn(before, now);
      _base = before;
      if (_rate > 0 && horizon > now) {
        double const counts = static_cast<double>(horizon - now) * _rate;
        _window = counts < 0x1p62 ? static_cast<std::uint64_t>(counts) : std::uint64_t{1} << 62;
      }
    }

    // True when the clock has surely not reached the horizon yet; false
    // when it may have (then read it).
    bool surelyBefore()
    {
      if (_window == 0 || ++_asked == kAskLimit) return false;
      return _counter() - _base < _window;
    }

  private:
    static constexpr std::uint32_t kAskLimit = 1024;
    static constexpr std::int64_t kLearnAfter = 1'000'000; // ns

    void learn(std::uint64_t counter, std::int64_t now)
    {
      if (!_anchored) {
        _anchored = true;
        _anchorCount = counter;
        _anchorTime = now;
        return;
      }
      if (now - _anchorTime < kLearnAfter || counter <= _anchorCount) return;
      _rate = 0.5 * static_cast<double>(counter - _anchorCount) / static_cast<double>(now - _anchorTime);
    }

    Counter _counter;
    bool _anchored = false;
    std::uint64_t _anchorCount = 0;
    std::int64_t _anchorTime = 0;
    double _rate = 0; // counts per ns, at most half the counter's
    std::uint64_t _base = 0;
    std::uint64_t _window = 0; // counts from _base surely before the horizon
    std::uint32_t _asked = 0;
  };

} // namespace kelopyx::util

#endif
