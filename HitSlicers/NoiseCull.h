#ifndef HitSlicers_NoiseCull_h
#define HitSlicers_NoiseCull_h
// Dropping the groups of a grouped hit list that hold too few hits: the
// algorithm of kelopyx::RemoveNoise, callable on its own.
//
// The groups with at least `minHits` hits are kept, in their order and
// with their hits in order; the result's boundary list starts at 0 and
// gains one entry a kept group.  When no group passes (or there are none)
// the result has no hits and the boundary list [0]: zero groups.  A
// minHits of 0 keeps everything.
//
//   auto const kept = kelopyx::CleanSlice(windows, kelopyx::NoiseCullSettings{.fMinHits = 8});

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"

#include <cstdint>

namespace kelopyx {

  // What RemoveNoise's keys set (MinHits).
  struct NoiseCullSettings {
    std::uint32_t fMinHits{0}; // fewest hits a group must hold to be kept
  };

  // Throws std::out_of_range when a group's boundaries lie beyond the hits
  // (a list that breaks the grouped list's invariant).
  GroupedHitList<TDC> CleanSlice(GroupedHitList<TDC> const& groups, NoiseCullSettings const& settings);

} // namespace kelopyx

#endif
