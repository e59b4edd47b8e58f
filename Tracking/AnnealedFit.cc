/*
 * Carries out the whole-view loops of the annealed line fit: squared distances to a line, weights
 * from those distances, extremes, weighted sums, and the end points of the final line. The output
 * of squaredDistances is the d that annealedWeights takes, and the resulting weights drive the
 * sums and the weighted box. Nothing is kept between calls: the caller owns the arrays, each at
 * least n long. The order of additions and products is part of the result, because these loops
 * must match the one-point path bit for bit.
 */
#include "Tracking/AnnealedFit.h"
#include "PYXUtilities/VectorKernel.h"

#include "cetlib/exception.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace kelopyx::linefit {

  std::vector<double> annealingRadii(double dHitGood)
  {
    return {0, dHitGood, dHitGood, dHitGood, dHitGood, dHitGood, dHitGood, dHitGood};
  }

  // Falling temperatures sharpen the cut at the radius. For a hit with d - R = 100 the exponent is
  // 0.1 at T = 1000, so it keeps about half the numerator; at T = 10 it is 10 and almost nothing
  // is left.
  std::vector<double> annealingTemperatures() { return {0, 1000, 500, 250, 100, 50, 25, 10}; }

  namespace {
    // On the bits, without an early exit: a loop that runs on several
    // values at once.  A double is NaN or infinite when its exponent bits
    // are all set.
    KELO_VECTOR_KERNEL std::uint64_t notFinite(std::size_t n, double const* v)
    {
      constexpr std::uint64_t kExponent = 0x7FF0000000000000ull;
      std::uint64_t bad = 0;
      // Each comparison contributes 0 or 1, so bad ends as 1 if at least one value is not finite.
      // With n = 0 it stays 0, and an empty vector counts as finite.
      for (std::size_t j = 0; j < n; ++j)
        bad |= (std::bit_cast<std::uint64_t>(v[j]) & kExponent) == kExponent;
      return bad;
    }
  } // namespace

  bool allFinite(std::vector<double> const& v) { return notFinite(v.size(), v.data()) == 0; }

  KELO_VECTOR_KERNEL void squaredDistances(std::size_t n,
                                           double const* __restrict x,
                                           double const* __restrict y,
                                           LineDistance const line,
                                           double* __restrict out)
  {
    // The case is settled once, outside the loops, to keep a branch out of them. It cannot be
    // dropped: toLine divides by the squared length, which is 0 for coinciding points. out must
    // not overlap x or y (__restrict).
    if (line.onePoint()) {
      for (std::size_t j = 0; j < n; ++j)
        out[j] = line.toPoint(x[j], y[j]);
      return;
    }
    for (std::size_t j = 0; j < n; ++j)
      out[j] = line.toLine(x[j], y[j]);
  }

  // numerator must belong to the same R and T; then d = 0 gives weight 1. With R = 9 and T = 10, a
  // hit at d = 9 gets (1 + e^-0.9) / 2, about 0.70. T must not be 0, which rules out entry 0 of
  // the tables.
  KELO_VECTOR_KERNEL void annealedWeights(std::size_t n,
                                          double const* __restrict d,
                                          double const R,
                                          double const T,
                                          double const numerator,
                                          double* __restrict w)
  {
    Annealing const a{R, T, numerator};
    // Two sweeps, the exponentials first: shorter chains of dependent
    // operations per hit, so that more hits are in flight.
    for (std::size_t j = 0; j < n; ++j)
      w[j] = annealingExp(d[j], a);
    // Between the sweeps w holds exponentials, not weights; this one replaces them in place and
    // applies the floor.
    for (std::size_t j = 0; j < n; ++j)
      w[j] = weightFromExp(w[j], a);
  }

  // The extremes are kept in locals while the loops run: inlined into a
  // caller that keeps the Box in memory, they would be stored and loaded
  // again for every point.
  Box pointBox(std::size_t n, double const* x, double const* y)
  {
    // Point 0 is read unconditionally. A NaN at a later point fails the comparisons and is
    // ignored, but one at point 0 would stay.
    double xlo = x[0], xhi = x[0], ylo = y[0], yhi = y[0];
    for (std::size_t i = 1; i < n; ++i) {
      if (x[i] < xlo) xlo = x[i];
      if (x[i] > xhi) xhi = x[i];
      if (y[i] < ylo) ylo = y[i];
      if (y[i] > yhi) yhi = y[i];
    }
    return {xlo, xhi, ylo, yhi};
  }

  Box weightedBox(std::size_t n, double const* x, double const* y, double const* w)
  {
    constexpr double big = std::numeric_limits<double>::max();
    // If no point has a non-zero weight, the box comes back inverted, with xlo > xhi and ylo >
    // yhi.
    double xlo = big, xhi = -big, ylo = big, yhi = -big;
    for (std::size_t j = 0; j < n; ++j) {
      if (w[j] == 0) continue;
      if (x[j] < xlo) xlo = x[j];
      if (y[j] < ylo) ylo = y[j];
      if (x[j] > xhi) xhi = x[j];
      if (y[j] > yhi) yhi = y[j];
    }
    return {xlo, xhi, ylo, yhi};
  }

  // ---- sums in lanes

  namespace {

    // Must equal the number of doubles in Double4 (32 / 8 = 4), since load4 copies a whole vector.
    constexpr std::size_t kLanes = 4;

    // Four doubles worked on lane by lane, each lane exactly as a double
    // alone (the compiler's vector extension).
    using Double4 = double __attribute__((vector_size(32)));

#define KELO_INLINE [[gnu::always_inline]] inline

    // memcpy accepts a p that is not aligned to 32 bytes.
    KELO_INLINE void load4(Double4& v, double const* p) { std::memcpy(&v, p, sizeof v); }
    KELO_INLINE double total(Double4 const& v) { return (v[0] + v[1]) + (v[2] + v[3]); }

    // yx is kept apart from xy because (w y) x and (w x) y can round differently.
    template <bool WithYX>
    struct LaneSums {
      Double4 w{}, x{}, y{}, xy{}, yy{}, xx{}, yx{};

      // Points j to j + 3, one to a lane.
      KELO_INLINE void add4(double const* wp, double const* xp, double const* yp)
      {
        Double4 wv, xv, yv;
        load4(wv, wp);
        load4(xv, xp);
        load4(yv, yp);
        Double4 const wx = wv * xv, wy = wv * yv;
        w += wv;
        x += wx;
        y += wy;
        xy += wx * yv;
        yy += wy * yv;
        xx += wx * xv;
        if constexpr (WithYX) yx += wy * xv;
      }
      // One point, to its lane.
      KELO_INLINE void add1(std::size_t lane, double wv, double xv, double yv)
      {
        // Same products in the same order as add4, so a leftover hit is treated like one in a full
        // block.
        double const wx = wv * xv, wy = wv * yv;
        w[lane] += wv;
        x[lane] += wx;
        y[lane] += wy;
        xy[lane] += wx * yv;
        yy[lane] += wy * yv;
        xx[lane] += wx * xv;
        if constexpr (WithYX) yx[lane] += wy * xv;
      }
      KELO_INLINE Sums totals() const
      {
        // Without WithYX, yx is 0, and crossed(Sums) would move that 0 into xy; ask for it before
        // swapping axes.
        return {total(w), total(x), total(y), total(xy), total(yy), total(xx), WithYX ? total(yx) : 0.0};
      }
    };

    template <bool WithYX>
    KELO_INLINE Sums weightedSumsOf(std::size_t n, double const* x, double const* y, double const* w)
    {
      LaneSums<WithYX> s;
      std::size_t j = 0;
      // For n = 10, blocks start at 0 and 4, and hits 8 and 9 go to lanes 0 and 1. Writing j +
      // kLanes <= n avoids an unsigned wrap of n - kLanes when n < 4.
      for (; j + kLanes <= n; j += kLanes)
        s.add4(w + j, x + j, y + j);
      for (; j < n; ++j)
        s.add1(j % kLanes, w[j], x[j], y[j]);
      return s.totals();
    }

    template <bool WithYX>
    KELO_INLINE double weightedSumAndSumsOf(std::size_t n,
                                            double const* w,
                                            double const* d,
                                            double const* x,
                                            double const* y,
                                            double const* wNext,
                                            Sums& next)
    {
      Double4 sum{};
      LaneSums<WithYX> t;
      std::size_t j = 0;
      for (; j + kLanes <= n; j += kLanes) {
        Double4 wv, dv;
        load4(wv, w + j);
        load4(dv, d + j);
        // The returned sum uses the current weights w, while the sums beside it use wNext.
        sum += wv * dv;
        t.add4(wNext + j, x + j, y + j);
      }
      for (; j < n; ++j) {
        sum[j % kLanes] += w[j] * d[j];
        t.add1(j % kLanes, wNext[j], x[j], y[j]);
      }
      next = t.totals();
      return total(sum);
    }

  } // namespace

  KELO_VECTOR_KERNEL Sums weightedSums(std::size_t n, double const* x, double const* y, double const* w, bool withYX)
  {
    return withYX ? weightedSumsOf<true>(n, x, y, w) : weightedSumsOf<false>(n, x, y, w);
  }

  KELO_VECTOR_KERNEL double weightedSum(std::size_t n, double const* w, double const* d)
  {
    // Same lanes and total as in weightedSumAndSumsOf, so either route returns the same bits.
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

  KELO_VECTOR_KERNEL double weightedSumAndSums(std::size_t n,
                                               double const* w,
                                               double const* d,
                                               double const* x,
                                               double const* y,
                                               double const* wNext,
                                               bool withYX,
                                               Sums& next)
  {
    return withYX ? weightedSumAndSumsOf<true>(n, w, d, x, y, wNext, next)
                  : weightedSumAndSumsOf<false>(n, w, d, x, y, wNext, next);
  }

#undef KELO_INLINE

  // ---- the line fits

  void checkWeightSum(double sw)
  {
    // Strictly negative only: zero and NaN pass.
    if (sw < 0) throw cet::exception("TrackFit") << "Sw < 0";
  }

  // ---- FitView

  void writeEnds(PassLine const& line,
                 std::vector<double> const& zx,
                 std::vector<double> const& wx,
                 double* start,
                 double* end)
  {
    // The line's end points: (zx1, x1) and (zx2, x2) as (plane, cell).
    double const zx1 = line.ends.x1, x1 = line.ends.y1, zx2 = line.ends.x2, x2 = line.ends.y2;
    bool const debug = mf::isDebugEnabled();
    if (debug)
      mf::LogDebug("Tracking") << "x1: " << x1 << ", x2: " << x2 << ", zx1: " << zx1 << ", zx2: " << zx2
                               << std::endl;

    // Needs at least one hit. The range starts at the first hit's plane whatever its weight, and
    // its initial length of 0.01 keeps the ends apart. Planes 100, 105, 103 with weights 1,
    // 0.0005, 1 give 100 to 103.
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
      mf::LogDebug("Tracking") << "start: " << start[0] << ", end: " << end[0] << ", slope: " << line.slope
                               << ", intercept: " << line.intercept << std::endl;

    start[1] = line.slope * start[0] + line.intercept;
    end[1] = line.slope * end[0] + line.intercept;
    for (double* cell : {&start[1], &end[1]}) {
      // Zero is raised too, so the cell ends up strictly positive: -3 becomes 1e-9, and 400
      // becomes 383. Only the cell moves, so a clamped end no longer lies on the line.
      if (*cell <= 0) *cell = kLowestEndCell;
      if (*cell > kHighestEndCell) *cell = kHighestEndCell;
    }
  }

} // namespace kelopyx::linefit
