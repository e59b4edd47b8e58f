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
// seedWeights counts without visiting every pair: a close same-view hit is
// less than 3 away along the plane and the cell axis, so the view's hits
// are ordered once along the axis they spread more on and each hit looks
// only at the run within 3 of it; other-view hits within 3 planes are
// counted by two binary searches in the ordered planes.  The sums are then
// taken from chains of increments shared by hits with equal counts.  The
// cost is n log n plus the close pairs instead of n^2 (plus a dependent
// addition per increment).  When all planes and cells are whole numbers
// (as hits give them) the close hits are those of the 5 x 5 square around
// a hit, counted by a sweep over the hits sorted by (plane, cell).  A
// coordinate that is NaN or infinite (no
// usable order) sends it to the loop over all pairs, seedWeightsAllPairs.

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
