#ifndef Tracking_AnnealedFit_h
#define Tracking_AnnealedFit_h
// The arithmetic of the annealed line fit, each formula written once.
//
// TrackFit's steps (DsqrToLine, UtilLinFit, LinFit, LinFitMinDperp,
// FitView; TrackFit.h) are made of these pieces, one point or one call at a
// time.  A plain TrackFit fits a view with the same pieces taken over all
// of its hits at once (the loops marked KELO_VECTOR_KERNEL run on several
// hits at a time, see VectorKernel.h), so the two give the same numbers bit
// for bit.  Everything here is plain arithmetic on sequences of doubles;
// only writeEnds (debug messages) and checkWeightSum (the "Sw < 0"
// exception) reach the logger and the exception type.
//
// Coordinates of a view's fit: the abscissa x is the plane, the ordinate y
// the cell.  Sums over the hits are taken in four lanes: hit j goes to lane
// j mod 4, each lane in hit order, and the total is (lane 0 + lane 1) +
// (lane 2 + lane 3).  A product of three factors is formed as (w x) y.

#include "Tracking/ReproducibleExp.h"

#include "PYXUtilities/func/MathUtil.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kelopyx {

  // What TrackFit's keys DHitGood and SortOutputHits set.
  struct TrackFitSettings {
    double dHitGood{0};         // annealing radius of passes 1 to 7, and the
                                // half-width (cells) of the band whose hits
                                // join a track
    bool sortOutputHits{false}; // each track's hits in time order
  };

  namespace linefit {

    // ---- constants of the fit

    // SeedWeights and FitView
    inline constexpr double kWeightFloor = 1e-6;      // smallest weight after a reweighting
    inline constexpr double kEndWeight = 0.001;       // hits with a larger weight set the plane range
    inline constexpr double kEndPlaneExtension = 0.01;
    inline constexpr double kMinPlaneSpan = 1e-9;
    inline constexpr double kLowestEndCell = 1e-9;
    inline constexpr double kHighestEndCell = 383;
    // LinFitMinDperp
    inline constexpr double kFlatExtent = 0.1;
    inline constexpr double kUprightExtent = 0.001;
    inline constexpr double kCovarianceFloor = 1e-9;

    // The annealing tables fR and fT, indexed by the pass (entry 0 never
    // read; the number of passes is the length of fR): 0 and then dHitGood
    // seven times; 0, 1000, 500, 250, 100, 50, 25, 10.
    std::vector<double> annealingRadii(double dHitGood);
    std::vector<double> annealingTemperatures();

    // No value is NaN or infinite.
    bool allFinite(std::vector<double> const& v);

    // ---- lines

    // A line through two points (x1, y1) and (x2, y2): what the line fits
    // write.
    struct Segment {
      double x1{0}, y1{0}, x2{0}, y2{0};
    };

    // The same four numbers to the last bit (what distances and weights
    // depend on).
    inline bool sameBits(Segment const& a, Segment const& b)
    {
      auto const bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      return bits(a.x1) == bits(b.x1) && bits(a.y1) == bits(b.y1) && bits(a.x2) == bits(b.x2) &&
             bits(a.y2) == bits(b.y2);
    }

    // The segment with the axes swapped.
    inline Segment crossed(Segment const& s) { return {s.y1, s.x1, s.y2, s.x2}; }

    // The line y = m x + c between the abscissae xlo and xhi.
    inline Segment along(double xlo, double xhi, double m, double c) { return {xlo, m * xlo + c, xhi, m * xhi + c}; }

    // Squared distance of a point (x0, y0) from the infinite line through a
    // segment's two points; from its first point when the two coincide
    // (exactly).
    class LineDistance {
    public:
      explicit LineDistance(Segment const& s)
        : x1_{s.x1}
        , y1_{s.y1}
        , dx_{s.x2 - s.x1}
        , dy_{s.y2 - s.y1}
        , norm_{util::sqr(dx_) + util::sqr(dy_)}
        , onePoint_{s.x1 == s.x2 && s.y1 == s.y2}
      {}
      bool onePoint() const { return onePoint_; }
      double toPoint(double x0, double y0) const { return util::sqr(x0 - x1_) + util::sqr(y0 - y1_); }
      double toLine(double x0, double y0) const { return util::sqr(dx_ * (y1_ - y0) - (x1_ - x0) * dy_) / norm_; }
      double operator()(double x0, double y0) const { return onePoint_ ? toPoint(x0, y0) : toLine(x0, y0); }

    private:
      double x1_, y1_, dx_, dy_, norm_;
      bool onePoint_;
    };

    // The distance of every point (x[j], y[j]) from the line, into out.
    void squaredDistances(std::size_t n, double const* x, double const* y, LineDistance line, double* out);

    // ---- annealing

    // Radius R and temperature T of a pass, with 1 + e^(-R / T).
    struct Annealing {
      double R{0}, T{0}, numerator{0};
    };
    inline Annealing annealing(double R, double T) { return {R, T, 1 + reproducibleExp(-R / T)}; }

    // A hit's weight at squared distance d from the line:
    // (1 + e^(-R / T)) / (1 + e^((d - R) / T)), at least kWeightFloor.  The
    // exponential is reproducibleExp (the same bits in every loop); one
    // that overflows is infinite and the weight before the floor 0.
    inline double annealingExp(double d, Annealing const& a) { return reproducibleExp((d - a.R) / a.T); }
    inline double weightFromExp(double e, Annealing const& a)
    {
      double const w = a.numerator / (1 + e);
      return w < kWeightFloor ? kWeightFloor : w;
    }

    // The weight of every hit from its squared distance d[j], into w.
    void annealedWeights(std::size_t n, double const* d, double R, double T, double numerator, double* w);
    inline void annealedWeights(std::size_t n, double const* d, Annealing const& a, double* w)
    {
      annealedWeights(n, d, a.R, a.T, a.numerator, w);
    }

    // ---- extremes

    struct Box {
      double xlo{0}, xhi{0}, ylo{0}, yhi{0};
    };
    inline Box crossed(Box const& b) { return {b.ylo, b.yhi, b.xlo, b.xhi}; }
    inline Segment corners(Box const& b) { return {b.xlo, b.ylo, b.xhi, b.yhi}; }

    // LinFit's extremes: every point, starting at point 0 (n >= 1), widened
    // by strict comparisons.
    Box pointBox(std::size_t n, double const* x, double const* y);

    // LinFitMinDperp's: the points whose weight is not zero, starting at the
    // largest finite double and its negative, widened by strict comparisons.
    Box weightedBox(std::size_t n, double const* x, double const* y, double const* w);

    // ---- sums

    // sum w, sum w x, sum w y, sum (w x) y, sum (w y) y, sum (w x) x and,
    // when asked for, sum (w y) x (the last in place of xy once the axes
    // are swapped).
    struct Sums {
      double w{0}, x{0}, y{0}, xy{0}, yy{0}, xx{0}, yx{0};
    };
    inline Sums crossed(Sums const& s) { return {s.w, s.y, s.x, s.yx, s.xx, s.yy, s.xy}; }

    Sums weightedSums(std::size_t n, double const* x, double const* y, double const* w, bool withYX);

    // sum w[j] d[j].
    double weightedSum(std::size_t n, double const* w, double const* d);

    // weightedSum(n, w, d), and into next the sums weightedSums(n, x, y,
    // wNext, withYX): the two sweeps in one.
    double weightedSumAndSums(std::size_t n,
                              double const* w,
                              double const* d,
                              double const* x,
                              double const* y,
                              double const* wNext,
                              bool withYX,
                              Sums& next);

    // ---- the line fits

    // Weighted least squares y = m x + c from the sums; returns
    // sum w (y - m x - c)^2.
    inline double leastSquares(Sums const& s, double& m, double& c)
    {
      double const d = s.w * s.xx - s.x * s.x;
      m = (s.w * s.xy - s.x * s.y) / d;
      c = (s.y * s.xx - s.x * s.xy) / d;
      return s.yy - 2 * m * s.xy - 2 * c * s.y + 2 * m * c * s.x + c * c * s.w + m * m * s.xx;
    }

    // LinFit's three cases: all points identical; fitted with the axes
    // swapped (the points spread strictly further in y); y on x.
    enum class LinFitShape { onePoint, alongY, alongX };
    inline LinFitShape linFitShape(Box const& b)
    {
      if (b.yhi - b.ylo == 0 && b.xhi - b.xlo == 0) return LinFitShape::onePoint;
      if (b.yhi - b.ylo > b.xhi - b.xlo) return LinFitShape::alongY;
      return LinFitShape::alongX;
    }

    // LinFitMinDperp's three cases: flat (the box's corners), upright
    // (fitted with the axes swapped, which is flat), or the line with the
    // least perpendicular distances.
    enum class PerpShape { flat, upright, sloped };
    inline PerpShape perpShape(Box const& b)
    {
      if (std::fabs(b.yhi - b.ylo) < kFlatExtent) return PerpShape::flat;
      if (std::fabs(b.xlo - b.xhi) < kUprightExtent) return PerpShape::upright;
      return PerpShape::sloped;
    }

    // The upright line from the swapped fit's segment.
    inline Segment upright(Box const& b, Segment const& swapped) { return {b.xlo, swapped.x1, b.xhi, swapped.x2}; }

    // Throws cet::exception("TrackFit") "Sw < 0" for a negative weight sum.
    void checkWeightSum(double sw);

    // The line with the least sum of squared perpendicular distances, from
    // the sums, between the box's abscissae.
    inline Segment perpendicularLine(Sums const& s, Box const& b)
    {
      double const SwSq = s.w * s.w;
      double const SwxSq = s.x * s.x;
      double const SwySq = s.y * s.y;
      // C^2 = (A - B)^2 + 4 D^2 with A = Sw Swx2 - Swx^2, B = Sw Swy2 - Swy^2
      // and D = Sw Swxy - Swx Swy, expanded and summed in this order.
      double const Csq = SwxSq * SwxSq - 2 * SwxSq * s.xx * s.w + 2 * SwxSq * SwySq + 2 * SwxSq * s.yy * s.w +
                         s.xx * s.xx * SwSq + 2 * s.xx * s.w * SwySq - 2 * s.xx * SwSq * s.yy + SwySq * SwySq -
                         2 * SwySq * s.yy * s.w + s.yy * s.yy * SwSq - 8 * s.x * s.y * s.xy * s.w +
                         4 * s.xy * s.xy * SwSq;
      double const C = Csq > 0 ? std::sqrt(Csq) : 0;
      double D = s.w * s.xy - s.x * s.y;
      if (D == 0) D = kCovarianceFloor;
      // (B - A + C) / (2 D)
      double const M1 = -(s.xx * s.w - SwxSq + SwySq - s.yy * s.w - C) / (2 * D);
      double const B1 = (s.y - M1 * s.x) / s.w;
      return along(b.xlo, b.xhi, M1, B1);
    }

    // LinFitMinDperp takes LinFit's line when its chi2 is strictly smaller.
    inline bool linFitWins(double chi2Perpendicular, double chi2Lin) { return chi2Perpendicular > chi2Lin; }

    // ---- FitView

    // A pass's line: its end points (lowest abscissa first) and the slope
    // and intercept through them, the abscissa span floored at
    // kMinPlaneSpan.
    struct PassLine {
      Segment ends;
      double slope{0}, intercept{0};
    };
    inline PassLine passLine(Segment const& fitted)
    {
      // A line fitted along the cell axis may come back highest plane first.
      PassLine line{fitted};
      Segment& e = line.ends;
      if (e.x1 > e.x2) {
        std::swap(e.x1, e.x2);
        std::swap(e.y1, e.y2);
      }
      double dzx = e.x2 - e.x1;
      if (dzx <= 0) dzx = kMinPlaneSpan;
      line.slope = (e.y2 - e.y1) / dzx;
      line.intercept = (e.x2 * e.y1 - e.x1 * e.y2) / dzx;
      return line;
    }

    // The end of FitView: the plane range of the hits that kept more than
    // kEndWeight (always with the first hit's plane), the line's cells
    // there clamped to the cell range, written to start and end (plane,
    // cell); with its two debug messages.  zx: the planes, wx: the final
    // weights.
    void writeEnds(PassLine const& line,
                   std::vector<double> const& zx,
                   std::vector<double> const& wx,
                   double* start,
                   double* end);

  } // namespace linefit

} // namespace kelopyx

#endif
