#ifndef KELO_BENCH_PERCENTILE_H
#define KELO_BENCH_PERCENTILE_H
// The p-quantile (0 <= p <= 1) of a sample, interpolated linearly between
// the two values around it; 0 for an empty sample.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace kelopyx::benchsupport {

  inline double percentile(std::vector<double> v, double p)
  {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    double const pos = p * double(v.size() - 1);
    std::size_t const lo = std::size_t(std::floor(pos));
    std::size_t const hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (pos - double(lo)) * (v[hi] - v[lo]);
  }

  inline double median(std::vector<double> const& v) { return percentile(v, 0.5); }

}

#endif
