#ifndef MoonShadowTrigger_ShadowSelect_h
#define MoonShadowTrigger_ShadowSelect_h
// The selection behind kelopyx::MoonShadow, callable without a framework
// job: cosmic-ray tracks that arrive from within 5 degrees of the moon or
// of the sun, thinned by two random prescales.
//
// Sky directions are (zenith angle, azimuth) in degrees: zenith 0 straight
// up, 90 at the horizon; azimuth in the convention of shadow::SkyLocator
// (from north through east).  A track's direction in the detector frame
// (X, Y in cells, Z in planes, Y up) is brought into that convention by
// adding kDetectorToSkyAzimuth to its azimuth atan2(-X, Z).
//
// Per event (selectEvent):
//   1. the sky rate at the moon and at the sun is read from the rate table
//      (skyRate); the smart prescale is AvgRate / (rateMoon + rateSun), 0
//      when both rates are 0; one value serves the whole event;
//   2. for each track, in order: the upper end becomes the start (on equal
//      Y the start stays); a track with X = 0, Y = 0 or Z = 0 at both ends
//      (a single-view record) is skipped; so is one shorter than LengthCut
//      (cm) or with fewer hits than BinCut; every other track is counted;
//   3. its direction (start - end, unit vector in cells and planes, so it
//      points to where the particle came from) is compared with the moon
//      and then with the sun: a body fires when the cosine of the angle is
//      above kDotCut (strictly), then a draw passes the smart prescale,
//      then a draw passes the angular weight exp(-theta^2 / stdev^2).  Each
//      chain stops at its first failing test, so a number is drawn only for
//      a test that is reached; the moon's chain runs before the sun's;
//   4. a body that fired gives a decision (moon first, mask 29; sun mask 30)
//      over the track's hits, 800 ticks wider on each side.
//
// The draws are rand() / 2147483647.0 from the C library's generator,
// which the module seeds once; any other user of rand() changes the
// sequence.
//
// Where this differs from a literal reading:
//   * a position that rounds to azimuth 360 reads the table's column 0 (the
//     sky rate of azimuth 0), not the empty column 360;
//   * a cosine that rounding puts outside [-1, 1] is clamped before acos,
//     so a track pointing exactly at a body has angle 0 and weight 1;
//   * the window's ends saturate at 0 and at the largest tick instead of
//     wrapping;
//   * a track that passes its cuts with no hits (BinCut <= 0) has no time
//     window: it gives no decision and is counted in noWindow.
// Other table positions behave as ROOT's clamped bin numbers do: below
// -0.5 degrees the underflow cell, which holds the file's first column or
// row; zenith 89.5 and above reads 0.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include "TVector3.h"

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TH2D;

namespace kelopyx::shadowsel {

  // cos 5 degrees: the cone around a body.
  inline constexpr double kDotCut = 0.9961946980917455;
  // Added to a track's detector-frame azimuth to give its sky azimuth.
  inline constexpr double kDetectorToSkyAzimuth = 332.142778;
  // Plane and cell pitch, cm.
  inline constexpr double kPlanePitch = 6.6522;
  inline constexpr double kCellPitch = 3.9887;
  // Ticks added to a decision's window on each side.
  inline constexpr std::uint64_t kWindowMargin = 800;
  inline constexpr double kDegreesPerRadian = 180 / 3.141592653589793;
  inline constexpr double kRadiansPerDegree = 0.017453292519943295;
  // The largest value rand() gives on this system's C library.
  inline constexpr double kRandMax = 2147483647.0;

  // The rate table: 360 azimuth columns of 1 degree by 90 zenith rows.
  inline constexpr int kAzimuthBins = 360;
  inline constexpr int kZenithBins = 90;
  inline constexpr int kTableValues = kAzimuthBins * kZenithBins;

  // The settings of the selection (the module's keys but its labels).
  struct Cuts {
    int prescale{1};                // copied into every decision
    double dotCut{kDotCut};         // fixed
    double lengthCut{0};            // cm
    int binCut{0};                  // hits
    double maxRate{0};              // AvgRate
    double angularStdev{1};         // AngularSuppression, degrees
    int binSize{1};                 // degrees per table cell
  };

  struct SkyDirection {
    double zenith;  // degrees
    double azimuth; // degrees
  };

  // Unix seconds of an event header's timeStart (64 MHz ticks since
  // 2010-01-01): integer division, the fraction of a second dropped.
  long eventUnixTime(std::uint64_t timeStart);

