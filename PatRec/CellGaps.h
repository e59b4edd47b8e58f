#ifndef PatRec_CellGaps_h
#define PatRec_CellGaps_h
// Cutting slices into runs of nearby cells, view by view: the algorithm
// of kelopyx::Slicer3D, callable on its own.
//
// AppendCellRuns (one view's hits, G = fMaxCellGap, K = fMinHit - 2 as an
// unsigned 32-bit number): the hits are put in cell order
// (CompareDAQHit<Cell>, unstable: hits of one cell keep no defined order)
// and cut between consecutive hits whose cell step is greater than G; a
// run is appended when it holds MORE than K hits.  So:
//
//   MinHit >= 2   a run needs at least MinHit - 1 hits (2 keeps them all);
//   MinHit 0, 1   K wraps to 2^32 - 2 or 2^32 - 1: no run is ever put;
//   MaxCellGap 0  every change of cell cuts.
//
// SliceByCellGaps: each slice, in order, is split into its X-view hits
// (view 1) and the others, each in slice order; a part with at least
// fMinHit hits is cut by AppendCellRuns, X first.  A negative MinHit
// (2^32 + value) therefore cuts nothing.
//
//   MaxCellGap 1, MinHit 3, X cells 5, 6, 6, 7, 9, 10, 20
//     -> runs {5, 6, 6, 7} and {9, 10}; {20} is dropped.

#include "PYXBaseDataProducts/HitList.h"

#include <cstdint>
#include <vector>

namespace kelopyx {

  using SliceList = std::vector<HitList>;

  // What Slicer3D's keys set (MaxCellGap, MinHit).
  struct CellGapSettings {
    std::uint32_t fMaxCellGap{0}; // largest cell step inside a run
    std::uint32_t fMinHit{0};     // fewest hits of a view to be cut
  };

  // What one call of SliceByCellGaps read and wrote.  64-bit, so that the
  // totals a long job adds up from them do not overflow.
  struct CellGapCounts {
    std::uint64_t inputSlices{0};
    std::uint64_t hitsIn{0};
    std::uint64_t outputSlices{0};
    std::uint64_t hitsOut{0};
  };

  // Sorts `view` by cell in place and appends its runs to `runs`; returns
  // the number of hits appended.
  std::uint64_t AppendCellRuns(HitList& view, CellGapSettings const& settings, SliceList& runs);

  // The runs of every slice; `counts` receives what was read and written.
  SliceList SliceByCellGaps(SliceList const& slices, CellGapSettings const& settings, CellGapCounts& counts);

} // namespace kelopyx

#endif
