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

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  // Working space of seedWeights, kept by its owner from view to view so
  // that a view costs its hits, not the area they cover: the grid count's
  // buffers are all zero between calls (a call clears only the entries it
  // wrote), and the chains of increments past the common table grow as far
  // as ever asked.
  struct SeedScratch {
    std::vector<std::uint32_t> slot;          // per hit: its plane's slot
    std::vector<std::uint32_t> cell;          // per hit: its byte in a row
    std::vector<std::size_t> at;              // per hit: its byte in the counts
    std::vector<std::uint32_t> rowOf;         // plane slot -> row of cells (0: the empty row)
    std::vector<std::uint8_t> counts;         // rows of cell counts
    std::vector<std::uint32_t> otherPerPlane; // other-view hits per plane slot
    std::vector<std::vector<double>> chains;  // chain[same][other], past the table
  };

  void seedWeights(std::vector<double> const& x,
                   std::vector<double> const& zx,
                   std::vector<double> const& zy,
                   std::vector<double>& w,
                   SeedScratch& scratch);

  // The same with working space of its own.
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
