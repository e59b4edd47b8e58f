#include "NuMuTriggers/NuMuSelect.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kelopyx::numu {

  namespace {

    constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
    constexpr double kInfinity = std::numeric_limits<double>::infinity();

    // min and max that give NaN when either side is NaN (std::min and
    // std::max would drop a NaN second argument).
    double lower(double a, double b)
    {
      if (std::isnan(a) || std::isnan(b)) return kNaN;
      return std::min(a, b);
    }
    double higher(double a, double b)
    {
      if (std::isnan(a) || std::isnan(b)) return kNaN;
      return std::max(a, b);
    }

    // Distance along the diagonal to one wall: the gap over the diagonal's
    // component on that axis.  A zero component means the track has no
    // extent on the axis: a positive gap never limits (+infinity), a zero
    // gap (the track lies on the wall) gives 0 instead of 0/0.  After the
    // clamp into the box no gap is negative; a NaN gap stays NaN.
    double alongDiagonal(double gap, double component)
    {
      if (component != 0) return gap / component;
      if (gap > 0) return kInfinity;
      if (gap == 0) return 0.0;
      return gap < 0 ? -kInfinity : kNaN;
    }

    bool isXView(DAQHit const& h) { return h.View().val == 1; }

    struct ViewRange {
      int planeMin, planeMax, cellMin, cellMax;
    };

    // A view's range as findBoundingBox builds it: plane 448 and cell 192
    // while the view has no hit; its first hit replaces them, and every hit
    // widens the range.
    struct ViewRangeBuilder {
      ViewRange range{kEmptyViewPlane, kEmptyViewPlane, kEmptyViewCell, kEmptyViewCell};
      bool seen = false;

      void add(DAQHit const& h)
      {
        int const plane = h.Plane().val;
        int const cell = h.Cell().val;
        if (!seen) {
          seen = true;
          range = {plane, plane, cell, cell};
        }
        range.planeMin = std::min(range.planeMin, plane);
        range.planeMax = std::max(range.planeMax, plane);
        range.cellMin = std::min(range.cellMin, cell);
        range.cellMax = std::max(range.cellMax, cell);
      }
    };

    ViewRange rangeOf(HitList const& hits)
    {
      ViewRangeBuilder b;
      for (auto const& h : hits)
        b.add(h);
      return b.range;
    }

    // Both ends of a range inside [lo, hi].
    bool inside(double first, double last, double lo, double hi)
    {
      return first >= lo && first <= hi && last >= lo && last <= hi;
    }

    // The ranges of a slice's X-view hits (r[0]) and other hits (r[1]), as
    // ViewRangeBuilder gives them for each view's hits apart: the smallest
    // and largest plane and cell of the view's hits, or the empty view's
    // plane and cell.  Both views are kept in registers and chosen without
    // branches, the views of a slice's hits coming in no order.
    void viewRanges(HitList const& slice, ViewRange (&r)[2])
    {
      constexpr int kNone = std::numeric_limits<int>::max();
      constexpr int kNoneBelow = std::numeric_limits<int>::min();
      int xpLo = kNone, xpHi = kNoneBelow, xcLo = kNone, xcHi = kNoneBelow;
      int ypLo = kNone, ypHi = kNoneBelow, ycLo = kNone, ycHi = kNoneBelow;
      for (auto const& h : slice) {
        int const plane = h.Plane().val;
        int const cell = h.Cell().val;
        bool const x = isXView(h);
        xpLo = std::min(xpLo, x ? plane : kNone);
        xpHi = std::max(xpHi, x ? plane : kNoneBelow);
        xcLo = std::min(xcLo, x ? cell : kNone);
        xcHi = std::max(xcHi, x ? cell : kNoneBelow);
        ypLo = std::min(ypLo, x ? kNone : plane);
        ypHi = std::max(ypHi, x ? kNoneBelow : plane);
        ycLo = std::min(ycLo, x ? kNone : cell);
        ycHi = std::max(ycHi, x ? kNoneBelow : cell);
      }
      ViewRange const empty{kEmptyViewPlane, kEmptyViewPlane, kEmptyViewCell, kEmptyViewCell};
      r[0] = xpLo == kNone ? empty : ViewRange{xpLo, xpHi, xcLo, xcHi};
      r[1] = ypLo == kNone ? empty : ViewRange{ypLo, ypHi, ycLo, ycHi};
    }

    // The name of the first axis of the slice's bounding box that leaves
    // the slice box, or nullptr.
    char const* sliceContainmentFailure(HitList const& slice, Box const& box)
    {
      // findBoundingBox of the slice's X-view and Y-view hits, without
      // copying them apart.
      ViewRange r[2];
      viewRanges(slice, r);
      double const zMin = std::min(r[0].planeMin, r[1].planeMin);
      double const zMax = std::max(r[0].planeMax, r[1].planeMax);
      if (!inside(r[0].cellMin, r[0].cellMax, box.xMin, box.xMax)) return "x";
      if (!inside(r[1].cellMin, r[1].cellMax, box.yMin, box.yMax)) return "y";
      if (!inside(zMin, zMax, box.zMin, box.zMax)) return "z";
      return nullptr;
    }

    // The name of the first track-box test that fails, or nullptr.
    char const* trackBoxFailure(Track3D const& t, Box const& box)
    {
      TVector3 const& s = t.Start();
      TVector3 const& e = t.End();
      if (!(lower(s.X(), e.X()) >= box.xMin)) return "X min";
      if (!(lower(s.Y(), e.Y()) >= box.yMin)) return "Y min";
      if (!(lower(s.Z(), e.Z()) >= box.zMin)) return "Z min";
      if (!(higher(s.X(), e.X()) <= box.xMax)) return "X max";
      if (!(higher(s.Y(), e.Y()) <= box.yMax)) return "Y max";
      if (!(higher(s.Z(), e.Z()) <= box.zMax)) return "Z max";
      return nullptr;
    }

    // Writes the line of a failed stage and gives the result back.
    SliceResult const& failed(SliceResult const& r, std::ostream* trace, std::string const& why)
    {
      if (trace) *trace << "\t\t - failed the trigger decision due " << why << '\n';
      return r;
    }

  } // namespace

  std::optional<DetectorBox> detectorBoxNamed(std::string_view name)
  {
    if (name == "BASIN") return DetectorBox{383, 383, 895};
    if (name == "BASIN_2DB") return DetectorBox{383, 383, 127};
    if (name == "PRTX") return DetectorBox{63, 95, 198};
    return std::nullopt;
  }

  void findBoundingBox(HitList const& xz_hits, HitList const& yz_hits, TVector3& start, TVector3& end)
  {
    ViewRange const xz = rangeOf(xz_hits);
    ViewRange const yz = rangeOf(yz_hits);
    int const z_min = std::min(xz.planeMin, yz.planeMin);
    int const z_max = std::max(xz.planeMax, yz.planeMax);
    start.SetXYZ(xz.cellMin, yz.cellMin, z_min);
    end.SetXYZ(xz.cellMax, yz.cellMax, z_max);
  }

  double n3DCellsToEdge(Track3D const& track, bool entering, DetectorBox const& detector)
  {
    TVector3 const& s = track.Start();
    TVector3 const& e = track.End();
    double min_X = lower(s.X(), e.X()), max_X = higher(s.X(), e.X());
    double min_Y = lower(s.Y(), e.Y()), max_Y = higher(s.Y(), e.Y());
    double min_Z = lower(s.Z(), e.Z()), max_Z = higher(s.Z(), e.Z());

    TVector3 const trajectory{max_X - min_X, max_Y - min_Y, max_Z - min_Z};
    double const length2 = trajectory.Mag2();
    if (length2 == 0) return 0.0; // a point: no direction to measure along
    if (!(length2 > 0)) return kNaN;
    TVector3 const dir = trajectory.Unit();

    double const xlow = 0, ylow = 0;
    double zlow = 0;
    double const xhigh = detector.xhigh, yhigh = detector.yhigh, zhigh = detector.zhigh;

    min_X = higher(min_X, xlow);
    max_X = lower(max_X, xhigh);
    min_Y = higher(min_Y, ylow);
    max_Y = lower(max_Y, yhigh);
    min_Z = higher(min_Z, zlow);
    max_Z = lower(max_Z, zhigh);
    // After the clamp: min_Z stays at least 0, so the moved wall never limits.
    if (entering) zlow = kEnteringZLow;

    double const dx = lower(alongDiagonal(xhigh - max_X, dir.X()), alongDiagonal(min_X - xlow, dir.X()));
    double const dy = lower(alongDiagonal(yhigh - max_Y, dir.Y()), alongDiagonal(min_Y - ylow, dir.Y()));
    double const dz =
      lower(alongDiagonal(zhigh - max_Z, dir.Z()), std::fabs(alongDiagonal(min_Z - zlow, dir.Z())));
    double const d = lower(dx, lower(dy, dz));
    return (dir * d).Mag();
  }

  TrackShape trackShape(Track3D const& track)
  {
    TVector3 const& s = track.Start();
    TVector3 const& e = track.End();
    TrackShape t{};
    t.dX = std::fabs(e.X() - s.X());
    t.dY = std::fabs(e.Y() - s.Y());
    t.dZ = std::fabs(e.Z() - s.Z());
    t.scaledDZ = (kPlaneDepth * t.dZ) / kCellWidth;
    double const norm = std::sqrt(t.scaledDZ * t.scaledDZ + (t.dX * t.dX + t.dY * t.dY));
    if (norm == 0) {
      // A track of zero length (or one so short that the squares of its
      // extents come out as 0) has no direction: it lies along no axis, so
      // CosBeam and dY_unit are 0 and the scores follow from those.
      t.cosBeam = 0;
      t.dYUnit = 0;
    }
    else {
      // A NaN coordinate gives NaN here, which fails every cut on it.
      t.cosBeam = t.scaledDZ / norm;
      t.dYUnit = TVector3{t.dX, t.dY, t.scaledDZ}.Unit().Y();
    }
    t.minZ = lower(s.Z(), e.Z());
    return t;
  }

  double cosmicScore(TrackShape const& shape, double minCellsToEdge)
  {
    double const edge = minCellsToEdge / 100;
    return shape.cosBeam * shape.cosBeam + edge * edge - shape.dYUnit * shape.dYUnit;
  }

  double angleVariable(TrackShape const& shape)
  {
    return shape.cosBeam * shape.cosBeam - shape.dYUnit * shape.dYUnit;
  }

  SliceResult selectSlice(Cuts const& cuts,
                          std::size_t index,
                          HitList const& slice,
                          std::size_t nTrackRefs,
                          TrackReader const& readTracks,
                          std::ostream* trace)
  {
    std::vector<TrackHits> held;
    return selectSliceFrom(
      cuts, index, slice, nTrackRefs,
      [&held, &readTracks]() -> std::span<TrackHits const> {
        held = readTracks();
        return held;
      },
      trace);
  }

  SliceResult selectSliceFrom(Cuts const& cuts,
                              std::size_t index,
                              HitList const& slice,
                              std::size_t nTrackRefs,
                              TrackListReader const& readTracks,
                              std::ostream* trace)
  {
    SliceResult r;
    if (trace) {
      *trace << "\tslice[" << index << "]: " << slice.size() << " hits\n";
      for (std::size_t j = 0; j != slice.size(); ++j) {
        auto const& h = slice[j];
        *trace << "\t\thit[" << j << "]: TDC: " << h.TDC().val << ", ADC: " << h.ADC().val
               << ", plane: " << h.Plane().val << ", " << (isXView(h) ? 'x' : 'y') << "-cell: " << h.Cell().val
               << '\n';
      }
    }

    // Slice containment.
    if (cuts.checkSliceContainment) {
      if (char const* axis = sliceContainmentFailure(slice, cuts.slice)) {
        if (trace) *trace << "\t\t - failed due to slice " << axis << "-containment\n";
        return r;
      }
    }
    r.passed = Stage::sliceContainment;

    // The slice's 3D tracks.
    if (trace) *trace << "\t - got " << nTrackRefs << " tracks\n";
    if (nTrackRefs == 0) return failed(r, trace, "to lack of tracks");
    r.nTracks = static_cast<std::uint32_t>(nTrackRefs);
    std::span<TrackHits const> const tracks = readTracks();
    if (tracks.size() != nTrackRefs)
      throw std::logic_error("numu::selectSlice: the track reader gave " + std::to_string(tracks.size()) +
                             " tracks for " + std::to_string(nTrackRefs) + " references");

    // The longest 3D track; the first of equally long ones.
    double longest_length = -9.0;
    bool track_found = false;
    for (std::size_t k = 0; k != tracks.size(); ++k) {
      assert(tracks[k].track != nullptr && tracks[k].hits != nullptr);
      Track3D const& t = *tracks[k].track;
      double const this_length = (t.End() - t.Start()).Mag();
      if (trace)
        *trace << "\t\t3D-track[" << k << "]\t view: " << t.View() << ", hits: " << tracks[k].hits->size()
               << ", X: " << t.Start().X() << " - " << t.End().X() << ", Y: " << t.Start().Y() << " - "
               << t.End().Y() << ", Z: " << t.Start().Z() << " - " << t.End().Z() << ", length: " << this_length
               << '\n';
      if (!t.Is3D()) continue;
      ++r.n3DTracks;
      if (this_length > longest_length) {
        longest_length = this_length;
        r.longest = k;
        track_found = true;
      }
    }
    if (!track_found) return failed(r, trace, "lack of 3D tracks");
    r.passed = Stage::has3DTrack;
    Track3D const& track = *tracks[r.longest].track;
    HitList const& hits_on_track = *tracks[r.longest].hits;
    if (trace)
      *trace << "\t\tlongest track[" << r.longest << "], hits: " << hits_on_track.size() << ", x: "
             << track.Start().X() << " - " << track.End().X() << ", y: " << track.Start().Y() << " - "
             << track.End().Y() << ", z: " << track.Start().Z() << " - " << track.End().Z() << '\n';

    // Hits per view.
    auto const x_hits =
      static_cast<std::uint32_t>(std::count_if(hits_on_track.begin(), hits_on_track.end(), isXView));
    auto const y_hits = static_cast<std::uint32_t>(hits_on_track.size()) - x_hits;
    if (!(x_hits >= cuts.minCellsPerView)) return failed(r, trace, "lack of x hits");
    r.passed = Stage::xHits;
    if (!(y_hits >= cuts.minCellsPerView)) return failed(r, trace, "lack of y hits");
    r.passed = Stage::yHits;

    // Plane extent.
    TrackShape const shape = trackShape(track);
    if (!(shape.dZ >= static_cast<double>(cuts.minPlanesCrossed))) return failed(r, trace, "to dZ");
    r.passed = Stage::planeExtent;

    // Projection containment; the distance also feeds the cosmic score.
    double const minCellsToEdge = n3DCellsToEdge(track, cuts.entering(), cuts.detector);
    r.minCellsToEdge = minCellsToEdge;
    if (trace) *trace << "\t\t - min distance to any edge: " << minCellsToEdge << '\n';
    if (cuts.checkProjectionContainment && !(minCellsToEdge >= cuts.minCellsToEdge))
      return failed(r, trace, "to containment cut");
    r.passed = Stage::projectionContainment;

    // Track box.
    if (cuts.checkBoxContainment) {
      if (char const* which = trackBoxFailure(track, cuts.track))
        return failed(r, trace, std::string{"to "} + which + " containment cut");
    }
    r.passed = Stage::boxContainment;

    // Angle to the plane axis.
    r.cosBeam = shape.cosBeam;
    if (trace) *trace << "\t\t - cos(beam): " << shape.cosBeam << '\n';
    if (cuts.checkAngle && !(shape.cosBeam >= cuts.angularCut)) return failed(r, trace, "to CosBeam cut");
    r.passed = Stage::angle;

    // First plane.
    r.minZ = shape.minZ;
    if (trace) *trace << "\t\t - min Z: " << shape.minZ << '\n';
    if (cuts.checkEntering && !(shape.minZ <= cuts.enteringCut)) return failed(r, trace, "to Entering cut");
    r.passed = Stage::entering;

    // Cosmic scores.
    r.cosmicPID = cosmicScore(shape, minCellsToEdge);
    if (trace)
      *trace << "\t\t - cosmic PID: " << r.cosmicPID << ", from nCells: " << minCellsToEdge
             << ", cos(beam): " << shape.cosBeam << ", dY unit: " << shape.dYUnit << '\n';
    if (cuts.checkPID && !(r.cosmicPID >= cuts.cosmicPID)) return failed(r, trace, "to cosmic PID cut");
    r.passed = Stage::cosmicPID;

    r.angleVar = angleVariable(shape);
    if (cuts.checkAngleVar && !(r.angleVar >= cuts.angleVarCut)) return failed(r, trace, "to angle variable cut");
    r.passed = Stage::angleVar;
    if (trace) *trace << "\t\t - passed the trigger\n";
    return r;
  }

  SliceResult selectSlice(Cuts const& cuts,
                          std::size_t index,
                          HitList const& slice,
                          std::vector<TrackHits> const& tracks,
                          std::ostream* trace)
  {
    return selectSliceFrom(
      cuts, index, slice, tracks.size(), [&tracks]() -> std::span<TrackHits const> { return tracks; }, trace);
  }

  bool passesPrescale(std::uint32_t count, std::uint32_t prescale)
  {
    assert(prescale >= 1 && "a prescale of 0 is refused when the module is configured");
    return count % prescale == prescale - 1u;
  }

  std::optional<TriggerDecision> decisionOverSlice(HitList const& slice, std::uint32_t prescale)
  {
    if (slice.empty()) return std::nullopt;
    auto const [first, last] = std::minmax_element(
      slice.begin(), slice.end(), [](DAQHit const& a, DAQHit const& b) { return a.TDC().val < b.TDC().val; });
    TDC::value_type const min_tdc = first->TDC().val;
    TDC::value_type const max_tdc = last->TDC().val;
    return TriggerDecision{TDC{min_tdc}, TDC{max_tdc - min_tdc}, quill::TRIG_ID_DATA_NUMU, prescale, 0};
  }

} // namespace kelopyx::numu
