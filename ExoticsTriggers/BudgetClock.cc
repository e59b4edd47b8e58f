#include "ExoticsTriggers/BudgetClock.h"

#include <thread>
#include <utility>

namespace kelopyx::slowmm {

  namespace {

    constexpr std::int64_t kNanosPerUnit = 1'000'000'000 / CLOCKS_PER_SEC;

  } // namespace

  unsigned BudgetClock::processors() { return std::thread::hardware_concurrency(); }

  BudgetClock::BudgetClock(std::int32_t budget, unsigned cpus, util::SteadyHorizon& gate)
    : BudgetClock{budget, cpus, [] { return std::clock(); },
                  [] { return std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::steady_clock::now().time_since_epoch()); }}
  {
    _gate = &gate;
  }

  BudgetClock::BudgetClock(std::int32_t budget, unsigned cpus, Processor processor, Wall wall)
    : _budget{budget}, _cpus{cpus}, _processor{std::move(processor)}, _wall{std::move(wall)}
  {}

  std::clock_t BudgetClock::read()
  {
    // The wall clock first: the horizon then counts from no later than the
    // processor reading.
    // The gate's mark before the wall reading.
    std::uint64_t marked = 0;
    if (_cpus != 0) {
      marked = _gate ? _gate->mark() : 0;
      _lastWall = _wall();
    }
    _last = _processor();
    ++_trueReadings;
    if (!_started) {
      _started = true;
      _start = _last;
    }
    if (_cpus == 0) return _last;
    // The reading truncates: the processor time may already be up to one
    // unit past it.  The budget is spent once a reading passes
    // start + budget, so `headroom` units may still go by.  One per cent is
    // kept back for any difference between the rates of the two clocks.
    std::int64_t const headroom = static_cast<std::int64_t>(_start) + _budget - static_cast<std::int64_t>(_last);
    std::int64_t const nanos = headroom > 0 ? headroom * kNanosPerUnit / _cpus * 99 / 100 : 0;
    _horizon = _lastWall + std::chrono::nanoseconds{nanos};
    if (_gate) _gate->set(marked, _lastWall.count(), _horizon.count());
    return _last;
  }

  std::clock_t BudgetClock::operator()()
  {
    if (!_started || _cpus == 0) return read();
    if (!_gate) return _wall() >= _horizon ? read() : _last;
    if (_gate->surelyBefore()) return _last;
    std::uint64_t const marked = _gate->mark();
    std::chrono::nanoseconds const now = _wall();
    if (now >= _horizon) return read();
    _gate->set(marked, now.count(), _horizon.count());
    return _last;
  }

} // namespace kelopyx::slowmm
