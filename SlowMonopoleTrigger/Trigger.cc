#include "SlowMonopoleTrigger/Trigger.h"

#include "SlowMonopoleTrigger/Constants.h"
#include "SlowMonopoleTrigger/Extra_Info.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "art/Utilities/Exception.h"
#include "quill/TriggerIDs.h"

#include <algorithm>
#include <bitset>
#include <cmath>
#include <iterator>
#include <limits>
#include <utility>

namespace kelopyx::smt {

  namespace {
    using namespace Constants;

    std::int32_t plane(DAQHit const& h) { return h.Plane().val; }
    std::int32_t cell(DAQHit const& h) { return h.Cell().val; }
    std::uint64_t time(DAQHit const& h) { return h.TDC().val; }

    // T(later) - T(earlier), the unsigned difference read as signed.
    std::int64_t signedDelta(DAQHit const& later, DAQHit const& earlier)
    {
      return static_cast<std::int64_t>(time(later) - time(earlier));
    }

    // A double truncated toward zero to a signed 32-bit integer; values
    // beyond the type's range stop at its ends (and a NaN gives 0) instead
    // of being undefined.
    std::int32_t truncToInt32(double v)
    {
      // Between the two bounds the conversion itself truncates toward zero
      // into the type's range.
      if (std::isnan(v)) return 0;
      if (v >= 2147483648.0) return std::numeric_limits<std::int32_t>::max();
      if (v <= -2147483649.0) return std::numeric_limits<std::int32_t>::min();
      return static_cast<std::int32_t>(v);
    }

    // T(N) + |trunc(slope)| * cut: the time by which the track has crossed
    // `cut` planes or cells.  The product is taken in 64 bits (it cannot
    // overflow there) and added to the unsigned time as the language adds
    // a signed count to it.
    std::uint64_t gapTime(std::uint64_t t0, double slope, std::int32_t cut)
    {
      std::int64_t const s = std::abs(static_cast<std::int64_t>(truncToInt32(slope)));
      return t0 + static_cast<std::uint64_t>(s * static_cast<std::int64_t>(cut));
    }
    // The road between an entry and an exit (hit_is_in_time_with_road on
    // packed hits), its slopes worked out as Track works them out.
    struct Road {
      std::int32_t p0, c0;
      std::uint64_t t0;
      // The road without the plane slope holds no hit; with it, a hit must
      // first lie between the end points.
      bool road;
      double cellPerPlane, timePerPlane;
      std::uint32_t pLo, pSpan, cLo, cSpan;

      Road(DAQHit const& entry, DAQHit const& exit)
        : p0{plane(entry)}, c0{cell(entry)}, t0{time(entry)}
      {
        double const dp = static_cast<double>(exit.Plane().val) - static_cast<double>(entry.Plane().val);
        double const dc = static_cast<double>(exit.Cell().val) - static_cast<double>(entry.Cell().val);
        double const dt = static_cast<double>(static_cast<std::int64_t>(time(exit) - t0));
        road = dp != 0;
        cellPerPlane = road ? dc / dp : 0;
        timePerPlane = road ? dt / dp : 0;
        pLo = std::min(entry.Plane().val, exit.Plane().val);
        pSpan = std::max(entry.Plane().val, exit.Plane().val) - pLo;
        cLo = std::min(entry.Cell().val, exit.Cell().val);
        cSpan = std::max(entry.Cell().val, exit.Cell().val) - cLo;
      }

      double since(std::uint64_t t) const { return static_cast<double>(static_cast<std::int64_t>(t - t0)); }
      // The expected time since the entry at plane p.
      double timeAtPlane(std::uint32_t p) const
      {
        return timePerPlane * static_cast<double>(static_cast<std::int32_t>(p) - p0);
      }
      // Whether the hit (plane << 16 | cell, time) is in time with the road.
      bool onRoad(std::uint32_t planeCell, std::uint64_t t) const
      {
        if (!road) return false;
        std::uint32_t const p = planeCell >> 16, c = planeCell & 0xFFFFu;
        if (p - pLo > pSpan || c - cLo > cSpan) return false; // not between the end points
        double const dp = static_cast<double>(static_cast<std::int32_t>(p) - p0);
        double const expected = c0 + cellPerPlane * dp;
        double const fc = c;
        double const half = ROAD_HALF_WIDTH;
        if (!(expected - half <= fc && fc <= expected + half)) return false; // off the road
        double const dt = since(t);
        double const expectedDt = timePerPlane * dp;
        return expectedDt - ROAD_TIME_VARIATION <= dt && dt <= expectedDt + ROAD_TIME_VARIATION;
      }
    };

    // What the walk along one track needs besides the road, worked out
    // once: the gap-test times and the planes and cells the track is
    // expected at.
    struct Along : Road {
      std::uint64_t tPlane, tCell;
      bool timed;
      double cellPerTime, planePerTime;

      Along(Track const& track, std::int32_t maxPlaneGap, std::int32_t maxCellGap)
        : Road{track.start(), track.end()}
      {
        tPlane = track.slope_plane_is_valid() ? gapTime(t0, track.slope_time_plane(), maxPlaneGap) : t0;
        tCell = track.slope_cell_is_valid() ? gapTime(t0, track.slope_time_cell(), maxCellGap) : t0;
        timed = track.slope_time_is_valid();
        cellPerTime = timed ? track.slope_cell_time() : 0;
        planePerTime = timed ? track.slope_plane_time() : 0;
      }

      std::int32_t expectedCell(std::uint64_t t) const { return timed ? truncToInt32(c0 + since(t) * cellPerTime) : c0; }
      std::int32_t expectedPlane(std::uint64_t t) const
      {
        return timed ? truncToInt32(p0 + since(t) * planePerTime) : p0;
      }
    };

