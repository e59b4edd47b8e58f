#ifndef HitSlicers_ReadoutUnitGroups_h
#define HitSlicers_ReadoutUnitGroups_h
// Grouping a hit list by readout unit: the algorithm of kelopyx::DCMSlice,
// callable on its own.
//
// GroupByReadoutUnit: every run of consecutive hits read out by the same
// DCM (DAQHit::getDCM, the global DCM number) becomes one group.  The
// input is taken in its own order and not sorted, so a DCM whose hits are
// not adjacent forms several groups.  The boundary list is
// [0, end of run 1, end of run 2, ..., n]; every group holds at least one
// hit.  An empty input gives no hits, no boundaries and no groups.
//
//   DCMs 3, 3, 5, 5, 5, 3  ->  boundaries [0, 2, 5, 6]
//
// getDCM asks the hit's channel map, so a hit of a detector without one
// raises cet::exception("Loom").  Each hit's DCM is asked once.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <vector>

namespace kelopyx {

  // The boundaries alone: [0, end of run 1, ..., hits.size()], or none for
  // an empty list.
  std::vector<std::size_t> ReadoutUnitBoundaries(HitList const& hits);

  // The hits, in input order, with ReadoutUnitBoundaries(hits).
  GroupedHitList<DCM> GroupByReadoutUnit(HitList const& hits);

} // namespace kelopyx

#endif
