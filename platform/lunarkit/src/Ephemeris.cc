/*
 * Turns a Unix time into the zenith angle and azimuth of the moon or sun, with the costly
 * astronomy done ahead of time. On the preparing side fitBody samples geocentricCirs, which asks
 * ERFA, and writeEphemeris stores the resulting Chebyshev coefficients. At run time readEphemeris
 * loads and checks them once; after that a lookup is evaluate followed by horizon, with the Site
 * from makeSite. No state is kept here between calls. evaluate relies on the layout checks in
 * readEphemeris, and takes the span's first second separately because a BodySeries doesn't hold
 * it.
 */
#include "Ephemeris.h"

#include <erfa.h>
#include <erfam.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fstream>
#include <stdexcept>

namespace shadow::detail {

  namespace {

    constexpr double kUnixEpochJd = 2440587.5;
    constexpr double kDegPerRad = 180.0 / 3.141592653589793;
    constexpr double kKmPerAu = ERFA_DAU / 1000.0;
    // With kMaxSegments this caps a body at 10^8 * 3 * 64 * 8 = 1.536e11 bytes, so the size sum in
    // readEphemeris can't wrap a 64-bit integer.
    constexpr std::uint32_t kMaxCoeff = 64;
    constexpr std::uint64_t kMaxSegments = 100000000;

    // Works from the highest byte down, so the result doesn't depend on the host's byte order:
    // bytes 02 01 with n = 2 give 1, then 0x0102 = 258. Signed fields are cast by the caller,
    // which restores negative seconds.
    std::uint64_t getLE(unsigned char const* p, int n)
    {
      std::uint64_t v = 0;
      for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
      return v;
    }

    // Inverse of getLE, lowest byte first; bits above the n bytes are dropped.
    void putLE(std::string& out, std::uint64_t v, int n)
    {
      for (int i = 0; i < n; ++i) {
        out.push_back(static_cast<char>(v & 0xffu));
        v >>= 8;
      }
    }

    std::runtime_error fileError(std::string const& path, std::string const& what)
    {
      return std::runtime_error("ephemeris file '" + path + "': " + what);
    }

    // Terrestrial time of a Unix time (UTC), as a two-part Julian date.
    void terrestrialTime(double unixSeconds, double& d1, double& d2)
    {
      double const days = unixSeconds / ERFA_DAYSEC;
      int iy, im, id;
      double fd;
      // eraDat looks up leap seconds by calendar date and day fraction, so the Julian date has to
      // be split first.
      eraJd2cal(kUnixEpochJd, days, &iy, &im, &id, &fd);
      double dat = 0;
      // Status 1 (a date past the library's leap-second table) keeps the
      // last known offset, which is what we want.
      if (eraDat(iy, im, id, fd, &dat) < 0)
        throw std::runtime_error("no TAI-UTC offset for Unix time " + std::to_string(unixSeconds));
      // TT is UTC + (TAI - UTC) + 32.184 s. For 1262304000, days is 14610 and dat is 34, so d2 =
      // 14610 + 66.184 / 86400. Keeping the large epoch apart in d1 saves digits that a single sum
      // near 2.4 million would lose.
      d1 = kUnixEpochJd;
      d2 = days + (dat + 32.184) / ERFA_DAYSEC;
    }

  } // namespace

  std::string formatUnixTime(std::int64_t t)
  {
    std::time_t const tt = static_cast<std::time_t>(t);
    std::tm tm{};
    // Fails when the year doesn't fit into tm; the plain number keeps error messages usable for
    // such times.
    if (gmtime_r(&tt, &tm) == nullptr)
      return std::to_string(t) + " (Unix seconds)";
    char buf[64];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S UTC", &tm);
    return buf;
  }