    // The exits worth trying for an entry, on a surface list in time order.
    // A good track is at least TRACK_MIN_DISTANCE long and no faster than
    // track_max_beta, so an exit earlier than that speed allows over that
    // length fails, and so do all earlier ones; it is no slower than
    // track_min_beta, so an exit later than that speed allows over the
    // longest distance any surface hit lies from the entry fails too.  The
    // bounds are widened a little against rounding; skipping these exits
    // changes nothing, since none would count as a good track.  On a list
    // out of time order, or with a beta bound that is not a positive finite
    // number, every exit is tried.
    class ExitWindow {
    public:
      ExitWindow(HitList const& surface, double minBeta, double maxBeta) : _surface{surface}
      {
        _usable = !surface.empty() &&
                  std::is_sorted(surface.begin(), surface.end(),
                                 [](DAQHit const& a, DAQHit const& b) { return time(a) < time(b); });
        if (!_usable) return;
        auto const [pLo, pHi] = std::minmax_element(surface.begin(), surface.end(),
                                                    [](DAQHit const& a, DAQHit const& b) { return plane(a) < plane(b); });
        auto const [cLo, cHi] = std::minmax_element(surface.begin(), surface.end(),
                                                    [](DAQHit const& a, DAQHit const& b) { return cell(a) < cell(b); });
        _pLo = plane(*pLo);
        _pHi = plane(*pHi);
        _cLo = cell(*cLo);
        _cHi = cell(*cHi);
        double const ticksPerCm = 1.0 / (TDC_TICK * SPEED_OF_LIGHT); // ticks per cm at beta 1
        _slowest = minBeta > 0 && std::isfinite(minBeta) ? ticksPerCm / minBeta : -1;
        _fastest = maxBeta > 0 && std::isfinite(maxBeta) ? TRACK_MIN_DISTANCE * ticksPerCm / maxBeta : -1;
      }

      // [earliest, latest]: the exit times worth trying for an entry.
      std::pair<std::uint64_t, std::uint64_t> times(DAQHit const& entry) const
      {
        constexpr std::uint64_t kEverything = std::numeric_limits<std::uint64_t>::max();
        if (!_usable) return {0, kEverything};
        std::uint64_t const t = time(entry);
        std::uint64_t earliest = 0, latest = kEverything;
        if (_fastest >= 0) {
          double const least = _fastest * (1 - 1e-6) - 2;
          if (least > 0) earliest = t + static_cast<std::uint64_t>(least);
        }
        if (_slowest >= 0) {
          double const dc = std::max(cell(entry) - _cLo, _cHi - cell(entry)) * CELL_WIDTH;
          double const dp = std::max(plane(entry) - _pLo, _pHi - plane(entry)) * PLANE_WIDTH;
          double const most = std::sqrt(dc * dc + dp * dp) * _slowest * (1 + 1e-6) + 2;
          if (most < 1e18) latest = t + static_cast<std::uint64_t>(most);
        }
        return {earliest, latest};
      }

      // The last exit, among those after n, no later than `latest`.
      steps::HitIt lastExit(steps::HitIt n, std::uint64_t latest) const
      {
        if (!_usable) return std::prev(_surface.cend());
        steps::HitIt const past = std::upper_bound(std::next(n), _surface.cend(), latest,
                                            [](std::uint64_t t, DAQHit const& h) { return t < time(h); });
        return std::prev(past);
      }

    private:
      HitList const& _surface;
      bool _usable = false;
      std::int32_t _pLo = 0, _pHi = 0, _cLo = 0, _cHi = 0;
      double _slowest = -1; // ticks per cm at track_min_beta
      double _fastest = -1; // ticks for TRACK_MIN_DISTANCE at track_max_beta
    };

  } // namespace

  // ---- steps ---------------------------------------------------------------

  namespace steps {

    HitIt find(HitIt first, HitIt last, std::uint64_t t)
    {
      TDC const key{t};
      return std::lower_bound(first, last, key, CompareDAQHit<TDC>{});
    }

    HitIt find(HitList const& hits, std::uint64_t t) { return find(hits.cbegin(), hits.cend(), t); }

    bool hits_are_view_matched(DAQHit const& a, DAQHit const& b)
    {
      return std::abs(plane(a) - plane(b)) < static_cast<std::int32_t>(VIEW_MATCH_PLANE_CUT);
    }

    bool hit_is_on_surface(DAQHit const& h)
    {
      std::uint32_t const c = h.Cell().val;
      std::uint32_t const p = h.Plane().val;
      return c < SURFACE_MIN_CELL || c > SURFACE_MAX_CELL || p < SURFACE_MIN_PLANE || p > SURFACE_MAX_PLANE;
    }

    template <typename Set>
    std::int64_t largestGap(Set const& values)
    {
      if (values.size() < 2) return -9999;
      std::int64_t largest = std::numeric_limits<std::int64_t>::min();
      auto prev = values.begin();
      for (auto it = std::next(prev); it != values.end(); prev = it++)
        largest = std::max(largest, static_cast<std::int64_t>(*it) - *prev);
      return largest;
    }

    std::int64_t find_max_gap(std::set<std::int32_t> const& values) { return largestGap(values); }
    std::int64_t find_max_gap(SortedInts const& values) { return largestGap(values); }

    bool gap_exceeds_cut(std::set<std::int32_t> values, std::int32_t value, std::int32_t cut)
    {
      values.insert(value);
      return find_max_gap(values) > cut;
    }
    bool gap_exceeds_cut(SortedInts values, std::int32_t value, std::int32_t cut)
    {
      values.insert(value);
      return find_max_gap(values) > cut;
    }

