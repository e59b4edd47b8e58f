// Noise, cosmic muons and injected events of a simulated recording.

#include "recsim/Simulator.h"

#include "recsim/CalendarTime.h"

#include "cetlib/search_path.h"
#include "lunarkit/SkyLocator.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <random>
#include <sstream>
#include <stdexcept>
#include <unordered_set>

namespace kelopyx::recsim {

  namespace {

    using Engine = std::mt19937_64;

    // Tags that keep the random streams of the parts of a recording apart.
    enum Stream : std::uint32_t {
      // The numbers go straight into the seed sequence, so renumbering an entry changes every hit
      // drawn from its stream. A new part of the recording takes a number of its own.
      kNoiseStream = 1,
      kCosmicStream = 2,
      kEventStream = 3,
      kHotStream = 4,
      kBurstStream = 5,
      kShowerStream = 6
    };

    // The same seed, stream and part give the same engine, which lets a milliblock or an event be
    // made again without making those before it. The seed sequence takes 32-bit words, so both
    // 64-bit values go in as a low and a high half.
    Engine engineFor(std::uint64_t seed, Stream stream, std::uint64_t part)
    {
      std::seed_seq seq{static_cast<std::uint32_t>(seed), static_cast<std::uint32_t>(seed >> 32),
                        static_cast<std::uint32_t>(stream), static_cast<std::uint32_t>(part),
                        static_cast<std::uint32_t>(part >> 32)};
      return Engine{seq};
    }

    double uniform(Engine& rng, double lo, double hi)
    {
      return std::uniform_real_distribution<double>{lo, hi}(rng);
    }

    // A mean of 0 (a rate switched off) returns before the distribution is built, because
    // std::poisson_distribution needs a positive mean. The negated test also catches NaN. No
    // number is drawn in that case.
    std::uint64_t poisson(Engine& rng, double mean)
    {
      if (!(mean > 0)) return 0;
      return std::poisson_distribution<std::uint64_t>{mean}(rng);
    }

    // Light yield: ADC counts per cm of track in a cell, for a muon, next
    // to the readout end.
    constexpr double kAdcPerCm = 40;
    // Cosmic muons: the energy they lose before reaching the detector, and
    // what they lose in it.
    constexpr double kOverburdenGeV = 0.7;
    // Turns an energy into a range: 1 GeV on arrival lasts about 526 cm.
    constexpr double kMuonLossGeVPerCm = 0.0019;
    // No muon takes longer to cross the detector (its diagonal, 211 ns, and
    // the time jitter).
    constexpr std::uint64_t kMaxMuonTicks = 16;
    // Spread of the hit times around the moment the track is in the cell.
    constexpr double kTimeJitterTicks = 0.5;
    // How far injected events keep from the edges of their time window.
    constexpr std::uint64_t kEventMarginTicks = 64;

    // Fraction of the light that reaches the readout over `distance` cm of
    // fibre: a fast and a slow component.
    double attenuation(double distanceCm)
    {
      // The weights add up to 1, so a hit at distance 0 keeps its full light. Over the whole cell,
      // 1531.7 cm, the fast part has died away and about 0.25 is left, nearly all from the slow
      // part.
      return 0.3 * std::exp(-distanceCm / 200.0) + 0.7 * std::exp(-distanceCm / 1500.0);
    }

    // The pulse height of `pathCm` of track with relative brightness
    // `brightness` at `distanceCm` from the readout; 0 below threshold.
    std::uint16_t pulseHeight(Engine& rng, double pathCm, double distanceCm, double brightness)
    {
      // For 4 cm of track at brightness 1 next to the readout the mean is 160 counts.
      double const mean = pathCm * kAdcPerCm * brightness * attenuation(distanceCm);
      // Gamma with shape 5 and scale 0.2 has mean 1 and a standard deviation of about 0.45, so it
      // spreads the pulse heights without moving their average.
      double const fluctuation = std::gamma_distribution<double>{5.0, 0.2}(rng);
      double const adc = std::round(mean * fluctuation);
      if (adc < kAdcThreshold) return 0;
      // The cap comes before the cast, since converting a double too large for 16 bits is
      // undefined.
      return static_cast<std::uint16_t>(std::min<double>(adc, kMaxPulseHeight));
    }

    // A noise pulse: just above threshold, rarely much more.
    std::uint16_t noisePulseHeight(Engine& rng)
    {
      // The exponential has a mean of 25 counts and is added on top of the threshold, so a noise
      // pulse needs no threshold test of its own.
      double const adc = kAdcThreshold + std::exponential_distribution<double>{1.0 / 25.0}(rng);
      return static_cast<std::uint16_t>(std::min<double>(std::floor(adc), kMaxPulseHeight));
    }

    // A straight track.  Times are in ticks from `baseTick`.
    struct Track {
      Vec3 from;
      Vec3 to;
      // Speed as a fraction of the speed of light. It is a divisor in the time calculations and
      // must be above 0.
      double beta = 1;
      double brightness = 1;
      bool stops = false; // brighter towards `to`, as a stopping muon
      // May have a fraction; trackHits rounds down only after adding the flight time and the
      // jitter.
      double startTicks = 0;
    };

    // Length over speed gives ns, and the tick length turns that into ticks: 3000 cm takes about
    // 6.4 ticks at beta 1 and about 64,000 at beta 1e-4.
    double durationTicks(Vec3 from, Vec3 to, double beta)
    {
      return (to - from).norm() / (beta * kSpeedOfLightCmPerNs) / kTickNs;
    }

    // The hits of a track that fall in [lo, hi), with times base + ticks.
    void trackHits(Engine& rng, Track const& track, std::uint64_t baseTick, std::uint64_t lo,
                   std::uint64_t hi, std::int32_t source, std::vector<SimHit>& out)
    {
      Vec3 const delta = track.to - track.from;
      double const length = delta.norm();
      // A track of no length has no direction, and the division below would give infinities or
      // NaN.
      if (!(length > 0)) return;
      Vec3 const u = (1.0 / length) * delta;
      double const ticksPerCm = 1.0 / (track.beta * kSpeedOfLightCmPerNs) / kTickNs;
      std::normal_distribution<double> jitter{0.0, kTimeJitterTicks};
      std::uint32_t step = 0;
      // Each crossed cell takes its random numbers before any test that may drop the hit. The
      // sequence of draws therefore does not depend on lo and hi, and milliblock() relies on this
      // when it replays the muons of an earlier milliblock to collect their late hits.
      for (CellCrossing const& c : crossCells(track.from, track.to)) {
        Vec3 const mid = track.from + c.sMid() * u;
        double brightness = track.brightness;
        // A stopping track is three times as bright at its very end, about 1.7 times 25 cm before
        // it, and close to its plain brightness a few hundred cm back.
        if (track.stops) brightness *= 1.0 + 2.0 * std::exp(-(length - c.sMid()) / 25.0);
        std::uint16_t const adc =
          pulseHeight(rng, c.pathCm(), distanceToReadoutCm(c.plane, mid), brightness);
        double const ticks = track.startTicks + c.sMid() * ticksPerCm + jitter(rng);
        if (adc == 0) continue;
        double const whole = std::floor(ticks);
        // Jitter can push a hit at the very start of a track below tick 0. It is dropped, as a
        // negative double cannot be converted to an unsigned tick.
        if (whole < 0) continue;
        std::uint64_t const tdc = baseTick + static_cast<std::uint64_t>(whole);
        // The window is half open, so a hit on the border of two milliblocks belongs to the later
        // one only and is neither lost nor counted twice.
        if (tdc < lo || tdc >= hi) continue;
        // The step counts the hits that are kept, in order along the track. milliblock() sorts by
        // it later to find where the event starts and ends.
        out.push_back({c.plane, c.cell, viewOfPlane(c.plane), tdc, adc, source, step++});
      }
    }