  Ephemeris readEphemeris(std::string const& path)
  {
    // Opened at the end so that tellg gives the file's size.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in)
      throw fileError(path, "cannot be opened");
    auto const size = static_cast<std::streamoff>(in.tellg());
    if (size < 0)
      throw fileError(path, "cannot be read (no size)");
    // The header first; the coefficients go straight into their arrays
    // (touching fresh memory is what reading costs most).
    auto const fileSize = static_cast<std::uint64_t>(size);
    std::vector<unsigned char> bytes(std::min<std::uint64_t>(fileSize, kHeaderSize));
    in.seekg(0);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
      throw fileError(path, "read error");
    // Tested before the header length, so an empty file is reported as a foreign format, and a
    // short one with the right magic as truncated.
    if (bytes.size() < sizeof kMagic || std::memcmp(bytes.data(), kMagic, sizeof kMagic) != 0)
      throw fileError(path, "not an ephemeris file of this format (no KELOEPHM magic)");
    if (bytes.size() < kHeaderSize)
      throw fileError(path, "truncated: " + std::to_string(fileSize) + " bytes, shorter than the " +
                              std::to_string(kHeaderSize) + "-byte header");
    unsigned char const* p = bytes.data();
    auto const version = static_cast<std::uint32_t>(getLE(p + 8, 4));
    if (version != kVersion)
      throw fileError(path, "format version " + std::to_string(version) + ", this reader knows version " +
                              std::to_string(kVersion));
    auto const nBodies = static_cast<std::uint32_t>(getLE(p + 12, 4));
    if (nBodies != 2)
      throw fileError(path, "holds " + std::to_string(nBodies) + " bodies, expected 2 (moon, sun)");
    Ephemeris eph;
    eph.first = static_cast<std::int64_t>(getLE(p + 16, 8));
    eph.last = static_cast<std::int64_t>(getLE(p + 24, 8));
    if (eph.last <= eph.first)
      throw fileError(path, "empty span (last second " + std::to_string(eph.last) + " not after first " +
                              std::to_string(eph.first) + ")");
    std::uint64_t expected = kHeaderSize;
    for (std::uint32_t b = 0; b < 2; ++b) {
      unsigned char const* h = p + 32 + 24 * b;
      BodySeries& s = eph.bodies[b];
      auto const code = static_cast<std::uint32_t>(getLE(h, 4));
      if (code != b)
        throw fileError(path, "body " + std::to_string(b) + " has code " + std::to_string(code) +
                                ", expected " + std::to_string(b) + (b == 0 ? " (moon)" : " (sun)"));
      s.body = static_cast<Body>(code);
      s.nCoeff = static_cast<std::uint32_t>(getLE(h + 4, 4));
      s.segmentSeconds = static_cast<std::int64_t>(getLE(h + 8, 8));
      s.nSegments = getLE(h + 16, 8);
      if (s.nCoeff < 1 || s.nCoeff > kMaxCoeff || s.segmentSeconds < 1 || s.nSegments < 1 ||
          s.nSegments > kMaxSegments)
        throw fileError(path, "body " + std::to_string(b) + ": bad series layout (" + std::to_string(s.nCoeff) +
                                " coefficients, segments of " + std::to_string(s.segmentSeconds) + " s, " +
                                std::to_string(s.nSegments) + " segments)");
      // Both sides below 2^63 by the bounds above and the span's size.
      if (static_cast<double>(s.nSegments) * static_cast<double>(s.segmentSeconds) <
          static_cast<double>(eph.last) - static_cast<double>(eph.first))
        throw fileError(path, "body " + std::to_string(b) + ": the segments end before the span's last second");
      // Three coordinates of 8-byte doubles: 10 segments of 14 coefficients add 10 * 3 * 14 * 8 =
      // 3360 bytes.
      expected += s.nSegments * 3 * s.nCoeff * 8;
    }
    // The size must match exactly before anything is allocated below, so a header with wrong
    // counts can't trigger a huge resize.
    if (fileSize < expected)
      throw fileError(path, "truncated: " + std::to_string(fileSize) + " bytes, the header promises " +
                              std::to_string(expected));
    if (fileSize > expected)
      throw fileError(path, std::to_string(fileSize - expected) + " bytes after the last coefficient");
    for (auto& s : eph.bodies) {
      // The header read left the stream at byte 80, where the moon's coefficients start and the
      // sun's follow, so no seek is needed.
      s.coeff.resize(s.nSegments * 3 * s.nCoeff);
      auto const n = static_cast<std::streamsize>(s.coeff.size() * sizeof(double));
      if (!in.read(reinterpret_cast<char*>(s.coeff.data()), n))
        throw fileError(path, "read error");
      if constexpr (std::endian::native != std::endian::little)
        for (double& v : s.coeff)
          v = std::bit_cast<double>(getLE(reinterpret_cast<unsigned char const*>(&v), 8));
    }
    return eph;
  }