    bool hit_is_between_track_end_points(DAQHit const& h, Track const& track)
    {
      std::uint32_t const p = h.Plane().val;
      std::uint32_t const c = h.Cell().val;
      return p >= track.min_plane() && p <= track.max_plane() && c >= track.min_cell() && c <= track.max_cell();
    }

    bool hit_is_on_road(DAQHit const& h, Track const& track)
    {
      if (!hit_is_between_track_end_points(h, track)) return false;
      if (!track.slope_plane_is_valid()) return true;
      DAQHit const start = track.start();
      double const expected =
        cell(start) + track.slope_cell_plane() * static_cast<double>(plane(h) - plane(start));
      double const c = cell(h);
      double const half = ROAD_HALF_WIDTH;
      return expected - half <= c && c <= expected + half;
    }

    bool hit_is_in_time_with_road(DAQHit const& h, Track const& track)
    {
      if (!hit_is_on_road(h, track) || !track.slope_plane_is_valid()) return false;
      DAQHit const start = track.start();
      double const dt = static_cast<double>(signedDelta(h, start));
      double const expected = track.slope_time_plane() * static_cast<double>(plane(h) - plane(start));
      return expected - ROAD_TIME_VARIATION <= dt && dt <= expected + ROAD_TIME_VARIATION;
    }

    void PackedHits::assign(HitList const& hits)
    {
      planeCell.clear();
      time.clear();
      planeCell.reserve(hits.size());
      time.reserve(hits.size());
      for (DAQHit const& h : hits) {
        planeCell.push_back(std::uint32_t{h.Plane().val} << 16 | h.Cell().val);
        time.push_back(h.TDC().val);
      }
    }

    void split_by_view(HitList const& hits, HitMap& map)
    {
      // A stable partition: each view keeps the input order.  The lists
      // are emptied, not replaced, so that a map kept from one search to
      // the next keeps their storage.
      HitList& x = map["x"];
      HitList& y = map["y"];
      x.clear();
      y.clear();
      CompareDAQHit<View> const isX;
      for (DAQHit const& h : hits) (isX(h) ? x : y).push_back(h);
    }

    void find_view_matched_hits(HitMap& map)
    {
      ViewMatcher matcher;
      matcher.match(map);
    }

    void ViewMatcher::match(HitMap& map)
    {
      HitList const& x = map["x"];
      HitList const& y = map["y"];
      HitList& contained = map["x_contained"];
      HitList& surface = map["x_surface"];
      constexpr std::uint64_t half = VIEW_MATCH_TDC_CUT;
      auto const inTime = [](DAQHit const& a, DAQHit const& b) { return time(a) < time(b); };
      if (!std::is_sorted(y.begin(), y.end(), inTime) || !std::is_sorted(x.begin(), x.end(), inTime)) {
        matchOneByOne(map);
        return;
      }
      // Both views in time order: the window of each X hit, in each plane,
      // starts no earlier than the one before; the hits of "y" that can
      // confirm it lie in its own plane and the two next to it.
      std::uint32_t planeCount = 0;
      for (DAQHit const& h : y) planeCount = std::max<std::uint32_t>(planeCount, h.Plane().val + 1u);
      _planeBegin.assign(planeCount + 2, 0);
      for (DAQHit const& h : y) ++_planeBegin[h.Plane().val + 2u];
      for (std::size_t p = 2; p < _planeBegin.size(); ++p) _planeBegin[p] += _planeBegin[p - 1];
      _time.resize(y.size());
      _surface.resize(y.size());
      for (DAQHit const& h : y) {
        std::uint32_t const at = _planeBegin[h.Plane().val + 1u]++;
        _time[at] = time(h);
        _surface[at] = hit_is_on_surface(h);
      }
      _cursor.assign(_planeBegin.begin(), _planeBegin.begin() + planeCount);
      for (DAQHit const& h : x) {
        std::uint64_t const t = time(h);
        std::uint64_t const from = t < half ? 0 : t - half;
        bool const toEnd = t > std::numeric_limits<std::uint64_t>::max() - half;
        std::uint64_t const until = toEnd ? 0 : t + half;
        bool confirmed = false, onSurface = hit_is_on_surface(h);
        std::uint32_t const p = h.Plane().val;
        for (std::uint32_t q = p == 0 ? 0 : p - 1; q <= p + 1 && q < planeCount; ++q) {
          std::uint32_t& at = _cursor[q];
          std::uint32_t const end = _planeBegin[q + 1];
          while (at != end && _time[at] < from) ++at;
          for (std::uint32_t k = at; k != end && (toEnd || _time[k] < until); ++k) {
            confirmed = true;
            if (onSurface) break;
            onSurface = _surface[k];
          }
        }
        if (!confirmed) continue;
        contained.push_back(h);
        if (onSurface) surface.push_back(h);
      }
    }

    void ViewMatcher::matchOneByOne(HitMap& map)
    {
      HitList const& x = map["x"];
      HitList const& y = map["y"];
      HitList& contained = map["x_contained"];
      HitList& surface = map["x_surface"];
      constexpr std::uint64_t half = VIEW_MATCH_TDC_CUT;
      for (DAQHit const& h : x) {
        std::uint64_t const t = time(h);
        HitIt const first = t < half ? y.cbegin() : find(y, t - half);
        HitIt const last = t > std::numeric_limits<std::uint64_t>::max() - half ? y.cend() : find(first, y.cend(), t + half);
        HitIt const match =
          std::find_if(first, last, [&h](DAQHit const& other) { return hits_are_view_matched(h, other); });
        if (match == last) continue;
        contained.push_back(h);
        bool const onSurface = hit_is_on_surface(h) || std::any_of(match, last, [&h](DAQHit const& other) {
                                 return hits_are_view_matched(h, other) && hit_is_on_surface(other);
                               });
        if (onSurface) surface.push_back(h);
      }
    }


