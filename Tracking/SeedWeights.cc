#include "Tracking/SeedWeights.h"

#include "PYXUtilities/func/MathUtil.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <utility>

namespace kelopyx {

  namespace {

    constexpr double kBaseWeight = 1e-9;
    constexpr double kNear = 3.0;
    constexpr double kSameViewIncrement = 1.0;
    constexpr double kOtherViewIncrement = 0.1;

    // sqrt(s) < 3 exactly when s < 9: the square root is correctly rounded
    // and the largest double below 9 has a root more than half a unit in
    // the last place below 3.  NaN and infinity fail both.
    bool closeInSpace(double xi, double zi, double xj, double zj)
    {
      return util::sqr(zi - zj) + util::sqr(xi - xj) < kNear * kNear;
    }

    bool closeInPlane(double zi, double zj) { return std::fabs(zi - zj) < kNear; }

    // The weight from the two counts, summed one increment at a time as
    // the pair loop sums it.  For each count of close same-view hits the
    // sums with m other-view increments are the steps of one chain,
    // chain[same][m]; the chains depend on nothing else, so each thread
    // keeps them, grown as far as ever asked, and every sum is done once.
    double countedWeight(std::size_t same, std::size_t other)
    {
      // Modules run in the framework's event-loop thread only.  (No
      // thread_local: this code is loaded with the plug-in, and dynamic TLS
      // in such libraries trips up the sanitizer builds' leak checker.)
      static std::vector<std::vector<double>> chains;
      while (chains.size() <= same)
        chains.push_back({chains.empty() ? kBaseWeight : chains.back().front() + kSameViewIncrement});
      auto& chain = chains[same];
      while (chain.size() <= other)
        chain.push_back(chain.back() + kOtherViewIncrement);
      return chain[other];
    }

    bool anyNotFinite(std::vector<double> const& v)
    {
      return std::any_of(v.begin(), v.end(), [](double d) { return !std::isfinite(d); });
    }

    // Keys sorted upwards, visited with keys that rise: zi - key[j] falls
    // (never rises) as j grows and rises with zi, so the keys with
    // |zi - key[j]| < 3 form one run [first, last) whose ends only move
    // forward.  Both ends are found with the very test the pair loop
    // applies.
    class NearRun {
    public:
      explicit NearRun(std::vector<double> const& keys) : keys_{keys} {}
      std::pair<std::size_t, std::size_t> operator()(double zi)
      {
        while (first_ < keys_.size() && !(zi - keys_[first_] < kNear))
          ++first_;
        if (last_ < first_) last_ = first_;
        while (last_ < keys_.size() && zi - keys_[last_] > -kNear)
          ++last_;
        return {first_, last_};
      }

    private:
      std::vector<double> const& keys_;
      std::size_t first_ = 0;
      std::size_t last_ = 0;
    };

    double spread(std::vector<double> const& v)
    {
      if (v.empty()) return 0;
      auto const [lo, hi] = std::minmax_element(v.begin(), v.end());
      return *hi - *lo;
    }

    // Planes and cells that are whole numbers in [0, kGridLimit): two hits
    // are then close exactly when they are at most 2 apart along both axes
    // (2^2 + 2^2 = 8 < 9, and 3 apart along one axis alone gives 9), so the
    // close hits of a hit are those of the 5 x 5 square of (plane, cell)
    // around it, itself included; other-view hits are close when at most 2
    // planes away.
    constexpr double kGridLimit = 1 << 20;
    constexpr std::size_t kMaxPlaneSpan = 1 << 16;
    constexpr std::size_t kMaxCellSpan = 1 << 12;

    bool onGrid(std::vector<double> const& v)
    {
      return std::all_of(v.begin(), v.end(), [](double d) { 
        return d >= 0 && d < kGridLimit && d == static_cast<double>(static_cast<std::int32_t>(d));
      });
    }

    // Counts on whole-number coordinates: hits per (plane, cell) in one row
    // of cells for each plane that has hits (planes without hits share an
    // empty row), other-view hits per plane, and the sums over the 5 x 5
    // square and the five planes around each hit.  False (nothing counted)
    // when the view spreads too far for the rows.
    bool gridCounts(std::vector<double> const& x,
                    std::vector<double> const& zx,
                    std::vector<double> const& zy,
                    std::vector<std::size_t>& nSame,
                    std::vector<std::size_t>& nOther)
    {
      std::size_t const n = zx.size();
      if (n == 0) return true;
      auto const [plo, phi] = std::minmax_element(zx.begin(), zx.end());
      auto const [clo, chi] = std::minmax_element(x.begin(), x.end());
      std::size_t const pmin = static_cast<std::size_t>(*plo);
      std::size_t const cmin = static_cast<std::size_t>(*clo);
      std::size_t const planeSpan = static_cast<std::size_t>(*phi) - pmin + 1;
      std::size_t const cellSpan = static_cast<std::size_t>(*chi) - cmin + 1;
      if (planeSpan > kMaxPlaneSpan || cellSpan > kMaxCellSpan) return false;

      // Slot of a plane: plane - pmin + 2, so that the planes 2 below and
      // above the view have slots too; likewise for the cells in a row.
      // The tables are kept zero between calls (only the entries written
      // are cleared again), so a view costs its hits, not its area.
      std::size_t const width = cellSpan + 4;
      static std::vector<std::uint32_t> rowOf, counts, otherPerPlane;
      if (rowOf.size() < planeSpan + 4) rowOf.resize(planeSpan + 4, 0); // row 0: no hits
      std::uint32_t rows = 0;
      for (std::size_t i = 0; i < n; ++i) {
        auto& row = rowOf[static_cast<std::size_t>(zx[i]) - pmin + 2];
        if (row == 0) row = ++rows;
      }
      if (counts.size() < (rows + 1) * width) counts.resize((rows + 1) * width, 0);
      for (std::size_t i = 0; i < n; ++i)
        ++counts[rowOf[static_cast<std::size_t>(zx[i]) - pmin + 2] * width + static_cast<std::size_t>(x[i]) - cmin + 2];
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t const slot = static_cast<std::size_t>(zx[i]) - pmin + 2;
        std::size_t const cell = static_cast<std::size_t>(x[i]) - cmin + 2;
        std::size_t count = 0;
        for (std::size_t p = slot - 2; p <= slot + 2; ++p) {
          std::uint32_t const* r = &counts[rowOf[p] * width + cell - 2];
          count += std::size_t{r[0]} + r[1] + r[2] + r[3] + r[4];
        }
        nSame[i] = count - 1;
      }
      for (std::size_t i = 0; i < n; ++i)
        counts[rowOf[static_cast<std::size_t>(zx[i]) - pmin + 2] * width + static_cast<std::size_t>(x[i]) - cmin + 2] = 0;
      for (std::size_t i = 0; i < n; ++i)
        rowOf[static_cast<std::size_t>(zx[i]) - pmin + 2] = 0;

