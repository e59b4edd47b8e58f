/*
 * Deals each slice's hits into two lists by one CompareDAQHit<View> test, so the hits of input
 * slice i land in entries 2i and 2i + 1, even when empty.
 */
#include "HitSlicers/ViewSplit.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include <utility>

namespace kelopyx {

  std::vector<HitList> SplitByView(std::vector<HitList> const& slices)
  {
    std::vector<HitList> out;
    out.reserve(2 * slices.size());
    CompareDAQHit<View> const isX;
    for (HitList const& slice : slices) {
      HitList xslice, yslice;
      for (DAQHit const& h : slice)
        (isX(h) ? xslice : yslice).push_back(h);
      out.push_back(std::move(xslice));
      out.push_back(std::move(yslice));
    }
    return out;
  }

} // namespace kelopyx