    // The six faces of the active volume: x = 0, x = W, y = 0, y = W,
    // z = 0, z = L.
    constexpr std::array<double, 6> kFaceArea{kWidthCm * kLengthCm, kWidthCm* kLengthCm,
                                              kWidthCm* kLengthCm,  kWidthCm* kLengthCm,
                                              kWidthCm* kWidthCm,   kWidthCm* kWidthCm};

    // The face numbers follow the order of kFaceArea. All three coordinates are drawn whichever
    // face is asked for, so each call uses up the same draws.
    Vec3 pointOnFace(Engine& rng, int face)
    {
      double const a = uniform(rng, 0, kWidthCm);
      double const b = uniform(rng, 0, kWidthCm);
      double const z = uniform(rng, 0, kLengthCm);
      switch (face) {
      case 0:
        return {0, a, z};
      case 1:
        return {kWidthCm, a, z};
      case 2:
        return {a, 0, z};
      case 3:
        return {a, kWidthCm, z};
      case 4:
        return {a, b, 0};
      default:
        return {a, b, kLengthCm};
      }
    }

    // A face is picked in proportion to its area: each of the four long sides about 22% of the
    // time, each end face about 6%.
    int randomFace(Engine& rng)
    {
      return static_cast<int>(
        std::discrete_distribution<int>{kFaceArea.begin(), kFaceArea.end()}(rng));
    }

    // A cosmic muon: a down-going direction from a cos^2(zenith) sky and
    // an entry point, both weighted by how much of the detector the
    // direction sees, so that every face gets its share.
    Track cosmicMuon(Engine& rng)
    {
      double const areaXY = kWidthCm * kLengthCm; // faces seen along x or y
      double const areaZ = kWidthCm * kWidthCm;
      // An upper bound for the area seen from any direction, since no component of a unit vector
      // exceeds 1. The acceptance test below needs such a bound.
      double const maxArea = 2 * areaXY + areaZ;
      for (;;) {
        // The cube root turns a uniform number into a cosine with density 3 cos^2: a draw of 0.125
        // gives 0.5, a zenith angle of 60 degrees.
        double const cosZenith = std::cbrt(uniform(rng, 0, 1)); // density cos^2 per solid angle
        double const sinZenith = std::sqrt(std::max(0.0, 1 - cosZenith * cosZenith));
        double const phi = uniform(rng, 0, 2 * std::numbers::pi);
        Vec3 const d{sinZenith * std::cos(phi), -cosZenith, sinZenith * std::sin(phi)};
        // The area each pair of faces shows to the direction d, that is, its size times the
        // matching component of d.
        std::array<double, 3> const seen{std::abs(d.x) * areaXY, std::abs(d.y) * areaXY,
                                         std::abs(d.z) * areaZ};
        double const total = seen[0] + seen[1] + seen[2];
        // Keeps a direction with probability total / maxArea, so directions that see more of the
        // detector turn up more often. A refused one starts again from a new direction.
        if (uniform(rng, 0, maxArea) >= total) continue;
        // Picks x, y or z by its share of the seen area. With axis 0 a muon moving towards +x
        // enters at face 0 (x = 0) and one moving towards -x at face 1; axis 2 gives faces 4 and 5
        // in the same way. Axis 1 means the top, as d.y is never positive.
        int const axis =
          static_cast<int>(std::discrete_distribution<int>{seen.begin(), seen.end()}(rng));
        // The face the muon meets first: the top, or the side it moves away from.
        int const face = axis == 1 ? 3 : 2 * axis + ((axis == 0 ? d.x : d.z) < 0 ? 1 : 0);
        Vec3 const entry = pointOnFace(rng, face);
        auto const span = clipToDetector(entry, d);
        // An entry point on an edge may leave no stretch of line inside. The muon is then drawn
        // afresh, direction included, so that the loop does not return an empty track.
        if (!span || span->second <= 0) continue;
        // Energy left on arrival, from a sea-level spectrum ~ (E + 3 GeV)^-2.7
        // less what the overburden takes; a muon with too little stops
        // inside.
        double const energyGeV =
          (kOverburdenGeV + 3.0) * std::pow(uniform(rng, 0, 1), -1.0 / 1.7) - 3.0 - kOverburdenGeV;
        // A draw of 0.5 leaves about 1.86 GeV, a range of about 980 cm. A draw of 0 gives an
        // infinite range, which the minimum below cuts at the far face.
        double const rangeCm = energyGeV / kMuonLossGeVPerCm;
        // d is a unit vector, so the interval from clipToDetector is in cm and can be compared
        // with the range directly.
        Track track{entry, entry + std::min(rangeCm, span->second) * d};
        track.stops = rangeCm < span->second;
        return track;
      }
    }

    // A muon track that starts and ends inside the detector, pointing within 25 degrees of the
    // beam. The vertex, direction and length are drawn together until the end point also lies in
    // the inner region.
    Track numuTrack(Engine& rng)
    {
      double const maxTilt = 25.0 * std::numbers::pi / 180.0;
      for (;;) {
        Vec3 const vertex{uniform(rng, 80, 304) * kCellWidthCm,
                          uniform(rng, 80, 304) * kCellWidthCm,
                          uniform(rng, 100, 700) * kPlaneDepthCm};
        // Uniform in the cosine means uniform in solid angle; a uniform angle would crowd the
        // tracks around the beam axis.
        double const cosTilt = uniform(rng, std::cos(maxTilt), 1);
        double const sinTilt = std::sqrt(1 - cosTilt * cosTilt);
        double const phi = uniform(rng, 0, 2 * std::numbers::pi);
        Vec3 const u{sinTilt * std::cos(phi), sinTilt * std::sin(phi), cosTilt};
        Vec3 const end = vertex + uniform(rng, 200, 800) * u;
        // At full tilt 800 cm of track moves up to 85 cells sideways, so a vertex at cell 80 can
        // end outside and has to be redrawn. No lower limit on z is needed, because the direction
        // has a positive z component.
        bool const inner = end.x >= 40 * kCellWidthCm && end.x <= 344 * kCellWidthCm &&
                           end.y >= 40 * kCellWidthCm && end.y <= 344 * kCellWidthCm &&
                           end.z <= 850 * kPlaneDepthCm;
        if (!inner) continue;
        Track t{vertex, end};
        t.stops = true;
        return t;
      }
    }

