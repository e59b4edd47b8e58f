/*
 * Turns the tracks of one event into trigger decisions, given where the moon and the sun stand.
 * The rate table must be filled before any rate is read from it; the two sky rates then give one
 * prescale for the whole event. Each track meets the cheap geometric cuts first, then a vector
 * screen, and only the few that point near a body reach the exact angles, the random draws and the
 * scan of their hits. The functions keep no state between calls except the C library's random
 * sequence, so the order of the draws is part of the behaviour.
 */
#include "MoonShadowTrigger/ShadowSelect.h"

#include "kelodaq/TimeUtils.h"
#include "quill/TriggerIDs.h"

#include "art/Utilities/Exception.h"
#include "cetlib/search_path.h"

#include "TH2.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <istream>
#include <limits>
#include <utility>

namespace kelopyx::shadowsel {

  long eventUnixTime(std::uint64_t timeStart)
  {
    return static_cast<long>(timeStart / kelodaq::timeutils::KELO_TIME_FACTOR + kelodaq::timeutils::KELO_EPOCH);
  }

  double cosAngle(SkyDirection a, SkyDirection b)
  {
    // For equal directions the sum below can round to just off 1, so this return keeps the result
    // exact.
    if (a.zenith == b.zenith && a.azimuth == b.azimuth) return 1.0;
    double const z1 = a.zenith * kRadiansPerDegree;
    double const a1 = a.azimuth * kRadiansPerDegree;
    double const z2 = b.zenith * kRadiansPerDegree;
    double const a2 = b.azimuth * kRadiansPerDegree;
    // Dot product of the two unit vectors. At equal azimuth it reduces to the cosine of the zenith
    // difference: 30 and 35 degrees give cos 5 = 0.99619.
    return std::sin(z1) * std::cos(a1) * std::sin(z2) * std::cos(a2) +
           std::sin(z1) * std::sin(a1) * std::sin(z2) * std::sin(a2) + std::cos(z1) * std::cos(z2);
  }

  double physLength(TVector3 const& d)
  {
    // Each axis is scaled before squaring because planes and cells have different pitches. A
    // separation of (3, 4, 0) is 5 cells, or 19.94 cm.
    double const z = kPlanePitch * d.Z();
    double const x = kCellPitch * d.X();
    double const y = kCellPitch * d.Y();
    return std::sqrt(z * z + x * x + y * y);
  }

  std::string findDataFile(std::string const& name, std::string const& what)
  {
    cet::search_path const path{"FW_SEARCH_PATH"};
    std::string full;
    if (!path.find_file(name, full))
      throw art::Exception(art::errors::Configuration)
        << "MoonShadow: the " << what << " is not on the search path.\n"
        << path.not_found_text(name);
    return full;
  }

  std::unique_ptr<TH2D> newRateTable()
  {
    auto table = std::make_unique<TH2D>("LookupPrescale", "", kAzimuthBins, 0., 360., kZenithBins, 0., 90.);
    // Whatever directory is current (a histogram file, say) must not own
    // or write it.
    table->SetDirectory(nullptr);
    return table;
  }

  void fillRateTable(TH2D& table, std::istream& in, std::string const& fileName)
  {
    // On failure this equals j * 360 + i: a text that stops after 725 numbers is reported at row
    // 2, azimuth 5.
    int read = 0;
    for (int j = 0; j != kZenithBins; ++j)
      for (int i = 0; i != kAzimuthBins; ++i) {
        double value;
        if (!(in >> value))
          throw art::Exception(art::errors::Configuration)
            << "MoonShadow: the sky-rate table \"" << fileName << "\" holds " << read
            << " readable numbers; it needs " << kTableValues << " (" << kZenithBins << " rows of " << kAzimuthBins
            << "): the text stops or is not a number at zenith row " << j << ", azimuth " << i << ".\n";
        // ROOT numbers regular bins from 1, so index 0 is the underflow cell on each axis. skyRate
        // reads with the same zero-based indices; change both together.
        table.SetBinContent(i, j, value);
        ++read;
      }
  }

  void fillRateTable(TH2D& table, std::string const& fileName)
  {
    std::ifstream in{fileName};
    if (!in)
      throw art::Exception(art::errors::Configuration)
        << "MoonShadow: cannot open the sky-rate table \"" << fileName << "\".\n";
    fillRateTable(table, in, fileName);
  }