    bool walk_every_hit(Track const& track, PackedHits const& hits, std::size_t first, std::size_t last,
                        std::int32_t maxPlaneGap, std::int32_t maxCellGap, SortedInts& planes, SortedInts& cells)
    {
      Along const a{track, maxPlaneGap, maxCellGap};
      planes = {a.p0};
      cells = {a.c0};
      GapSet planeGaps{planes, maxPlaneGap};
      GapSet cellGaps{cells, maxCellGap};
      std::uint64_t const tGap = std::min(a.tPlane, a.tCell);
      for (std::size_t k = first; k != last; ++k) {
        std::uint64_t const t = hits.time[k];
        if (t > tGap) {
          if (t > a.tCell && cellGaps.exceedsWith(a.expectedCell(t))) return false;
          if (t > a.tPlane && planeGaps.exceedsWith(a.expectedPlane(t))) return false;
        }
        if (!a.onRoad(hits.planeCell[k], t)) continue;
        std::uint32_t const pc = hits.planeCell[k];
        cellGaps.insert(static_cast<std::int32_t>(pc & 0xFFFFu));
        planeGaps.insert(static_cast<std::int32_t>(pc >> 16));
      }
      return true;
    }

    void TrackWalk::index(HitList const& contained)
    {
      _hits.assign(contained);
      _road.clear();
      _found.clear();
      std::vector<std::uint64_t> const& t = _hits.time;
      _sorted = !t.empty() && t.size() < std::numeric_limits<std::uint32_t>::max() && std::is_sorted(t.begin(), t.end());
      if (!_sorted) return;

      std::uint32_t planeCount = 0;
      for (std::uint32_t pc : _hits.planeCell) planeCount = std::max(planeCount, (pc >> 16) + 1);
      // Counting sort by plane, stable: each plane's hits stay in list
      // (time) order.
      _planeBegin.assign(planeCount + 2, 0);
      for (std::uint32_t pc : _hits.planeCell) ++_planeBegin[(pc >> 16) + 2];
      for (std::size_t p = 2; p < _planeBegin.size(); ++p) _planeBegin[p] += _planeBegin[p - 1];
      _byPlaneTime.resize(t.size());
      _byPlaneIndex.resize(t.size());
      for (std::size_t k = 0; k != t.size(); ++k) {
        std::uint32_t const at = _planeBegin[(_hits.planeCell[k] >> 16) + 1]++;
        _byPlaneTime[at] = t[k];
        _byPlaneIndex[at] = static_cast<std::uint32_t>(k);
      }

      _tMin = t.front();
      std::uint64_t const span = t.back() - _tMin;
      // Buckets of a hit or two each on average, so that lowerBound reads
      // a few times next to each other.
      _bucketShift = 0;
      while ((span >> _bucketShift) > 2 * t.size() + 16) ++_bucketShift;
      _bucketStart.resize(static_cast<std::size_t>(span >> _bucketShift) + 1);
      for (std::size_t b = 0, k = 0; b != _bucketStart.size(); ++b) {
        std::uint64_t const start = _tMin + (std::uint64_t{b} << _bucketShift);
        while (t[k] < start) ++k; // the last bucket starts no later than the last time
        _bucketStart[b] = static_cast<std::uint32_t>(k);
      }
      _cursors.assign(planeCount, PlaneCursor{0, 0, 0, 0});
      _stamp = 0;
      for (Near& near : _near) near.stamp = 0;
    }

    inline void TrackWalk::forEntry(std::uint64_t t0)
    {
      if (t0 == _cursorTime && _stamp != 0) return;
      _cursorTime = t0;
      if (++_stamp == 0) {
        for (PlaneCursor& c : _cursors) c.stamp = 0;
        for (Near& near : _near) near.stamp = 0;
        _stamp = 1;
      }
    }

    inline TrackWalk::PlaneCursor const& TrackWalk::cursorOf(std::uint32_t p)
    {
      PlaneCursor& cursor = _cursors[p];
      if (cursor.stamp != _stamp) {
        std::uint32_t const end = _planeBegin[p + 1];
        std::uint32_t const at = static_cast<std::uint32_t>(
          std::lower_bound(_byPlaneTime.begin() + _planeBegin[p], _byPlaneTime.begin() + end, _cursorTime) -
          _byPlaneTime.begin());
        cursor = {at == end ? std::numeric_limits<std::uint64_t>::max() : _byPlaneTime[at], at, end, _stamp};
      }
      return cursor;
    }

