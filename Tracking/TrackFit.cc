#include "Tracking/TrackFit.h"
#include "Tracking/ReproducibleExp.h"
#include "Tracking/SeedWeights.h"
#include "Tracking/VectorKernel.h"

#include "PYXBaseDataProducts/Track.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/ConfigKeys.h"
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
#include <cstring>
#include <iostream>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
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
    // numerator = 1 + e^(-R / T).  The exponential is reproducibleExp, the
    // same bits in the plain and the vectorised loops; one that overflows
    // is infinite, and the weight before the floor then 0.
    inline double weightFrom(double exponential, double numerator)
    {
      double const w = numerator / (1 + exponential);
      return w < kWeightFloor ? kWeightFloor : w;
    }
    inline double annealedWeight(double d, double R, double T, double numerator)
    {
      return weightFrom(reproducibleExp((d - R) / T), numerator);
    }

    inline double annealingNumerator(double R, double T) { return 1 + reproducibleExp(-R / T); }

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

    // Squared distances of the hits (z[j], c[j]) from the line through
    // (x1, y1) and (x2, y2): DsqrToLine for every hit, the line's own terms
    // taken once.
    KELO_VECTOR_KERNEL void squaredDistances(std::size_t n,
                                             double const* __restrict z,
                                             double const* __restrict c,
                                             double x1,
                                             double y1,
                                             double x2,
                                             double y2,
                                             double* __restrict out)
    {
      if (x1 == x2 && y1 == y2) {
        for (std::size_t j = 0; j < n; ++j)
          out[j] = util::sqr(z[j] - x1) + util::sqr(c[j] - y1);
        return;
      }
      double const a = x2 - x1;
      double const b = y2 - y1;
      double const den = util::sqr(a) + util::sqr(b);
      for (std::size_t j = 0; j < n; ++j)
        out[j] = util::sqr(a * (y1 - c[j]) - (x1 - z[j]) * b) / den;
    }

    // annealedWeight for every hit from its squared distance.
    KELO_VECTOR_KERNEL void annealedWeights(std::size_t n, double const* __restrict d, double R, double T,
                                            double numerator, double* __restrict w)
    {
      // Two sweeps, the exponentials first: shorter chains of dependent
      // operations per hit, so that more hits are in flight.
      for (std::size_t j = 0; j < n; ++j)
        w[j] = reproducibleExp((d[j] - R) / T);
      for (std::size_t j = 0; j < n; ++j)
        w[j] = weightFrom(w[j], numerator);
    }

    // Extremes of the hits whose weight is not zero, as LinFitMinDperp
    // finds them.
    void weightedExtremes(std::size_t n, double const* z, double const* c, double const* w, double& zlo, double& clo,
                          double& zhi, double& chi)
    {
      constexpr double big = std::numeric_limits<double>::max();
      zlo = big, clo = big, zhi = -big, chi = -big;
      for (std::size_t j = 0; j < n; ++j) {
        if (w[j] == 0) continue;
        if (z[j] < zlo) zlo = z[j];
        if (c[j] < clo) clo = c[j];
        if (z[j] > zhi) zhi = z[j];
        if (c[j] > chi) chi = c[j];
      }
    }

    // The weighted sums of the line fits over planes z and cells c, each
    // product formed as the steps form it: zc = sum (w z) c, cz = sum (w c) z
    // (LinFit along the cells), c2 = sum (w c) c, z2 = sum (w z) z.
    struct Sums {
      double w = 0, z = 0, c = 0, zc = 0, c2 = 0, z2 = 0, cz = 0;
    };

    // ---- sums in lanes
    //
    // Every sum over a view's hits is taken in four lanes: hit j is added
    // to lane j mod 4, each lane in hit order, and the sum is (lane 0 +
    // lane 1) + (lane 2 + lane 3).  The steps (LaneSum) and the direct fit
    // (Double4, four hits at once) sum alike, so they agree bit for bit.
    constexpr std::size_t kLanes = 4;

    struct LaneSum {
      double lane[kLanes] = {0, 0, 0, 0};
      void add(std::size_t j, double v) { lane[j % kLanes] += v; }
      double total() const { return (lane[0] + lane[1]) + (lane[2] + lane[3]); }
    };

    // Four doubles worked on lane by lane, each lane exactly as a double
    // alone (the compiler's vector extension).
    using Double4 = double __attribute__((vector_size(32)));

