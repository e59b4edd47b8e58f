#ifndef HitSorters_TimeOrder_h
#define HitSorters_TimeOrder_h
// Putting a hit list in time order: the order of CompareDAQHit<TDC> (TDC
// val, then plane, then cell).  Lists of kRadixSortMinHits hits or more
// keep hits equal in all three in their input order (the order of
// std::stable_sort); shorter lists go to std::sort, which leaves such hits
// in no defined order.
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
// Every pass of the radix sort is stable and the index bits are never a
// digit, so hits equal in all three keep their input order.

#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  // Lists shorter than this are sorted with std::sort.
  inline constexpr std::size_t kRadixSortMinHits = 64;

  // The time ordering with its working space kept from call to call, so
  // that ordering a list allocates only the ordered copy.  One thread at a
  // time.
  class TimeOrderer {
  public:
    // A copy of `hits` in time order.
    HitList sorted(HitList const& hits);

  private:
    std::vector<std::uint64_t> words_, spare_;
    std::vector<std::uint32_t> counts_;
  };

  // A copy of `hits` in time order (with working space of its own).
  HitList sortedByTime(HitList const& hits);

  // Puts `hits` in time order.
  void sortByTime(HitList& hits);

} // namespace kelopyx

#endif