    bool TrackWalk::leavesEntry(DAQHit const& entry, DAQHit const& exit, std::int32_t maxPlaneGap)
    {
      std::vector<std::uint64_t> const& T = _hits.time;
      std::int32_t const p0 = plane(entry);
      std::uint64_t const t0 = time(entry), tx = time(exit);
      std::int32_t const dp = plane(exit) - p0;
      constexpr std::uint64_t exact = std::uint64_t{1} << 53;
      if (!_sorted || dp == 0 || tx <= t0 || T.back() - t0 >= exact || tx - t0 >= exact) return true;
      forEntry(t0);
      std::int32_t const toward = dp > 0 ? 1 : -1;
      std::int64_t const steps = std::min<std::int64_t>(maxPlaneGap, std::abs(std::int64_t{dp}));
      std::uint32_t const planeCount = static_cast<std::uint32_t>(_cursors.size());
      if (steps < 1) return false;

      // First, without looking at the hits: the ticks per plane of the
      // track against those that would put one of the entry's near hits
      // in time (see Near).
      double const perPlane = static_cast<double>(tx - t0) / static_cast<double>(std::abs(dp));
      Near& near = _near[toward > 0];
      if (near.stamp != _stamp || near.cut != maxPlaneGap || near.plane != p0) {
        near.stamp = _stamp;
        near.cut = maxPlaneGap;
        near.plane = p0;
        near.ranges.clear();
        for (std::int64_t j = 1; j <= maxPlaneGap && j <= std::int64_t{planeCount}; ++j) {
          std::int64_t const p = p0 + toward * j;
          if (p < 0 || p >= std::int64_t{planeCount}) continue;
          PlaneCursor const& cursor = cursorOf(static_cast<std::uint32_t>(p));
          for (std::uint32_t at = cursor.at; at != cursor.end && _byPlaneTime[at] - t0 <= Near::kTicks; ++at) {
            double const dt = static_cast<double>(_byPlaneTime[at] - t0);
            near.ranges.emplace_back((dt - Near::kMargin) / static_cast<double>(j),
                                     (dt + Near::kMargin) / static_cast<double>(j));
          }
        }
        std::sort(near.ranges.begin(), near.ranges.end());
        std::size_t kept = 0; // merged, in order
        for (auto const& range : near.ranges) {
          if (kept != 0 && range.first <= near.ranges[kept - 1].second)
            near.ranges[kept - 1].second = std::max(near.ranges[kept - 1].second, range.second);
          else
            near.ranges[kept++] = range;
        }
        near.ranges.resize(kept);
      }
      if (perPlane * static_cast<double>(steps) + Near::kMargin < static_cast<double>(Near::kTicks)) {
        auto const after = std::upper_bound(near.ranges.begin(), near.ranges.end(), perPlane,
                                            [](double v, std::pair<double, double> const& range) { return v < range.first; });
        if (after == near.ranges.begin() || std::prev(after)->second < perPlane) return false;
      }

      // Then hit by hit, exactly.
      Road const r{entry, exit};
      for (std::int64_t j = 1; j <= steps; ++j) {
        std::uint32_t const p = static_cast<std::uint32_t>(r.p0 + toward * static_cast<std::int32_t>(j));
        if (p >= planeCount) continue;
        PlaneCursor const& cursor = cursorOf(p);
        if (cursor.time >= tx) continue;
        double const e = r.timeAtPlane(p);
        for (std::uint32_t at = cursor.at; at != cursor.end; ++at) {
          std::uint64_t const t = _byPlaneTime[at];
          if (t >= tx) break;
          double const dt = r.since(t);
          if (dt > e + ROAD_TIME_VARIATION) break; // past this plane's window
          if (r.onRoad(_hits.planeCell[_byPlaneIndex[at]], t)) return true;
        }
      }
      return false;
    }