    // From one outer face to another, crossing at least `minPlanes`
    // planes and `minLengthCm`.
    Track faceToFace(Engine& rng, double minPlanes, double minLengthCm)
    {
      // Tries pairs of faces until one meets both limits. Limits that no line through the box can
      // meet would keep the loop running for ever.
      for (;;) {
        int const a = randomFace(rng);
        int const b = randomFace(rng);
        // Two points on the same face would give a track lying in the surface.
        if (a == b) continue;
        Vec3 const from = pointOnFace(rng, a);
        Vec3 const to = pointOnFace(rng, b);
        // Planes are counted by the distance along z alone, so 40 planes ask for at least 266 cm
        // of it.
        if (std::abs(to.z - from.z) < minPlanes * kPlaneDepthCm) continue;
        if ((to - from).norm() < minLengthCm) continue;
        return {from, to};
      }
    }

    // A full crossing of the detector by a track coming from the given sky direction, from the
    // point where its line enters to the point where it leaves.
    Track skyTrack(Engine& rng, SkyDirection sky)
    {
      Vec3 const up = upwardInDetectorUnits(sky);
      // The direction comes in detector units, where a step in z is longer in cm than a step in x
      // or y. It has to be scaled back to cm before it is normalised, or the track would point
      // elsewhere. The minus signs turn "towards the source" into the direction of travel.
      Vec3 const down =
        Vec3{-up.x * kCellWidthCm, -up.y * kCellWidthCm, -up.z * kPlaneDepthCm}.unit();
      for (;;) {
        // The line is laid through a point well inside the volume, which keeps tracks from merely
        // clipping a corner.
        Vec3 const through{uniform(rng, 0.25, 0.75) * kWidthCm, uniform(rng, 0.25, 0.75) * kWidthCm,
                           uniform(rng, 0.1, 0.9) * kLengthCm};
        auto const span = clipToDetector(through, down);
        if (!span) continue;
        // The point lies between the two ends, so first is negative and gives the upstream end.
        return {through + span->first * down, through + span->second * down};
      }
    }

    // Where a track from `from` to `to` comes from, as the sky-direction
    // trigger reckons it.
    SkyDirection skyDirectionOf(Vec3 from, Vec3 to)
    {
      Vec3 const a = toDetectorUnits(from);
      Vec3 const b = toDetectorUnits(to);
      // The direction points towards the higher end whichever way the track was travelling, so
      // swapping from and to gives the same answer unless both are equally high.
      Vec3 const up = (a.y >= b.y ? a - b : b - a).unit();
      double const deg = 180.0 / std::numbers::pi;
      // Undoes upwardInDetectorUnits: there -x carries the sine of the azimuth and z the cosine.
      // atan2 gives -180 to 180 degrees, and one turn added or taken off brings the sum into range
      // for an offset between 0 and 360.
      double azimuth = std::atan2(-up.x, up.z) * deg + kSkyAzimuthOffsetDeg;
      if (azimuth < 0) azimuth += 360;
      if (azimuth > 360) azimuth -= 360;
      // Rounding can leave a unit vector's component a hair above 1, where acos would return NaN;
      // hence the clamp.
      return {std::acos(std::clamp(up.y, -1.0, 1.0)) * deg, azimuth};
    }

    // The longest any event of a kind can last, in ticks: the detector's
    // diagonal at the slowest speed the configuration allows.
    double maxDurationTicks(EventKind kind, SimConfig const& config)
    {
      // About 6342 cm. This takes 13.5 ticks at the speed of light, 68 at beta 0.2 and some
      // 135,000 at beta 1e-4.
      double const diagonal = Vec3{kWidthCm, kWidthCm, kLengthCm}.norm();
      switch (kind) {
      case EventKind::slowMonopole:
        return durationTicks({}, {diagonal, 0, 0}, config.slowMonopoleBeta.lo);
      case EventKind::fastMonopole:
        // Must match the lowest beta that milliblock() draws for fast monopoles; a slower one
        // could run out of its window.
        return durationTicks({}, {diagonal, 0, 0}, 0.2);
      case EventKind::burstDeposit: // a whole burst
        return double(kBurstTicks);
      default:
        return durationTicks({}, {diagonal, 0, 0}, 1.0);
      }
    }

    // More would not fit into the running numbers of the injected events.
    constexpr std::uint32_t kMostBursts = 100'000;

    // Drops every hit that comes within kDeadTicks after an earlier hit of
    // the same channel.
    void applyDeadTime(std::vector<SimHit>& hits)
    {
      // Sorting by channel and then by time puts the hits that can block each other side by side.
      // The descending source order works because injected events carry ids from 0 up, while the
      // other sources are negative.
      std::sort(hits.begin(), hits.end(), [](SimHit const& a, SimHit const& b) {
        if (a.plane != b.plane) return a.plane < b.plane;
        if (a.cell != b.cell) return a.cell < b.cell;
        if (a.tdc != b.tdc) return a.tdc < b.tdc;
        return a.source > b.source; // a tie: injected events before cosmics before noise
      });
      std::size_t kept = 0;
      for (std::size_t i = 0; i < hits.size(); ++i) {
        if (kept > 0) {
          // The comparison is with the last hit kept, so a dropped hit does not prolong the dead
          // time. For hits at 0, 0.6 and 1.2 dead times the second goes and the third stays.
          SimHit const& last = hits[kept - 1];
          if (last.plane == hits[i].plane && last.cell == hits[i].cell &&
              hits[i].tdc - last.tdc < kDeadTicks)
            continue;
        }
        // Compacts in place; kept never runs ahead of i, so no unread hit is overwritten. The
        // result stays in channel order, and milliblock() has to sort it by time again.
        hits[kept++] = hits[i];
      }
      hits.resize(kept);
    }

    // Where the moon and the sun stand at the start of each milliblock that
    // is to hold tracks from them.
    struct BodyPositions {
      // One entry per milliblock, indexed by its number, or empty when no tracks from that body
      // are wanted. The same holds for the sun.
      std::vector<SkyDirection> moon;
      std::vector<SkyDirection> sun;
    };

