#ifndef lunarkit_SkyLocator_h
#define lunarkit_SkyLocator_h
// shadow::SkyLocator: where the moon and the sun stand in the sky of the
// detector site at a given time.
//
//   shadow::SkyLocator sky{"/path/to/MoonShadowTrigger/orrery/JPLEPH"};
//   double zenith, azimuth;
//   sky.GetMoonPosition(unixSeconds, zenith, azimuth);
//
// Angles in degrees: the zenith angle is 0 straight up and 90 at the
// horizon (above 90 below it); the azimuth runs from north (0) through
// east (90), in [0, 360).  (The site, the ephemeris file's format and the
// accuracy are described where the implementation says.)
//
// The constructor reads the whole ephemeris file; a file that cannot be
// read or is not an ephemeris of this format throws std::runtime_error
// naming the file.  A time outside the file's span throws
// std::out_of_range naming the file and its span.

#include <memory>
#include <string>

namespace shadow {

  class SkyLocator {
  public:
    explicit SkyLocator(std::string const& ephemerisFile);
    ~SkyLocator();
    SkyLocator(SkyLocator&&) noexcept;
    SkyLocator& operator=(SkyLocator&&) noexcept;
    SkyLocator(SkyLocator const&) = delete;
    SkyLocator& operator=(SkyLocator const&) = delete;

    // Topocentric zenith angle and azimuth, degrees, at Unix time `t`
    // (seconds).
    void GetMoonPosition(long t, double& zenith, double& azimuth) const;
    void GetSunPosition(long t, double& zenith, double& azimuth) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> fImpl;
  };

} // namespace shadow

#endif
