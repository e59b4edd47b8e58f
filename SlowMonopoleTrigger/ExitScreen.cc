#include "SlowMonopoleTrigger/Trigger.h"

#include "SlowMonopoleTrigger/Constants.h"

#include "PYXUtilities/VectorKernel.h"

namespace kelopyx::smt::steps {

  // Every operation as the pair loop writes it, on doubles only, so that
  // the vectoriser takes four or eight exits at once and every build
  // gives the same flags.
  KELO_VECTOR_KERNEL void screen_exits(ExitScreen const& e, std::size_t n, double const* plane, double const* cell,
                                       double const* time, std::uint8_t* flags)
  {
    using Constants::CELL_WIDTH;
    using Constants::PLANE_WIDTH;
    constexpr double below = ExitScreen::kBelow, above = ExitScreen::kAbove;
    double const p0 = e.plane, c0 = e.cell, t0 = e.time, cut = e.planeCut, enough = e.enough;
    double const shortest2 = e.shortest2, slowest2 = e.slowest2, fastest2 = e.fastest2;
    bool const quick = e.quick;
    for (std::size_t k = 0; k < n; ++k) {
      double const dp = plane[k] - p0;
      double const dc = cell[k] - c0;
      double const dt = time[k] - t0;
      bool const span = (dp < 0 ? -dp : dp) > cut;
      bool const count = time[k] > enough;
      double const c = dc * CELL_WIDTH;
      double const p = dp * PLANE_WIDTH;
      double const d2 = c * c + p * p;
      double const dt2 = dt * dt;
      bool const bounded = quick & (dt > 0);
      bool const out = bounded & ((d2 < shortest2 * below) | (d2 < slowest2 * dt2 * below) |
                                  (d2 > fastest2 * dt2 * above));
      bool const sure = bounded & (d2 > shortest2 * above) & (d2 > slowest2 * dt2 * above) &
                        (d2 < fastest2 * dt2 * below);
      flags[k] = static_cast<std::uint8_t>((span & count & !out) | (!sure) << 1);
    }
  }

} // namespace kelopyx::smt::steps