    BodyPositions bodyPositions(SimConfig const& c)
    {
      BodyPositions where;
      // Leaves before any file is looked for, so a recording without moon or sun tracks needs no
      // ephemeris.
      if (c.moonTracks == 0 && c.sunTracks == 0) return where;
      std::string file = c.ephemerisFile;
      if (file.empty()) {
        // The search path is consulted only when the configuration names no file.
        cet::search_path const path{"FW_SEARCH_PATH"};
        if (!path.find_file(kEphemerisName, file))
          throw std::runtime_error("moon and sun tracks need the ephemeris file: " +
                                   path.not_found_text(kEphemerisName));
      }
      shadow::SkyLocator const locator{file};
      for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
        // The position is taken once, at the start of the milliblock, and holds for all its
        // tracks. The index is widened first so that the product is formed in 64 bits.
        std::uint64_t const tick = c.startTick + std::uint64_t{k} * c.milliblockTicks;
        long const t = unixSecondsOfTick(tick);
        for (bool const moon : {true, false}) {
          if ((moon ? c.moonTracks : c.sunTracks) == 0) continue;
          SkyDirection sky;
          if (moon)
            locator.GetMoonPosition(t, sky.zenithDeg, sky.azimuthDeg);
          else
            locator.GetSunPosition(t, sky.zenithDeg, sky.azimuthDeg);
          // Written as a negation so that a NaN from the locator is refused too. One milliblock
          // with the body too low stops the whole recording from being set up.
          if (!(sky.zenithDeg < kLowestBodyZenithDeg)) {
            std::ostringstream why;
            why << (moon ? "moon" : "sun") << "-track in milliblock " << k << ": the "
                << (moon ? "moon" : "sun") << " stands at zenith angle " << sky.zenithDeg
                << " deg at Unix time " << t << " (" << calendarFromTicks(tick) << " UTC), "
                << (sky.zenithDeg >= 90 ? "below the horizon" : "too low")
                << "; tracks are aimed only at a body higher than zenith angle "
                << kLowestBodyZenithDeg << " deg";
            throw std::invalid_argument(why.str());
          }
          (moon ? where.moon : where.sun).push_back(sky);
        }
      }
      return where;
    }

    // The hits of one burst deposit at time `tick` (ticks from the start of
    // the milliblock), steps in order of time.
    void depositHits(Engine& rng, std::uint64_t baseTick, std::uint64_t tick,
                     std::int32_t source, std::vector<SimHit>& out)
    {
      Vec3 const at{uniform(rng, 0, kWidthCm), uniform(rng, 0, kWidthCm),
                    uniform(rng, 0, kLengthCm)};
      // The minimum matters only if the point falls on the far face, where the quotient would be
      // one past the last plane.
      auto const planeAt = static_cast<std::int32_t>(
        std::min<double>(std::floor(at.z / kPlaneDepthCm), kPlanes - 1));
      // The second plane is a direct neighbour and so has the other view, which lets one deposit
      // show in both. At the ends the choice is mirrored: from plane 0, -1 becomes 1, and from
      // plane 895, 896 becomes 894.
      std::int32_t other = planeAt + (uniform(rng, 0, 1) < 0.5 ? -1 : 1);
      if (other < 0 || other >= static_cast<std::int32_t>(kPlanes)) other = 2 * planeAt - other;
      // The cells a deposit may light: the one at the point in its plane
      // first, then its neighbours and those of the other plane.
      auto const cellAt = [&](std::int32_t plane) {
        double const u = viewOfPlane(static_cast<std::uint32_t>(plane)) == 1 ? at.x : at.y;
        return static_cast<std::int32_t>(std::min<double>(std::floor(u / kCellWidthCm), kCells - 1));
      };
      std::vector<std::pair<std::int32_t, std::int32_t>> cells;
      for (std::int32_t plane : {planeAt, other})
        for (std::int32_t dc : {0, -1, 1}) {
          std::int32_t const cell = cellAt(plane) + dc;
          // Up to six cells, three in each plane. A deposit in a corner loses one in each and has
          // four, so kMaxDepositHits must not exceed 4, or the loop below would read past the end.
          if (cell >= 0 && cell < static_cast<std::int32_t>(kCells)) cells.emplace_back(plane, cell);
        }
      // Starts at the second entry, so the cell at the point itself stays first and is lit in
      // every deposit.
      std::shuffle(cells.begin() + 1, cells.end(), rng);
      auto const n = std::uniform_int_distribution<std::uint32_t>{1, kMaxDepositHits}(rng);
      std::vector<SimHit> made;
      for (std::uint32_t i = 0; i < n; ++i) {
        auto const [plane, cell] = cells[i];
        // Starts 5 counts above threshold, with an exponential tail of mean 60 on top.
        double const adc = kAdcThreshold + 5 + std::exponential_distribution<double>{1.0 / 60.0}(rng);
        made.push_back({static_cast<std::uint16_t>(plane), static_cast<std::uint16_t>(cell),
                        viewOfPlane(static_cast<std::uint32_t>(plane)),
                        baseTick + tick +
                          std::uniform_int_distribution<std::uint64_t>{0, kDepositSpreadTicks - 1}(rng),
                        static_cast<std::uint16_t>(std::min<double>(std::floor(adc), kMaxDepositPulseHeight)),
                        source, 0});
      }
      // The times are drawn independently, so the steps can be numbered only after sorting; the 0
      // stored above is a placeholder.
      std::stable_sort(made.begin(), made.end(), timeOrder);
      for (std::uint32_t i = 0; i < n; ++i) {
        made[i].step = i;
        out.push_back(made[i]);
      }
    }

    // Both ends are included, and lo must not be above hi.
    std::uint32_t uniformCount(Engine& rng, std::uint32_t lo, std::uint32_t hi)
    {
      return std::uniform_int_distribution<std::uint32_t>{lo, hi}(rng);
    }

