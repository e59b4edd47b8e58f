#ifndef tools_recsim_Simulator_h
#define tools_recsim_Simulator_h
// kelopyx::recsim::Simulator: the hits of a made-up recording of the full
// detector, milliblock by milliblock.
//
// A recording is `milliblocks` milliblocks of `milliblockTicks` ticks each,
// back to back from `startTick`.  Every milliblock holds
//
//  * noise: every channel fires at random at `noiseRateHz`, and
//    `hotChannels` channels (the same ones all through the recording) at
//    `hotRateHz`;
//  * cosmic muons: `cosmicRateHz` muons a second enter the detector, from
//    a cos^2(zenith) sky, through whichever face they meet, and go straight
//    on at the speed of light until they leave it or, when the energy they
//    arrive with (a sea-level spectrum less the overburden) runs out, stop
//    in it.  A muon close to the end of a milliblock leaves the rest of its
//    hits in the next one.  A through-going muon leaves about 200 hits, one
//    that stops or clips an edge fewer: some 130 on average;
//  * injected events, spread round-robin over the milliblocks and kept
//    apart in time inside each (see EventKind);
//  * bursts (`bursts`), each kBurstDeposits small deposits within
//    kBurstTicks, dealt to the milliblocks after the other injected events
//    and kept apart from them in time like one of them;
//  * electron-neutrino-like showers (`nueShowers`), injected events of
//    their own kind (EventKind::nueShower), dealt after the other single
//    events and before the bursts.
//
// A hit is made for every cell a track crosses: its time is the moment the
// track is half-way through the cell (plus a few ns of jitter) and its
// pulse height grows with the path in the cell and the particle's
// brightness, falls with the distance the light travels to the readout
// end, fluctuates, and is cut off below the readout threshold and at
// saturation.  A channel that has fired stays dead for kDeadTicks; hits
// within that time are lost.
//
// Everything is drawn from generators seeded by `seed` and the part being
// made (noise of milliblock k, cosmics of milliblock k, injected event e),
// so one milliblock's hits do not depend on how many milliblocks the
// recording has, and adding an injected event changes no other hit apart
// from those it kills through dead time.  The same configuration always
// gives the same hits; the nanoslice version plays no part in them.

