#ifndef Tracking_SeedWeights_h
#define Tracking_SeedWeights_h
// Seed weights of the annealed line fit (TrackFit::SeedWeights): for every
// hit i of a view
//
//   w[i] = 1e-9 + 1.0 per other hit of the view with
//                     sqrt(dplane^2 + dcell^2) < 3
//               + 0.1 per hit of the other view with |dplane| < 3
//
// the increments added one by one, same-view ones first, so that the sums
// round as a plain double loop over all pairs would round them.
//
// seedWeights counts without visiting every pair.  When all planes and
// cells are whole numbers (as hits give them) two hits are close exactly
// when they lie in the 5 x 5 square of (plane, cell) around each other: the
// view's hits are counted per (plane, cell) on rows of cells, one row for
// each plane with hits, and each hit adds up its square (five rows of five
// cells read a word at a time) and the other view's hits per plane in the
// five planes around it.  Other views (fractional coordinates, spreads too
// wide for the rows, more than 10 hits in one (plane, cell)) are ordered
// along the axis they spread more on, each hit looking only at the run
// within 3 of it, and the other view's planes are swept in order.  Either
// way the sums are taken from chains of increments shared by hits with
// equal counts, the common ones kept in a table.  A coordinate that is NaN
// or infinite (no usable order) sends the view to the loop over all pairs,
// seedWeightsAllPairs.

#include <vector>

namespace kelopyx {

  void seedWeights(std::vector<double> const& x,
                   std::vector<double> const& zx,
                   std::vector<double> const& zy,
                   std::vector<double>& w);

  void seedWeightsAllPairs(std::vector<double> const& x,
                           std::vector<double> const& zx,
                           std::vector<double> const& zy,
                           std::vector<double>& w);

} // namespace kelopyx

#endif