  // The cosine of the angle between two sky directions; exactly 1 when
  // both are the same numbers.
  double cosAngle(SkyDirection a, SkyDirection b);

  // The length in cm of a separation in cells (X, Y) and planes (Z).
  double physLength(TVector3 const& d);

  // The data files, relative to the folders of FW_SEARCH_PATH.
  inline constexpr char const* kEphemerisFile = "MoonShadowTrigger/orrery/JPLEPH";
  inline constexpr char const* kRateTableFile = "MoonShadowTrigger/smart_prescale/PrescaleLookup.txt";

  // The full path of `name` in the first folder of FW_SEARCH_PATH that has
  // it; otherwise an art::Exception (Configuration) naming the file, what
  // it is for (`what`) and the folders searched.
  std::string findDataFile(std::string const& name, std::string const& what);

  // The rate table: an empty TH2D "LookupPrescale" (360 x [0, 360),
  // 90 x [0, 90)) that belongs to no directory, so that its maker owns it.
  std::unique_ptr<TH2D> newRateTable();

  // Fills the table from a text stream of kTableValues numbers, row by
  // zenith row, azimuth 0..359 in each: the value of (azimuth i, zenith j)
  // goes to bin numbers (i, j).  Fewer readable numbers is an
  // art::Exception (Configuration) naming `fileName` and the count read.
  // Numbers after the last one used are not read.
  void fillRateTable(TH2D& table, std::istream& in, std::string const& fileName);
  // The same from the file `fileName`; a file that cannot be opened is the
  // same kind of error.
  void fillRateTable(TH2D& table, std::string const& fileName);

  // A position in table cells, rounded half away from zero; the value ROOT
  // would be handed as a bin number (kept inside int; NaN gives -1, the
  // underflow side).
  int tableIndex(double degrees, int binSize);

  // The sky rate at a direction: 0 below the horizon (zenith above 90),
  // else the content at bin numbers (rounded azimuth, rounded zenith), with
  // a rounded azimuth of 360 read at column 0.
  double skyRate(TH2D const& table, SkyDirection d, int binSize);

  // AvgRate / (rateMoon + rateSun), 0 when both rates are 0.
  double smartPrescale(double rateMoon, double rateSun, double maxRate);

  // One draw in [0, 1].
  double draw();
  // Draws and passes when p is above the draw.
  bool smartPrescaleDecision(double p);
  // exp(-theta^2 / stdev^2), theta the angle between the two directions in
  // degrees (the cosine clamped to [-1, 1] first).
  double angularWeight(SkyDirection body, SkyDirection track, double stdev);
  // Draws and passes when the weight is above the draw.
  bool angularPrescaleDecision(SkyDirection body, SkyDirection track, double stdev);

  // The track's ends with the upper one first (swapped only when the end's
  // Y is greater).
  struct Ends {
    TVector3 start;
    TVector3 end;
  };
  Ends upperFirst(Track3D const& track);

  // Both ends have X = 0, or Y = 0, or Z = 0: a single-view record.
  bool lacksAView(Ends const& ends);

  // The sky direction the particle came from: start - end as a unit vector
  // in cells and planes; azimuth in (0, 360].
  SkyDirection arrivalDirection(Ends const& ends);

  // The earliest and latest TDC of the hits, kWindowMargin wider on each
  // side and saturated at the ends of the tick range; nullopt for no hits.
  struct Window {
    std::uint64_t start;
    std::uint64_t end;
  };
  std::optional<Window> hitWindow(HitList const& hits);

  // One track of the event with its hit list (both non-null).
  struct TrackHits {
    Track3D const* track;
    HitList const* hits;
  };

  // What one event gave.
  struct EventResult {
    std::vector<TriggerDecision> decisions;
    int nTracks{0};    // tracks that passed the cuts
    int nMoonTrigs{0};
    int nSunTrigs{0};
    int noWindow{0};   // tracks that fired without hits: no decision
  };

  // Steps 2-4 above for one event, given the bodies' positions and the
  // event's smart prescale.
  EventResult selectTracks(Cuts const& cuts,
                           SkyDirection moon,
                           SkyDirection sun,
                           double smart,
                           std::span<TrackHits const> tracks);

  // The whole event: the smart prescale from the table, then selectTracks.
  EventResult selectEvent(Cuts const& cuts,
                          TH2D const& table,
                          SkyDirection moon,
                          SkyDirection sun,
                          std::span<TrackHits const> tracks);

} // namespace kelopyx::shadowsel

#endif