  void writeEphemeris(Ephemeris const& eph, std::string const& path)
  {
    std::string out(kMagic, sizeof kMagic);
    putLE(out, kVersion, 4);
    putLE(out, 2, 4);
    putLE(out, static_cast<std::uint64_t>(eph.first), 8);
    putLE(out, static_cast<std::uint64_t>(eph.last), 8);
    for (auto const& s : eph.bodies) {
      // The reader demands that code and position agree, so bodies[0] must be the moon and
      // bodies[1] the sun.
      putLE(out, static_cast<std::uint32_t>(s.body), 4);
      putLE(out, s.nCoeff, 4);
      putLE(out, static_cast<std::uint64_t>(s.segmentSeconds), 8);
      putLE(out, s.nSegments, 8);
    }
    for (auto const& s : eph.bodies)
      for (double v : s.coeff)
        putLE(out, std::bit_cast<std::uint64_t>(v), 8);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    if (!f)
      throw fileError(path, "cannot be created");
    f.write(out.data(), static_cast<std::streamsize>(out.size()));
    // Closing flushes the buffer, so a late failure such as a full disk shows up in the test
    // below.
    f.close();
    if (!f)
      throw fileError(path, "write error");
  }

  Vec3 geocentricCirs(Body body, double unixSeconds)
  {
    double tt1, tt2;
    terrestrialTime(unixSeconds, tt1, tt2);
    double pv[2][3];
    if (body == Body::moon) {
      eraMoon98(tt1, tt2, pv);
    }
    else {
      // TDB taken as TT (they differ by 2 ms at most).
      double pvh[2][3], pvb[2][3];
      // ERFA gives the Earth as seen from the sun; negated, that is the sun as seen from the
      // Earth. Only the position row pv[0] is used afterwards.
      eraEpv00(tt1, tt2, pvh, pvb);
      for (int i = 0; i < 3; ++i)
        pv[0][i] = -pvh[0][i];
    }
    double rc2i[3][3];
    // This matrix includes precession and nutation, and takes the vector from ERFA's celestial
    // axes to CIRS.
    eraC2i06a(tt1, tt2, rc2i);
    double cirs[3];
    eraRxp(rc2i, pv[0], cirs);
    return {cirs[0] * kKmPerAu, cirs[1] * kKmPerAu, cirs[2] * kKmPerAu};
  }

  BodySeries fitBody(Body body, std::int64_t first, std::int64_t last, std::int64_t segmentSeconds,
                     std::uint32_t nCoeff)
  {
    BodySeries s;
    s.body = body;
    s.nCoeff = nCoeff;
    s.segmentSeconds = segmentSeconds;
    // Rounds up so the last second is covered: 40 days in 16-day segments give 3. The last segment
    // may thus sample times past last. segmentSeconds must be positive.
    s.nSegments = static_cast<std::uint64_t>((last - first + segmentSeconds - 1) / segmentSeconds);
    s.coeff.assign(s.nSegments * 3 * nCoeff, 0.0);
    double const pi = 3.141592653589793;
    std::vector<Vec3> values(nCoeff);
    for (std::uint64_t k = 0; k < s.nSegments; ++k) {
      double const start = static_cast<double>(first + static_cast<std::int64_t>(k) * segmentSeconds);
      for (std::uint32_t n = 0; n < nCoeff; ++n) {
        // The nodes are the roots of T_nCoeff, mapped from [-1, 1] onto the segment. Each is
        // computed once and reused for the three axes and all orders, as the ERFA call is the
        // expensive part.
        double const x = std::cos(pi * (n + 0.5) / nCoeff);
        values[n] = geocentricCirs(body, start + 0.5 * (x + 1.0) * static_cast<double>(segmentSeconds));
      }
      double* c = &s.coeff[k * 3 * nCoeff];
      for (int axis = 0; axis < 3; ++axis)
        for (std::uint32_t j = 0; j < nCoeff; ++j) {
          double sum = 0;
          for (std::uint32_t n = 0; n < nCoeff; ++n)
            sum += values[n][axis] * std::cos(pi * j * (n + 0.5) / nCoeff);
          // Discrete orthogonality of the cosines at these nodes gives the coefficients without
          // solving a system; order 0 has half the weight of the others. Check with nCoeff = 2 and
          // a coordinate equal to x: the nodes are ±0.7071, so c_1 = 2 * (0.5 + 0.5) / 2 = 1 and
          // c_0 = 0.
          c[axis * nCoeff + j] = (j == 0 ? 1.0 : 2.0) * sum / nCoeff;
        }
    }
    return s;
  }