      if (zy.empty()) return true;
      if (otherPerPlane.size() < planeSpan + 4) otherPerPlane.resize(planeSpan + 4, 0);
      for (double z : zy) {
        // Other-view planes more than 2 outside the view's planes reach no hit.
        if (z + 2 < *plo || z > *phi + 2) continue;
        ++otherPerPlane[static_cast<std::size_t>(z + 2) - pmin];
      }
      for (std::size_t i = 0; i < n; ++i) {
        std::size_t const slot = static_cast<std::size_t>(zx[i]) - pmin + 2;
        nOther[i] = std::size_t{otherPerPlane[slot - 2]} + otherPerPlane[slot - 1] + otherPerPlane[slot] +
                    otherPerPlane[slot + 1] + otherPerPlane[slot + 2];
      }
      for (double z : zy)
        if (!(z + 2 < *plo || z > *phi + 2)) otherPerPlane[static_cast<std::size_t>(z + 2) - pmin] = 0;
      return true;
    }

  } // namespace

  void seedWeightsAllPairs(std::vector<double> const& x,
                           std::vector<double> const& zx,
                           std::vector<double> const& zy,
                           std::vector<double>& w)
  {
    for (std::size_t i = 0; i < zx.size(); ++i) {
      w[i] = kBaseWeight;
      for (std::size_t j = 0; j < zx.size(); ++j)
        if (j != i && closeInSpace(x[i], zx[i], x[j], zx[j])) w[i] += kSameViewIncrement;
      for (std::size_t j = 0; j < zy.size(); ++j)
        if (closeInPlane(zx[i], zy[j])) w[i] += kOtherViewIncrement;
    }
  }

  void seedWeights(std::vector<double> const& x,
                   std::vector<double> const& zx,
                   std::vector<double> const& zy,
                   std::vector<double>& w)
  {
    std::size_t const n = zx.size();
    std::vector<std::size_t> nSame(n, 0), nOther(n, 0);
    if (onGrid(x) && onGrid(zx) && onGrid(zy) && gridCounts(x, zx, zy, nSame, nOther)) {
      for (std::size_t i = 0; i < n; ++i)
        w[i] = countedWeight(nSame[i], nOther[i]);
      return;
    }
    if (anyNotFinite(zx) || anyNotFinite(zy) || anyNotFinite(x)) {
      seedWeightsAllPairs(x, zx, zy, w);
      return;
    }

    // Close same-view hits are less than 3 apart along both axes: the hits
    // are ordered along the axis they spread more on (planes for a track
    // along the detector, cells for a steep one), so that the run within 3
    // of a hit is short.
    std::vector<std::size_t> order(n);
    std::iota(order.begin(), order.end(), 0);
    std::vector<double> keys(n);
    bool const byCell = spread(x) > spread(zx);
    {
      std::vector<double> const& axis = byCell ? x : zx;
      std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return axis[a] < axis[b]; });
      for (std::size_t k = 0; k < n; ++k)
        keys[k] = axis[order[k]];
      NearRun near{keys};
      for (std::size_t k = 0; k < n; ++k) {
        std::size_t const i = order[k];
        auto const [first, last] = near(keys[k]);
        for (std::size_t m = first; m < last; ++m) {
          std::size_t const j = order[m];
          if (j != i && closeInSpace(x[i], zx[i], x[j], zx[j])) ++nSame[i];
        }
      }
    }

    // Other-view hits within 3 planes: a sweep over both views' planes.
    if (!zy.empty()) {
      if (byCell)
        std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return zx[a] < zx[b]; });
      std::vector<double> other(zy);
      std::sort(other.begin(), other.end());
      NearRun near{other};
      for (std::size_t i : order) {
        auto const [first, last] = near(zx[i]);
        nOther[i] = last - first;
      }
    }

    for (std::size_t i = 0; i < n; ++i)
      w[i] = countedWeight(nSame[i], nOther[i]);
  }

} // namespace kelopyx
