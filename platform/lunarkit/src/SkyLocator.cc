// shadow::SkyLocator: the ephemeris file's Chebyshev series (format in
// Ephemeris.h) give the geocentric moon and sun in CIRS; the Earth
// rotation angle turns them into the terrestrial frame, the site's
// position is subtracted (the moon's parallax is about 1 deg), and the
// local east/north/up axes of the site give zenith angle and azimuth.
//
// Site: Ash River, Minnesota, 48.3794 N, 92.8320 W, 370 m (WGS84).
// Azimuth: north 0, east 90.  Geometric positions, no refraction.
#include "lunarkit/SkyLocator.h"

#include "Ephemeris.h"

#include <stdexcept>

namespace shadow {

  struct SkyLocator::Impl {
    std::string path;
    detail::Ephemeris eph;
    detail::Site site;

    void locate(detail::Body body, long t, double& zenith, double& azimuth) const
    {
      if (t < eph.first || t > eph.last)
        throw std::out_of_range("ephemeris file '" + path + "' covers " + detail::formatUnixTime(eph.first) +
                                " to " + detail::formatUnixTime(eph.last) + "; Unix time " + std::to_string(t) +
                                " (" + detail::formatUnixTime(t) + ") is outside");
      auto const& series = eph.bodies[static_cast<std::size_t>(body)];
      auto const td = static_cast<double>(t);
      detail::horizon(site, detail::evaluate(series, eph.first, td), td, zenith, azimuth);
    }
  };

  SkyLocator::SkyLocator(std::string const& ephemerisFile)
    : fImpl(new Impl{ephemerisFile, detail::readEphemeris(ephemerisFile), detail::makeSite()})
  {}

  SkyLocator::~SkyLocator() = default;
  SkyLocator::SkyLocator(SkyLocator&&) noexcept = default;
  SkyLocator& SkyLocator::operator=(SkyLocator&&) noexcept = default;

  void SkyLocator::GetMoonPosition(long t, double& zenith, double& azimuth) const
  {
    fImpl->locate(detail::Body::moon, t, zenith, azimuth);
  }

  void SkyLocator::GetSunPosition(long t, double& zenith, double& azimuth) const
  {
    fImpl->locate(detail::Body::sun, t, zenith, azimuth);
  }

} // namespace shadow
