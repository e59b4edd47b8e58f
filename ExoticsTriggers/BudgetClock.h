#ifndef ExoticsTriggers_BudgetClock_h
#define ExoticsTriggers_BudgetClock_h
// The processor clock of SlowMMTrigger's budget, read only when it could
// matter.
//
// The search compares clock() - start with its budget once for every
// candidate pair, and there can be a hundred thousand of those in a
// milliblock; std::clock is a system call (about a microsecond), a
// steady-clock reading is not (a few tens of nanoseconds).  The processor
// time of the whole process grows at most `cpus` times as fast as the wall
// clock, so after a true reading c taken at wall time w the processor clock
// cannot pass start + budget before w + (start + budget - c) / cpus.  Until
// then a reading returns c again, and the budget test gives the answer the
// true clock would have given; from then on the true clock is read, which
// gives a new c and a new horizon.  A single-threaded search so reads the
// true clock about cpus x ln(budget) times in all.
//
// With the module's clocks the steady clock itself is read only once the
// processor's counter says the horizon may have come (a
// util::SteadyHorizon the module keeps from event to event, so that the
// counter's rate is learnt once); clocks handed in are read at every
// reading.
//
// The first reading (the start) and every reading when `cpus` is 0 (the
// number of processors unknown) or the budget is negative are true ones.
// A reading is always a true reading taken now or earlier, never more than
// the true clock; the budget test comes out as with the true clock.

#include "PYXUtilities/SteadyHorizon.h"

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>

namespace kelopyx::slowmm {

  class BudgetClock {
  public:
    using Processor = std::function<std::clock_t()>;
    using Wall = std::function<std::chrono::nanoseconds()>;

    // The module's clock: std::clock and the steady clock, with `cpus`
    // from processors() and the caller's gate on the steady clock, which
    // must outlive the clock.
    BudgetClock(std::int32_t budget, unsigned cpus, util::SteadyHorizon& gate);
    BudgetClock(std::int32_t budget, unsigned cpus, Processor processor, Wall wall);

    // The number of processors the system reports (0 when unknown).  It
    // reads system files: take it once, not for every event.
    static unsigned processors();

    std::clock_t operator()();

    // True readings taken so far.
    std::uint64_t trueReadings() const { return _trueReadings; }

  private:
    std::clock_t read();

    std::int64_t _budget;
    unsigned _cpus;
    Processor _processor;
    Wall _wall;
    bool _started = false;
    std::clock_t _start = 0;
    std::clock_t _last = 0;              // the last true reading
    std::chrono::nanoseconds _lastWall{}; // when it was taken
    std::chrono::nanoseconds _horizon{};  // until when _last may stand in
    util::SteadyHorizon* _gate = nullptr; // tells when _wall surely is before _horizon; none for clocks handed in
    std::uint64_t _trueReadings = 0;
  };

} // namespace kelopyx::slowmm

#endif