  int tableIndex(double degrees, int binSize)
  {
    // The limits are tested while the value is still a double, because converting NaN or a number
    // too large for int is undefined.
    double const r = std::round(degrees / binSize);
    if (!(r >= -1)) return -1; // NaN too
    if (r > kAzimuthBins + 1) return kAzimuthBins + 1;
    return static_cast<int>(r);
  }

  double skyRate(TH2D const& table, SkyDirection d, int binSize)
  {
    if (d.zenith > 90) return 0;
    int column = tableIndex(d.azimuth, binSize);
    if (column == kAzimuthBins / binSize) column = 0; // 359.5 and above is azimuth 0
    return table.GetBinContent(column, tableIndex(d.zenith, binSize));
  }

  double smartPrescale(double rateMoon, double rateSun, double maxRate)
  {
    // Without this a positive maxRate over zero would be infinite and pass every draw; 0 passes
    // none.
    if (rateMoon == 0 && rateSun == 0) return 0;
    // With maxRate 1 and rates 3 and 1 the result is 0.25, so about a quarter of the draws pass.
    // It is not capped: above 1, every draw passes.
    return maxRate / (rateMoon + rateSun);
  }

  double draw() { return std::rand() / kRandMax; }

  bool smartPrescaleDecision(double p) { return p > draw(); }

  double angularWeight(SkyDirection body, SkyDirection track, double stdev)
  {
    double const dot = std::clamp(cosAngle(body, track), -1.0, 1.0);
    double const theta = std::acos(dot) * kDegreesPerRadian;
    // The exponent has no factor 1/2, so at theta equal to stdev the weight is 1/e, about 0.37.
    // With stdev 2, a track 5 degrees away gets exp(-6.25), about 0.002.
    return std::exp(-(theta * theta) / (stdev * stdev));
  }

  bool angularPrescaleDecision(SkyDirection body, SkyDirection track, double stdev)
  {
    double const weight = angularWeight(body, track, stdev);
    return weight > draw();
  }

  Ends upperFirst(Track3D const& track)
  {
    Ends e{track.Start(), track.End()};
    if (e.end.Y() > e.start.Y()) std::swap(e.start, e.end);
    return e;
  }

  bool lacksAView(Ends const& e)
  {
    return (e.start.X() == 0 && e.end.X() == 0) || (e.start.Y() == 0 && e.end.Y() == 0) ||
           (e.start.Z() == 0 && e.end.Z() == 0);
  }

  SkyDirection arrivalDirection(Ends const& e)
  {
    TVector3 const dir = (e.start - e.end).Unit();
    SkyDirection d;
    d.zenith = std::acos(dir.Y()) * kDegreesPerRadian;
    // atan2 gives -180 to 180, so the sum lies between 152.14 and 512.14 and one turn back is
    // enough. A direction along -X gives 90 + 332.14 = 422.14, which becomes 62.14.
    d.azimuth = std::atan2(-dir.X(), dir.Z()) * kDegreesPerRadian + kDetectorToSkyAzimuth;
    if (d.azimuth < 0) d.azimuth += 360;
    if (d.azimuth > 360) d.azimuth -= 360;
    return d;
  }

  std::optional<Window> hitWindow(HitList const& hits)
  {
    if (hits.empty()) return std::nullopt;
    std::uint64_t mint = hits.front().TDC().val;
    std::uint64_t maxt = hits.back().TDC().val;
    // Every hit is looked at, so the list need not be in time order.
    for (auto const& h : hits) {
      mint = std::min(mint, h.TDC().val);
      maxt = std::max(maxt, h.TDC().val);
    }
    constexpr std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    // The comparisons come before the unsigned arithmetic, which would otherwise wrap. Hits from
    // 1000 to 5000 give 200 to 5800; an earliest hit at 500 gives a start of 0.
    return Window{mint > kWindowMargin ? mint - kWindowMargin : 0,
                  maxt < top - kWindowMargin ? maxt + kWindowMargin : top};
  }

  namespace {

    // A sky direction as a unit vector (x towards azimuth 0, y towards 90,
    // z up).
    struct SkyVector {
      double x, y, z;
    };

    SkyVector skyVector(SkyDirection d)
    {
      double const z = d.zenith * kRadiansPerDegree;
      double const a = d.azimuth * kRadiansPerDegree;
      return {std::sin(z) * std::cos(a), std::sin(z) * std::sin(a), std::cos(z)};
    }

