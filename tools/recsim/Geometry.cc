// Clipping lines to the active volume and walking segments through cells.

#include "recsim/Geometry.h"

#include <algorithm>
#include <limits>

namespace kelopyx::recsim {

  namespace {

    // Pieces shorter than this (cm) are rounding noise at cell boundaries.
    constexpr double kMinPieceCm = 1e-9;

    // Narrows [lo, hi] to the values of s for which origin + s * d lies in
    // [low, high]; false when nothing is left.
    bool clipAxis(double origin, double d, double low, double high, double& lo, double& hi)
    {
      if (d == 0) return origin >= low && origin <= high;
      double a = (low - origin) / d;
      double b = (high - origin) / d;
      if (a > b) std::swap(a, b);
      lo = std::max(lo, a);
      hi = std::min(hi, b);
      return lo < hi;
    }

    // The values of s in (s0, s1) at which origin + s * d crosses a
    // multiple of pitch.
    void boundaryCrossings(double origin, double d, double pitch, double s0, double s1,
                           std::vector<double>& out)
    {
      if (d == 0) return;
      double const a = origin + s0 * d;
      double const b = origin + s1 * d;
      double const lo = std::min(a, b);
      double const hi = std::max(a, b);
      for (double k = std::floor(lo / pitch) + 1; k * pitch < hi; ++k) {
        double const s = (k * pitch - origin) / d;
        if (s > s0 && s < s1) out.push_back(s);
      }
    }

    std::uint16_t clampIndex(double coordinate, double pitch, std::uint32_t count)
    {
      double const i = std::floor(coordinate / pitch);
      if (i < 0) return 0;
      if (i >= count) return static_cast<std::uint16_t>(count - 1);
      return static_cast<std::uint16_t>(i);
    }

  } // namespace

  std::optional<std::pair<double, double>> clipToDetector(Vec3 point, Vec3 dir)
  {
    double lo = -std::numeric_limits<double>::infinity();
    double hi = std::numeric_limits<double>::infinity();
    if (dir.x == 0 && dir.y == 0 && dir.z == 0) return std::nullopt;
    if (!clipAxis(point.x, dir.x, 0, kWidthCm, lo, hi) ||
        !clipAxis(point.y, dir.y, 0, kWidthCm, lo, hi) ||
        !clipAxis(point.z, dir.z, 0, kLengthCm, lo, hi))
      return std::nullopt;
    return std::pair{lo, hi};
  }

  std::vector<CellCrossing> crossCells(Vec3 from, Vec3 to)
  {
    std::vector<CellCrossing> crossings;
    Vec3 const delta = to - from;
    double const length = delta.norm();
    if (!(length > 0)) return crossings;
    Vec3 const u = (1.0 / length) * delta;

    auto const clipped = clipToDetector(from, u);
    if (!clipped) return crossings;
    double const s0 = std::max(0.0, clipped->first);
    double const s1 = std::min(length, clipped->second);
    if (!(s1 - s0 > kMinPieceCm)) return crossings;

    // Every place where the plane or a cell boundary of either view is
    // crossed; between two of them the segment stays in one cell.  Breaks
    // at the other view's cell boundaries only split a piece in two, and
    // the two halves are joined again below.
    std::vector<double> breaks{s0, s1};
    boundaryCrossings(from.z, u.z, kPlaneDepthCm, s0, s1, breaks);
    boundaryCrossings(from.x, u.x, kCellWidthCm, s0, s1, breaks);
    boundaryCrossings(from.y, u.y, kCellWidthCm, s0, s1, breaks);
    std::sort(breaks.begin(), breaks.end());

    for (std::size_t i = 0; i + 1 < breaks.size(); ++i) {
      double const a = breaks[i];
      double const b = breaks[i + 1];
      if (!(b - a > kMinPieceCm)) continue;
      Vec3 const mid = from + (0.5 * (a + b)) * u;
      std::uint16_t const plane = clampIndex(mid.z, kPlaneDepthCm, kPlanes);
      double const across = viewOfPlane(plane) == 1 ? mid.x : mid.y;
      std::uint16_t const cell = clampIndex(across, kCellWidthCm, kCells);
      if (!crossings.empty() && crossings.back().plane == plane && crossings.back().cell == cell)
        crossings.back().sOut = b;
      else
        crossings.push_back({plane, cell, a, b});
    }
    return crossings;
  }

} // namespace kelopyx::recsim
