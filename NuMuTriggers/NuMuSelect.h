#ifndef NuMuTriggers_NuMuSelect_h
#define NuMuTriggers_NuMuSelect_h
// The selection of contained muon-neutrino candidates behind
// kelopyx::NuMuTrigger, callable without a framework job.
//
// One slice at a time, selectSlice runs the cuts in their fixed order and
// stops at the first that fails:
//
//   slice containment  bounding box of the slice's hits inside SliceBox
//   tracks             the slice has 3D-track references
//   3D track           the longest record with the 3D flag is chosen
//   x hits, y hits     hits of the chosen track per view >= MinCellsPerView
//   dZ                 |End.z - Start.z| >= MinPlanesCrossed
//   projection         n3DCellsToEdge >= MinCellsToEdge
//   track box          both track ends inside TrackBox
//   angle              CosBeam >= AngularCut
//   entering           min(Start.z, End.z) <= EnteringCut
//   cosmic PID         CosBeam^2 + (n3DCellsToEdge / 100)^2 - dY_unit^2 >= CosmicPID
//   angle variable     CosBeam^2 - dY_unit^2 >= AngleVarCut
//
// A stage switched off by its Check flag is passed.  A value equal to its
// threshold passes.  Every test is written as the condition to pass, so a
// quantity that is not a number (NaN, from a NaN coordinate) fails its cut
// whenever the cut is on.
//
// A track of zero length has no direction: CosBeam and dY_unit are 0 and its
// projection distance is 0, so cosmic_pid and angle_var are 0 as well, plain
// numbers that the cuts compare like any other (the angle cut, for
// instance, fails it for any AngularCut above 0).
//
// A slice past every stage is a candidate; the prescale (passesPrescale) and
// the decision over all the slice's hits (decisionOverSlice) follow.
//
// Geometry is in cells (x, y) and planes (z); a hit of view 1 is an X-view
// hit, any other view counts as Y.
//
// Worked example (BASIN, low-Z wall on): a track from (100, 100, 100) to
// (100, 100, 300) runs along the plane axis, so CosBeam = 1, dY_unit = 0,
// angle_var = 1; its x and y extents are zero with room to both walls, so
// only z limits the projection: min(895 - 300, 100 - 0) = 100 cells, and
// cosmic_pid = 1 + (100 / 100)^2 = 2.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include "TVector3.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelopyx::numu {

  // The detector's walls: every axis runs from 0 to its high wall.
  struct DetectorBox {
    double xhigh;
    double yhigh;
    double zhigh;
  };

  // "BASIN" (383, 383, 895), "BASIN_2DB" (383, 383, 127), "PRTX" (63, 95,
  // 198); nullopt for any other name.
  std::optional<DetectorBox> detectorBoxNamed(std::string_view name);

  // The low-Z wall's position when the projection ignores it.
  inline constexpr double kEnteringZLow = -999.0;

  // Cell and plane of a view without hits in findBoundingBox.
  inline constexpr int kEmptyViewCell = 192;
  inline constexpr int kEmptyViewPlane = 448;

  // A plane's depth and a cell's width (cm): a plane extent dZ spans
  // (kPlaneDepth * dZ) / kCellWidth cell widths.
  inline constexpr double kPlaneDepth = 6.7;
  inline constexpr double kCellWidth = 4.0;

  struct Box {
    double xMin{0}, xMax{0};
    double yMin{0}, yMax{0};
    double zMin{0}, zMax{0};
  };

  struct Cuts {
    std::uint32_t minPlanesCrossed{0};
    std::uint32_t minCellsPerView{0};
    double minCellsToEdge{0};
    Box slice;
    Box track;
    double angularCut{0};
    double enteringCut{0};
    double cosmicPID{0};
    double angleVarCut{0};
    bool checkProjectionContainment{false};
    bool checkLowZContainment{false};
    bool checkBoxContainment{false};
    bool checkSliceContainment{false};
    bool checkAngle{false};
    bool checkEntering{false};
    bool checkPID{false};
    bool checkAngleVar{false};
    DetectorBox detector{383, 383, 895}; // "BASIN"

    // The low-Z wall does not limit the projection distance: low-Z
    // containment off, or the entering cut on.
    bool entering() const noexcept { return !checkLowZContainment || checkEntering; }
  };

  // The bounding box of a slice's hits split by view: start = (smallest
  // X-view cell, smallest Y-view cell, smallest plane), end = the largest.
  // A view without hits contributes cell kEmptyViewCell and plane
  // kEmptyViewPlane, so the plane range then always reaches plane 448.
  void findBoundingBox(HitList const& xz_hits, HitList const& yz_hits, TVector3& start, TVector3& end);

  // How far the track's extent lies from the nearest wall of the detector
  // box, measured along the diagonal of the extent (a unit vector `dir`
  // with no negative component).  The extent is clamped into the box first;
  // with `entering` the low-Z wall then moves to kEnteringZLow, where it
  // never limits.  The result is the length of dir * (smallest candidate).
  //
  // On one axis the candidate is gap / dir component, the smaller over the
  // axis's two walls.  Where the component is zero (no extent on that axis):
  //   * a positive gap gives +infinity: that axis does not limit;
  //   * a zero gap (the track lies on that wall) gives 0, not 0/0: a track
  //     on a wall is not contained.
  // A track of zero length has no direction: its distance is 0, as for a
  // track on a wall.  A NaN coordinate gives NaN.
  double n3DCellsToEdge(Track3D const& track, bool entering, DetectorBox const& detector);

  // What the angle and cosmic cuts see of a track.
  struct TrackShape {
    double dX;       // |End.x - Start.x|
    double dY;       // |End.y - Start.y|
    double dZ;       // |End.z - Start.z|
    double scaledDZ; // dZ in cell widths
    double cosBeam;  // cosine to the plane axis; 0 for a track of zero length
    double dYUnit;   // y component of (dX, dY, scaledDZ) as a unit vector; 0 for zero length
    double minZ;     // min(Start.z, End.z)
  };
  TrackShape trackShape(Track3D const& track);

  // CosBeam^2 + (minCellsToEdge / 100)^2 - dYUnit^2
  double cosmicScore(TrackShape const& shape, double minCellsToEdge);
  // CosBeam^2 - dYUnit^2
  double angleVariable(TrackShape const& shape);

  // The cut stages in their order.  A slice's result names the last stage
  // it passed: `none` when it failed slice containment, `angleVar` when it
  // is a candidate.  The tracks stage has no counter of its own and no
  // value here: a slice without tracks stops at sliceContainment.
  enum class Stage : std::uint8_t {
    none,
    sliceContainment,
    has3DTrack,
    xHits,
    yHits,
    planeExtent,
    projectionContainment,
    boxContainment,
    angle,
    entering,
    cosmicPID,
    angleVar
  };
  inline constexpr std::size_t kStages = static_cast<std::size_t>(Stage::angleVar);

  // One 3D-track reference of a slice: the record and its hit list (both
  // non-null).
  struct TrackHits {
    Track3D const* track;
    HitList const* hits;
  };

  // The slice's tracks with their hit lists, in the association's order;
  // called at most once per slice, only once the slice has passed slice
  // containment and holds at least one reference.
  using TrackReader = std::function<std::vector<TrackHits>()>;
  // The same giving a view of a list the reader keeps (valid until the
  // selection returns), for callers that reuse one list for every slice.
  using TrackListReader = std::function<std::span<TrackHits const>()>;

  struct SliceResult {
    Stage passed{Stage::none};
    std::uint32_t nTracks{0};   // the slice's references, once it got as far as reading them
    std::uint32_t n3DTracks{0}; // of those, records with the 3D flag
    // From has3DTrack on: the chosen record (position among the references)
    // and what the later stages computed; NaN where a stage was not reached.
    std::size_t longest{0};
    double minCellsToEdge{std::numeric_limits<double>::quiet_NaN()};
    double cosBeam{std::numeric_limits<double>::quiet_NaN()};
    double minZ{std::numeric_limits<double>::quiet_NaN()};
    double cosmicPID{std::numeric_limits<double>::quiet_NaN()};
    double angleVar{std::numeric_limits<double>::quiet_NaN()};

    bool reached(Stage s) const noexcept { return passed >= s; }
    bool candidate() const noexcept { return passed == Stage::angleVar; }
  };

  // Runs the cuts on slice `index` (its hits `slice`) with nTrackRefs 3D-track
  // references, read through readTracks; readTracks must give exactly
  // nTrackRefs entries.  With a trace stream, writes the slice's lines of
  // the verbose trace there.
  SliceResult selectSlice(Cuts const& cuts,
                          std::size_t index,
                          HitList const& slice,
                          std::size_t nTrackRefs,
                          TrackReader const& readTracks,
                          std::ostream* trace = nullptr);

  // The same through a reader that keeps the list.
  SliceResult selectSliceFrom(Cuts const& cuts,
                              std::size_t index,
                              HitList const& slice,
                              std::size_t nTrackRefs,
                              TrackListReader const& readTracks,
                              std::ostream* trace = nullptr);

  // The same with the tracks at hand.
  SliceResult selectSlice(Cuts const& cuts,
                          std::size_t index,
                          HitList const& slice,
                          std::vector<TrackHits> const& tracks,
                          std::ostream* trace = nullptr);

  // Whether candidate number `count` of the job (counting from 1, wrapping
  // at 2^32) is kept: count % prescale == prescale - 1, that is the 1st,
  // 3rd, ... for 2 and the 2nd, 5th, ... for 3.  prescale must be at least 1.
  bool passesPrescale(std::uint32_t count, std::uint32_t prescale);

  // The decision for a candidate slice: from the earliest to the latest TDC
  // of all its hits (the fraction ignored), mask TRIG_ID_DATA_NUMU, the
  // given prescale, extra information 0.  nullopt for a slice without hits.
  std::optional<TriggerDecision> decisionOverSlice(HitList const& slice, std::uint32_t prescale);

} // namespace kelopyx::numu

#endif
