#ifndef HitSlicers_ViewSplit_h
#define HitSlicers_ViewSplit_h
// Splitting slices by view: the algorithm of kelopyx::TDSlice, callable on
// its own.
//
// SplitByView: for every slice, its X-view hits (view 1), then all its
// other hits (view 0, 2, ...), each list in the slice's order; both lists
// are always appended, so the result holds twice as many lists.

#include "PYXBaseDataProducts/HitList.h"

#include <vector>

namespace kelopyx {

  std::vector<HitList> SplitByView(std::vector<HitList> const& slices);

} // namespace kelopyx

#endif
