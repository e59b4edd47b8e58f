#ifndef lunarkit_src_Ephemeris_h
#define lunarkit_src_Ephemeris_h
// The insides of liblunarkit, shared by SkyLocator, the tool that writes
// the ephemeris file (tools/kelo-ephemeris) and the tests.
//
// Ephemeris file format, version 1 (all numbers little-endian):
//
//   offset  size  field
//   0       8     magic "KELOEPHM"
//   8       4     format version, unsigned (1)
//   12      4     number of bodies, unsigned (2)
//   16      8     first Unix second covered, signed
//   24      8     last Unix second covered, signed (inclusive)
//   32      24    per body, twice (moon first, then sun):
//                   4  body code, unsigned (0 moon, 1 sun)
//                   4  Chebyshev coefficients per coordinate, unsigned
//                   8  segment length in seconds, signed
//                   8  number of segments, unsigned
//   80            coefficients: for each body in header order, for each
//                 segment in time order, for x, y, z in turn, the
//                 coefficients of orders 0, 1, ... as IEEE-754 doubles.
//
// The file ends right after the last coefficient.  Segment k of a body
// covers the Unix seconds [first + k L, first + (k + 1) L] (L its length);
// within it the argument of the series is x = 2 (t - start) / L - 1, and a
// coordinate is sum_n c_n T_n(x).  The segments together reach at least to
// the last second covered.
//
// What the series give: the GEOCENTRIC position of the body, Cartesian, in
// kilometres, in the celestial intermediate reference system (CIRS: the
// true equator of date with the celestial intermediate origin).  The
// argument is Unix time (UTC); UT1 is taken equal to UTC (|UT1 - UTC| <
// 0.9 s, 0.004 deg of the Earth's turn at most).  So at run time only the
// Earth rotation angle turns a position into the terrestrial frame (polar
// motion, below 0.5", is left out).  Positions are geometric: no light
// time, no aberration (the sun's apparent place differs by up to 20.5",
// the moon's by below 1").  The horizon transform uses no refraction.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace shadow::detail {

  inline constexpr char kMagic[8] = {'K', 'E', 'L', 'O', 'E', 'P', 'H', 'M'};
  inline constexpr std::uint32_t kVersion = 1;
  inline constexpr std::size_t kHeaderSize = 80;

  enum class Body : std::uint32_t { moon = 0, sun = 1 };

  // The detector site: Ash River, Minnesota (WGS84 geodetic).
  inline constexpr double kSiteLatitudeDeg = 48.3794;
  inline constexpr double kSiteLongitudeDeg = -92.8320; // east positive
  inline constexpr double kSiteHeightM = 370.0;

  using Vec3 = std::array<double, 3>;

  struct BodySeries {
    Body body = Body::moon;
    std::uint32_t nCoeff = 0;
    std::int64_t segmentSeconds = 0;
    std::uint64_t nSegments = 0;
    std::vector<double> coeff; // nSegments * 3 * nCoeff
  };

  struct Ephemeris {
    std::int64_t first = 0; // Unix seconds
    std::int64_t last = 0;
    std::array<BodySeries, 2> bodies; // moon, sun
  };

  // Reads and checks a whole file; std::runtime_error naming the file.
  Ephemeris readEphemeris(std::string const& path);
  // Writes one; std::runtime_error naming the file.
  void writeEphemeris(Ephemeris const& eph, std::string const& path);

  // Geocentric CIRS position in km of the body, straight from ERFA
  // (eraMoon98, eraEpv00, eraC2i06a), at Unix time t.
  Vec3 geocentricCirs(Body body, double unixSeconds);

  // Fits the series of one body over [first, last] with ERFA.
  BodySeries fitBody(Body body, std::int64_t first, std::int64_t last,
                     std::int64_t segmentSeconds, std::uint32_t nCoeff);

  // The series' value at t (which the caller has checked is covered).
  Vec3 evaluate(BodySeries const& s, std::int64_t first, double t);

  // The site in the terrestrial frame, km, and its local axes.
  struct Site {
    Vec3 position; // geocentric, km
    Vec3 east, north, up;
  };
  Site makeSite();

  // Topocentric zenith angle and azimuth (north 0, east 90, [0, 360)),
  // degrees, of a geocentric CIRS position at Unix time t.
  void horizon(Site const& site, Vec3 const& cirsKm, double unixSeconds,
               double& zenith, double& azimuth);

  // "2010-01-01 00:00:00 UTC"
  std::string formatUnixTime(std::int64_t t);

} // namespace shadow::detail

#endif
