#ifndef tools_recsim_SkyRate_h
#define tools_recsim_SkyRate_h
// The rate of the simulator's cosmic muons by the direction they come from,
// as the sky-direction trigger reckons directions (SkyDirection: the track
// taken in detector units, cells across and planes along).
//
// The simulator draws a muon's true direction from a cos^2(zenith) sky and
// keeps it with a probability proportional to the area the detector shows
// to that direction (|ux| W L + |uy| W L + |uz| W W for the box W x W x L),
// so that cosmicRateHz muons a second enter it in all.  The density of
// muons per steradian of true direction u is therefore
//
//     cosmicRateHz * cos^2(zenith) * area(u) / Z,
//     Z = W L pi/2 + W L pi/4 + W W pi/4      (the integral of the rest).
//
// The trigger measures a direction v in detector units, v ~ M^-1 u with
// M = diag(cell width, cell width, plane depth); a solid angle dOmega_v
// is the solid angle dOmega_u = det M / |M v|^3 dOmega_v of true
// directions, and the density per steradian of reckoned direction carries
// that factor.
//
// The table has 90 rows of 360 cells: row j, column i holds the rate (Hz)
// of muons whose reckoned direction has a zenith angle in [j - 0.5, j + 0.5)
// (row 0: [0, 0.5)) and an azimuth in [i - 0.5, i + 0.5) modulo 360: the
// cell that the trigger reads for a position it rounds to (j, i).
// Directions at 89.5 degrees from the zenith or more fall in no cell.

#include "recsim/Simulator.h"

#include <iosfwd>
#include <vector>

namespace kelopyx::recsim {

  inline constexpr int kSkyRateRows = 90;     // zenith 0..89 degrees
  inline constexpr int kSkyRateColumns = 360; // azimuth 0..359 degrees

  // Muons per second and per steradian of reckoned direction, coming from
  // the upward direction `up` (detector units, need not be unit length);
  // 0 for a direction that does not point above the horizon.
  double cosmicRateDensity(Vec3 up, double cosmicRateHz);

  // The table, row after row: rate[j * kSkyRateColumns + i], Hz per cell.
  std::vector<double> skyRateTable(double cosmicRateHz);

  // The rate (Hz) of muons whose reckoned direction lies within
  // `halfAngleDeg` of `centre`.
  double coneRate(SkyDirection centre, double halfAngleDeg, double cosmicRateHz);

  // The table as text: one row a line, 360 numbers separated by blanks,
  // each with 6 significant digits.
  void writeSkyRateTable(std::ostream& out, std::vector<double> const& table);

} // namespace kelopyx::recsim

#endif
