#include "PatRec/CellGaps.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include <algorithm>
#include <cstddef>

namespace kelopyx {

  std::uint64_t AppendCellRuns(HitList& view, CellGapSettings const& settings, SliceList& runs)
  {
    std::sort(view.begin(), view.end(), CompareDAQHit<Cell>{});
    // K wraps for MinHit 0 and 1 on purpose: then no run is put.
    std::uint32_t const k = settings.fMinHit - 2u;
    std::uint64_t hitsOut = 0;
    auto const emit = [&](HitList::iterator from, HitList::iterator to) {
      auto const n = static_cast<std::size_t>(to - from);
      if (n <= k) return;
      runs.emplace_back(from, to);
      hitsOut += n;
    };
    if (view.empty()) {
      // An empty list is one empty run, which never holds more than K
      // (K is at least 0).
      return 0;
    }
    auto start = view.begin();
    for (auto it = view.begin() + 1; it != view.end(); ++it) {
      // Cells are 16-bit and in increasing order: the step never wraps.
      std::uint32_t const step = std::uint32_t{it->Cell().val} - std::uint32_t{(it - 1)->Cell().val};
      if (step > settings.fMaxCellGap) {
        emit(start, it);
        start = it;
      }
    }
    emit(start, view.end());
    return hitsOut;
  }

  SliceList SliceByCellGaps(SliceList const& slices, CellGapSettings const& settings, CellGapCounts& counts)
  {
    counts = {};
    SliceList runs;
    HitList xHits, yHits; // reused from slice to slice
    for (HitList const& slice : slices) {
      ++counts.inputSlices;
      counts.hitsIn += slice.size();
      xHits.clear();
      yHits.clear();
      for (DAQHit const& h : slice)
        (h.View().val == 1 ? xHits : yHits).push_back(h);
      if (xHits.size() >= settings.fMinHit) counts.hitsOut += AppendCellRuns(xHits, settings, runs);
      if (yHits.size() >= settings.fMinHit) counts.hitsOut += AppendCellRuns(yHits, settings, runs);
    }
    counts.outputSlices = runs.size();
    return runs;
  }

} // namespace kelopyx
