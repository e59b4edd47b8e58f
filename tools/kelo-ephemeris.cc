// kelo-ephemeris: writes the ephemeris file that shadow::SkyLocator
// (platform/lunarkit) reads, from ERFA.  See --help.
#include "Ephemeris.h"

#include <erfa.h>
#include <erfam.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <string>

namespace {

  using namespace shadow::detail;

  // The default dates, segment sizes and file layout appear here as plain text, so a change to the
  // defaults in main or to the format must be repeated by hand.
  char const* const kHelp = R"(usage: kelo-ephemeris [options] OUTPUT

Writes the ephemeris file of shadow::SkyLocator (liblunarkit): Chebyshev
series of the GEOCENTRIC positions of the moon and the sun, computed with
ERFA, the open implementation of the IAU's standard routines (moon:
eraMoon98; sun: minus the Earth's heliocentric position from eraEpv00;
both rotated from GCRS into CIRS, the true equator of date with the
celestial intermediate origin, with eraC2i06a).  Positions are geometric:
no light time, no aberration (the sun's apparent place differs by up to
20.5", the moon's by less than 1").  The argument of the series is Unix
time (UTC); each node is turned into TT with eraDat (leap seconds) and
UT1 is taken as UTC.

At run time SkyLocator turns a CIRS position into the terrestrial frame
with the Earth rotation angle (eraEra00), subtracts the site's position
(eraGd2gc, WGS84) and forms the topocentric zenith angle and azimuth,
without refraction.

Detector site: Ash River, Minnesota, latitude 48.3794 N, longitude
92.8320 W, height 370 m above the WGS84 ellipsoid.

Azimuth convention: north 0, east 90, [0, 360); the trigger adds a fixed
332.142778 deg to a track's detector-frame azimuth atan2(-X, Z), which is
this convention because the detector's +Z axis points at azimuth
332.142778 deg and -X lies 90 deg clockwise of it seen from above.

File format (version 1, little-endian):
  magic "KELOEPHM" (8 bytes), version u32, number of bodies u32 (2),
  first and last Unix second covered i64 each (the last inclusive);
  per body (moon, then sun): body code u32 (0 moon, 1 sun), coefficients
  per coordinate u32, segment length in seconds i64, number of segments
  u64; then for each body, segment and coordinate (x, y, z, km, CIRS) the
  Chebyshev coefficients as doubles.  Segment k covers
  [first + k L, first + (k+1) L] with argument x = 2 (t - start)/L - 1.

Options:
  --from DATE     first day covered, YYYY-MM-DD (default 2010-01-01)
  --to DATE       last day covered, the span ends at its 00:00 UTC
                  (default 2040-01-01)
  --check N       after writing, compare the series with ERFA at N times
                  per body and print the largest difference in arcseconds
  --help          this text
)";

  constexpr std::int64_t kDay = 86400;
  // Moon: 4-day segments of 14 coefficients; sun: 16 days of 12.  Both
  // stay below 0.1" of ERFA (see --check); the file is 1.1 MB.
  constexpr std::int64_t kMoonSegment = 4 * kDay;
  // Coefficients and segment length together set accuracy and file size. The default span is 10957
  // days: about 2739 moon segments of 3 * 14 doubles make 0.92 MB, and about 685 sun segments of 3
  // * 12 doubles add 0.20 MB.
  constexpr std::uint32_t kMoonCoeff = 14;
  constexpr std::int64_t kSunSegment = 16 * kDay;
  constexpr std::uint32_t kSunCoeff = 12;

  std::int64_t parseDate(std::string const& s)
  {
    int y = 0, m = 0, d = 0;
    char tail = 0;
    // The extra %c catches trailing text: "2010-01-01" converts three fields, "2010-01-01x" four,
    // and only three is accepted. Ranges of month and day are left to eraCal2jd.
    if (std::sscanf(s.c_str(), "%d-%d-%d%c", &y, &m, &d, &tail) != 3)
      throw std::runtime_error("date '" + s + "' is not YYYY-MM-DD");
    double d1, d2;
    if (eraCal2jd(y, m, d, &d1, &d2) != 0)
      throw std::runtime_error("date '" + s + "' is not a calendar date");
    // 2440587.5 is the Julian date of the Unix epoch, so the result is 00:00 UTC of that day.
    // 2010-01-01 is Julian date 2455197.5, which is 14610 days later and gives 1262304000.
    // Rounding removes any floating-point remainder.
    return static_cast<std::int64_t>(std::llround((d1 + d2 - 2440587.5) * 86400.0));
  }

  // Uses the cross and dot products with atan2, because an arc cosine loses precision at small
  // angles: the cosine of 0.1 arcsec differs from 1 by only about 1.2e-13. The lengths cancel, so
  // the vectors need no normalising, but a pure distance error does not show in the result.
  double angleArcsec(Vec3 const& a, Vec3 const& b)
  {
    double const cr[3] = {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
    double const s = std::sqrt(cr[0] * cr[0] + cr[1] * cr[1] + cr[2] * cr[2]);
    double const c = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    return std::atan2(s, c) * 206264.80624709636;
  }

} // namespace

