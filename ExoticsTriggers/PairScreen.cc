#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "PYXUtilities/VectorKernel.h"

#include <cmath>
#include <cstdint>

namespace kelopyx::slowmm {

  // Every test as the pair loop writes it (the distance by dist, the speed
  // bounds truncated to whole ticks), without a branch, so that the
  // vectoriser takes several exits at once and every build gives the same
  // answers.  The caller makes sure that the speed bounds times any
  // distance stay below 2^31 and that the times are exact as doubles.
  KELO_VECTOR_KERNEL void screenPairs(PairScreen const& e, std::size_t n, float const* plane, float const* cell,
                                      float const* fin, double const* time, std::uint8_t* pass)
  {
    float const pi = e.plane, ci = e.cell, twoDeltP = e.twoDeltP, distMin = e.distMin;
    float const vproMin = e.vproMin, vproMax = e.vproMax, hfMin = e.hfMin, ini = e.ini;
    double const ti = e.time, latest = e.latest, sigmaT = kSigmaT;
    for (std::size_t k = 0; k < n; ++k) {
      float const pf = plane[k], cf = cell[k];
      float const pMax = pi > pf ? pi : pf, pMin = pi > pf ? pf : pi;
      float const d = dist(ci, cf, pi, pf);
      double const since = time[k] - ti;
      double const slowest = static_cast<std::int32_t>(vproMax * d);
      double const fastest = static_cast<std::int32_t>(vproMin * d);
      bool const ok = !(time[k] > latest) & !(pMin + twoDeltP > pMax) & !(d < distMin) &
                      !(slowest + sigmaT < since) & !(since + sigmaT < fastest) & !(ini + hfMin * d > fin[k]);
      pass[k] = ok;
    }
  }

} // namespace kelopyx::slowmm