    // The hits of an electron-neutrino-like shower (EventKind::nueShower)
    // whose vertex is crossed `tick` ticks after `baseTick`; steps in order
    // along the shower, plane by plane and, in a plane, by cell.
    void showerHits(Engine& rng, std::uint64_t baseTick, double tick, std::int32_t source,
                    std::vector<SimHit>& out)
    {
      std::uint32_t const span = uniformCount(rng, kShowerPlanesMin, kShowerPlanesMax);
      std::uint32_t const lead = uniformCount(rng, kShowerTrackPlanesMin, kShowerTrackPlanesMax);
      // The room is reckoned with the longest shower, not the one just drawn, so the last plane
      // keeps its margin for any span.
      std::uint32_t const first =
        uniformCount(rng, kShowerMarginPlanes, kPlanes - kShowerMarginPlanes - kShowerPlanesMax);
      // The axis drifts by at most 20 cells over the event and the spread
      // (a standard deviation of 1 cell at the start of the shower, 7 at
      // its end) reaches some 20 cells from it: the vertex keeps 40 cells
      // more from the sides than the hits must.
      double const lowest = kShowerMarginCells, highest = kCells - 1 - kShowerMarginCells;
      // Index 0 is the x position, used in X-view planes, and index 1 the y position, used in
      // Y-view planes; both are in cells. The drift below is in cells per plane.
      double const centre[2] = {uniform(rng, lowest + 40, highest - 40),
                                uniform(rng, lowest + 40, highest - 40)};
      double const drift[2] = {uniform(rng, -0.5, 0.5), uniform(rng, -0.5, 0.5)};
      double const peakHits = uniform(rng, 8, 14);
      double const showerPlanes = double(span - lead);
      // The shower is at its widest in hits a third of the way through its planes.
      double const peakAt = showerPlanes / 3.0;
      // The front moves along z at the speed of light, about 0.014 ticks per plane. Over 70 planes
      // that is about one tick, so most of the time spread comes from the jitter.
      double const ticksPerPlane = kPlaneDepthCm / kSpeedOfLightCmPerNs / kTickNs;
      std::normal_distribution<double> jitter{0.0, kTimeJitterTicks};
      std::vector<std::uint16_t> cells;
      std::uint32_t step = 0;
      for (std::uint32_t k = 0; k < span; ++k) {
        std::uint32_t const plane = first + k;
        std::uint8_t const view = viewOfPlane(plane);
        double const axis = std::round(centre[view == 1 ? 0 : 1] + drift[view == 1 ? 0 : 1] * k);
        double shape = 0; // of the longitudinal profile, 1 at its maximum
        cells.clear();
        // The first planes hold a single cell each, like a track, before the shower opens up.
        if (k < lead)
          cells.push_back(static_cast<std::uint16_t>(axis));
        else {
          double const depth = double(k - lead + 1) / peakAt;
          // The profile is 1 at depth 1, about 0.68 at depth 0.5 and about 0.16 at depth 3. With
          // peakHits 10, depth 0.5 asks for 7 cells; at least one is wanted in each plane.
          shape = depth * depth * std::exp(2 * (1 - depth));
          auto const wanted = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(std::lround(peakHits * shape)));
          std::normal_distribution<double> across{axis, 1.0 + 6.0 * double(k - lead) / showerPlanes};
          // Only distinct cells count, and a narrow spread may hardly offer as many as are wanted.
          // The cap of 400 tries ends the search with fewer.
          for (int tries = 0; cells.size() < wanted && tries < 400; ++tries) {
            double const c = std::round(across(rng));
            // Checked before the cast, so a negative value never reaches the unsigned cell number.
            if (c < lowest || c > highest) continue;
            auto const cell = static_cast<std::uint16_t>(c);
            if (std::find(cells.begin(), cells.end(), cell) == cells.end()) cells.push_back(cell);
          }
          // Keeps the plane from being left without a hit when each try fell outside the margins.
          if (cells.empty()) cells.push_back(static_cast<std::uint16_t>(axis));
          std::sort(cells.begin(), cells.end());
        }
        double const when = tick + double(k) * ticksPerPlane;
        for (std::uint16_t cell : cells) {
          // Shower cells get 60 counts plus an exponential whose mean grows from near 40 in the
          // thin parts to 240 at the maximum.
          double const adc = k < lead ? uniform(rng, 100, 300)
                                      : 60 + std::exponential_distribution<double>{1.0 / (40 + 200 * shape)}(rng);
          double const t = std::max(0.0, std::round(when + jitter(rng)));
          out.push_back({static_cast<std::uint16_t>(plane), cell, view, baseTick + static_cast<std::uint64_t>(t),
                         static_cast<std::uint16_t>(std::min<double>(std::floor(adc), kMaxPulseHeight)),
                         source, step++});
        }
      }
    }

    // Stretches the extent to take in one more hit. Planes are reset by the first hit of the
    // event, but each view's cells by its own first hit, recognised by lo above hi; the extent
    // must therefore start out with lo above hi in both views.
    void widen(HitExtent& extent, SimHit const& hit, bool first)
    {
      if (first) extent.planeLo = extent.planeHi = hit.plane;
      extent.planeLo = std::min(extent.planeLo, hit.plane);
      extent.planeHi = std::max(extent.planeHi, hit.plane);
      std::uint16_t& lo = hit.view == 1 ? extent.xCellLo : extent.yCellLo;
      std::uint16_t& hi = hit.view == 1 ? extent.xCellHi : extent.yCellHi;
      if (lo > hi) lo = hi = hit.cell;
      lo = std::min(lo, hit.cell);
      hi = std::max(hi, hit.cell);
    }

    // Must be called in order along the track: the first call fixes the start, and each call moves
    // the end, so the last one leaves the true end.
    void note(ViewTruth& view, SimHit const& hit, bool first)
    {
      if (first) {
        view.startPlane = hit.plane;
        view.startCell = hit.cell;
      }
      view.endPlane = hit.plane;
      view.endCell = hit.cell;
      ++view.hits;
    }

  } // namespace

  // These names are also the ones kindFromName accepts, so changing one changes what a user has to
  // type.
  std::string_view kindName(EventKind kind)
  {
    switch (kind) {
    case EventKind::numu:
      return "numu";
    case EventKind::slowMonopole:
      return "slow-monopole";
    case EventKind::fastMonopole:
      return "fast-monopole";
    case EventKind::skyTrack:
      return "sky-track";
    case EventKind::moonTrack:
      return "moon-track";
    case EventKind::sunTrack:
      return "sun-track";
    case EventKind::burstDeposit:
      return "burst-deposit";
    case EventKind::nueShower:
      return "nue-shower";
    }
    return "unknown";
  }

  // The match is exact, including case. A new kind has to be added to this list as well as to
  // kindName, or its name is refused.
  EventKind kindFromName(std::string_view name)
  {
    for (EventKind kind : {EventKind::numu, EventKind::slowMonopole, EventKind::fastMonopole,
                           EventKind::skyTrack, EventKind::moonTrack, EventKind::sunTrack,
                           EventKind::burstDeposit, EventKind::nueShower})
      if (kindName(kind) == name) return kind;
    throw std::invalid_argument("unknown event type '" + std::string{name} + "'");
  }

  SkyDirection parseSkyDirection(std::string const& text)
  {
    std::istringstream in{text};
    SkyDirection sky;
    char comma = 0;
    std::string rest;
    // A successful read into rest means that text follows the second number, as in "30,120x", and
    // the whole string is refused.
    if (!(in >> sky.zenithDeg >> comma >> sky.azimuthDeg) || comma != ',' || (in >> rest))
      throw std::invalid_argument("sky direction '" + text +
                                  "': expected \"zenith,azimuth\" in degrees");
    // The negated range test refuses NaN as well. The azimuth may be any finite number and is not
    // brought into 0 to 360.
    if (!(sky.zenithDeg >= 0 && sky.zenithDeg < 90) || !std::isfinite(sky.azimuthDeg))
      throw std::invalid_argument("sky direction '" + text +
                                  "': the zenith angle must lie in [0, 90) degrees");
    return sky;
  }

  // "0.001" gives a range with both ends at 0.001, "0.0001,0.001" a true range.
  BetaRange parseBetaRange(std::string const& text)
  {
    std::istringstream in{text};
    BetaRange range;
    std::string rest;
    bool read = static_cast<bool>(in >> range.lo);
    range.hi = range.lo;
    // The comma must follow the first number directly. In "0.0001 ,0.001" the blank hides it, and
    // the leftover text is refused below.
    if (read && in.peek() == ',') {
      in.get();
      read = static_cast<bool>(in >> range.hi);
    }
    if (!read || (in >> rest))
      throw std::invalid_argument("beta '" + text + "': expected \"B\" or \"LO,HI\"");
    if (!(range.lo >= kSlowestMonopoleBeta && range.hi <= kFastestSlowMonopoleBeta))
      throw std::invalid_argument("beta '" + text +
                                  "': slow monopoles are made at beta 1e-4 to 1e-2");
    if (!(range.lo <= range.hi))
      throw std::invalid_argument("beta '" + text + "': the lower end comes first");
    return range;
  }

  // The inverse of skyDirectionOf. A zenith angle of 0 gives (0, 1, 0), and a source on the
  // horizon at exactly the offset azimuth gives (0, 0, 1), along the beam.
  Vec3 upwardInDetectorUnits(SkyDirection sky)
  {
    double const deg = std::numbers::pi / 180.0;
    double const zen = sky.zenithDeg * deg;
    double const azi = (sky.azimuthDeg - kSkyAzimuthOffsetDeg) * deg;
    return {-std::sin(zen) * std::sin(azi), std::cos(zen), std::sin(zen) * std::cos(azi)};
  }

  long unixSecondsOfTick(std::uint64_t tick)
  {
    // Whole seconds, rounded down: tick 128,000,000 is 2 s after the origin and gives 1262304002.
    return static_cast<long>(tick / kTicksPerSecond) + kTimeOriginUnixSeconds;
  }

  std::vector<SkyDirection> cosmicMuonDirections(std::uint64_t seed, std::size_t count)
  {
    // The part number with all bits set is far above those milliblock() uses, so these draws stay
    // apart from the muons of a recording. The muons themselves come from the same cosmicMuon.
    Engine rng = engineFor(seed, kCosmicStream, ~std::uint64_t{0});
    std::vector<SkyDirection> out;
    out.reserve(count);
    while (out.size() < count) {
      Track const track = cosmicMuon(rng);
      out.push_back(skyDirectionOf(track.from, track.to));
    }
    return out;
  }

  // Source and pulse height are not compared. They need not be once the dead time is applied, as a
  // channel then has no two hits at the same tick.
  bool timeOrder(SimHit const& a, SimHit const& b)
  {
    if (a.tdc != b.tdc) return a.tdc < b.tdc;
    if (a.plane != b.plane) return a.plane < b.plane;
    return a.cell < b.cell;
  }

  // Throws at the first setting that fails, and later checks build on earlier ones: the last one
  // divides by the milliblock length, which has been found not to be 0 by then.
  void validate(SimConfig const& c)
  {
    auto refuse = [](std::string const& why) { throw std::invalid_argument(why); };
    if (c.milliblocks == 0) refuse("the recording needs at least one milliblock");
    if (c.milliblockTicks == 0 || c.milliblockTicks > 0x03FFFFFFu)
      refuse("the milliblock length must be 1 to 67108863 ticks (about 1.05 s)");
    // 64 ticks make one microsecond, so the longest microslice is 262,080 ticks.
    if (c.microsliceTicks == 0 || c.microsliceTicks % 64 != 0 || c.microsliceTicks / 64 > 4095)
      refuse("the microslice length must be 1 to 4095 whole microseconds");
    // The negated comparison catches NaN, and isfinite the infinities.
    for (double rate : {c.noiseRateHz, c.hotRateHz, c.cosmicRateHz})
      if (!(rate >= 0) || !std::isfinite(rate)) refuse("rates must be finite and not negative");
    if (c.hotChannels > kChannels) refuse("there are only 344064 channels to make hot");
    if (c.nanosliceVersion != 0 && c.nanosliceVersion != 2 && c.nanosliceVersion != 3)
      refuse("the nanoslice version must be 0, 2 or 3");
    BetaRange const beta = c.slowMonopoleBeta;
    if (!(beta.lo >= kSlowestMonopoleBeta && beta.hi <= kFastestSlowMonopoleBeta &&
          beta.lo <= beta.hi))
      refuse("the slow-monopole beta range must lie within [1e-4, 1e-2], lowest first");
    if (c.bursts > kMostBursts) refuse("at most 100000 bursts can be injected");
    if (c.nueShowers > kMostBursts) refuse("at most 100000 showers can be injected");
    // Divides the ticks left instead of adding up the end time, which could overflow. The start is
    // tested first because the unsigned subtraction would wrap if it lay beyond kMaxTick.
    if (c.startTick > kMaxTick || (kMaxTick - c.startTick) / c.milliblockTicks < c.milliblocks)
      refuse("the recording runs past the last time the raw format can hold");
  }

  Simulator::Simulator(SimConfig config)
    : _config{std::move(config)}
  {
    // Comes before everything else, since the code below divides by the number of milliblocks and
    // by their length. The constructor only plans the events; their hits are made in milliblock().
    validate(_config);

    Engine hotRng = engineFor(_config.seed, kHotStream, 0);
    std::unordered_set<std::uint32_t> taken;
    // Repeated channels are drawn again, so the loop ends only because validate() limits the
    // number to the channels there are.
    while (_hot.size() < _config.hotChannels) {
      std::uint32_t const channel =
        std::uniform_int_distribution<std::uint32_t>{0, kChannels - 1}(hotRng);
      if (!taken.insert(channel).second) continue;
      // Packs the plane above bit 16 and the cell below it, as milliblock() unpacks them: channel
      // 1000 is plane 2, cell 232.
      _hot.push_back(((channel / kCells) << 16) | (channel % kCells));
    }

    // Events in a fixed order of kinds, dealt round-robin to the
    // milliblocks, then the moon and sun tracks of each milliblock; each
    // milliblock splits its time evenly among its own.
    struct Wanted {
      EventKind kind;
      SkyDirection sky;
      std::uint32_t block;
    };
    std::uint32_t const blocks = _config.milliblocks;
    std::vector<Wanted> all;
    auto const dealt = [&](EventKind kind, SkyDirection sky = {}) {
      // The place in the list decides the milliblock: with 3 milliblocks, five events go to 0, 1,
      // 2, 0, 1. That place also becomes the event's id, so the order of the loops below fixes ids
      // and, through them, random streams.
      all.push_back({kind, sky, static_cast<std::uint32_t>(all.size() % blocks)});
    };
    for (std::uint32_t i = 0; i < _config.numu; ++i) dealt(EventKind::numu);
    for (std::uint32_t i = 0; i < _config.slowMonopoles; ++i) dealt(EventKind::slowMonopole);
    for (std::uint32_t i = 0; i < _config.fastMonopoles; ++i) dealt(EventKind::fastMonopole);
    for (SkyDirection sky : _config.skyTracks) dealt(EventKind::skyTrack, sky);
    BodyPositions const bodies = bodyPositions(_config);
    for (std::uint32_t block = 0; block < blocks; ++block) {
      for (std::uint32_t i = 0; i < _config.moonTracks; ++i)
        all.push_back({EventKind::moonTrack, bodies.moon[block], block});
      for (std::uint32_t i = 0; i < _config.sunTracks; ++i)
        all.push_back({EventKind::sunTrack, bodies.sun[block], block});
    }
    // Showers after the other single events, so that without them nothing
    // moves.
    for (std::uint32_t i = 0; i < _config.nueShowers; ++i) dealt(EventKind::nueShower);
    // Bursts last, so that they change nothing of the events before them;
    // their deposits are numbered after all the other events.
    std::size_t const singles = all.size();
    // Whole bursts only; a remainder shorter than a burst holds none. The test below is a first,
    // coarse one, and the check on each window further down also counts margins and other events.
    std::uint64_t const burstsPerBlock = _config.milliblockTicks / kBurstTicks;
    if (_config.bursts > std::uint64_t{blocks} * burstsPerBlock)
      throw std::invalid_argument(
        std::to_string(_config.bursts) + " bursts of " + std::to_string(kBurstTicks) +
        " ticks do not fit into " + std::to_string(blocks) +
        " milliblocks; use more or longer milliblocks");
    for (std::uint32_t i = 0; i < _config.bursts; ++i) dealt(EventKind::burstDeposit);

    std::vector<std::uint32_t> perBlock(blocks, 0);
    for (Wanted const& w : all) ++perBlock[w.block];
    std::vector<std::uint32_t> placed(blocks, 0);
    for (std::size_t e = 0; e < all.size(); ++e) {
      std::uint32_t const block = all[e].block;
      // An equal share in whole ticks. What the division leaves over stays unused at the end of
      // the milliblock.
      std::uint64_t const window = _config.milliblockTicks / perBlock[block];
      PlannedEvent p{static_cast<std::uint32_t>(e), all[e].kind, block,
                     placed[block]++ * window,      window,      all[e].sky};
      if (e >= singles) {
        p.burst = static_cast<std::int32_t>(e - singles);
        // Each burst reserves kBurstDeposits ids, one for each deposit. After 10 single events the
        // second burst starts at id 10 + kBurstDeposits.
        p.id = static_cast<std::uint32_t>(singles + (e - singles) * kBurstDeposits);
      }
      double const longest = maxDurationTicks(p.kind, _config);
      // The window must hold the longest event of the kind, a margin on both sides and one tick
      // for rounding. A fast monopole needs about 197 ticks, a slow one at beta 1e-4 about
      // 135,500.
      if (static_cast<double>(window) < longest + 2 * kEventMarginTicks + 1) {
        std::ostringstream why;
        why << "milliblock " << block << " cannot hold its " << perBlock[block]
            << " injected events one after another ("
            << (p.burst >= 0 ? std::string{"bursts"} : std::string{kindName(p.kind)} + " events")
            << " need up to "
            << static_cast<std::uint64_t>(longest) + 2 * kEventMarginTicks
            << " ticks each); use more or longer milliblocks";
        throw std::invalid_argument(why.str());
      }
      _planned.push_back(p);
    }
  }

  std::uint64_t Simulator::milliblockStart(std::uint32_t index) const
  {
    // Widened before multiplying: with the longest milliblocks the product outgrows 32 bits from
    // index 65 on. The index itself is not checked here.
    return _config.startTick + std::uint64_t{index} * _config.milliblockTicks;
  }

  // Depends only on the configuration, the plan and the index, so milliblocks can be asked for in
  // any order, and asking twice gives the same hits.
  MilliBlock Simulator::milliblock(std::uint32_t index) const
  {
    if (index >= _config.milliblocks)
      throw std::out_of_range("milliblock " + std::to_string(index) + " of a recording of " +
                              std::to_string(_config.milliblocks));
    MilliBlock block;
    block.index = index;
    block.startTick = milliblockStart(index);
    block.lengthTicks = _config.milliblockTicks;
    std::uint64_t const lo = block.startTick;
    std::uint64_t const hi = lo + block.lengthTicks;
    double const seconds = double(block.lengthTicks) / double(kTicksPerSecond);
    std::vector<SimHit>& hits = block.hits;

    // Noise: uniform over channels and time, plus the hot channels.
    Engine noiseRng = engineFor(_config.seed, kNoiseStream, index);
    std::uniform_int_distribution<std::uint32_t> anyChannel{0, kChannels - 1};
    std::uniform_int_distribution<std::uint64_t> anyTick{0, block.lengthTicks - 1};
    // The braced list is evaluated from left to right, which fixes that the tick is drawn before
    // the pulse height. A call with parentheses would leave the order open.
    auto addNoise = [&](std::uint32_t plane, std::uint32_t cell) {
      hits.push_back({static_cast<std::uint16_t>(plane), static_cast<std::uint16_t>(cell),
                      viewOfPlane(plane), lo + anyTick(noiseRng), noisePulseHeight(noiseRng),
                      kNoise, 0});
    };
    // The rate is per channel: 1 Hz over one second means 344,064 hits on average. The count is
    // drawn once, at the start of the loop.
    for (std::uint64_t n = poisson(noiseRng, kChannels * _config.noiseRateHz * seconds); n > 0;
         --n) {
      std::uint32_t const channel = anyChannel(noiseRng);
      addNoise(channel / kCells, channel % kCells);
    }
    // Hot channels get these hits on top of their share of the general noise.
    for (std::uint32_t hot : _hot)
      for (std::uint64_t n = poisson(noiseRng, _config.hotRateHz * seconds); n > 0; --n)
        addNoise(hot >> 16, hot & 0xFFFFu);

    // Cosmics started in this milliblock, and the late hits of those
    // started in the ones before (just one, unless milliblocks are shorter
    // than a crossing).
    std::uint64_t const lookBack = (kMaxMuonTicks + block.lengthTicks - 1) / block.lengthTicks;
    // Runs from the oldest milliblock that can still matter down to this one (back = 0).
    // Milliblocks of 16 ticks or more look back one; those of 5 ticks look back 4.
    for (std::uint64_t back = lookBack + 1; back-- > 0;) {
      std::uint64_t const span = back * block.lengthTicks;
      if (lo < span) continue; // nothing before the time origin
      // The shift by lookBack keeps the number from going below 0 for milliblocks before the
      // first. Milliblock 0 thus still receives the late hits of muons that began just before the
      // recording.
      std::uint64_t const part =
        index + lookBack - back; // milliblock k draws from part k + lookBack
      Engine rng = engineFor(_config.seed, kCosmicStream, part);
      std::uint64_t const muons = poisson(rng, _config.cosmicRateHz * seconds);
      // Counts only the muons that begin here, so one that spills over is not counted in both
      // milliblocks.
      if (back == 0) block.cosmicMuons = static_cast<std::uint32_t>(muons);
      for (std::uint64_t m = 0; m < muons; ++m) {
        Track track = cosmicMuon(rng);
        track.startTicks = uniform(rng, 0, block.lengthTicks);
        // The base tick is the start of the milliblock the muon began in, while the window is this
        // one. Replaying the same stream makes the same muon on both sides of the border, each
        // side keeping its part.
        trackHits(rng, track, lo - span, lo, hi, kCosmic, hits);
      }
    }

    // Injected events.
    for (PlannedEvent const& p : _planned) {
      if (p.milliblock != index) continue;
      if (p.burst >= 0) {
        // Seeded by the burst's own number, not its id, so adding single events does not change
        // what is drawn for it.
        Engine rng = engineFor(_config.seed, kBurstStream, static_cast<std::uint64_t>(p.burst));
        std::uint64_t const start = p.windowStart + kEventMarginTicks;
        block.bursts.push_back({static_cast<std::uint32_t>(p.burst), index, lo + start, p.id, kBurstDeposits});
        // The last start leaves room for the spread of the hits, so the whole burst stays within
        // kBurstTicks.
        std::uniform_int_distribution<std::uint64_t> when{0, kBurstTicks - kDepositSpreadTicks};
        for (std::uint32_t d = 0; d < kBurstDeposits; ++d) {
          InjectedEvent event;
          event.id = p.id + d;
          event.kind = EventKind::burstDeposit;
          event.milliblock = index;
          // A deposit does not travel, so it has no speed.
          event.beta = 0;
          event.burst = p.burst;
          depositHits(rng, lo, start + when(rng), static_cast<std::int32_t>(event.id), hits);
          block.events.push_back(event);
        }
        continue;
      }
      if (p.kind == EventKind::nueShower) {
        Engine rng = engineFor(_config.seed, kShowerStream, p.id);
        double const earliest = double(p.windowStart + kEventMarginTicks);
        // 16 ticks are set aside for the shower to cross the detector. In the tightest window
        // allowed this falls before earliest, and the maximum below then puts the shower at
        // earliest.
        double const latest = double(p.windowStart + p.windowLength - kEventMarginTicks) - 16;
        showerHits(rng, lo, uniform(rng, earliest, std::max(earliest, latest)),
                   static_cast<std::int32_t>(p.id), hits);
        InjectedEvent event;
        event.id = p.id;
        event.kind = p.kind;
        event.milliblock = index;
        block.events.push_back(event);
        continue;
      }
      Engine rng = engineFor(_config.seed, kEventStream, p.id);
      Track track;
      switch (p.kind) {
      case EventKind::numu:
        track = numuTrack(rng);
        break;
      case EventKind::slowMonopole:
        track = faceToFace(rng, 40, 1000);
        track.beta = uniform(rng, _config.slowMonopoleBeta.lo, _config.slowMonopoleBeta.hi);
        track.brightness = 2;
        break;
      case EventKind::fastMonopole:
        // No length limit is needed, as 40 planes already make at least 266 cm.
        track = faceToFace(rng, 40, 0);
        track.beta = uniform(rng, 0.2, 0.9);
        track.brightness = 50;
        break;
      case EventKind::skyTrack:
      case EventKind::moonTrack:
      case EventKind::sunTrack:
        // The direction was settled in the constructor: as configured, or where the moon or sun
        // stood at the start of this milliblock.
        track = skyTrack(rng, p.sky);
        break;
      case EventKind::burstDeposit: // made above, a burst at a time
      case EventKind::nueShower:    // made above
        break;
      }
      double const duration = durationTicks(track.from, track.to, track.beta);
      double const earliest = double(p.windowStart + kEventMarginTicks);
      // The constructor's window check used the longest possible duration, so this one fits, and
      // the spare tick there matches the 1 taken off here.
      double const latest =
        double(p.windowStart + p.windowLength - kEventMarginTicks) - duration - 1;
      track.startTicks = uniform(rng, earliest, std::max(earliest, latest));
      trackHits(rng, track, lo, lo, hi, static_cast<std::int32_t>(p.id), hits);

      InjectedEvent event;
      event.id = p.id;
      event.kind = p.kind;
      event.milliblock = index;
      event.beta = track.beta;
      // Computed from the ends of the track as made, so it is filled in for kinds without a
      // requested sky direction too.
      event.direction = skyDirectionOf(track.from, track.to);
      block.events.push_back(event);
    }

    // Has to follow the last source of hits, since any hit can block another, and come before the
    // totals, which describe only the hits that survive.
    applyDeadTime(hits);

    // What is left of each event, in order along its track.
    std::vector<SimHit const*> eventHits;
    // These are pointers into hits, so hits must not be sorted or resized until the loop over the
    // events is done; this is why the sort by time comes last.
    for (SimHit const& h : hits)
      if (h.source >= 0) eventHits.push_back(&h);
    std::sort(eventHits.begin(), eventHits.end(), [](SimHit const* a, SimHit const* b) {
      return a->source != b->source ? a->source < b->source : a->step < b->step;
    });
    // An event whose hits were all lost stays in the list with a count of 0 and keeps its initial
    // values.
    for (InjectedEvent& event : block.events) {
      bool first = true;
      for (SimHit const* h : eventHits) {
        if (h->source != static_cast<std::int32_t>(event.id)) continue;
        ViewTruth& view = h->view == 1 ? event.x : event.y;
        // Each view has its own first hit, which need not be the first of the event.
        note(view, *h, view.hits == 0);
        widen(event.extent, *h, first);
        // Minimum and maximum are needed although the hits come in track order, because jitter can
        // make a later step earlier in time.
        event.tStart = first ? h->tdc : std::min(event.tStart, h->tdc);
        event.tEnd = first ? h->tdc : std::max(event.tEnd, h->tdc);
        ++event.hits;
        first = false;
      }
    }

    for (SimHit const& h : hits) {
      if (h.source == kNoise) ++block.noiseHits;
      if (h.source == kCosmic) ++block.cosmicHits;
    }
    // The dead time left the hits sorted by channel.
    std::sort(hits.begin(), hits.end(), timeOrder);
    return block;
  }

} // namespace kelopyx::recsim