#define KELO_INLINE [[gnu::always_inline]] inline

    KELO_INLINE void load4(Double4& v, double const* p) { std::memcpy(&v, p, sizeof v); }
    KELO_INLINE double total(Double4 const& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

    template <bool WithCZ>
    struct LaneSums {
      Double4 w{}, z{}, c{}, zc{}, c2{}, z2{}, cz{};

      // Hits j to j + 3, one to a lane.
      KELO_INLINE void add4(double const* wp, double const* zp, double const* cp)
      {
        Double4 wv, zv, cv;
        load4(wv, wp);
        load4(zv, zp);
        load4(cv, cp);
        Double4 const wz = wv * zv, wc = wv * cv;
        w += wv;
        z += wz;
        c += wc;
        zc += wz * cv;
        c2 += wc * cv;
        z2 += wz * zv;
        if constexpr (WithCZ) cz += wc * zv;
      }
      // One hit, to its lane.
      KELO_INLINE void add1(std::size_t lane, double wv, double zv, double cv)
      {
        double const wz = wv * zv, wc = wv * cv;
        w[lane] += wv;
        z[lane] += wz;
        c[lane] += wc;
        zc[lane] += wz * cv;
        c2[lane] += wc * cv;
        z2[lane] += wz * zv;
        if constexpr (WithCZ) cz[lane] += wc * zv;
      }
      KELO_INLINE Sums totals() const
      {
        return {total(w), total(z), total(c), total(zc), total(c2), total(z2), WithCZ ? total(cz) : 0.0};
      }
    };

    template <bool WithCZ>
    KELO_INLINE Sums weightedSumsOf(std::size_t n, double const* z, double const* c, double const* w)
    {
      LaneSums<WithCZ> s;
      std::size_t j = 0;
      for (; j + kLanes <= n; j += kLanes)
        s.add4(w + j, z + j, c + j);
      for (; j < n; ++j)
        s.add1(j % kLanes, w[j], z[j], c[j]);
      return s.totals();
    }

    KELO_VECTOR_KERNEL Sums weightedSums(std::size_t n, double const* z, double const* c, double const* w,
                                         bool withCZ)
    {
      return withCZ ? weightedSumsOf<true>(n, z, c, w) : weightedSumsOf<false>(n, z, c, w);
    }

    // sum w d.
    KELO_VECTOR_KERNEL double weightedSum(std::size_t n, double const* w, double const* d)
    {
      Double4 sum{};
      std::size_t j = 0;
      for (; j + kLanes <= n; j += kLanes) {
        Double4 wv, dv;
        load4(wv, w + j);
        load4(dv, d + j);
        sum += wv * dv;
      }
      for (; j < n; ++j)
        sum[j % kLanes] += w[j] * d[j];
      return total(sum);
    }

    // sum w d, and the sums of the weights wNext: the two sweeps in one.
    template <bool WithCZ>
    KELO_INLINE double weightedSumAndSumsOf(std::size_t n, double const* w, double const* d, double const* z,
                                            double const* c, double const* wNext, Sums& s)
    {
      Double4 sum{};
      LaneSums<WithCZ> t;
      std::size_t j = 0;
      for (; j + kLanes <= n; j += kLanes) {
        Double4 wv, dv;
        load4(wv, w + j);
        load4(dv, d + j);
        sum += wv * dv;
        t.add4(wNext + j, z + j, c + j);
      }
      for (; j < n; ++j) {
        sum[j % kLanes] += w[j] * d[j];
        t.add1(j % kLanes, wNext[j], z[j], c[j]);
      }
      s = t.totals();
      return total(sum);
    }

    KELO_VECTOR_KERNEL double weightedSumAndSums(std::size_t n, double const* w, double const* d, double const* z,
                                                 double const* c, double const* wNext, bool withCZ, Sums& s)
    {
      return withCZ ? weightedSumAndSumsOf<true>(n, w, d, z, c, wNext, s)
                    : weightedSumAndSumsOf<false>(n, w, d, z, c, wNext, s);
    }

#undef KELO_INLINE

    // No early exit: a loop the compiler can run on several values at once.
    bool allFinite(std::vector<double> const& v)
    {
      bool finite = true;
      for (double d : v)
        finite &= std::isfinite(d);
      return finite;
    }

    // The end of FitView: the plane range of the hits that kept more than
    // kEndWeight, and the cells of the fitted line there, clamped.
    void writeEnds(double x1, double x2, double zx1, double zx2, double slope, double intercept,
                   std::vector<double> const& zx, std::vector<double> const& wx, double* start, double* end)
    {
      bool const debug = mf::isDebugEnabled();
      if (debug)
        mf::LogDebug("Tracking") << "x1: " << x1 << ", x2: " << x2 << ", zx1: " << zx1 << ", zx2: " << zx2
                                 << std::endl;

      double first = zx[0];
      double last = zx[0] + kEndPlaneExtension;
      for (std::size_t j = 0; j < zx.size(); ++j) {
        if (wx[j] <= kEndWeight) continue;
        if (zx[j] < first) first = zx[j];
        if (zx[j] > last) last = zx[j];
      }
      start[0] = first;
      end[0] = last;
      if (debug)
        mf::LogDebug("Tracking") << "start: " << start[0] << ", end: " << end[0] << ", slope: " << slope
                               << ", intercept: " << intercept << std::endl;

      start[1] = slope * start[0] + intercept;
      end[1] = slope * end[0] + intercept;
      for (double* cell : {&start[1], &end[1]}) {
        if (*cell <= 0) *cell = kLowestEndCell;
        if (*cell > kHighestEndCell) *cell = kHighestEndCell;
      }
    }

    // The time order of hits (CompareDAQHit<TDC>: TDC value, then plane,
    // then cell) on a small key, with the hit's position in its slice.
    struct TimeKey {
      std::uint64_t tdc;
      std::uint32_t planeCell;
      std::size_t index;
      bool operator<(TimeKey const& o) const { return tdc != o.tdc ? tdc < o.tdc : planeCell < o.planeCell; }
    };
    static_assert(sizeof(Plane::value_type) <= 2 && sizeof(Cell::value_type) <= 2, "plane and cell share one word");

    TimeKey timeKey(DAQHit const& h, std::size_t index)
    {
      return {h.TDC().val, std::uint32_t{h.Plane().val} << 16 | h.Cell().val, index};
    }

    // Puts keys in time order.  A track's hits span few ticks: a counting
    // sort on the tick (the slice's order kept within a tick) and then an
    // insertion sort of each tick's few hits by plane and cell, which the
    // slice's plane order mostly gives already; keys spread over many
    // ticks take a comparison sort.
    void sortByTime(std::vector<TimeKey>& keys)
    {
      std::size_t const n = keys.size();
      if (std::is_sorted(keys.begin(), keys.end())) return;
      auto const [lo, hi] = std::minmax_element(
        keys.begin(), keys.end(), [](TimeKey const& a, TimeKey const& b) { return a.tdc < b.tdc; });
      std::uint64_t const first = lo->tdc;
      std::uint64_t const span = hi->tdc - first;
      if (span > 4 * n + 64) {
        std::sort(keys.begin(), keys.end());
        return;
      }
      // Scratch kept between calls (modules run in the event-loop thread only).
      static std::vector<std::size_t> place;
      static std::vector<TimeKey> sorted;
      place.assign(span + 2, 0);
      for (auto const& k : keys)
        ++place[k.tdc - first + 1];
      for (std::size_t t = 1; t < place.size(); ++t)
        place[t] += place[t - 1];
      sorted.resize(n);
      for (auto const& k : keys)
        sorted[place[k.tdc - first]++] = k;
      auto const beforeInItsTick = [](TimeKey const& a, TimeKey const& b) {
        return a.tdc == b.tdc && a.planeCell < b.planeCell;
      };
      for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && beforeInItsTick(sorted[j], sorted[j - 1]); --j)
          std::swap(sorted[j], sorted[j - 1]);
      keys.swap(sorted);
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

    // Every key TrackFit reads.
    constexpr std::string_view kKeys[]{"slice_label", "slice_instance", "DHitGood", "SortOutputHits",
                                       "assn_to_slice_instance"};

    std::string padded(std::string label)
    {
      label.resize(std::max<std::size_t>(label.size(), 30), ' ');
      return label;
    }

  } // namespace

  TrackFit::TrackFit(fhicl::ParameterSet const& pset)
    : art::EDProducer{config::checkedModuleConfig(pset, kKeys)}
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
    LaneSum Sw, Swx, Swy, Swx2, Swxy, Swy2;
    for (std::size_t i = 0; i < x.size(); ++i) {
      Sw.add(i, w[i]);
      Swx.add(i, w[i] * x[i]);
      Swy.add(i, w[i] * y[i]);
      Swx2.add(i, w[i] * x[i] * x[i]);
      Swxy.add(i, w[i] * x[i] * y[i]);
      Swy2.add(i, w[i] * y[i] * y[i]);
    }
    return linFitFromSums(Sw.total(), Swx.total(), Swy.total(), Swx2.total(), Swxy.total(), Swy2.total(), m, c);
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

    LaneSum sw, swx, swy, swxy, swy2, swx2;
    for (std::size_t i = 0; i < w.size(); ++i) {
      sw.add(i, w[i]);
      swx.add(i, w[i] * x[i]);
      swy.add(i, w[i] * y[i]);
      swxy.add(i, w[i] * x[i] * y[i]);
      swy2.add(i, w[i] * y[i] * y[i]);
      swx2.add(i, w[i] * x[i] * x[i]);
    }
    double const Sw = sw.total(), Swx = swx.total(), Swy = swy.total(), Swxy = swxy.total(), Swy2 = swy2.total(),
                 Swx2 = swx2.total();
    if (Sw < 0) throw cet::exception("TrackFit") << "Sw < 0";

    double M1 = 0, B1 = 0;
    perpLineFromSums(Sw, Swx, Swy, Swxy, Swy2, Swx2, M1, B1);

    *x1 = xlo;
    *y1 = M1 * xlo + B1;
    *x2 = xhi;
    *y2 = M1 * xhi + B1;

    LaneSum chi2sum;
    for (std::size_t i = 0; i < w.size(); ++i)
      chi2sum.add(i, w[i] * DsqrToLine(x[i], y[i], *x1, *y1, *x2, *y2));
    double chi2 = chi2sum.total();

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
        double const numerator = annealingNumerator(R, T);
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
  // LinFitMinDperp, LinFit, UtilLinFit and DsqrToLine, every sum taken in
  // the same lanes and order, in loops that run on several hits at once:
  //  * LinFit's extremes (over all hits) are found once.  From pass 1 on
  //    every weight is at least eps, so they are also the extremes of the
  //    weighted hits that LinFitMinDperp takes.
  //  * One sweep gathers the weighted sums of both line fits (UtilLinFit's
  //    are the same sums, the axes crossed when the hits spread more along
  //    the cells).
  //  * The perpendicular line almost always wins against LinFit's (its
  //    chi2 sums perpendicular distances, LinFit's distances along an
  //    axis), so with its distances the next pass's weights are made at
  //    once, and the sweep for its chi2 also gathers the next pass's sums.
  //    When LinFit's line wins after all, both are made again from it.
  //  * Rare branches (upright weighted hits, all hits in one point) call
  //    the steps themselves.
  void TrackFit::fitViewDirect(std::vector<double> const& x,
                               std::vector<double> const& zx,
                               std::vector<double>& wx,
                               double* start,
                               double* end)
  {
    std::size_t const n = x.size();
    std::size_t const passes = fR.size();
    double const* const z = zx.data();
    double const* const c = x.data();
    double* const w = wx.data();
    // LinFit's extremes: planes as abscissa, cells as ordinate.
    double lzlo = z[0], lzhi = z[0], lclo = c[0], lchi = c[0];
    for (std::size_t i = 1; i < n; ++i) {
      if (z[i] < lzlo) lzlo = z[i];
      if (z[i] > lzhi) lzhi = z[i];
      if (c[i] < lclo) lclo = c[i];
      if (c[i] > lchi) lchi = c[i];
    }
    bool const linIdentical = lchi - lclo == 0 && lzhi - lzlo == 0;
    bool const linAlongCells = lchi - lclo > lzhi - lzlo;

    // Scratch kept between calls (modules run in the event-loop thread only).
    static std::vector<double> distBuffer, nextBuffer;
    if (distBuffer.size() < n) {
      distBuffer.resize(n);
      nextBuffer.resize(n);
    }
    double* const dist = distBuffer.data();
    double* const next = nextBuffer.data();

    double zlo = 0, clo = 0, zhi = 0, chi = 0;
    weightedExtremes(n, z, c, w, zlo, clo, zhi, chi);
    Sums s = weightedSums(n, z, c, w, linAlongCells);

    double zx1 = 0, x1 = 0, zx2 = 0, x2 = 0;
    double slope = 0, intercept = 0;
    for (std::size_t pass = 0; pass < passes; ++pass) {
      // From here on w holds this pass's weights and s their sums.
      bool const last = pass + 1 == passes;
      double const nextR = last ? 0 : fR[pass + 1];
      double const nextT = last ? 0 : fT[pass + 1];
      bool nextReady = false; // next and s hold the next pass's weights and sums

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
        if (s.w < 0) throw cet::exception("TrackFit") << "Sw < 0";
        double M1 = 0, B1 = 0;
        perpLineFromSums(s.w, s.z, s.c, s.zc, s.c2, s.z2, M1, B1);
        double const pz1 = zlo, pc1 = M1 * zlo + B1, pz2 = zhi, pc2 = M1 * zhi + B1;
        double lz1 = 0, lc1 = 0, lz2 = 0, lc2 = 0, chi2lin = 0;
        if (linIdentical) {
          chi2lin = TrackFit::LinFit(zx, x, wx, &lz1, &lc1, &lz2, &lc2);
        }
        else if (linAlongCells) {
          double m = 0, b = 0;
          chi2lin = linFitFromSums(s.w, s.c, s.z, s.c2, s.cz, s.z2, m, b);
          lc1 = lclo;
          lc2 = lchi;
          lz1 = m * lclo + b;
          lz2 = m * lchi + b;
        }
        else {
          double m = 0, b = 0;
          chi2lin = linFitFromSums(s.w, s.z, s.c, s.z2, s.zc, s.c2, m, b);
          lz1 = lzlo;
          lz2 = lzhi;
          lc1 = m * lzlo + b;
          lc2 = m * lzhi + b;
        }

        squaredDistances(n, z, c, pz1, pc1, pz2, pc2, dist);
        double chi2 = 0;
        Sums nextSums;
        if (last) {
          chi2 = weightedSum(n, w, dist);
        }
        else {
          annealedWeights(n, dist, nextR, nextT, annealingNumerator(nextR, nextT), next);
          chi2 = weightedSumAndSums(n, w, dist, z, c, next, linAlongCells, nextSums);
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
          if (!last) {
            nextReady = true;
            s = nextSums;
          }
        }
      }
      if (zx1 > zx2) {
        std::swap(zx1, zx2);
        std::swap(x1, x2);
        nextReady = false; // the distances round differently from the swapped points
      }
      double dzx = zx2 - zx1;
      if (dzx <= 0) dzx = kMinPlaneSpan;
      slope = (x2 - x1) / dzx;
      intercept = (zx2 * x1 - zx1 * x2) / dzx;

      if (last) break;
      // The next pass's weights, from this pass's line.
      if (nextReady) {
        std::copy(next, next + n, w);
      }
      else {
        squaredDistances(n, z, c, zx1, x1, zx2, x2, dist);
        annealedWeights(n, dist, nextR, nextT, annealingNumerator(nextR, nextT), w);
        s = weightedSums(n, z, c, w, linAlongCells);
      }
      zlo = lzlo, clo = lclo, zhi = lzhi, chi = lchi;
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
    // The views' lists, kept from slice to slice (modules run in the
    // event-loop thread only).
    static std::vector<double> xzViewX, xzViewZ, xzViewW, yzViewY, yzViewZ, yzViewW;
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
    // Every hit is written to both views' next places and counts in its
    // own: no branch on the view, which follows no pattern.
    std::size_t const n = slice.size();
    for (auto* v : {&xzViewX, &xzViewZ, &yzViewY, &yzViewZ})
      v->resize(n);
    std::size_t nx = 0, ny = 0;
    for (DAQHit const& h : slice) {
      double const cell = h.Cell().val, plane = h.Plane().val;
      auto const view = h.View().val;
      xzViewX[nx] = cell;
      xzViewZ[nx] = plane;
      nx += view == 1;
      yzViewY[ny] = cell;
      yzViewZ[ny] = plane;
      ny += view == 2;
    }
    xzViewX.resize(nx);
    xzViewZ.resize(nx);
    xzViewW.assign(nx, 0);
    yzViewY.resize(ny);
    yzViewZ.resize(ny);
    yzViewW.assign(ny, 0);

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
    static std::vector<std::size_t> pickX, pickY; // positions of the selected hits
    pickX.resize(n);
    pickY.resize(n);
    std::size_t kx = 0, ky = 0;
    for (std::size_t i = 0; i < n; ++i) {
      DAQHit const& h = slice[i];
      bool const isX = h.View().val == 1, isY = h.View().val == 2;
      Line const& l = isX ? xzLine : yzLine;
      bool const near = std::fabs(h.Plane().val * l.slope + l.intercept - h.Cell().val) < fDHitGood;
      pickX[kx] = i;
      kx += isX && fittedX && near;
      pickY[ky] = i;
      ky += isY && fittedY && near;
    }
    if (kx <= 1 && ky <= 1) return result;

    // Each track's hits, in time order when asked: the order is found on
    // small keys (TDC value, then plane and cell packed in one word) and
    // the hits are copied once, in that order.
    auto const hitsOf = [&](std::vector<std::size_t> const& picks, std::size_t count) {
      HitList hits;
      hits.reserve(count);
      if (!fSortOutputHits) {
        for (std::size_t k = 0; k < count; ++k)
          hits.push_back(slice[picks[k]]);
        return hits;
      }
      static std::vector<TimeKey> keys;
      keys.resize(count);
      for (std::size_t k = 0; k < count; ++k)
        keys[k] = timeKey(slice[picks[k]], picks[k]);
      sortByTime(keys);
      for (auto const& key : keys)
        hits.push_back(slice[key.index]);
      return hits;
    };
    HitList hl_xz = hitsOf(pickX, kx);
    HitList hl_yz = hitsOf(pickY, ky);

    mf::LogDebug("Tracking") << "--- Track found: x: " << xzStart[1] << " - " << xzEnd[1] << ", z: " << xzStart[0]
                             << " - " << xzEnd[0] << ", n hits: " << hl_xz.size() << std::endl;
    mf::LogDebug("Tracking") << "--- Track found: y: " << yzStart[1] << " - " << yzEnd[1] << ", z: " << yzStart[0]
                             << " - " << yzEnd[0] << ", n hits: " << hl_yz.size() << std::endl;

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
