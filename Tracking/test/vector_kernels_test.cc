// The fit's loops over a view's hits run on several hits at once, in the
// widest build the processor takes (chosen at start-up).  Each must give
// the same bits as its formula taken one hit at a time: distances and
// weights hit by hit, sums in four lanes (hit j in lane j mod 4, each lane
// in hit order, total (lane 0 + lane 1) + (lane 2 + lane 3)).  Lengths
// around every vector width and its remainders, values of all sizes.

#include "Tracking/AnnealedFit.h"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx::linefit;

  std::uint64_t bits(double v) { return std::bit_cast<std::uint64_t>(v); }

  // One value at a time: through a volatile, so that nothing is computed
  // for several hits at once.
  double one(double v)
  {
    volatile double held = v;
    return held;
  }

  struct Hits {
    std::vector<double> x, y, w, d, wNext;
  };

  // Planes and cells, whole and fractional; weights from the floor to
  // large; squared distances up to far beyond where the exponential
  // overflows.
  Hits hits(std::size_t n, std::mt19937_64& rng)
  {
    std::uniform_real_distribution<double> u{0, 1};
    Hits h;
    for (std::size_t j = 0; j < n; ++j) {
      bool const whole = rng() % 2;
      h.x.push_back(whole ? double(rng() % 896) : 896 * u(rng));
      h.y.push_back(whole ? double(rng() % 384) : 384 * u(rng));
      h.w.push_back(rng() % 7 == 0 ? 1e-6 : 3 * u(rng));
      h.wNext.push_back(u(rng));
      h.d.push_back(rng() % 5 == 0 ? 1e5 * u(rng) : 30 * u(rng));
    }
    return h;
  }

  std::vector<std::size_t> const lengths{0, 1, 2, 3, 4, 5, 7, 8, 9, 15, 16, 17, 31, 33, 63, 64, 65, 130, 1001};

  TEST(VectorKernels, DistancesAndWeightsAsOneHitAtATime)
  {
    std::mt19937_64 rng{2026};
    std::array<Segment, 3> const lines{Segment{10, 20.5, 60, 120.25}, Segment{300, 5, 301, 383}, Segment{40, 7, 40, 7}};
    std::array<Annealing, 3> const passes{annealing(5, 1000), annealing(5, 25), annealing(2.5, 10)};
    for (std::size_t n : lengths) {
      Hits const h = hits(n, rng);
      for (Segment const& s : lines) {
        LineDistance const line{s};
        std::vector<double> out(n);
        squaredDistances(n, h.x.data(), h.y.data(), line, out.data());
        for (std::size_t j = 0; j < n; ++j)
          ASSERT_EQ(bits(out[j]), bits(line(one(h.x[j]), one(h.y[j])))) << "n " << n << " hit " << j;
      }
      for (Annealing const& a : passes) {
        std::vector<double> w(n);
        annealedWeights(n, h.d.data(), a, w.data());
        for (std::size_t j = 0; j < n; ++j)
          ASSERT_EQ(bits(w[j]), bits(weightFromExp(annealingExp(one(h.d[j]), a), a))) << "n " << n << " hit " << j;
      }
    }
  }

  // The lane sums of the reference: w, w x, w y, (w x) y, (w y) y, (w x) x,
  // (w y) x.
  struct LaneTotals {
    std::array<std::array<double, 7>, 4> lane{};
    void add(std::size_t j, double w, double x, double y)
    {
      double const wx = one(w) * one(x), wy = one(w) * one(y);
      auto& l = lane[j % 4];
      double const terms[7] = {w, wx, wy, wx * y, wy * y, wx * x, wy * x};
      for (std::size_t k = 0; k < 7; ++k)
        l[k] = one(l[k] + terms[k]);
    }
    double total(std::size_t k) const { return (lane[0][k] + lane[1][k]) + (lane[2][k] + lane[3][k]); }
    Sums sums(bool withYX) const
    {
      return {total(0), total(1), total(2), total(3), total(4), total(5), withYX ? total(6) : 0.0};
    }
  };

  void expectSameSums(Sums const& a, Sums const& b, std::string const& what)
  {
    EXPECT_EQ(bits(a.w), bits(b.w)) << what;
    EXPECT_EQ(bits(a.x), bits(b.x)) << what;
    EXPECT_EQ(bits(a.y), bits(b.y)) << what;
    EXPECT_EQ(bits(a.xy), bits(b.xy)) << what;
    EXPECT_EQ(bits(a.yy), bits(b.yy)) << what;
    EXPECT_EQ(bits(a.xx), bits(b.xx)) << what;
    EXPECT_EQ(bits(a.yx), bits(b.yx)) << what;
  }

  TEST(VectorKernels, SumsAsFourLanesInHitOrder)
  {
    std::mt19937_64 rng{7};
    for (std::size_t n : lengths)
      for (bool withYX : {false, true}) {
        std::string const what = "n " + std::to_string(n) + (withYX ? " with yx" : "");
        Hits const h = hits(n, rng);
        LaneTotals now, next;
        std::array<double, 4> chi2{};
        for (std::size_t j = 0; j < n; ++j) {
          now.add(j, h.w[j], h.x[j], h.y[j]);
          next.add(j, h.wNext[j], h.x[j], h.y[j]);
          chi2[j % 4] = one(chi2[j % 4] + one(h.w[j]) * one(h.d[j]));
        }
        double const chi2Total = (chi2[0] + chi2[1]) + (chi2[2] + chi2[3]);

        expectSameSums(weightedSums(n, h.x.data(), h.y.data(), h.w.data(), withYX), now.sums(withYX), what);
        EXPECT_EQ(bits(weightedSum(n, h.w.data(), h.d.data())), bits(chi2Total)) << what;
        Sums following;
        double const both = weightedSumAndSums(n, h.w.data(), h.d.data(), h.x.data(), h.y.data(), h.wNext.data(),
                                               withYX, following);
        EXPECT_EQ(bits(both), bits(chi2Total)) << what;
        expectSameSums(following, next.sums(withYX), what);
        if (HasFailure()) return;
      }
  }

  TEST(VectorKernels, AllFiniteSeesAnyNaNOrInfinity)
  {
    double const inf = std::numeric_limits<double>::infinity();
    double const nan = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t n : {1u, 4u, 9u, 33u})
      for (std::size_t at = 0; at < n; ++at)
        for (double bad : {inf, -inf, nan}) {
          std::vector<double> v(n, 1.5);
          EXPECT_TRUE(allFinite(v));
          v[at] = bad;
          EXPECT_FALSE(allFinite(v)) << "n " << n << " at " << at << " value " << bad;
        }
    EXPECT_TRUE(allFinite({std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(), 0.0}));
  }

} // namespace