    bool TrackWalk::walk(Track const& track, std::size_t first, std::size_t last, std::int32_t maxPlaneGap,
                         std::int32_t maxCellGap, SortedInts& planes, SortedInts& cells)
    {
      std::vector<std::uint64_t> const& T = _hits.time;
      DAQHit const entry = track.start();
      std::uint64_t const t0 = time(entry);
      // Times since the entry below 2^53 are exact as doubles, and the
      // expected plane and cell then move one way with time.
      constexpr std::uint64_t exact = std::uint64_t{1} << 53;
      if (first >= last) {
        planes = {plane(entry)};
        cells = {cell(entry)};
        return true;
      }
      if (!_sorted || last > T.size() || T[first] < t0 || T.back() - t0 >= exact || !(track.time() > 0))
        return walk_every_hit(track, _hits, first, last, maxPlaneGap, maxCellGap, planes, cells);

      Along const a{track, maxPlaneGap, maxCellGap};
      planes = {a.p0};
      cells = {a.c0};
      // The first hits whose time passes tCell and tPlane: from them on, the
      // cell and the plane gap tests apply.
      auto const after = [&](std::uint64_t t) {
        return t == std::numeric_limits<std::uint64_t>::max() ? last : lowerBound(t + 1, first, last);
      };
      std::size_t const fromCell = after(a.tCell);
      std::size_t const fromPlane = after(a.tPlane);

      // The first hit of [from, end) whose expected value lies outside the
      // set's allowed interval, or end.  The expected values move one way,
      // so the hits inside form a run from `from` on; where it ends is
      // guessed from the slope (the value is about start + slope * time
      // since the entry) and made sure of by bisection.
      auto firstOutside = [this, &T, &a](std::size_t from, std::size_t end, std::pair<std::int64_t, std::int64_t> allowed,
                                   auto expected, double start, double slope) {
        if (from >= end) return end;
        auto inside = [&](std::size_t k) {
          std::int64_t const v = expected(T[k]);
          return allowed.first <= v && v <= allowed.second;
        };
        // Where the value passes the interval's far edge, by the slope;
        // then made sure of.
        double const edge =
          slope > 0 ? static_cast<double>(allowed.second) + 1 : static_cast<double>(allowed.first) - 1;
        double const guess = std::ceil((edge - start) / slope);
        if (!inside(from)) return from;
        std::size_t in = from, out = end - 1; // inside at `in`, outside at `out` once checked
        std::size_t const g = guess > a.since(T[from]) && guess < 0x1p62 ?
                                lowerBound(a.t0 + static_cast<std::uint64_t>(guess), from + 1, end) :
                                end;
        if (g == end) { // not before end by the guess (or no guess)
          if (inside(end - 1)) return end;
        }
        else if (!inside(g - 1))
          out = g - 1;
        else if (!inside(g))
          return g;
        else {
          in = g;
          if (inside(end - 1)) return end;
        }
        while (out - in > 1) {
          std::size_t const mid = in + (out - in) / 2;
          (inside(mid) ? in : out) = mid;
        }
        return out;
      };
      auto const cellAt = [&a](std::uint64_t t) { return a.expectedCell(t); };
      auto const planeAt = [&a](std::uint64_t t) { return a.expectedPlane(t); };

      // The road's planes, from the entry's towards the exit's: j steps.
      std::int32_t const toward = a.pLo == static_cast<std::uint32_t>(a.p0) ? 1 : -1;
      std::uint32_t const steps = a.pSpan;
      std::uint32_t const planeCount =
        _planeBegin.size() < 2 ? 0 : static_cast<std::uint32_t>(_planeBegin.size() - 2);
      std::uint32_t nextStep = 0;
      _road.clear();
      std::size_t roadAt = 0;
      std::size_t known = first; // the road hits before `known` are in _road

      // Adds the road hits of [known, to) to _road, in list order.
      auto lookUp = [&](std::size_t to) {
        std::uint64_t const tA = T[known], tB = T[to - 1];
        double const dtA = a.since(tA), dtB = a.since(tB);
        // Planes whose window ends before tA hold no road hit from here on.
        while (nextStep <= steps && a.timeAtPlane(a.p0 + toward * static_cast<std::int32_t>(nextStep)) +
                                          ROAD_TIME_VARIATION <
                                        dtA)
          ++nextStep;
        forEntry(a.t0);
        for (std::uint32_t j = nextStep; j <= steps; ++j) {
          std::uint32_t const p = static_cast<std::uint32_t>(a.p0 + toward * static_cast<std::int32_t>(j));
          double const e = a.timeAtPlane(p);
          if (e - ROAD_TIME_VARIATION > dtB) break; // this plane's window, and those beyond, start after tB
          if (p >= planeCount) continue;
          PlaneCursor const& cursor = cursorOf(p);
          if (cursor.time > tB || a.since(cursor.time) > e + ROAD_TIME_VARIATION) continue; // nothing up to the window's end
          for (std::uint32_t at = cursor.at; at != cursor.end; ++at) {
            std::uint64_t const t = _byPlaneTime[at];
            if (t > tB) break;
            double const dt = a.since(t);
            if (dt > e + ROAD_TIME_VARIATION) break; // past this plane's window
            if (t < tA || dt < e - ROAD_TIME_VARIATION) continue;
            std::uint32_t const k = _byPlaneIndex[at];
            if (k < known || k >= to) continue;
            if (a.onRoad(_hits.planeCell[k], t)) _found.push_back(k);
          }
        }
        if (_found.size() > 1) std::sort(_found.begin(), _found.end());
        _road.insert(_road.end(), _found.begin(), _found.end());
        _found.clear();
        known = to;
      };
      // The first road hit of [k, end), or end.
      auto nextRoadHit = [&](std::size_t k, std::size_t end) {
        while (roadAt < _road.size() && _road[roadAt] < k) ++roadAt;
        for (;;) {
          if (roadAt < _road.size()) return std::min<std::size_t>(_road[roadAt], end);
          if (known >= end) return end;
          lookUp(end);
        }
      };

      // The first failing cell and plane tests from k on, with the sets as
      // they are; each changes only when its set does.
      std::size_t k = first;
      // Before the first hit that a gap test applies to, the road hits
      // only go into the sets: all at once.
      if (std::size_t const checked = std::min(fromCell, fromPlane); a.road && checked > first) {
        lookUp(checked);
        for (; roadAt < _road.size() && _road[roadAt] < checked; ++roadAt) {
          std::uint32_t const pc = _hits.planeCell[_road[roadAt]];
          if (std::int32_t const c = static_cast<std::int32_t>(pc & 0xFFFFu); c != a.c0) cells.insert(c);
          if (std::int32_t const p = static_cast<std::int32_t>(pc >> 16); p != a.p0) planes.insert(p);
        }
        k = checked;
      }
      GapSet planeGaps{planes, maxPlaneGap};
      GapSet cellGaps{cells, maxCellGap};
      auto const cellFails = [&] {
        return firstOutside(std::max(k, fromCell), last, cellGaps.allowed(), cellAt, a.c0, a.cellPerTime);
      };
      auto const planeFails = [&] {
        return firstOutside(std::max(k, fromPlane), last, planeGaps.allowed(), planeAt, a.p0, a.planePerTime);
      };
      std::size_t cellFail = cellFails();
      std::size_t planeFail = planeFails();
      for (;;) {
        std::size_t const fail = std::min(cellFail, planeFail);
        if (!a.road) return fail == last;
        // The sets change at the next road hit, if it comes before.
        std::size_t const r = nextRoadHit(k, fail);
        if (r == fail) return fail == last;
        k = r + 1;
        std::int32_t const c = static_cast<std::int32_t>(_hits.planeCell[r] & 0xFFFFu);
        std::int32_t const p = static_cast<std::int32_t>(_hits.planeCell[r] >> 16);
        if (auto const at = cells.lower_bound(c); at == cells.end() || *at != c) {
          cellGaps.insert(c);
          cellFail = cellFails();
        }
        if (auto const at = planes.lower_bound(p); at == planes.end() || *at != p) {
          planeGaps.insert(p);
          planeFail = planeFails();
        }
      }
    }

  } // namespace steps

  // ---- Trigger -------------------------------------------------------------

  Trigger::Trigger(fhicl::ParameterSet const& pset) : Trigger{pset, [] { return std::chrono::steady_clock::now(); }}
  {
    horizon_ = util::SteadyHorizon{};
  }