#include "recsim/Geometry.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx::recsim {

  // The kinds of injected events.
  enum class EventKind {
    // A contained muon-neutrino-like muon: vertex well inside the
    // detector, 2 to 8 m long, forward (towards higher planes) within 25
    // degrees of the plane axis, ending inside the inner region, brighter
    // towards its stopping end.
    numu,
    // A slow monopole, beta drawn uniformly from the configured range
    // (SimConfig::slowMonopoleBeta, 0.8e-3 to 1.25e-3 unless asked
    // otherwise), entering through one outer face and leaving through
    // another over at least 10 m, so it takes from a few microseconds
    // (beta 1e-2) to some milliseconds (beta 1e-4); about twice as bright
    // as a muon.
    slowMonopole,
    // A fast monopole, beta 0.2 to 0.9, from one outer face to another over
    // at least 40 planes; fifty times as bright as a muon, so most hits
    // saturate.
    fastMonopole,
    // A muon arriving from a given sky direction (SkyDirection), through a
    // random point of the inner detector, crossing it from wall to wall.
    skyTrack,
    // A sky track from where the moon (the sun) stands at the start of its
    // milliblock, as the ephemeris gives it.
    moonTrack,
    sunTrack,
    // One deposit of a low-energy burst (as a supernova's neutrinos would
    // leave): 1 to kMaxDepositHits hits, in the plane of a point drawn
    // uniformly in the detector and possibly the next or previous plane,
    // in the cells at the point and those next to them, within
    // kDepositSpreadTicks, each of low pulse height (kAdcThreshold + 5 and
    // an exponential tail of mean 60 counts, at most 400), as an
    // inverse-beta-decay positron or a neutron capture would.
    burstDeposit,
    // An electron-neutrino-like shower: from a vertex at least
    // kShowerMarginPlanes planes and kShowerMarginCells cells inside the
    // detector, a short track of 2 to 4 planes (kShowerTrackPlanesMin/Max), one
    // hit a plane, going forward (towards higher planes) and sideways by
    // at most half a cell a plane in each view, develops into a shower:
    // every plane up to the end of the event (20 to 40 planes from the
    // vertex in all, kShowerPlanesMin/Max) has hits in cells spread around the
    // shower axis, the spread widening from about one cell to about seven
    // along the shower, the number of hits a plane rising to a maximum of
    // 8 to 14 a third of the way in and falling off after it (at least one
    // hit a plane), pulse heights well above the noise (60 counts and up).
    // All hits come within a few ticks: the shower moves at the speed of
    // light.  The truth gives the plane range and each view's cell range.
    // Drawn from a random stream of their own, so that the noise, the
    // cosmics and the other kinds' tracks stay as they were.
    nueShower,
  };

  // "numu", "slow-monopole", "fast-monopole", "sky-track", "moon-track",
  // "sun-track", "burst-deposit", "nue-shower".
  std::string_view kindName(EventKind kind);
  // The reverse; std::invalid_argument for another name.
  EventKind kindFromName(std::string_view name);

  // Where a track comes from, as the sky-direction trigger reckons it: the
  // direction is taken in detector units (cells across, planes along), the
  // zenith angle is that of the upward direction (0 straight down-going)
  // and the azimuth is atan2(-x, z) of that direction in degrees plus
  // kSkyAzimuthOffsetDeg, in (0, 360].
  struct SkyDirection {
    double zenithDeg = 0;
    double azimuthDeg = 0;
  };
  inline constexpr double kSkyAzimuthOffsetDeg = 332.142778;

  // The upward direction of a sky direction, a unit vector in detector
  // units.
  Vec3 upwardInDetectorUnits(SkyDirection sky);

  // Moon and sun tracks are aimed only at a body this far from the zenith
  // or less: the trigger turns every track to point upwards, so one
  // arriving within its 5 degree cone of the horizon could not be told
  // from one going the other way.
  inline constexpr double kLowestBodyZenithDeg = 85;

  // Where the ephemeris file is looked up on FW_SEARCH_PATH when the
  // configuration names none.
  inline constexpr char const* kEphemerisName = "MoonShadowTrigger/orrery/JPLEPH";

  // The Unix time (whole seconds) of a tick: tick / 64e6 + 1262304000.
  long unixSecondsOfTick(std::uint64_t tick);

  // "zenith,azimuth" in degrees, zenith in [0, 90); std::invalid_argument
  // otherwise.
  SkyDirection parseSkyDirection(std::string const& text);

  // The betas slow monopoles are drawn from, uniformly in [lo, hi].
  struct BetaRange {
    double lo = 0.8e-3;
    double hi = 1.25e-3;
  };
  // The slowest and fastest slow monopole the simulator makes.
  inline constexpr double kSlowestMonopoleBeta = 1e-4;
  inline constexpr double kFastestSlowMonopoleBeta = 1e-2;

  // "B" (every slow monopole at beta B) or "LO,HI" (uniform between the
  // two); std::invalid_argument when it is not one or two numbers, lies
  // outside [kSlowestMonopoleBeta, kFastestSlowMonopoleBeta] or has LO
  // above HI.
  BetaRange parseBetaRange(std::string const& text);

  // A burst: kBurstDeposits deposits at times drawn uniformly over
  // kBurstTicks (2 ms); each deposit has 1 to kMaxDepositHits hits (equally
  // likely) whose times lie within kDepositSpreadTicks of each other.
  inline constexpr std::uint32_t kBurstDeposits = 200;
  inline constexpr std::uint64_t kBurstTicks = 128'000;
  inline constexpr std::uint32_t kMaxDepositHits = 4;
  inline constexpr std::uint64_t kDepositSpreadTicks = 4;
  inline constexpr std::uint16_t kMaxDepositPulseHeight = 400;

  // Electron-neutrino-like showers (EventKind::nueShower): planes of the
  // lead-in track, planes from the vertex to the last hit, and how far the
  // event keeps from the faces of the detector.
  inline constexpr std::uint32_t kShowerTrackPlanesMin = 2, kShowerTrackPlanesMax = 4;
  inline constexpr std::uint32_t kShowerPlanesMin = 20, kShowerPlanesMax = 40;
  inline constexpr std::uint32_t kShowerMarginPlanes = 10, kShowerMarginCells = 10;

  struct SimConfig {
    std::uint32_t milliblocks = 2;
    std::uint32_t milliblockTicks = 320'000; // 5 ms
    std::uint32_t microsliceTicks = 3'200;   // 50 us; a multiple of 64 (whole microseconds)
    std::uint64_t startTick = 0;
    double noiseRateHz = 17;
    std::uint32_t hotChannels = 8;
    double hotRateHz = 2'000;
    double cosmicRateHz = 148'000;
    std::uint32_t numu = 0;
    std::uint32_t slowMonopoles = 0;
    BetaRange slowMonopoleBeta;
    std::uint32_t fastMonopoles = 0;
    std::vector<SkyDirection> skyTracks; // one track for each
    // Tracks in every milliblock from the moon's (the sun's) direction at
    // the Unix time of the milliblock's start; the positions come from the
    // ephemeris file `ephemerisFile` (when empty, kEphemerisName found on
    // FW_SEARCH_PATH).
    std::uint32_t moonTracks = 0;
    std::uint32_t sunTracks = 0;
    std::string ephemerisFile;
    std::uint32_t bursts = 0;
    std::uint32_t nueShowers = 0;
    std::uint32_t nanosliceVersion = 0;  // 0, 2 or 3; used by the writer only
    std::uint64_t seed = 1;
  };

  // std::invalid_argument naming the first setting that cannot be
  // simulated or written: no milliblocks, a milliblock length of 0 or past
  // the header's 26 bits, a microslice length that is 0 or not whole
  // microseconds (or past 4095 us), negative or non-finite rates, a
  // nanoslice version other than 0, 2, 3, a slow-monopole beta range
  // outside [1e-4, 1e-2] or upside down, a recording that runs past the
  // 56-bit time range.
  void validate(SimConfig const& config);

  // Where a hit comes from.
  inline constexpr std::int32_t kNoise = -1;
  inline constexpr std::int32_t kCosmic = -2;

  struct SimHit {
    std::uint16_t plane;
    std::uint16_t cell;
    std::uint8_t view;   // 1 X, 2 Y
    std::uint64_t tdc;   // ticks since the time origin
    std::uint16_t adc;   // pulse height, 1..kMaxPulseHeight
    std::int32_t source; // kNoise, kCosmic or the id of an injected event
    std::uint32_t step;  // order along its track (0 for noise)

    // Plane, cell, view, time and pulse height: what the raw data carries.
    bool sameReadout(SimHit const& o) const
    {
      return plane == o.plane && cell == o.cell && view == o.view && tdc == o.tdc && adc == o.adc;
    }
  };

  // The directions, as the trigger reckons them, of `count` cosmic muons
  // drawn the way a milliblock draws them: for checks of the sky model.
  std::vector<SkyDirection> cosmicMuonDirections(std::uint64_t seed, std::size_t count);

  // Time, then plane, then cell.
  bool timeOrder(SimHit const& a, SimHit const& b);

  inline constexpr std::uint16_t kAdcThreshold = 25;
  inline constexpr std::uint16_t kMaxPulseHeight = 3700;
  inline constexpr std::uint64_t kDeadTicks = 32; // 500 ns

  // The hits of one view of an injected event: the first and the last
  // along its track.
  struct ViewTruth {
    std::uint32_t hits = 0;
    std::uint16_t startPlane = 0;
    std::uint16_t startCell = 0;
    std::uint16_t endPlane = 0;
    std::uint16_t endCell = 0;
  };

  // Where the hits of an event lie: planes of both views, cells per view
  // (lo > hi where a view has no hits).
  struct HitExtent {
    std::uint16_t planeLo = 0, planeHi = 0;
    std::uint16_t xCellLo = 1, xCellHi = 0;
    std::uint16_t yCellLo = 1, yCellHi = 0;
  };

  struct InjectedEvent {
    std::uint32_t id = 0; // running number over the recording
    EventKind kind = EventKind::numu;
    std::uint32_t milliblock = 0;
    std::uint64_t tStart = 0; // earliest and latest hit time
    std::uint64_t tEnd = 0;
    std::uint32_t hits = 0;
    ViewTruth x;
    ViewTruth y;
    double beta = 1;
    SkyDirection direction; // where it comes from, reckoned from its end points
    std::int32_t burst = -1; // for a burst deposit, the running number of its burst
    HitExtent extent;        // of the hits left after dead time
  };

  // A burst as placed: its deposits are the injected events firstId to
  // firstId + deposits - 1, all at or after tStart and before tStart +
  // kBurstTicks.
  struct InjectedBurst {
    std::uint32_t index = 0; // running number over the recording
    std::uint32_t milliblock = 0;
    std::uint64_t tStart = 0;
    std::uint32_t firstId = 0;
    std::uint32_t deposits = 0;
  };

  struct MilliBlock {
    std::uint32_t index = 0;
    std::uint64_t startTick = 0;
    std::uint32_t lengthTicks = 0;
    std::vector<SimHit> hits;          // in timeOrder, all in [startTick, startTick + lengthTicks)
    std::vector<InjectedEvent> events; // those in this milliblock, by id
    std::vector<InjectedBurst> bursts; // those in this milliblock, by index
    std::uint32_t noiseHits = 0;
    std::uint32_t cosmicHits = 0;
    std::uint32_t cosmicMuons = 0; // muons started in this milliblock
  };

  class Simulator {
  public:
    // Validates the configuration and places the injected events; throws
    // std::invalid_argument when it fails, when the events of a
    // milliblock do not fit into it one after another or when the moon or
    // the sun stands lower than kLowestBodyZenithDeg at the start of a
    // milliblock that is to hold tracks from it (naming the body, the time
    // and its zenith angle).  The errors of the ephemeris (a file not
    // found or not readable, a time outside its span) are
    // std::runtime_error and std::out_of_range.
    explicit Simulator(SimConfig config);

    SimConfig const& config() const { return _config; }
    std::uint64_t milliblockStart(std::uint32_t index) const;
    // The channels that fire at hotRateHz, as (plane << 16) | cell.
    std::vector<std::uint32_t> const& hotChannels() const { return _hot; }

    // The hits of milliblock `index` (< config().milliblocks).
    MilliBlock milliblock(std::uint32_t index) const;

  private:
    struct PlannedEvent {
      std::uint32_t id;
      EventKind kind;
      std::uint32_t milliblock;
      std::uint64_t windowStart; // ticks from the start of the milliblock
      std::uint64_t windowLength;
      SkyDirection sky; // for skyTrack, moonTrack and sunTrack
      std::int32_t burst = -1; // a burst (kind burstDeposit): its running number; id is its first deposit's
    };

    SimConfig _config;
    std::vector<std::uint32_t> _hot;
    std::vector<PlannedEvent> _planned;
  };

} // namespace kelopyx::recsim

#endif
