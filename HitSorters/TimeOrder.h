#ifndef HitSorters_TimeOrder_h
#define HitSorters_TimeOrder_h
// Putting a hit list in time order: the order of CompareDAQHit<TDC> (TDC
// val, then plane, then cell).  Hits equal in all three keep no defined
// order among themselves.
//
// A milliblock arrives as one run of hits per DCM, each run roughly in time
// order; a comparison sort pays ~60 ns a hit on it.  These functions sort a
// compact (key, index) record per hit with a least-significant-digit radix
// sort and then gather the hits in one sweep:
//
//  * the key is (TDC val - lowest val, plane - lowest plane, cell - lowest
//    cell) packed into as few bits as the spread of each field needs; the
//    hits of a milliblock span a few hundred thousand ticks, so the key of
//    a whole milliblock takes about 40 bits and key and index share one
//    64-bit word;
//  * digits whose value is the same for every hit cost nothing (the pass
//    is skipped);
//  * when the key and the index do not fit in 64 bits (times spread over
//    more than ~2^40 ticks), a 16-byte record (TDC val, plane and cell,
//    index) is sorted byte by byte instead, again skipping constant bytes.
//
// Short lists go to std::sort, which is quicker there.

#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>

namespace kelopyx {

  // A copy of `hits` in time order.
  HitList sortedByTime(HitList const& hits);

  // Puts `hits` in time order.
  void sortByTime(HitList& hits);

  // Lists shorter than this are sorted with std::sort.
  inline constexpr std::size_t kRadixSortMinHits = 64;

} // namespace kelopyx

#endif
