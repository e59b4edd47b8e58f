// The sky-rate table of the simulator's cosmic muons.

#include "recsim/SkyRate.h"

#include <cmath>
#include <numbers>
#include <ostream>

namespace kelopyx::recsim {

  namespace {

    constexpr double kDeg = std::numbers::pi / 180.0;
    // Midpoints per degree, each way, when a cell is integrated.
    constexpr int kSteps = 8;

  } // namespace

  // Turns the reckoned direction into a true one, takes the muon density there, and converts it
  // back to a density per steradian of reckoned direction.
  double cosmicRateDensity(Vec3 up, double cosmicRateHz)
  {
    Vec3 const m{up.x * kCellWidthCm, up.y * kCellWidthCm, up.z * kPlaneDepthCm};
    double const mNorm = m.norm();
    double const vNorm = up.norm();
    // Written as negated comparisons so that a NaN also gives 0; the second test keeps the
    // division by mNorm defined.
    if (!(up.y > 0) || !(mNorm > 0)) return 0;
    Vec3 const u = (1.0 / mNorm) * m; // the true direction
    double const sideArea = kWidthCm * kLengthCm;
    double const endArea = kWidthCm * kWidthCm;
    double const area = (std::abs(u.x) + std::abs(u.y)) * sideArea + std::abs(u.z) * endArea;
    // Over the upper hemisphere cos^3(zenith) integrates to 2 pi / 4, which is the pi/2 of the top
    // face; each vertical face pair gets pi/4.
    double const norm = std::numbers::pi * (sideArea / 2 + sideArea / 4 + endArea / 4);
    // det M / |M v|^3 for the unit vector v = up / |up|.
    double const jacobian =
      kCellWidthCm * kCellWidthCm * kPlaneDepthCm / std::pow(mNorm / vNorm, 3);
    return cosmicRateHz * u.y * u.y * area / norm * jacobian;
  }

  std::vector<double> skyRateTable(double cosmicRateHz)
  {
    std::vector<double> table(std::size_t{kSkyRateRows} * kSkyRateColumns, 0.0);
    double const step = 1.0 / kSteps;
    for (int j = 0; j < kSkyRateRows; ++j) {
      // Row 0 is only half a degree high: its zenith step is 0.5 / 8 = 0.0625, while row 1 runs
      // from 0.5 to 1.5 in steps of 0.125.
      double const zLow = j == 0 ? 0.0 : j - 0.5;
      double const zStep = (j + 0.5 - zLow) / kSteps;
      for (int i = 0; i < kSkyRateColumns; ++i) {
        double sum = 0;
        for (int a = 0; a < kSteps; ++a) {
          double const zenith = zLow + (a + 0.5) * zStep;
          double const solid = std::sin(zenith * kDeg) * (zStep * kDeg) * (step * kDeg);
          for (int b = 0; b < kSteps; ++b) {
            // Column 0 straddles north of its own zero, so its first midpoint is the negative
            // azimuth -0.5 + 0.0625 = -0.4375.
            double const azimuth = i - 0.5 + (b + 0.5) * step;
            sum += cosmicRateDensity(upwardInDetectorUnits({zenith, azimuth}), cosmicRateHz) *
                   solid;
          }
        }
        table[std::size_t(j) * kSkyRateColumns + i] = sum;
      }
    }
    return table;
  }

  double coneRate(SkyDirection centre, double halfAngleDeg, double cosmicRateHz)
  {
    // Rings round the centre, in detector units made unit length; the
    // trigger's angle between two directions is that of these vectors.
    Vec3 const c = upwardInDetectorUnits(centre);
    // The helper must not be nearly parallel to c, or e1 would shrink towards zero before it is
    // made unit length.
    Vec3 const helper = std::abs(c.y) < 0.9 ? Vec3{0, 1, 0} : Vec3{1, 0, 0};
    Vec3 e1 = helper - helper.dot(c) * c;
    e1 = e1.unit();
    // The cross product of c and e1, already of unit length because the two are perpendicular unit
    // vectors.
    Vec3 const e2{c.y * e1.z - c.z * e1.y, c.z * e1.x - c.x * e1.z, c.x * e1.y - c.y * e1.x};
    constexpr int rings = 200;
    constexpr int sectors = 360;
    double const dAlpha = halfAngleDeg * kDeg / rings;
    double const dBeta = 2 * std::numbers::pi / sectors;
    double sum = 0;
    for (int r = 0; r < rings; ++r) {
      double const alpha = (r + 0.5) * dAlpha;
      double const solid = std::sin(alpha) * dAlpha * dBeta;
      for (int s = 0; s < sectors; ++s) {
        double const beta = (s + 0.5) * dBeta;
        // Where the cone dips below the horizon the density is 0, so only the part above it adds
        // to the rate.
        Vec3 const v = std::cos(alpha) * c +
                       std::sin(alpha) * (std::cos(beta) * e1 + std::sin(beta) * e2);
        sum += cosmicRateDensity(v, cosmicRateHz) * solid;
      }
    }
    return sum;
  }

  void writeSkyRateTable(std::ostream& out, std::vector<double> const& table)
  {
    auto const precision = out.precision(6);
    for (int j = 0; j < kSkyRateRows; ++j) {
      for (int i = 0; i < kSkyRateColumns; ++i)
        out << (i == 0 ? "" : " ") << table[std::size_t(j) * kSkyRateColumns + i];
      out << '\n';
    }
    out.precision(precision);
  }

} // namespace kelopyx::recsim
