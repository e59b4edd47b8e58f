#ifndef mathkit_LinFit_h
#define mathkit_LinFit_h
// libmathkit: straight-line fits.
//
//   double slope, intercept;
//   util::LinFitUnweighted(cells, planes, slope, intercept);  // planes ~ slope * cells + intercept
//
// LinFitUnweighted fits y = slope * x + intercept to the points (x[i], y[i])
// by unweighted least squares.  The sums are taken about the means of x and
// y (centred), so points far from the origin lose no digits to a large
// common offset.
//
// Points that all share one x (every x[i] equal) have no unique
// least-squares line: every line through (x, mean of y) fits them equally
// well.  The function then writes slope 0 and intercept = the mean of y,
// one of those best lines, and returns false.  Every point is predicted at
// the mean of y, so the residuals are the spread of the y values about
// their mean: exactly the least-squares residuals of the points.  Both
// numbers are finite whenever the inputs are.
//
// Returns true when the line is unique (at least two distinct x).
// Throws std::invalid_argument when x and y differ in length or hold fewer
// than two points; slope and intercept are then left as they were.
// Inputs that are not finite give results that are not finite.

#include <vector>

namespace util {

  bool LinFitUnweighted(std::vector<double> const& x, std::vector<double> const& y, double& slope,
                        double& intercept);

} // namespace util

#endif
