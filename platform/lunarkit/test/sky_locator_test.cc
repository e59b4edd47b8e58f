// shadow::SkyLocator against libnova (an independent implementation), its
// series against ERFA directly, and its refusals of bad files and times.
#include "lunarkit/SkyLocator.h"

#include "Ephemeris.h"
#include "testing/TempDir.h"

#include <libnova/dynamical_time.h>
#include <libnova/earth.h>
#include <libnova/julian_day.h>
#include <libnova/lunar.h>
#include <libnova/nutation.h>
#include <libnova/precession.h>
#include <libnova/parallax.h>
#include <libnova/rise_set.h>
#include <libnova/solar.h>
#include <libnova/transform.h>

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  std::string const kFile = KELO_EPHEMERIS_FILE;
  constexpr long kFirst = 1262304000; // 2010-01-01 00:00:00 UTC
  constexpr long kLast = 2208988800;  // 2040-01-01 00:00:00 UTC
  constexpr double kPi = 3.141592653589793;

  struct Sky {
    double zenith, azimuth;
  };

  double azimuthDifference(double a, double b)
  {
    double d = std::fmod(a - b, 360.0);
    if (d > 180)
      d -= 360;
    if (d < -180)
      d += 360;
    return d;
  }

  // Angle between two sky directions, degrees (atan2 of the cross and dot
  // products: exact also for tiny angles).
  double separationDeg(Sky a, Sky b)
  {
    double const k = kPi / 180;
    auto unit = [k](Sky s) {
      return std::array<double, 3>{std::sin(s.zenith * k) * std::cos(s.azimuth * k),
                                   std::sin(s.zenith * k) * std::sin(s.azimuth * k), std::cos(s.zenith * k)};
    };
    auto const u = unit(a), v = unit(b);
    double const cx = u[1] * v[2] - u[2] * v[1], cy = u[2] * v[0] - u[0] * v[2], cz = u[0] * v[1] - u[1] * v[0];
    return std::atan2(std::sqrt(cx * cx + cy * cy + cz * cz), u[0] * v[0] + u[1] * v[1] + u[2] * v[2]) / k;
  }

  Sky ours(shadow::SkyLocator const& sky, bool moon, long t)
  {
    Sky s{};
    if (moon)
      sky.GetMoonPosition(t, s.zenith, s.azimuth);
    else
      sky.GetSunPosition(t, s.zenith, s.azimuth);
    return s;
  }

  ln_lnlat_posn novaSite()
  {
    ln_lnlat_posn o{};
    o.lng = shadow::detail::kSiteLongitudeDeg; // east positive
    o.lat = shadow::detail::kSiteLatitudeDeg;
    return o;
  }

  double julianDay(long t) { return 2440587.5 + static_cast<double>(t) / 86400.0; }

  // libnova's geocentric place of the body on the true equator of date:
  // its positions are referred to J2000, so precessed to the date
  // (ln_get_equ_prec2) and turned by its nutation (Meeus 23.1).
  ln_equ_posn novaOfDate(bool moon, double jd)
  {
    ln_equ_posn j2000{}, mean{};
    if (moon)
      ln_get_lunar_equ_coords(jd, &j2000);
    else
      ln_get_solar_equ_coords(jd, &j2000);
    ln_get_equ_prec2(&j2000, 2451545.0, jd, &mean);
    ln_nutation nut{};
    ln_get_nutation(jd, &nut);
    double const k = kPi / 180;
    double const eps = (nut.ecliptic + nut.obliquity) * k;
    double const ra = mean.ra * k, dec = mean.dec * k;
    ln_equ_posn out{};
    out.ra = mean.ra + (std::cos(eps) + std::sin(eps) * std::sin(ra) * std::tan(dec)) * nut.longitude -
             std::cos(ra) * std::tan(dec) * nut.obliquity;
    out.dec = mean.dec + std::sin(eps) * std::cos(ra) * nut.longitude + std::sin(ra) * nut.obliquity;
    return out;
  }
  void novaMoon(double jd, ln_equ_posn* p) { *p = novaOfDate(true, jd); }
  void novaSun(double jd, ln_equ_posn* p) { *p = novaOfDate(false, jd); }

  // libnova's topocentric, unrefracted place: the place of date above,
  // its parallax correction for the site, its horizon transform.  Its
  // azimuth counts from the south through the west: ours is 180 more.
  Sky nova(bool moon, long t)
  {
    double const jd = julianDay(t);
    ln_equ_posn equ = novaOfDate(moon, jd);
    double const au = moon ? ln_get_lunar_earth_dist(jd) / 149597870.7 : ln_get_earth_solar_dist(jd);
    ln_lnlat_posn site = novaSite();
    ln_equ_posn shift{};
    ln_get_parallax(&equ, au, &site, shadow::detail::kSiteHeightM, jd, &shift);
    equ.ra += shift.ra;
    equ.dec += shift.dec;
    ln_hrz_posn hrz{};
    ln_get_hrz_from_equ(&equ, &site, jd, &hrz);
    return {90.0 - hrz.alt, std::fmod(hrz.az + 180.0, 360.0)};
  }

  class SkyLocatorTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { sky_ = new shadow::SkyLocator(kFile); }
    static void TearDownTestSuite()
    {
      delete sky_;
      sky_ = nullptr;
    }
    static shadow::SkyLocator* sky_;
  };
  shadow::SkyLocator* SkyLocatorTest::sky_ = nullptr;

  // (a) A few hundred times spread over the span, at every hour of the
  // day: zenith angle and azimuth of both bodies within 0.05 deg of
  // libnova's.  Azimuths are compared where the body is off the zenith.
  TEST_F(SkyLocatorTest, AgreesWithLibnovaAcrossTheSpan)
  {
    int const n = 400;
    for (bool moon : {true, false}) {
      double worstZenith = 0, worstAzimuth = 0;
      for (int k = 0; k < n; ++k) {
        long const t = kFirst + (kLast - kFirst) / n * k + 3607L * k % 86400;
        Sky const a = ours(*sky_, moon, t), b = nova(moon, t);
        double const dz = std::abs(a.zenith - b.zenith);
        double const da = std::abs(azimuthDifference(a.azimuth, b.azimuth));
        EXPECT_LT(dz, 0.05) << (moon ? "moon" : "sun") << " at Unix time " << t;
        EXPECT_LT(da, 0.05) << (moon ? "moon" : "sun") << " at Unix time " << t;
        EXPECT_GE(a.azimuth, 0.0);
        EXPECT_LT(a.azimuth, 360.0);
        worstZenith = std::max(worstZenith, dz);
        worstAzimuth = std::max(worstAzimuth, da);
      }
      std::cout << (moon ? "moon" : "sun") << ": worst difference from libnova over " << n
                << " times: zenith " << worstZenith << " deg, azimuth " << worstAzimuth << " deg\n";
    }
  }

  // The unix second where our zenith angle crosses 90 deg going up, near t0.
  long ourRise(shadow::SkyLocator const& sky, bool moon, long t0)
  {
    auto above = [&](long t) { return ours(sky, moon, t).zenith < 90.0; };
    long lo = t0 - 3600, hi = t0 + 3600;
    if (above(lo) || !above(hi))
      return -1;
    while (hi - lo > 1) {
      long const mid = lo + (hi - lo) / 2;
      (above(mid) ? hi : lo) = mid;
    }
    return hi;
  }

  // (b) Sunrise and moonrise at the site: our zenith angle crosses 90 deg
  // within a minute of libnova's rise time.  libnova's rise is that of the
  // geocentric body at the given horizon; the moon's topocentric place sits
  // one horizontal parallax lower, so its horizon is that parallax.
  TEST_F(SkyLocatorTest, RisesWhenLibnovaSays)
  {
    ln_lnlat_posn site = novaSite();
    for (char const* day : {"2012-03-20", "2016-06-21", "2023-09-07", "2031-12-21", "2038-05-02"}) {
      int y, m, d;
      ASSERT_EQ(std::sscanf(day, "%d-%d-%d", &y, &m, &d), 3);
      ln_date date{y, m, d, 0, 0, 0.0};
      double const jd = ln_get_julian_day(&date);
      for (bool moon : {false, true}) {
        ln_rst_time rst{};
        int status;
        if (moon) {
          double const distance = ln_get_lunar_earth_dist(jd + 0.5);
          double const parallax = std::asin(6378.137 / distance) * 180 / kPi;
          status = ln_get_body_rst_horizon(jd, &site, novaMoon, parallax, &rst);
        }
        else {
          status = ln_get_body_rst_horizon(jd, &site, novaSun, 0.0, &rst);
        }
        ASSERT_EQ(status, 0) << day;
        auto const novaRise = std::lround((rst.rise - 2440587.5) * 86400.0);
        long const rise = ourRise(*sky_, moon, novaRise);
        ASSERT_GT(rise, 0) << (moon ? "moon" : "sun") << " does not rise within an hour of libnova's time on " << day;
        EXPECT_LE(std::abs(rise - novaRise), 60) << (moon ? "moonrise" : "sunrise") << " on " << day;
        std::cout << day << ' ' << (moon ? "moonrise" : "sunrise") << ": ours - libnova = " << rise - novaRise
                  << " s\n";
      }
    }
  }

  // (c) The series against ERFA evaluated directly, at random seconds.
  TEST_F(SkyLocatorTest, SeriesFollowErfa)
  {
    std::mt19937_64 rng(20240614);
    std::uniform_int_distribution<long> when(kFirst, kLast);
    auto const site = shadow::detail::makeSite();
    double worst = 0;
    for (int k = 0; k < 500; ++k) {
      long const t = k == 0 ? kFirst : k == 1 ? kLast : when(rng);
      for (bool moon : {true, false}) {
        Sky direct{};
        auto const body = moon ? shadow::detail::Body::moon : shadow::detail::Body::sun;
        shadow::detail::horizon(site, shadow::detail::geocentricCirs(body, static_cast<double>(t)),
                                static_cast<double>(t), direct.zenith, direct.azimuth);
        double const sep = separationDeg(ours(*sky_, moon, t), direct);
        EXPECT_LT(sep, 1e-4) << (moon ? "moon" : "sun") << " at Unix time " << t;
        worst = std::max(worst, sep);
      }
    }
    std::cout << "worst difference of the series from ERFA: " << worst * 3600 << " arcsec\n";
  }

  // (d) Times outside the span: std::out_of_range naming the file and the
  // span as dates; both ends of the span are inside.
  TEST_F(SkyLocatorTest, RefusesTimesOutsideTheSpan)
  {
    double z, a;
    EXPECT_NO_THROW(sky_->GetMoonPosition(kFirst, z, a));
    EXPECT_NO_THROW(sky_->GetSunPosition(kLast, z, a));
    for (long t : {kFirst - 1, kLast + 1, 0L}) {
      for (bool moon : {true, false}) {
        try {
          ours(*sky_, moon, t);
          ADD_FAILURE() << "no error for Unix time " << t;
        }
        catch (std::out_of_range const& e) {
          std::string const what = e.what();
          EXPECT_NE(what.find(kFile), std::string::npos) << what;
          EXPECT_NE(what.find("2010-01-01 00:00:00 UTC to 2040-01-01 00:00:00 UTC"), std::string::npos) << what;
        }
      }
    }
  }

  // The file's bytes with `bytes` written over them at offset `at`.
  std::string patched(std::string s, std::size_t at, std::string const& bytes)
  {
    s.replace(at, bytes.size(), bytes);
    return s;
  }

  // (d) Files that are not ephemerides of this format.
  TEST(SkyLocatorFile, RefusesBadFiles)
  {
    std::ifstream in(kFile, std::ios::binary);
    std::string const good((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(good.size(), 1000u);
    struct Case {
      char const* name;
      std::function<std::string(std::string)> change;
      char const* message;
    };
    std::vector<Case> const cases = {
      {"wrong magic", [](std::string s) { return patched(s, 0, "X"); }, "not an ephemeris file of this format"},
      {"empty", [](std::string) { return std::string{}; }, "not an ephemeris file of this format"},
      {"header cut short", [](std::string s) { return s.substr(0, 40); }, "truncated"},
      {"coefficients cut short", [](std::string s) { return s.substr(0, s.size() - 8); }, "truncated"},
      {"trailing bytes", [](std::string s) { return s + "x"; }, "1 bytes after the last coefficient"},
      {"other version", [](std::string s) { return patched(s, 8, "\x02"); }, "format version 2"},
      {"bodies swapped", [](std::string s) { return patched(s, 32, "\x01"); }, "body 0 has code 1"},
      {"no coefficients", [](std::string s) { return patched(s, 36, std::string(4, '\0')); }, "bad series layout"},
      {"span past the segments",
       [](std::string s) { return patched(s, 30, "\x10"); }, "segments end before the span's last second"},
    };
    kelopyx::testing::TempDir dir{"ephemeris"};
    for (auto const& c : cases) {
      std::string const path = (dir / "JPLEPH").string();
      {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        std::string const bytes = c.change(good);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      }
      try {
        shadow::SkyLocator sky(path);
        ADD_FAILURE() << c.name << ": accepted";
      }
      catch (std::runtime_error const& e) {
        std::string const what = e.what();
        EXPECT_NE(what.find(path), std::string::npos) << c.name << ": " << what;
        EXPECT_NE(what.find(c.message), std::string::npos) << c.name << ": " << what;
      }
    }
    std::string const missing = (dir / "nowhere" / "JPLEPH").string();
    try {
      shadow::SkyLocator sky(missing);
      ADD_FAILURE() << "missing file accepted";
    }
    catch (std::runtime_error const& e) {
      EXPECT_NE(std::string(e.what()).find(missing + "': cannot be opened"), std::string::npos) << e.what();
    }
  }

  // The file round-trips through the writer and the reader exactly, and a
  // short series fitted afresh matches the shipped one.
  TEST(SkyLocatorFile, WriterAndReaderAgree)
  {
    using namespace shadow::detail;
    Ephemeris eph;
    eph.first = kFirst;
    eph.last = kFirst + 40 * 86400;
    eph.bodies[0] = fitBody(Body::moon, eph.first, eph.last, 4 * 86400, 14);
    eph.bodies[1] = fitBody(Body::sun, eph.first, eph.last, 16 * 86400, 12);
    kelopyx::testing::TempDir dir{"ephemeris"};
    std::string const path = (dir / "JPLEPH").string();
    writeEphemeris(eph, path);
    Ephemeris const back = readEphemeris(path);
    EXPECT_EQ(back.first, eph.first);
    EXPECT_EQ(back.last, eph.last);
    Ephemeris const shipped = readEphemeris(kFile);
    for (int b = 0; b < 2; ++b) {
      EXPECT_EQ(back.bodies[b].coeff, eph.bodies[b].coeff);
      EXPECT_EQ(back.bodies[b].nSegments, eph.bodies[b].nSegments);
      std::vector<double> const head(shipped.bodies[b].coeff.begin(),
                                     shipped.bodies[b].coeff.begin() +
                                       static_cast<std::ptrdiff_t>(back.bodies[b].coeff.size()));
      EXPECT_EQ(head, back.bodies[b].coeff);
    }
    // A time past this short file's span names it.
    shadow::SkyLocator sky(path);
    double z, a;
    EXPECT_THROW(sky.GetSunPosition(eph.last + 1, z, a), std::out_of_range);
  }

} // namespace