  Trigger::Trigger(fhicl::ParameterSet const& pset, Clock clock)
    : max_cell_gap_cut_{pset.get<std::int32_t>("max_cell_gap_cut")}
    , max_plane_gap_cut_{pset.get<std::int32_t>("max_plane_gap_cut")}
    , sparsification_factor_{pset.get<std::uint32_t>("sparsification_factor")}
    , track_max_beta_{pset.get<double>("track_max_beta")}
    , track_min_beta_{pset.get<double>("track_min_beta")}
    , trigger_time_buffer_{pset.get<std::uint32_t>("trigger_time_buffer")}
    , trigger_timeout_{pset.get<double>("trigger_timeout")}
    , trigger_use_timeout_{pset.get<bool>("trigger_use_timeout")}
    , clock_{std::move(clock)}
  {
    if (sparsification_factor_ == 0)
      throw art::Exception(art::errors::Configuration)
        << "smt::Trigger: sparsification_factor is 0; it must be 1 or more (every n-th good track is walked).\n";
    if (!clock_)
      throw art::Exception(art::errors::Configuration) << "smt::Trigger: no clock for the time limit.\n";
  }

  bool Trigger::good_track(Track const& track) const
  {
    if (track.distance() < TRACK_MIN_DISTANCE) return false;
    if (track.beta() < track_min_beta_) return false;
    if (track.beta() > track_max_beta_) return false;
    if (std::abs(static_cast<std::int64_t>(track.plane_difference())) <= max_plane_gap_cut_) return false;
    return true;
  }