  Vec3 evaluate(BodySeries const& s, std::int64_t first, double t)
  {
    double const L = static_cast<double>(s.segmentSeconds);
    double const since = t - static_cast<double>(first);
    auto k = static_cast<std::int64_t>(std::floor(since / L));
    if (k < 0)
      k = 0;
    // A time exactly at the end of the last segment would index one past it. With 10 segments of 4
    // days, day 40 gives k = 10, is moved to 9, and x becomes 1.
    if (static_cast<std::uint64_t>(k) >= s.nSegments)
      k = static_cast<std::int64_t>(s.nSegments) - 1;
    double const x = 2.0 * (since - static_cast<double>(k) * L) / L - 1.0;
    double const x2 = 2.0 * x;
    double const* c = &s.coeff[static_cast<std::uint64_t>(k) * 3 * s.nCoeff];
    Vec3 r;
    for (int axis = 0; axis < 3; ++axis) {
      double const* a = c + axis * s.nCoeff;
      double b1 = 0, b2 = 0;
      // Clenshaw's recurrence sums the series from the highest order down without computing any
      // T_n. With two coefficients it leaves b1 = a[1], b2 = 0, and the result x * a[1] + a[0].
      // nCoeff must be at least 1, since j is unsigned; with exactly 1 the loop is skipped and
      // a[0] remains.
      for (std::uint32_t j = s.nCoeff - 1; j >= 1; --j) {
        double const b0 = x2 * b1 - b2 + a[j];
        b2 = b1;
        b1 = b0;
      }
      r[axis] = x * b1 - b2 + a[0];
    }
    return r;
  }

  Site makeSite()
  {
    double const lat = kSiteLatitudeDeg / kDegPerRad;
    double const lon = kSiteLongitudeDeg / kDegPerRad;
    double xyz[3];
    // ERFA takes radians with east longitude positive, and returns metres.
    if (eraGd2gc(ERFA_WGS84, lon, lat, kSiteHeightM, xyz) != 0)
      throw std::logic_error("eraGd2gc refused the site");
    Site s;
    s.position = {xyz[0] / 1000.0, xyz[1] / 1000.0, xyz[2] / 1000.0};
    double const sl = std::sin(lat), cl = std::cos(lat), so = std::sin(lon), co = std::cos(lon);
    // Orthonormal axes, with up along the ellipsoid's normal. At latitude 0, longitude 0 they
    // would be east (0,1,0), north (0,0,1), up (1,0,0).
    s.east = {-so, co, 0.0};
    s.north = {-sl * co, -sl * so, cl};
    s.up = {cl * co, cl * so, sl};
    return s;
  }

  void horizon(Site const& site, Vec3 const& c, double unixSeconds, double& zenith, double& azimuth)
  {
    // CIRS to the terrestrial frame: a turn by the Earth rotation angle.
    double const era = eraEra00(kUnixEpochJd, unixSeconds / ERFA_DAYSEC);
    double const ce = std::cos(era), se = std::sin(era);
    Vec3 const v{ce * c[0] + se * c[1] - site.position[0], -se * c[0] + ce * c[1] - site.position[1],
                 c[2] - site.position[2]};
    auto dot = [&v](Vec3 const& a) { return a[0] * v[0] + a[1] * v[1] + a[2] * v[2]; };
    double const e = dot(site.east), n = dot(site.north), u = dot(site.up);
    // atan2 stays accurate near the zenith, where an arccosine would lose digits, and it doesn't
    // need v normalised. A body below the horizon gives more than 90.
    zenith = std::atan2(std::hypot(e, n), u) * kDegPerRad;
    // East comes first, so north is 0 and east 90; due west gives -90, which becomes 270.
    double az = std::atan2(e, n) * kDegPerRad;
    if (az < 0)
      az += 360.0;
    // A tiny negative angle plus 360 can round to exactly 360.0; this keeps the range half-open.
    if (az >= 360.0)
      az -= 360.0;
    azimuth = az;
  }

} // namespace shadow::detail
