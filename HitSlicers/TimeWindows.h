#ifndef HitSlicers_TimeWindows_h
#define HitSlicers_TimeWindows_h
// Cutting a time-ordered hit list into consecutive groups by a sliding
// time window: the algorithm of kelopyx::TimeSlice, callable on its own.
//
// W is the window length in TDC ticks, M the density threshold.  A group
// begins at a hit and grows while the hits come less than W after its
// first hit; a stretch too sparse to hold M hits within W of the group's
// first hit leaves that hit as a group of its own; a grown group is closed
// before the first hit that has fewer than M hits (its own included) no
// more than W before it.  So:
//
//  * the groups cover every hit exactly once, in input order, none empty;
//  * a group closed by the density test holds at least M hits, a sparse
//    start holds one, the last group whatever was left (possibly < M);
//  * a hit exactly W after a group's first hit lies outside that group's
//    opening window, a hit exactly W before the scan position inside the
//    density window;
//  * M of 0 or 1 never cuts: the whole list is one group.
//
// Times are TDC vals; a difference is the later minus the earlier, as an
// unsigned 64-bit number converted to double where it meets W.  The input
// must be in time order (it is not tested).  The window needs W > 0 when
// M >= 1 and W >= 0 when M is 0; NaN is never usable.
//
//   kelopyx::TimeWindowSettings const windows{.fTimeWindow = 16, .fMinHits = 8};
//   auto const grouped = kelopyx::MakeSlice(sortedHits, windows);

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  // What TimeSlice's keys set (TimeWindow, MinHits).
  struct TimeWindowSettings {
    double fTimeWindow{0};      // W, TDC ticks
    std::uint32_t fMinHits{0}; // M, the density threshold
  };

  // Whether MakeSlice can work with window W and threshold M.
  bool timeWindowUsable(TimeWindowSettings const& settings);

  // The group boundaries [0, b1, ..., n] of a time-ordered list; an empty
  // list gives no boundaries at all.  Throws std::invalid_argument when
  // timeWindowUsable(settings) is false.
  std::vector<std::size_t> timeWindowBoundaries(HitList const& hits, TimeWindowSettings const& settings);

  // All hits of a time-ordered list, in input order, grouped by
  // timeWindowBoundaries.  An empty list gives an empty grouped list with
  // no boundaries (zero groups).
  GroupedHitList<TDC> MakeSlice(HitList const& hits, TimeWindowSettings const& settings);

  // MakeSlice making its boundary list with room for as many boundaries as
  // its last call made (an event's windows are about as many as the last
  // one's); one thread at a time.
  class TimeWindowSlicer {
  public:
    GroupedHitList<TDC> slices(HitList const& hits, TimeWindowSettings const& settings);

  private:
    std::size_t lastBoundaries_{0};
  };

  namespace detail {
    // The window steps taken literally, one hit at a time; timeWindowBoundaries gives
    // the same result faster for lists in time order and falls back on
    // this for any other list.
    std::vector<std::size_t> timeWindowBoundariesStepwise(HitList const& hits, TimeWindowSettings const& settings);
  }

} // namespace kelopyx

#endif