  bool Trigger::run_algorithm(art::Handle<HitList> const& hits)
  {
    trigger_decisions_.clear();
    std::bitset<Extra_Info::BITSET_SIZE> extra;
    extra.set(Extra_Info::CHECK_BIT);
    std::uint64_t const markedAtStart = horizon_.mark();
    auto const started = clock_();
    auto const nanos = [](std::chrono::steady_clock::time_point t) {
      return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
    };
    // Until `limit`, the whole milliseconds of trigger_timeout after the
    // start, the time limit is surely not passed (none when they are not
    // a finite count of one or more).
    bool const watched = trigger_use_timeout_ && trigger_timeout_ >= 1 && trigger_timeout_ < 1e9;
    std::int64_t const limit =
      watched ? nanos(started) + static_cast<std::int64_t>(trigger_timeout_) * 1'000'000 : nanos(started);
    horizon_.set(markedAtStart, nanos(started), limit);
    bool result = false;
    DAQHit entry;
    DAQHit exit;

    HitMap& map = map_;
    for (auto& [key, list] : map) list.clear(); // the storage stays for the next search
    split_by_view(*hits, map);
    if (map["x"].size() < TRACK_MIN_HITS || map["y"].size() < TRACK_MIN_HITS) return false;

    find_view_matched_hits(map);
    HitList const& contained = map["x_contained"];
    HitList const& surface = map["x_surface"];
    if (contained.size() < TRACK_MIN_HITS) return false;

    std::uint32_t sinceWalked = 0; // good tracks since the last walked one
    IntSet& planes = planes_;
    IntSet& cells = cells_;
    walk_.index(contained);
    std::vector<std::uint64_t> const& times = walk_.hits().time;
    // In time order, "fewer than TRACK_MIN_HITS hits from C0 up to C1" is
    // the TRACK_MIN_HITS-th hit from C0 not being earlier than the exit.
    bool const inOrder = walk_.inOrder();
    constexpr std::size_t minHits = TRACK_MIN_HITS;
    ExitWindow const window{surface, track_min_beta_, track_max_beta_};
    // The surface hits as the pair loop reads them: planes and cells as
    // doubles (exact), times as they are.  In time order, with the times
    // since the first confirmed hit exact as doubles, the exits of an
    // entry are screened several at once (steps::screen_exits), on those
    // times as doubles too; the surface hits, a part of the confirmed ones
    // in the same order, are then in time order as well.
    bool const screened = inOrder && times.back() - times.front() < (std::uint64_t{1} << 53);
    std::uint64_t const origin = inOrder ? times.front() : 0;
    surfacePlane_.clear();
    surfaceCell_.clear();
    surfaceTime_.clear();
    screenTime_.clear();
    for (DAQHit const& h : surface) {
      surfacePlane_.push_back(plane(h));
      surfaceCell_.push_back(cell(h));
      surfaceTime_.push_back(time(h));
      if (screened) screenTime_.push_back(static_cast<double>(time(h) - origin));
    }
    screenFlags_.resize(surface.size());
    // Length and speed are first compared as squares, without the root
    // and the divisions, with a margin far above their rounding: only a
    // pair within the margin of a bound is worked out as Track works it
    // out.  Beta bounds that are not finite positive numbers take that way
    // for every pair.
    exits_.resize(surface.size());
    bool const quick = track_min_beta_ > 0 && std::isfinite(track_min_beta_) && track_max_beta_ > 0 &&
                       std::isfinite(track_max_beta_);
    double const cmPerTick = TDC_TICK * SPEED_OF_LIGHT;
    double const slowest2 = (track_min_beta_ * cmPerTick) * (track_min_beta_ * cmPerTick);
    double const fastest2 = (track_max_beta_ * cmPerTick) * (track_max_beta_ * cmPerTick);
    double const shortest2 = TRACK_MIN_DISTANCE * TRACK_MIN_DISTANCE;
    // The bounds as the length and speed tests read them (the entry's
    // fields are set for each entry where the exits are screened).
    steps::ExitScreen judging{};
    judging.quick = quick;
    judging.shortest2 = shortest2;
    judging.slowest2 = slowest2;
    judging.fastest2 = fastest2;
    for (auto n = surface.cbegin(); n != surface.cend() && !result; ++n) {
      HitIt const c0 = find(contained, time(*n));
      std::size_t const first = static_cast<std::size_t>(c0 - contained.cbegin());
      auto const [earliest, latest] = window.times(*n);
      if (std::next(n) == surface.cend()) break;
      if (inOrder && first + minHits > times.size()) continue; // too few hits after the entry for any exit
      // In time order: an exit later than this has enough hits before it.
      std::uint64_t const enough = inOrder ? times[first + minHits - 1] : 0;
      std::int32_t const p0 = plane(*n), cl0 = cell(*n);
      std::uint64_t const t0 = time(*n);
      std::size_t const entryAt = static_cast<std::size_t>(n - surface.cbegin());
      // The exits in the order they are tried (latest first) that pass the
      // plane span and the hit count and are not surely too short, too slow
      // or too fast; those near a bound of length or speed marked for the
      // test as Track works it out.  Without a branch per exit, so that a
      // good exit and a bad one cost the same.
      std::size_t found = 0;
      std::size_t const top = static_cast<std::size_t>(window.lastExit(n, latest) - surface.cbegin());
      if (screened) {
        // The exits tried are those from the first not before `earliest`
        // up to the last.
        std::size_t const bottom = static_cast<std::size_t>(
          std::lower_bound(surfaceTime_.begin() + static_cast<std::ptrdiff_t>(entryAt) + 1,
                           surfaceTime_.begin() + static_cast<std::ptrdiff_t>(std::max(top, entryAt)) + 1, earliest) -
          surfaceTime_.begin());
        if (top < bottom) continue;
        std::size_t const count = top + 1 - bottom;
        steps::ExitScreen e = judging;
        e.plane = static_cast<double>(p0);
        e.cell = static_cast<double>(cl0);
        e.time = static_cast<double>(t0 - origin);
        e.planeCut = static_cast<double>(max_plane_gap_cut_);
        e.enough = static_cast<double>(enough - origin);
        std::uint8_t* const flags = screenFlags_.data() + bottom;
        steps::screen_exits(e, count, surfacePlane_.data() + bottom, surfaceCell_.data() + bottom,
                            screenTime_.data() + bottom, flags);
        for (std::size_t k = count; k-- != 0;) {
          exits_[found] = (bottom + k) << 1 | flags[k] >> 1;
          found += flags[k] & 1u;
        }
      }
      else {
        // Out of time order, or times too far apart: one exit after the
        // other, latest first.
        for (std::size_t xAt = top + 1; --xAt != entryAt;) {
          std::uint64_t const tx = surfaceTime_[xAt];
          if (tx < earliest) break;
          double const dp = surfacePlane_[xAt] - static_cast<double>(p0);
          double const dc = surfaceCell_[xAt] - static_cast<double>(cl0);
          bool const span = std::abs(dp) > max_plane_gap_cut_;
          bool const count = inOrder ? tx > enough
                                     : find(c0, contained.cend(), tx) - c0 >= static_cast<std::ptrdiff_t>(minHits);
          double const dt = static_cast<double>(static_cast<std::int64_t>(tx - t0));
          bool out, sure;
          steps::judge_length_speed(judging, dc, dp, dt, out, sure);
          exits_[found] = xAt << 1 | !sure;
          found += span & count & !out;
        }
      }
      for (std::size_t k = 0; k != found; ++k) {
        std::size_t const xAt = exits_[k] >> 1;
        std::uint64_t const tx = surfaceTime_[xAt];
        auto const x = surface.cbegin() + static_cast<std::ptrdiff_t>(xAt);
        // Near a bound of length or speed: the test as Track works it out.
        if ((exits_[k] & 1) && !good_track(Track{*n, *x})) continue;
        // Every sparsification_factor-th good track of the search, counted
        // without a division.
        if (++sinceWalked != sparsification_factor_) continue;
        sinceWalked = 0;

        if (trigger_use_timeout_ && !horizon_.surelyBefore()) {
          std::uint64_t const marked = horizon_.mark();
          auto const now = clock_();
          horizon_.set(marked, nanos(now), limit);
          auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - started).count();
          if (static_cast<double>(elapsed) > trigger_timeout_) {
            entry = *n;
            exit = surface.back();
            extra.set(Extra_Info::TIMEOUT_BIT);
            result = true;
            break;
          }
        }

        // The planes of a decision, entry to exit, have no gap above the
        // cut: the road must hold a hit within the cut of the entry's
        // plane, or the pair cannot make one (whatever its walk finds).
        if (!walk_.leavesEntry(*n, *x, max_plane_gap_cut_)) continue;
        Track const track{*n, *x};
        // The exits come latest first: C1 is looked for below the last one.
        std::size_t const last = inOrder ? walk_.lowerBound(tx, first, times.size())
                                         : static_cast<std::size_t>(find(c0, contained.cend(), tx) - contained.cbegin());
        if (!walk_.walk(track, first, last, max_plane_gap_cut_, max_cell_gap_cut_, planes, cells)) continue;
        planes.insert(plane(*x));
        if (planes.size() < TRACK_MIN_UNIQUE_PLANES) continue;
        if (find_max_gap(planes) > max_plane_gap_cut_) continue;
        cells.insert(cell(*x));
        if (find_max_gap(cells) > max_cell_gap_cut_) continue;

        entry = *n;
        exit = *x;
        result = true;
        break;
      }
    }

    if (result) {
      std::uint64_t const buffer = trigger_time_buffer_;
      std::uint64_t const start = time(entry) > buffer ? time(entry) - buffer : 0;
      std::uint64_t const end = time(exit) + buffer;
      trigger_decisions_.emplace_back(start, end - start, quill::TRIG_ID_DATA_SLOWMONO, 1u,
                                      static_cast<std::int64_t>(extra.to_ulong()));
    }
    return result;
  }

} // namespace kelopyx::smt