int main(int argc, char** argv)
{
  try {
    std::string output;
    std::int64_t first = parseDate("2010-01-01");
    std::int64_t last = parseDate("2040-01-01");
    long check = 0;
    for (int i = 1; i < argc; ++i) {
      std::string const a = argv[i];
      // Captures i by reference and moves it on, so the loop does not see the value as an argument
      // of its own. The next argument is taken whatever it looks like: in "--from --to" the date
      // is "--to", which parseDate refuses.
      auto value = [&]() -> std::string {
        if (i + 1 >= argc)
          throw std::runtime_error("option " + a + " needs a value");
        return argv[++i];
      };
      if (a == "--help" || a == "-h") {
        std::cout << kHelp;
        return 0;
      }
      else if (a == "--from")
        first = parseDate(value());
      else if (a == "--to")
        last = parseDate(value());
      else if (a == "--check")
        check = std::stol(value());
      else if (!a.empty() && a[0] == '-')
        throw std::runtime_error("unknown option " + a + " (see --help)");
      else if (output.empty())
        output = a;
      else
        throw std::runtime_error("more than one output file given (see --help)");
    }
    if (output.empty())
      throw std::runtime_error("no output file given (see --help)");
    // Equal dates are refused too, as the span would be empty. This comes before the fits, so a
    // bad span leaves an existing output file alone.
    if (last <= first)
      throw std::runtime_error("--to must be after --from");

    Ephemeris eph;
    eph.first = first;
    eph.last = last;
    // The moon goes in slot 0 and the sun in slot 1, matching the body order that the help text
    // gives for the file.
    eph.bodies[0] = fitBody(Body::moon, first, last, kMoonSegment, kMoonCoeff);
    eph.bodies[1] = fitBody(Body::sun, first, last, kSunSegment, kSunCoeff);
    writeEphemeris(eph, output);

    if (check > 0) {
      // Compares what was read back from the file, not eph, so the check covers writing and
      // reading as well as the fit.
      Ephemeris const back = readEphemeris(output);
      for (auto const& s : back.bodies) {
        double worst = 0;
        for (long k = 0; k < check; ++k) {
          // Spread over the span, off the nodes.
          double const t = static_cast<double>(first) +
                           (static_cast<double>(last - first)) * (static_cast<double>(k) + 0.37) / check;
          // The time lies 0.37 of a step into each of the check equal steps, so it stays between
          // first and last. With --check 1 the only time is 37 percent into the span; with 100
          // over the default span the steps are about 109.6 days.
          worst = std::max(worst, angleArcsec(evaluate(s, back.first, t), geocentricCirs(s.body, t)));
        }
        std::cout << (s.body == Body::moon ? "moon" : "sun") << ": largest difference from ERFA over " << check
                  << " times: " << worst << " arcsec\n";
      }
    }
    return 0;
  }
  catch (std::exception const& e) {
    std::cerr << "kelo-ephemeris: " << e.what() << '\n';
    return 1;
  }
}
