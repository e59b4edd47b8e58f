#ifndef tools_recsim_Geometry_h
#define tools_recsim_Geometry_h
// The full detector as the recording simulator sees it, and the walk of a
// straight segment through its cells.
//
// Coordinates are in centimetres in the detector's own frame:
//   x  across the planes, measured by the X-view cells (even planes);
//   y  upwards, measured by the Y-view cells (odd planes);
//   z  along the beam, plane p filling z in [p * kPlaneDepthCm, (p + 1) * kPlaneDepthCm).
// Cell c of an X-view plane fills x in [c * kCellWidthCm, (c + 1) * kCellWidthCm)
// and runs the whole height of the detector (a vertical tube); cell c of a
// Y-view plane fills that range of y and runs its whole width.  So the
// active volume is the box [0, kWidthCm] x [0, kWidthCm] x [0, kLengthCm].

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace kelopyx::recsim {

  inline constexpr std::uint32_t kPlanes = 896;
  inline constexpr std::uint32_t kCells = 384;
  inline constexpr std::uint32_t kChannels = kPlanes * kCells;
  inline constexpr double kCellWidthCm = 3.9887;
  inline constexpr double kPlaneDepthCm = 6.6522;
  inline constexpr double kWidthCm = kCells * kCellWidthCm;    // x and y
  inline constexpr double kLengthCm = kPlanes * kPlaneDepthCm; // z

  // The 64 MHz clock and the origin of the detector's time.
  inline constexpr double kTickNs = 15.625;
  inline constexpr std::uint64_t kTicksPerSecond = 64'000'000;
  inline constexpr std::int64_t kTimeOriginUnixSeconds = 1262304000; // 2010-01-01 00:00:00 UTC
  inline constexpr double kSpeedOfLightCmPerNs = 29.9792458;

  // View of a plane in the channel map's numbering: 1 X (even), 2 Y (odd).
  constexpr std::uint8_t viewOfPlane(std::uint32_t plane)
  {
    return plane % 2 == 0 ? 1 : 2;
  }

  struct Vec3 {
    double x = 0;
    double y = 0;
    double z = 0;

    friend Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
    friend Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
    friend Vec3 operator*(double s, Vec3 a) { return {s * a.x, s * a.y, s * a.z}; }
    double dot(Vec3 o) const { return x * o.x + y * o.y + z * o.z; }
    double norm() const { return std::sqrt(dot(*this)); }
    Vec3 unit() const
    {
      double const n = norm();
      return n > 0 ? (1.0 / n) * *this : Vec3{};
    }
  };

  // A point in detector units: x and y in cell widths, z in plane depths,
  // the units in which the triggers measure track directions.
  inline Vec3 toDetectorUnits(Vec3 cm)
  {
    return {cm.x / kCellWidthCm, cm.y / kCellWidthCm, cm.z / kPlaneDepthCm};
  }

  // The part of the line point + s * dir (dir need not be a unit vector)
  // that lies in the active volume, as the interval [s0, s1] of s; empty
  // when the line misses it or only touches it.
  std::optional<std::pair<double, double>> clipToDetector(Vec3 point, Vec3 dir);

  // The piece of a segment that lies in one cell.  s is the distance
  // along the segment from its start, in cm.
  struct CellCrossing {
    std::uint16_t plane;
    std::uint16_t cell;
    double sIn;
    double sOut;

    double pathCm() const { return sOut - sIn; }
    double sMid() const { return 0.5 * (sIn + sOut); }
  };

  // The cells that the straight segment from `from` to `to` crosses, in
  // order along it, each with the stretch of the segment inside it.  Parts
  // of the segment outside the active volume are left out; a segment that
  // stays outside gives nothing.
  std::vector<CellCrossing> crossCells(Vec3 from, Vec3 to);

  // How far light travels in the cell from a point to the cell's readout
  // end: X-view cells are read at the top (y = kWidthCm), Y-view cells at
  // the high-x side.
  inline double distanceToReadoutCm(std::uint32_t plane, Vec3 point)
  {
    return viewOfPlane(plane) == 1 ? kWidthCm - point.y : kWidthCm - point.x;
  }

} // namespace kelopyx::recsim

#endif
