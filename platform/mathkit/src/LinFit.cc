#include "mathkit/LinFit.h"

#include <cstddef>
#include <stdexcept>
#include <string>

namespace util {

  bool LinFitUnweighted(std::vector<double> const& x, std::vector<double> const& y, double& slope,
                        double& intercept)
  {
    if (x.size() != y.size())
      throw std::invalid_argument("LinFitUnweighted: " + std::to_string(x.size()) + " x values but " +
                                  std::to_string(y.size()) + " y values");
    std::size_t const n = x.size();
    if (n < 2)
      throw std::invalid_argument("LinFitUnweighted: a line needs at least 2 points, not " + std::to_string(n));

    // All x equal: no unique line.  Tested on the values themselves: their
    // computed mean need not equal them exactly, which would leave a tiny
    // non-zero spread and a meaningless slope.
    bool oneX = true;
    for (std::size_t i = 1; i != n && oneX; ++i)
      oneX = x[i] == x[0];

    double sumX = 0;
    double sumY = 0;
    for (std::size_t i = 0; i != n; ++i) {
      sumX += x[i];
      sumY += y[i];
    }
    double const meanX = sumX / static_cast<double>(n);
    double const meanY = sumY / static_cast<double>(n);

    if (oneX) {
      slope = 0;
      intercept = meanY;
      return false;
    }

    double sxx = 0;
    double sxy = 0;
    for (std::size_t i = 0; i != n; ++i) {
      double const dx = x[i] - meanX;
      sxx += dx * dx;
      sxy += dx * (y[i] - meanY);
    }
    slope = sxy / sxx;
    intercept = meanY - slope * meanX;
    return true;
  }

} // namespace util
