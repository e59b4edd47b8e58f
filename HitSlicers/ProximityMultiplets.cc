#include "HitSlicers/ProximityMultiplets.h"

#include <ostream>
#include <stdexcept>
#include <string>

namespace kelopyx {

  void MultipletFinder::findSlices(HitSet const& hits, SliceList& out, std::ostream* trace)
  {
    std::size_t const n = hits.size();
    if (n != 0) {
      if (n >= 0xFFFFFFFFu)
        throw std::length_error("Multiplet: a set of " + std::to_string(n) + " hits is too large to chain");
      if (trace) *trace << "findslices got " << n << " hits, working with " << n << '\n';

      // The working list is a chain of indices in time order: _next[i] is
      // the hit after i not yet taken, kEnd past the last; `head` the
      // earliest.  Taking a hit unlinks it at once.
      constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
      _next.resize(n);
      for (std::uint32_t i = 0; i + 1 < n; ++i)
        _next[i] = i + 1;
      _next[n - 1] = kEnd;
      std::uint32_t head = 0;

      auto const first = hits.begin();
      auto const hit = [first](std::uint32_t i) -> DAQHit const& { return first[static_cast<std::ptrdiff_t>(i)]; };
      // The two fields the chaining reads, side by side: the scan then
      // walks two small arrays instead of whole hits.
      _time.resize(n);
      _plane.resize(n);
      for (std::uint32_t i = 0; i < n; ++i) {
        _time[i] = hit(i).TDC().val;
        _plane[i] = hit(i).Plane().val;
      }

      while (head != kEnd) {
        _fragment.clear();
        std::uint32_t last = head;
        _fragment.push_back(head);
        head = _next[head];

        std::uint32_t prev = kEnd; // the hit before `at` still in the list; kEnd: `at` is the head
        for (std::uint32_t at = head; at != kEnd;) {
          if (multipletDistance(_time[at], _time[last]) > _settings.fMaxTDCSep) break;
          std::uint32_t const following = _next[at];
          if (multipletDistance(_plane[at], _plane[last]) > _settings.fMaxPlaneSep) {
            prev = at; // passed over: stays for later fragments
          }
          else {
            if (prev == kEnd)
              head = following;
            else
              _next[prev] = following;
            _fragment.push_back(at);
            last = at;
          }
          at = following;
        }

        std::size_t const size = _fragment.size();
        if (trace)
          *trace << "Sliced: " << size << " hits from " << hit(_fragment.front()).TDC().val << " to "
                 << hit(_fragment.back()).TDC().val << '\n';
        if (_settings.fMinSliceSize <= size && size <= _settings.fMaxSliceSize) {
          HitList& slice = out.emplace_back();
          slice.reserve(size);
          for (std::uint32_t const i : _fragment)
            slice.push_back(hit(i));
        }
      }
    }
    out.emplace_back(); // every list ends with one empty slice
  }

  void MultipletFinder::addTrackLists(std::vector<HitList> const& lists)
  {
    _gathered.clear();
    for (HitList const& list : lists)
      _gathered.insert(_gathered.end(), list.begin(), list.end());
    _trackHits.add(_gathered);
  }

  MultipletCounts MultipletFinder::process(HitList const& hits,
                                           SliceList& multiplets,
                                           SliceList& trackMultiplets,
                                           std::ostream* trace)
  {
    // The input's hit set, then less the track hits, in one set (no copy).
    _freeHits.clear();
    _freeHits.add(hits);
    MultipletCounts counts;
    counts.hitsTotal = _freeHits.size();
    _freeHits.substract(_trackHits);
    counts.hitsIn = _freeHits.size();

    std::size_t const before = multiplets.size();
    findSlices(_freeHits, multiplets, trace);
    findSlices(_trackHits, trackMultiplets, trace);
    _trackHits.clear();

    counts.slicesOut = multiplets.size() - before;
    for (std::size_t s = before; s < multiplets.size(); ++s)
      counts.hitsOut += multiplets[s].size();
    return counts;
  }

} // namespace kelopyx