    // The sky vector of a unit arrival direction `u` in the detector frame,
    // without a trigonometric function: the azimuth atan2(-u.X, u.Z) turned
    // by kDetectorToSkyAzimuth is a rotation in the horizontal plane.
    SkyVector skyVector(TVector3 const& u)
    {
      static constexpr double c = 0.88411474806400459; // cos 332.142778 degrees
      static constexpr double s = -0.4672698495042471; // sin 332.142778 degrees
      // With A = atan2(-X, Z), the horizontal part of u is (Z, -X), and this turns it by the fixed
      // angle. The constants c and s must follow kDetectorToSkyAzimuth, or the screen drops tracks
      // that the exact angles would keep.
      return {u.Z() * c + u.X() * s, u.Z() * s - u.X() * c, u.Y()};
    }

    double dot(SkyVector a, SkyVector b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

    // How far below the cut a cosine from the vectors may lie and still be
    // worked out as the angles give it: far more than the two ways of
    // computing it can differ (a few 1e-16), so the outcome is the same.
    constexpr double kScreenMargin = 1e-9;

  } // namespace

  EventResult selectTracks(Cuts const& cuts,
                           SkyDirection moon,
                           SkyDirection sun,
                           double smart,
                           std::span<TrackHits const> tracks)
  {
    EventResult r;
    SkyVector const moonVector = skyVector(moon);
    SkyVector const sunVector = skyVector(sun);
    double const screen = cuts.dotCut - kScreenMargin;
    for (auto const& [track, hits] : tracks) {
      Ends const ends = upperFirst(*track);
      if (lacksAView(ends)) continue;
      TVector3 const up = ends.start - ends.end;
      if (cuts.lengthCut > physLength(up)) continue;
      // The size is made signed so that a negative binCut lets every list through instead of
      // turning into a huge unsigned number.
      if (static_cast<long long>(hits->size()) < cuts.binCut) continue;
      ++r.nTracks;

      // Most tracks point far from both bodies: a cheap cosine from unit
      // vectors settles them without the angles (NaN is never settled).
      SkyVector const trackVector = skyVector(up.Unit());
      // A track dropped here would also fail both exact cone tests, which come before any draw, so
      // the screen leaves the random sequence unchanged.
      if (dot(moonVector, trackVector) <= screen && dot(sunVector, trackVector) <= screen) continue;

      SkyDirection const dir = arrivalDirection(ends);
      double const dotMoon = cosAngle(moon, dir);
      double const dotSun = cosAngle(sun, dir);
      // The two bodies draw separately against the same smart value, so one track can use up to
      // four draws and fire for both. With smart 0.25 and weight 0.37, about 9 in 100 pass.
      bool const moonFired = dotMoon > cuts.dotCut && smartPrescaleDecision(smart) &&
                             angularPrescaleDecision(moon, dir, cuts.angularStdev);
      bool const sunFired = dotSun > cuts.dotCut && smartPrescaleDecision(smart) &&
                            angularPrescaleDecision(sun, dir, cuts.angularStdev);
      if (!moonFired && !sunFired) continue;

      auto const window = hitWindow(*hits);
      if (!window) {
        // Counts the track once, even when both bodies fired; its draws have already been used.
        ++r.noWindow;
        continue;
      }
      // readMoonShadowConfig refuses a negative prescale; a caller that fills Cuts itself must do
      // the same, or the cast gives a huge value.
      auto const prescale = static_cast<std::uint32_t>(cuts.prescale);
      if (moonFired) {
        ++r.nMoonTrigs;
        // The second argument is a length, not an end time: a window from 200 to 5800 is passed as
        // 200 and 5600.
        r.decisions.emplace_back(window->start, window->end - window->start, quill::TRIG_ID_DATA_MOON, prescale, 0);
      }
      if (sunFired) {
        ++r.nSunTrigs;
        r.decisions.emplace_back(window->start, window->end - window->start, quill::TRIG_ID_DATA_SUN, prescale, 0);
      }
    }
    return r;
  }

  EventResult selectEvent(Cuts const& cuts,
                          TH2D const& table,
                          SkyDirection moon,
                          SkyDirection sun,
                          std::span<TrackHits const> tracks)
  {
    // MoonShadow::filter gets this value through GetSmartPrescale and calls selectTracks itself,
    // so a change here must be made there too.
    double const smart = smartPrescale(skyRate(table, moon, cuts.binSize), skyRate(table, sun, cuts.binSize), cuts.maxRate);
    return selectTracks(cuts, moon, sun, smart, tracks);
  }

} // namespace kelopyx::shadowsel
