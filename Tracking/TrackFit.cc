#include "Tracking/TrackFit.h"
#include "Tracking/SeedWeights.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/func/MathUtil.h"

#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace kelopyx {

  namespace {

    // FitView
    constexpr double kWeightFloor = 1e-6;
    constexpr double kEndWeight = 0.001;
    constexpr double kEndPlaneExtension = 0.01;
    constexpr double kMinPlaneSpan = 1e-9;
    constexpr double kLowestEndCell = 1e-9;
    constexpr double kHighestEndCell = 383;
    // LinFitMinDperp
    constexpr double kFlatExtent = 0.1;
    constexpr double kUprightExtent = 0.001;
    constexpr double kCovarianceFloor = 1e-9;

    // A hit's annealed weight at squared distance d from the line, with
    // numerator = 1 + exp(-R / T).  Beyond (d - R) / T = 15 the exponential
    // exceeds 3.2e6, so with a numerator of at most 2 (R >= 0) the weight is
    // below 6.2e-7 and floored whatever it is exactly: the exponential is
    // skipped there.
    inline double annealedWeight(double d, double R, double T, double numerator)
    {
      double const arg = (d - R) / T;
      if (arg > 15 && numerator <= 2) return kWeightFloor;
      double const w = numerator / (1 + std::exp(arg));
      return w < kWeightFloor ? kWeightFloor : w;
    }

    inline double dsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2)
    {
      if (x1 == x2 && y1 == y2) return util::sqr(x0 - x1) + util::sqr(y0 - y1);
      return util::sqr((x2 - x1) * (y1 - y0) - (x1 - x0) * (y2 - y1)) / (util::sqr(x2 - x1) + util::sqr(y2 - y1));
    }

    // Weighted least squares y = m x + c from the weighted sums; returns
    // sum w (y - m x - c)^2.
    inline double linFitFromSums(double Sw, double Swx, double Swy, double Swx2, double Swxy, double Swy2, double& m,
                                 double& c)
    {
      double const d = Sw * Swx2 - Swx * Swx;
      m = (Sw * Swxy - Swx * Swy) / d;
      c = (Swy * Swx2 - Swx * Swxy) / d;
      return Swy2 - 2 * m * Swxy - 2 * c * Swy + 2 * m * c * Swx + c * c * Sw + m * m * Swx2;
    }

    // Slope M1 and intercept B1 of the line with the least sum of squared
    // perpendicular distances, from the weighted sums.
    inline void perpLineFromSums(double Sw, double Swx, double Swy, double Swxy, double Swy2, double Swx2, double& M1,
                                 double& B1)
    {
      double const SwSq = Sw * Sw;
      double const SwxSq = Swx * Swx;
      double const SwySq = Swy * Swy;
      double const Csq = SwxSq * SwxSq - 2 * SwxSq * Swx2 * Sw + 2 * SwxSq * SwySq + 2 * SwxSq * Swy2 * Sw +
                         Swx2 * Swx2 * SwSq + 2 * Swx2 * Sw * SwySq - 2 * Swx2 * SwSq * Swy2 + SwySq * SwySq -
                         2 * SwySq * Swy2 * Sw + Swy2 * Swy2 * SwSq - 8 * Swx * Swy * Swxy * Sw +
                         4 * Swxy * Swxy * SwSq;
      double const C = Csq > 0 ? std::sqrt(Csq) : 0;
      double D = Sw * Swxy - Swx * Swy;
      if (D == 0) D = kCovarianceFloor;
      M1 = -(Swx2 * Sw - SwxSq + SwySq - Swy2 * Sw - C) / (2 * D);
      B1 = (Swy - M1 * Swx) / Sw;
    }

    bool allFinite(std::vector<double> const& v)
    {
      return std::all_of(v.begin(), v.end(), [](double d) { return std::isfinite(d); });
    }

    // The end of FitView: the plane range of the hits that kept more than
    // kEndWeight, and the cells of the fitted line there, clamped.
    void writeEnds(double x1, double x2, double zx1, double zx2, double slope, double intercept,
                   std::vector<double> const& zx, std::vector<double> const& wx, double* start, double* end)
    {
      mf::LogDebug("Tracking") << "x1: " << x1 << ", x2: " << x2 << ", zx1: " << zx1 << ", zx2: " << zx2 << std::endl;

      start[0] = zx[0];
      end[0] = zx[0] + kEndPlaneExtension;
      for (std::size_t j = 0; j < zx.size(); ++j) {
        if (wx[j] <= kEndWeight) continue;
        if (zx[j] < start[0]) start[0] = zx[j];
        if (zx[j] > end[0]) end[0] = zx[j];
      }
      mf::LogDebug("Tracking") << "start: " << start[0] << ", end: " << end[0] << ", slope: " << slope
                               << ", intercept: " << intercept << std::endl;

      start[1] = slope * start[0] + intercept;
      end[1] = slope * end[0] + intercept;
      for (double* cell : {&start[1], &end[1]}) {
        if (*cell <= 0) *cell = kLowestEndCell;
        if (*cell > kHighestEndCell) *cell = kHighestEndCell;
      }
    }

    using TrackList = std::vector<Track>;
    using SliceList = std::vector<HitList>;
    using TrackHitAssns = art::Assns<Track, HitList>;

    // Selection line through two end points (plane, cell).
    struct Line {
      double slope = 0;
      double intercept = 0;
    };

    Line lineThrough(double const* start, double const* end)
    {
      Line l;
      l.slope = (start[1] - end[1]) / (start[0] - end[0]);
      l.intercept = start[1] - start[0] * l.slope;
      return l;
    }

    Track makeTrack(std::uint8_t view, double const* start, double const* end)
    {
      return Track{view,
                   0.f,
                   static_cast<float>(start[1]),
                   static_cast<float>(start[0]),
                   TDC{0},
                   static_cast<float>(end[1]),
                   static_cast<float>(end[0]),
                   TDC{0}};
    }

    std::string padded(std::string label)
    {
      label.resize(std::max<std::size_t>(label.size(), 30), ' ');
      return label;
    }

  } // namespace

  TrackFit::TrackFit(fhicl::ParameterSet const& pset)
    : art::EDProducer{pset}
    , fSliceLabel{pset.get<std::string>("slice_label")}
    , fSliceInstance{pset.get<std::string>("slice_instance")}
    , fDHitGood{pset.get<double>("DHitGood")}
    , fSortOutputHits{pset.get<bool>("SortOutputHits")}
    , _assn_to_slice_instance{pset.get<std::string>("assn_to_slice_instance")}
    , n_events{0}
    , n_slices_input{0}
    , n_tracks_output{0}
  {
    fR = {0, fDHitGood, fDHitGood, fDHitGood, fDHitGood, fDHitGood, fDHitGood, fDHitGood};
    fT = {0, 1000, 500, 250, 100, 50, 25, 10};
    produces<TrackList>();
    produces<SliceList>();
    produces<TrackHitAssns>();
    produces<TrackHitAssns>(_assn_to_slice_instance);
  }

  // ---------------------------------------------------------------- the fit

  void TrackFit::SeedWeights(std::vector<double> const& x,
                             std::vector<double> const& zx,
                             std::vector<double> const& /* y */,
                             std::vector<double> const& zy,
                             std::vector<double>& w)
  {
    seedWeights(x, zx, zy, w);
  }

  double TrackFit::DsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2)
  {
    return dsqrToLine(x0, y0, x1, y1, x2, y2);
  }

  double TrackFit::UtilLinFit(std::vector<double> const& x,
                              std::vector<double> const& y,
                              std::vector<double> const& w,
                              double& m,
                              double& c)
  {
    assert(x.size() == y.size() && x.size() == w.size());
    assert(x.size() >= 2);
    double Sw = 0, Swx = 0, Swy = 0, Swx2 = 0, Swxy = 0, Swy2 = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      Sw += w[i];
      Swx += w[i] * x[i];
      Swy += w[i] * y[i];
      Swx2 += w[i] * x[i] * x[i];
      Swxy += w[i] * x[i] * y[i];
      Swy2 += w[i] * y[i] * y[i];
    }
    return linFitFromSums(Sw, Swx, Swy, Swx2, Swxy, Swy2, m, c);
  }

  double TrackFit::LinFit(std::vector<double> const& x,
                          std::vector<double> const& y,
                          std::vector<double> const& w,
                          double* x1,
                          double* y1,
                          double* x2,
                          double* y2)
  {
    assert(x.size() == y.size() && x.size() == w.size());
    assert(x.size() >= 2);
    double xlo = x[0], xhi = x[0], ylo = y[0], yhi = y[0];
    for (std::size_t i = 1; i < x.size(); ++i) {
      if (x[i] < xlo) xlo = x[i];
      if (x[i] > xhi) xhi = x[i];
      if (y[i] < ylo) ylo = y[i];
      if (y[i] > yhi) yhi = y[i];
    }
    if (yhi - ylo == 0 && xhi - xlo == 0) {
      std::cerr << __FILE__ << ":" << __LINE__ << " All points identical in line fit!" << std::endl;
      *x1 = xlo;
      *y1 = ylo;
      *x2 = xhi;
      *y2 = yhi;
      return 0;
    }
    if (yhi - ylo > xhi - xlo) {
      // Along the cell axis: fit x on y, with the outputs crossed.
      return LinFit(y, x, w, y1, x1, y2, x2);
    }
    double m = 0, c = 0;
    double const chi2 = UtilLinFit(x, y, w, m, c);
    *x1 = xlo;
    *x2 = xhi;
    *y1 = m * xlo + c;
    *y2 = m * xhi + c;
    return chi2;
  }

  double TrackFit::LinFitMinDperp(std::vector<double> const& x,
                                  std::vector<double> const& y,
                                  std::vector<double> const& w,
                                  double* x1,
                                  double* y1,
                                  double* x2,
                                  double* y2)
  {
    constexpr double big = std::numeric_limits<double>::max();
    double xlo = big, ylo = big, xhi = -big, yhi = -big;
    for (std::size_t i = 0; i < w.size(); ++i) {
      if (w[i] == 0) continue;
      if (x[i] < xlo) xlo = x[i];
      if (y[i] < ylo) ylo = y[i];
      if (x[i] > xhi) xhi = x[i];
      if (y[i] > yhi) yhi = y[i];
    }
    if (std::fabs(yhi - ylo) < kFlatExtent) {
      *x1 = xlo;
      *y1 = ylo;
      *x2 = xhi;
      *y2 = yhi;
      return 0;
    }
    if (std::fabs(xlo - xhi) < kUprightExtent) {
      double xx1 = 0, yy1 = 0, xx2 = 0, yy2 = 0;
      double const chi2 = LinFitMinDperp(y, x, w, &xx1, &yy1, &xx2, &yy2);
      *x1 = xlo;
      *y1 = xx1;
      *x2 = xhi;
      *y2 = xx2;
      return chi2;
    }

    double Sw = 0, Swx = 0, Swy = 0, Swxy = 0, Swy2 = 0, Swx2 = 0;
    for (std::size_t i = 0; i < w.size(); ++i) {
      Sw += w[i];
      Swx += w[i] * x[i];
      Swy += w[i] * y[i];
      Swxy += w[i] * x[i] * y[i];
      Swy2 += w[i] * y[i] * y[i];
      Swx2 += w[i] * x[i] * x[i];
    }
    if (Sw < 0) throw cet::exception("TrackFit") << "Sw < 0";

    double M1 = 0, B1 = 0;
    perpLineFromSums(Sw, Swx, Swy, Swxy, Swy2, Swx2, M1, B1);

    *x1 = xlo;
    *y1 = M1 * xlo + B1;
    *x2 = xhi;
    *y2 = M1 * xhi + B1;

    double chi2 = 0;
    for (std::size_t i = 0; i < w.size(); ++i)
      chi2 += w[i] * DsqrToLine(x[i], y[i], *x1, *y1, *x2, *y2);

    double linx1 = 0, liny1 = 0, linx2 = 0, liny2 = 0;
    double const chi2lin = LinFit(x, y, w, &linx1, &liny1, &linx2, &liny2);
    if (chi2 > chi2lin) {
      *x1 = linx1;
      *y1 = liny1;
      *x2 = linx2;
      *y2 = liny2;
      chi2 = chi2lin;
    }
    return chi2;
  }

  void TrackFit::FitView(std::vector<double> const& x,
                         std::vector<double> const& zx,
                         std::vector<double>& wx,
                         double* start,
                         double* end)
  {
    // A plain TrackFit (no step replaced) on finite input takes the direct
    // path: the same arithmetic in the same order, without the calls
    // through the object and with the passes' sums gathered in one sweep.
    if (typeid(*this) == typeid(TrackFit) && zx.size() == wx.size() && zx.size() == x.size() && x.size() >= 2 &&
        allFinite(x) && allFinite(zx) && allFinite(wx)) {
      fitViewDirect(x, zx, wx, start, end);
      return;
    }
    fitViewThroughSteps(x, zx, wx, start, end);
  }

  void TrackFit::fitViewThroughSteps(std::vector<double> const& x,
                                     std::vector<double> const& zx,
                                     std::vector<double>& wx,
                                     double* start,
                                     double* end)
  {
    double zx1 = 0, x1 = 0, zx2 = 0, x2 = 0;
    double slope = 0, intercept = 0;
    for (std::size_t i = 0; i < fR.size(); ++i) {
      if (i > 0) {
        double const R = fR[i];
        double const T = fT[i];
        double const numerator = 1 + std::exp(-R / T);
        for (std::size_t j = 0; j < wx.size(); ++j)
          wx[j] = annealedWeight(DsqrToLine(zx[j], x[j], zx1, x1, zx2, x2), R, T, numerator);
      }
      if (zx.size() != wx.size() || zx.size() != x.size() || x.size() < 2) return;

      LinFitMinDperp(zx, x, wx, &zx1, &x1, &zx2, &x2);
      // A line fitted along the cell axis may come back highest plane
      // first; the end points below want the lowest plane first.
      if (zx1 > zx2) {
        std::swap(zx1, zx2);
        std::swap(x1, x2);
      }
      double dzx = zx2 - zx1;
      if (dzx <= 0) dzx = kMinPlaneSpan;
      slope = (x2 - x1) / dzx;
      intercept = (zx2 * x1 - zx1 * x2) / dzx;
    }
    writeEnds(x1, x2, zx1, zx2, slope, intercept, zx, wx, start, end);
  }

  // FitView of a plain TrackFit: what fitViewThroughSteps computes through
  // LinFitMinDperp, LinFit, UtilLinFit and DsqrToLine, with every sum taken
  // in the same order.  Per pass the weights, then one sweep for the
  // extremes of the weighted hits and the weighted sums of both line fits
  // (those of UtilLinFit are the same sums, the axes crossed when the hits
  // spread more along the cells); LinFit's extremes, over all hits, are
  // found once.
  // The distances of the chi2 of the perpendicular line are those of the
  // next pass's weights when that line is kept.  Rare branches (upright
  // weighted hits, all hits in one point) call the steps themselves.
  void TrackFit::fitViewDirect(std::vector<double> const& x,
                               std::vector<double> const& zx,
                               std::vector<double>& wx,
                               double* start,
                               double* end)
  {
    std::size_t const n = x.size();
    // LinFit's extremes: planes as abscissa, cells as ordinate.
    double lzlo = zx[0], lzhi = zx[0], lclo = x[0], lchi = x[0];
    for (std::size_t i = 1; i < n; ++i) {
      if (zx[i] < lzlo) lzlo = zx[i];
      if (zx[i] > lzhi) lzhi = zx[i];
      if (x[i] < lclo) lclo = x[i];
      if (x[i] > lchi) lchi = x[i];
    }
    bool const linIdentical = lchi - lclo == 0 && lzhi - lzlo == 0;
    bool const linAlongCells = lchi - lclo > lzhi - lzlo;

    std::vector<double> dist(n);
    bool distToLine = false; // dist holds the distances from the current line
    double zx1 = 0, x1 = 0, zx2 = 0, x2 = 0;
    double slope = 0, intercept = 0;
    constexpr double big = std::numeric_limits<double>::max();
    for (std::size_t pass = 0; pass < fR.size(); ++pass) {
      double zlo = big, clo = big, zhi = -big, chi = -big;
      double Sw = 0, Swz = 0, Swc = 0, Swzc = 0, Swc2 = 0, Swz2 = 0, Swcz = 0;
      auto gather = [&](std::size_t j, double w) {
        double const z = zx[j], c = x[j];
        if (w != 0) {
          if (z < zlo) zlo = z;
          if (c < clo) clo = c;
          if (z > zhi) zhi = z;
          if (c > chi) chi = c;
        }
        Sw += w;
        Swz += w * z;
        Swc += w * c;
        Swzc += w * z * c;
        Swc2 += w * c * c;
        Swz2 += w * z * z;
        Swcz += w * c * z;
      };
      if (pass > 0) {
        double const R = fR[pass];
        double const T = fT[pass];
        double const numerator = 1 + std::exp(-R / T);
        if (!distToLine)
          for (std::size_t j = 0; j < n; ++j)
            dist[j] = dsqrToLine(zx[j], x[j], zx1, x1, zx2, x2);
        // The weights first: the exponential's calls would push the sums
        // out of the registers.
        for (std::size_t j = 0; j < n; ++j)
          wx[j] = annealedWeight(dist[j], R, T, numerator);
      }
      for (std::size_t j = 0; j < n; ++j)
        gather(j, wx[j]);
      distToLine = false;

      // LinFitMinDperp(zx, x, wx, &zx1, &x1, &zx2, &x2)
      if (std::fabs(chi - clo) < kFlatExtent) {
        zx1 = zlo;
        x1 = clo;
        zx2 = zhi;
        x2 = chi;
      }
      else if (std::fabs(zlo - zhi) < kUprightExtent) {
        TrackFit::LinFitMinDperp(zx, x, wx, &zx1, &x1, &zx2, &x2);
      }
      else {
        if (Sw < 0) throw cet::exception("TrackFit") << "Sw < 0";
        double M1 = 0, B1 = 0;
        perpLineFromSums(Sw, Swz, Swc, Swzc, Swc2, Swz2, M1, B1);
        double const pz1 = zlo, pc1 = M1 * zlo + B1, pz2 = zhi, pc2 = M1 * zhi + B1;
        double chi2 = 0;
        for (std::size_t j = 0; j < n; ++j) {
          double const d = dsqrToLine(zx[j], x[j], pz1, pc1, pz2, pc2);
          dist[j] = d;
          chi2 += wx[j] * d;
        }
        double lz1 = 0, lc1 = 0, lz2 = 0, lc2 = 0, chi2lin = 0;
        if (linIdentical) {
          chi2lin = TrackFit::LinFit(zx, x, wx, &lz1, &lc1, &lz2, &lc2);
        }
        else if (linAlongCells) {
          double m = 0, c = 0;
          chi2lin = linFitFromSums(Sw, Swc, Swz, Swc2, Swcz, Swz2, m, c);
          lc1 = lclo;
          lc2 = lchi;
          lz1 = m * lclo + c;
          lz2 = m * lchi + c;
        }
        else {
          double m = 0, c = 0;
          chi2lin = linFitFromSums(Sw, Swz, Swc, Swz2, Swzc, Swc2, m, c);
          lz1 = lzlo;
          lz2 = lzhi;
          lc1 = m * lzlo + c;
          lc2 = m * lzhi + c;
        }
        if (chi2 > chi2lin) {
          zx1 = lz1;
          x1 = lc1;
          zx2 = lz2;
          x2 = lc2;
        }
        else {
          zx1 = pz1;
          x1 = pc1;
          zx2 = pz2;
          x2 = pc2;
          distToLine = true;
        }
      }
      if (zx1 > zx2) {
        std::swap(zx1, zx2);
        std::swap(x1, x2);
        distToLine = false;
      }
      double dzx = zx2 - zx1;
      if (dzx <= 0) dzx = kMinPlaneSpan;
      slope = (x2 - x1) / dzx;
      intercept = (zx2 * x1 - zx1 * x2) / dzx;
    }
    writeEnds(x1, x2, zx1, zx2, slope, intercept, zx, wx, start, end);
  }

  // -------------------------------------------------------------- the module

  void TrackFit::produce(art::Event& e)
  {
    mf::LogDebug("Tracking") << "event: " << e.event() << std::endl;
    ++n_events;

    auto const slices = e.getValidHandle<SliceList>(art::InputTag{fSliceLabel, fSliceInstance});
    std::vector<art::Ptr<HitList>> slicePtrs;
    slicePtrs.reserve(slices->size());
    for (std::size_t i = 0; i < slices->size(); ++i)
      slicePtrs.emplace_back(slices, i);

    auto tracks = std::make_unique<TrackList>();
    auto hitLists = std::make_unique<SliceList>();
    auto trackHits = std::make_unique<TrackHitAssns>();
    auto trackSlice = std::make_unique<TrackHitAssns>();

    for (std::size_t s = 0; s < slices->size(); ++s) {
      ++n_slices_input;
      SliceTracks made = fitSlice((*slices)[s]);
      if (!made.accepted) continue;
      n_tracks_output += 2;

      std::pair<Track, HitList*> const both[] = {{made.x, &made.xHits}, {made.y, &made.yHits}};
      for (auto const& [track, hits] : both) {
        tracks->push_back(track);
        hitLists->push_back(std::move(*hits));
        util::CreateAssn(*this, e, *tracks, *hitLists, *trackHits, hitLists->size() - 1, hitLists->size(),
                         util::kLastElement, "", "");
        util::CreateAssn(*this, e, *tracks, slicePtrs[s], *trackSlice, util::kLastElement, "");
      }
    }

    e.put(std::move(tracks));
    e.put(std::move(hitLists));
    e.put(std::move(trackHits));
    e.put(std::move(trackSlice), _assn_to_slice_instance);
  }

  TrackFit::SliceTracks TrackFit::fitSlice(HitList const& slice)
  {
    SliceTracks result;
    bool const debug = mf::isDebugEnabled();
    std::vector<double> xzViewX, xzViewZ, xzViewW, yzViewY, yzViewZ, yzViewW;
    mf::LogDebug("Tracking") << "new slice" << std::endl;
    if (debug) { // one message a hit: not even built when debug output is off
      for (std::size_t i = 0; i < slice.size(); ++i) {
        DAQHit const& h = slice[i];
        mf::LogDebug("Tracking") << "\thit[" << i << "]: TDC: " << h.TDC().val << ", ADC: " << h.ADC().val
                                 << ", plane: " << h.Plane().val << ", " << (h.View().val == 1 ? "x" : "y")
                                 << "-cell: " << h.Cell().val << std::endl;
      }
    }

    // The two views in slice order; hits of other views take no part.
    for (auto* v : {&xzViewX, &xzViewZ, &xzViewW, &yzViewY, &yzViewZ, &yzViewW})
      v->reserve(slice.size());
    for (DAQHit const& h : slice) {
      if (h.View().val == 1) {
        xzViewX.push_back(h.Cell().val);
        xzViewZ.push_back(h.Plane().val);
        xzViewW.push_back(0);
      }
      else if (h.View().val == 2) {
        yzViewY.push_back(h.Cell().val);
        yzViewZ.push_back(h.Plane().val);
        yzViewW.push_back(0);
      }
    }

    SeedWeights(xzViewX, xzViewZ, yzViewY, yzViewZ, xzViewW);
    SeedWeights(yzViewY, yzViewZ, xzViewX, xzViewZ, yzViewW);

    double xzStart[2] = {0, 0}, xzEnd[2] = {0, 0}, yzStart[2] = {0, 0}, yzEnd[2] = {0, 0};
    FitView(xzViewX, xzViewZ, xzViewW, xzStart, xzEnd);
    FitView(yzViewY, yzViewZ, yzViewW, yzStart, yzEnd);
    // FitView fits (and writes end points for) views of two hits or more.
    bool const fittedX = xzViewZ.size() >= 2;
    bool const fittedY = yzViewZ.size() >= 2;
    if (!fittedX && !fittedY) return result;

    // The selection band of a fitted view: along the cell axis, around the
    // line through its (clamped) end points.
    Line const xzLine = fittedX ? lineThrough(xzStart, xzEnd) : Line{};
    Line const yzLine = fittedY ? lineThrough(yzStart, yzEnd) : Line{};
    auto const near = [this](Line const& l, DAQHit const& h) {
      return std::fabs(h.Plane().val * l.slope + l.intercept - h.Cell().val) < fDHitGood;
    };
    HitList hl_xz, hl_yz;
    for (DAQHit const& h : slice) {
      if (h.View().val == 1 && fittedX && near(xzLine, h))
        hl_xz.push_back(h);
      else if (h.View().val == 2 && fittedY && near(yzLine, h))
        hl_yz.push_back(h);
    }
    if (hl_xz.size() <= 1 && hl_yz.size() <= 1) return result;

    mf::LogDebug("Tracking") << "--- Track found: x: " << xzStart[1] << " - " << xzEnd[1] << ", z: " << xzStart[0]
                             << " - " << xzEnd[0] << ", n hits: " << hl_xz.size() << std::endl;
    mf::LogDebug("Tracking") << "--- Track found: y: " << yzStart[1] << " - " << yzEnd[1] << ", z: " << yzStart[0]
                             << " - " << yzEnd[0] << ", n hits: " << hl_yz.size() << std::endl;

    if (fSortOutputHits) {
      std::sort(hl_xz.begin(), hl_xz.end(), CompareDAQHit<TDC>{});
      std::sort(hl_yz.begin(), hl_yz.end(), CompareDAQHit<TDC>{});
    }
    result.accepted = true;
    result.x = makeTrack(1, xzStart, xzEnd);
    result.y = makeTrack(2, yzStart, yzEnd);
    result.xHits = std::move(hl_xz);
    result.yHits = std::move(hl_yz);
    return result;
  }

  void TrackFit::endJob()
  {
    std::cout << "=== kelopyx::TrackFit endJob" << std::endl;
    std::cout << "\t" << padded("Number of events:") << n_events << std::endl;
    std::cout << "\t" << padded("Number of slices input:") << n_slices_input << std::endl;
    std::cout << "\t" << padded("Number of tracks output:") << n_tracks_output << std::endl;
  }

} // namespace kelopyx
