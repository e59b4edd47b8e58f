#include "SlowMonopoleTrigger/Trigger.h"

#include "PYXUtilities/VectorKernel.h"

namespace kelopyx::smt::steps {

  // Every operation as the pair loop writes it, on doubles only, so that
  // the vectoriser takes four or eight exits at once and every build
  // gives the same flags.
  KELO_VECTOR_KERNEL void screen_exits(ExitScreen const& entry, std::size_t n, double const* plane,
                                       double const* cell, double const* time, std::uint8_t* flags)
  {
    // The entry in a local: the stores into `flags` could otherwise
    // change it, as far as the compiler knows.
    ExitScreen const e = entry;
    for (std::size_t k = 0; k < n; ++k) {
      double const dp = plane[k] - e.plane;
      double const dc = cell[k] - e.cell;
      double const dt = time[k] - e.time;
      bool const span = (dp < 0 ? -dp : dp) > e.planeCut;
      bool const count = time[k] > e.enough;
      bool out, sure;
      judge_length_speed(e, dc, dp, dt, out, sure);
      flags[k] = static_cast<std::uint8_t>((span & count & !out) | (!sure) << 1);
    }
  }

} // namespace kelopyx::smt::steps
