#include "HitSlicers/ProximityMultiplets.h"

#include <algorithm>
#include <cstddef>
#include <ostream>
#include <stdexcept>
#include <string>

namespace kelopyx {

  namespace {
    constexpr std::uint32_t kEnd = 0xFFFFFFFFu;
    // Plane windows up to this wide are chained plane by plane.
    constexpr std::int32_t kMaxPlaneWindow = 16;
    // Hits within one MaxTDCSep window, on average, from which the set is
    // chained plane by plane.
    constexpr double kCrowded = 64.0;
  } // namespace

  void MultipletFinder::endFragment(HitSet const& hits, std::ostream* trace)
  {
    std::size_t const size = _fragment.size();
    if (trace) {
      auto const first = hits.begin();
      *trace << "Sliced: " << size << " hits from " << first[static_cast<std::ptrdiff_t>(_fragment.front())].TDC().val
             << " to " << first[static_cast<std::ptrdiff_t>(_fragment.back())].TDC().val << '\n';
    }
    if (_settings.fMinSliceSize <= size && size <= _settings.fMaxSliceSize) {
      _kept.insert(_kept.end(), _fragment.begin(), _fragment.end());
      _keptEnds.push_back(_kept.size());
    }
  }

  void MultipletFinder::chainInOrder(HitSet const& hits)
  {
    // The working list is a chain of indices in time order: _next[i] is
    // the hit after i not yet taken, kEnd past the last; `head` the
    // earliest.  Taking a hit unlinks it at once.
    auto const n = static_cast<std::uint32_t>(hits.size());
    _next.resize(n);
    for (std::uint32_t i = 0; i + 1 < n; ++i)
      _next[i] = i + 1;
    _next[n - 1] = kEnd;
    std::uint32_t head = 0;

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
      endFragment(hits, _traceTo);
    }
  }

  void MultipletFinder::chainByPlanes(HitSet const& hits)
  {
    // The same fragments as chainInOrder, found without walking past the
    // hits of far planes.  In a set whose times lie less than 2^31 ticks
    // apart the distances are plain differences, growing along the list:
    // the hit a fragment takes next is the first hit not yet taken after
    // the last one taken within the plane window of that last hit, and the
    // fragment ends when that hit (or, before it, any hit) lies too late.
    // Each plane keeps a list of its hits not yet taken, in index order,
    // and during a fragment a cursor into it (stamped with the fragment).
    auto const n = static_cast<std::uint32_t>(hits.size());
    std::uint32_t planes = 0;
    for (std::uint32_t i = 0; i < n; ++i)
      planes = std::max<std::uint32_t>(planes, _plane[i] + 1u);
    _planeHead.assign(planes, kEnd);
    _nextInPlane.resize(n);
    for (std::uint32_t i = n; i-- > 0;) {
      _nextInPlane[i] = _planeHead[_plane[i]];
      _planeHead[_plane[i]] = i;
    }
    _cursor.resize(planes);
    _cursorPrev.resize(planes);
    _stamp.assign(planes, 0);
    _taken.assign(n, 0);

    auto const sep = static_cast<std::uint32_t>(_settings.fMaxPlaneSep);
    std::uint32_t fragmentStamp = 0;
    std::uint32_t head = 0;
    while (true) {
      while (head < n && _taken[head])
        ++head;
      if (head == n) break;
      _fragment.clear();
      std::uint32_t last = head;
      _fragment.push_back(head);
      _taken[head] = 1;
      _planeHead[_plane[head]] = _nextInPlane[head]; // the earliest hit left is the first of its plane
      ++fragmentStamp;

      while (true) {
        std::uint32_t const p = _plane[last];
        std::uint32_t const lo = p > sep ? p - sep : 0;
        std::uint32_t const hi = std::min(planes - 1, p + sep);
        std::uint32_t best = kEnd, bestPlane = 0;
        for (std::uint32_t q = lo; q <= hi; ++q) {
          if (_stamp[q] != fragmentStamp) {
            _stamp[q] = fragmentStamp;
            _cursorPrev[q] = kEnd;
            _cursor[q] = _planeHead[q];
          }
          std::uint32_t c = _cursor[q];
          while (c != kEnd && c <= last) { // passed over earlier in this fragment
            _cursorPrev[q] = c;
            c = _nextInPlane[c];
          }
          _cursor[q] = c;
          if (c < best) {
            best = c;
            bestPlane = q;
          }
        }
        if (best == kEnd || multipletDistance(_time[best], _time[last]) > _settings.fMaxTDCSep) break;
        std::uint32_t const following = _nextInPlane[best];
        if (_cursorPrev[bestPlane] == kEnd)
          _planeHead[bestPlane] = following;
        else
          _nextInPlane[_cursorPrev[bestPlane]] = following;
        _cursor[bestPlane] = following;
        _taken[best] = 1;
        _fragment.push_back(best);
        last = best;
      }
      endFragment(hits, _traceTo);
    }
  }

  void MultipletFinder::findSlices(HitSet const& hits, SliceList& out, std::ostream* trace)
  {
    std::size_t const n = hits.size();
    _kept.clear();
    _keptEnds.clear();
    if (n != 0) {
      if (n >= 0xFFFFFFFFu)
        throw std::length_error("Multiplet: a set of " + std::to_string(n) + " hits is too large to chain");
      if (trace) *trace << "findslices got " << n << " hits, working with " << n << '\n';

      // The two fields the chaining reads, side by side: the scan then
      // walks two small arrays instead of whole hits.
      _time.resize(n);
      _plane.resize(n);
      std::size_t i = 0;
      for (DAQHit const& h : hits) {
        _time[i] = h.TDC().val;
        _plane[i] = h.Plane().val;
        ++i;
      }
      _traceTo = trace;
      // Plane by plane pays where a time window holds many hits (a
      // crowded milliblock); a sparse set is walked faster in time order.
      bool const narrow = 0 <= _settings.fMaxPlaneSep && _settings.fMaxPlaneSep <= kMaxPlaneWindow;
      std::uint64_t const span = _time.back() - _time.front();
      bool const shortSpan = span < (std::uint64_t{1} << 31);
      bool const crowded = _settings.fMaxTDCSep >= 0 &&
                           static_cast<double>(n) * (static_cast<double>(_settings.fMaxTDCSep) + 1.0) >
                             kCrowded * (static_cast<double>(span) + 1.0);
      if (narrow && shortSpan && (crowded || _byPlanesAlways))
        chainByPlanes(hits);
      else
        chainInOrder(hits);
      _traceTo = nullptr;
    }

    // The kept fragments, each list made at its size.
    auto const first = hits.begin();
    out.reserve(out.size() + _keptEnds.size() + 1);
    std::size_t from = 0;
    for (std::size_t const end : _keptEnds) {
      HitList& slice = out.emplace_back();
      slice.reserve(end - from);
      for (; from < end; ++from)
        slice.push_back(first[static_cast<std::ptrdiff_t>(_kept[from])]);
    }
    out.emplace_back(); // every list ends with one empty slice
  }

  void MultipletFinder::addTrackLists(std::vector<HitList> const& lists)
  {
    _gathered.clear();
    for (HitList const& list : lists)
      _gathered.insert(_gathered.end(), list.begin(), list.end());
    // The set keeps the first gathered of equal hits: the radix ordering
    // keeps equal hits in their input order (as the set's own stable sort
    // would), and takes a fraction of its time on a milliblock's tracks.
    if (_gathered.size() >= kRadixSortMinHits)
      _trackHits.add(_orderer.sorted(_gathered));
    else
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
