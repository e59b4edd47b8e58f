#include "Tracking/SeedWeights.h"
#include "PYXUtilities/VectorKernel.h"

#include "PYXUtilities/func/MathUtil.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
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
    // the pair loop sums it: 1e-9, then `same` times 1.0, then `other`
    // times 0.1.  For each count of close same-view hits the sums with m
    // other-view increments are the steps of one chain, chain[same][m];
    // the chains depend on nothing else, so they are kept (the common ones
    // in a table shared by all, read only; longer ones in the caller's
    // working space) and every sum is done once.
    constexpr std::size_t kSameRows = 32, kOtherColumns = 128;

    // chain[same][m] for every count in the table's range, made when the
    // library is loaded.
    std::vector<double> makeWeightTable()
    {
      std::vector<double> t(kSameRows * kOtherColumns);
      double first = kBaseWeight;
      for (std::size_t row = 0; row < kSameRows; ++row, first += kSameViewIncrement) {
        double v = first;
        t[row * kOtherColumns] = v;
        for (std::size_t m = 1; m < kOtherColumns; ++m)
          t[row * kOtherColumns + m] = v += kOtherViewIncrement;
      }
      return t;
    }
    std::vector<double> const weightTable = makeWeightTable();

    // Counts past the table: the chains of the working space, grown as far
    // as ever asked.
    double chainedWeight(std::size_t same, std::size_t other, std::vector<std::vector<double>>& chains)
    {
      while (chains.size() <= same)
        chains.push_back({chains.empty() ? kBaseWeight : chains.back().front() + kSameViewIncrement});
      auto& chain = chains[same];
      while (chain.size() <= other)
        chain.push_back(chain.back() + kOtherViewIncrement);
      return chain[other];
    }

    inline double countedWeight(std::size_t same, std::size_t other, std::vector<std::vector<double>>& chains)
    {
      if (same < kSameRows && other < kOtherColumns) return weightTable[same * kOtherColumns + other];
      return chainedWeight(same, other, chains);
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
    constexpr std::int64_t kMaxPlaneSpan = 1 << 16;
    constexpr std::int64_t kMaxCellSpan = 1 << 12;
    // Hits per (plane, cell) are counted in bytes, five neighbouring cells
    // read as one 8-byte word and five rows of them added lane by lane; at
    // most 10 hits per (plane, cell) keep every sum within its byte (5 x 5
    // x 10 = 250).  A view with more is counted the general way.
    constexpr std::uint8_t kMaxPerCell = 10;
    constexpr std::uint64_t kFiveLanes = 0xFFFFFFFFFFull;
    constexpr std::uint64_t kLaneOnes = 0x0101010101010101ull;
    static_assert(std::endian::native == std::endian::little, "the byte lanes assume a little-endian word");

    // All of v on the grid: counted without an early exit, so that the
    // check runs on several values at once.
    KELO_VECTOR_KERNEL std::size_t offGrid(std::size_t n, double const* v)
    {
      std::size_t off = 0;
      for (std::size_t i = 0; i < n; ++i) {
        // Out of range (or NaN) becomes 0.5, which is off the grid; only
        // what is in range is converted (a conversion out of range is
        // undefined).
        double const inRange = v[i] >= 0 && v[i] < kGridLimit ? v[i] : 0.5;
        off += static_cast<std::size_t>(inRange != static_cast<double>(static_cast<std::int32_t>(inRange)));
      }
      return off;
    }

    // Smallest and largest value, as whole numbers (all of v on the grid).
    KELO_VECTOR_KERNEL void wholeRange(std::size_t n, double const* v, std::int32_t& lo, std::int32_t& hi)
    {
      std::int32_t l = std::numeric_limits<std::int32_t>::max(), h = -1;
      for (std::size_t i = 0; i < n; ++i) {
        std::int32_t const k = static_cast<std::int32_t>(v[i]);
        l = k < l ? k : l;
        h = k > h ? k : h;
      }
      lo = l;
      hi = h;
    }

    // v - origin + 2 for every value (on the grid, at least origin).
    KELO_VECTOR_KERNEL void offsets(std::size_t n, double const* v, std::int32_t origin, std::uint32_t* out)
    {
      for (std::size_t i = 0; i < n; ++i)
        out[i] = static_cast<std::uint32_t>(static_cast<std::int32_t>(v[i]) - origin + 2);
    }

    // The weights of a view whose coordinates are all on the grid; false
    // (nothing written) when they are not, or spread too far, or crowd one
    // (plane, cell) too much.
    bool gridWeights(std::vector<double> const& x,
                     std::vector<double> const& zx,
                     std::vector<double> const& zy,
                     std::vector<double>& w,
                     SeedScratch& g)
    {
      std::size_t const n = zx.size();
      if (n == 0) return true;
      if (offGrid(n, zx.data()) + offGrid(n, x.data()) + offGrid(zy.size(), zy.data()) != 0) return false;
      std::int32_t pmin = 0, pmax = 0, cmin = 0, cmax = 0;
      wholeRange(n, zx.data(), pmin, pmax);
      wholeRange(n, x.data(), cmin, cmax);
      std::int64_t const planeSpan = std::int64_t{pmax} - pmin + 1;
      std::int64_t const cellSpan = std::int64_t{cmax} - cmin + 1;
      if (planeSpan > kMaxPlaneSpan || cellSpan > kMaxCellSpan) return false;

      // Slot of a plane: plane - pmin + 2, so that the planes 2 below and
      // above the view have slots too (and one more slot, never read, for
      // the other view's planes out of reach); likewise the cells in a row,
      // with 3 more bytes at the end for the 8-byte reads.
      std::size_t const slots = static_cast<std::size_t>(planeSpan) + 4;
      std::size_t const width = static_cast<std::size_t>(cellSpan) + 4 + 3;
      if (g.slot.size() < n) {
        g.slot.resize(n);
        g.cell.resize(n);
        g.at.resize(n);
      }
      if (g.rowOf.size() < slots + 1) {
        g.rowOf.resize(slots + 1, 0);
        g.otherPerPlane.resize(slots + 1, 0);
      }
      std::uint32_t* const slot = g.slot.data();
      std::uint32_t* const cell = g.cell.data();
      std::size_t* const at = g.at.data();
      std::uint32_t* const rowOf = g.rowOf.data();
      std::uint32_t* const other = g.otherPerPlane.data();
      offsets(n, zx.data(), pmin, slot);
      offsets(n, x.data(), cmin, cell);

      // A row for every plane with hits, numbered in order of first hit.
      std::uint32_t rows = 0;
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t const row = rowOf[slot[i]];
        rows += row == 0;
        rowOf[slot[i]] = row == 0 ? rows : row;
      }
      if (g.counts.size() < (rows + 1) * width) g.counts.resize((rows + 1) * width, 0);
      std::uint8_t* const counts = g.counts.data();
      bool crowded = false;
      for (std::size_t i = 0; i < n; ++i) {
        at[i] = rowOf[slot[i]] * width + cell[i];
        crowded |= ++counts[at[i]] > kMaxPerCell;
      }
      auto const clearCounts = [&] {
        for (std::size_t i = 0; i < n; ++i)
          counts[at[i]] = 0;
        for (std::size_t i = 0; i < n; ++i)
          rowOf[slot[i]] = 0;
      };
      if (crowded) {
        clearCounts();
        return false;
      }

      // Other-view hits per plane slot; planes more than 2 outside the
      // view's reach no hit and go to the spare slot.
      auto const otherSlot = [&](double z) {
        std::int64_t const k = static_cast<std::int64_t>(z) - pmin + 2;
        return k >= 0 && k < static_cast<std::int64_t>(slots) ? static_cast<std::size_t>(k) : slots;
      };
      for (double z : zy)
        ++other[otherSlot(z)];

      for (std::size_t i = 0; i < n; ++i) {
        std::size_t const p = slot[i];
        std::size_t const first = cell[i] - 2;
        std::uint64_t lanes = 0;
        for (std::size_t q = p - 2; q <= p + 2; ++q) {
          std::uint64_t word;
          std::memcpy(&word, counts + rowOf[q] * width + first, sizeof word);
          lanes += word & kFiveLanes;
        }
        std::size_t const same = static_cast<std::size_t>((lanes * kLaneOnes) >> 56) - 1; // less the hit itself
        std::size_t const near = std::size_t{other[p - 2]} + other[p - 1] + other[p] + other[p + 1] + other[p + 2];
        w[i] = countedWeight(same, near, g.chains);
      }

      clearCounts();
      for (double z : zy)
        other[otherSlot(z)] = 0;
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
    SeedScratch scratch;
    seedWeights(x, zx, zy, w, scratch);
  }

  void seedWeights(std::vector<double> const& x,
                   std::vector<double> const& zx,
                   std::vector<double> const& zy,
                   std::vector<double>& w,
                   SeedScratch& scratch)
  {
    if (gridWeights(x, zx, zy, w, scratch)) return;
    std::size_t const n = zx.size();
    std::vector<std::size_t> nSame(n, 0), nOther(n, 0);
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
      w[i] = countedWeight(nSame[i], nOther[i], scratch.chains);
  }

} // namespace kelopyx
