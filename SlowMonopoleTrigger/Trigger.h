#ifndef SlowMonopoleTrigger_Trigger_h
#define SlowMonopoleTrigger_Trigger_h
// kelopyx::smt::Trigger: searches one event's time-ordered hit list for a
// slow magnetic monopole, a particle that enters through the detector's
// outer surface, crosses it on a straight line at a speed inside
// [track_min_beta, track_max_beta] with hits all along and no large gap, and
// leaves through the surface again.  A find is one TriggerDecision, mask
// TRIG_ID_DATA_SLOWMONO (20), prescale 1, extra information a bit set of
// Extra_Info (1, or 3 when the time limit forced it).
//
// The search runs on X hits (view 1); hits of every other view only
// confirm them (a hit at most one plane away within +-VIEW_MATCH_TDC_CUT).
// Entry and exit candidates are the confirmed X hits on the surface; every
// pair, latest exit first, is tested for hit count, length, speed and plane
// span (good_track), thinned to every sparsification_factor-th good pair,
// and walked along for gaps in planes and cells.
//
// The work is kept small without changing any answer: confirmation looks
// only at the three planes that can confirm a hit; the pair loop compares
// length and speed as squares and works them out in full only near a
// bound, screening an entry's exits several at once
// (steps::screen_exits); a pair whose road has no hit in time within
// max_plane_gap_cut planes of the entry cannot make a decision and is not
// walked; and the walk (steps::TrackWalk) jumps from one hit in time with
// the road to the next.  The storage for all of it stays in the object
// from one search to the next.
//
// Configuration (every key required, read in this order):
//
//   max_cell_gap_cut       int32   largest cell gap along a track
//   max_plane_gap_cut      int32   largest plane gap; a good track spans more planes
//   sparsification_factor  uint32  only every n-th good track is walked; 0 is refused
//   track_max_beta         double  highest beta
//   track_min_beta         double  lowest beta
//   trigger_time_buffer    uint32  TDC counts added before the entry and after the exit
//   trigger_timeout        double  time limit of one search, ms
//   trigger_use_timeout    bool    whether the limit applies
//
// A missing key or a value of the wrong kind is fhiclcpp's own error; a
// sparsification_factor of 0 is art::Exception (Configuration).
//
// The time limit is measured on a steady clock (std::chrono::steady_clock
// unless a test hands in its own): once more whole milliseconds than
// trigger_timeout have passed since the search began, the next pair that
// passes the count, good-track and sparsification tests becomes the
// decision at once, its exit the last surface hit, with TIMEOUT_BIT set.
// Up to the whole milliseconds of trigger_timeout after the start the
// limit cannot be passed: until then the steady clock is read only when
// the processor's counter says that instant may have come
// (util::SteadyHorizon), which gives the answers every reading would.
//
// A decision covers [T(entry) - trigger_time_buffer, T(exit) +
// trigger_time_buffer]; an entry earlier than the buffer starts it at 0.
//
// One object serves one thread at a time: run_algorithm replaces the
// decision list.

#include "SlowMonopoleTrigger/Constants.h"
#include "SlowMonopoleTrigger/Track.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/SteadyHorizon.h"

#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx::smt {

  // The steps of the search that need no settings, as plain functions; the
  // Trigger's private operations of the same names call them.
  namespace steps {
    using HitIt = HitList::const_iterator;

    // The first hit of [first, last) whose time is not less than t; the
    // range must be in time order.
    HitIt find(HitIt first, HitIt last, std::uint64_t t);
    HitIt find(HitList const& hits, std::uint64_t t);

    // |plane(a) - plane(b)| < VIEW_MATCH_PLANE_CUT.
    bool hits_are_view_matched(DAQHit const& a, DAQHit const& b);
    // cell <= 5, cell > 377, plane <= 4 or plane > 890.
    bool hit_is_on_surface(DAQHit const& h);

    // A set of planes or cells kept as a sorted vector: the walk's, emptied
    // and refilled for every candidate track while its storage stays (a
    // std::set takes a node from the heap for every value).
    class SortedInts {
    public:
      using const_iterator = std::vector<std::int32_t>::const_iterator;

      // Empties the set and puts the values in.
      SortedInts& operator=(std::initializer_list<std::int32_t> values)
      {
        _values.clear();
        for (std::int32_t v : values) insert(v);
        return *this;
      }
      void insert(std::int32_t v)
      {
        auto const at = std::lower_bound(_values.begin(), _values.end(), v);
        if (at == _values.end() || *at != v) _values.insert(at, v);
      }
      const_iterator lower_bound(std::int32_t v) const { return std::lower_bound(_values.begin(), _values.end(), v); }
      const_iterator begin() const { return _values.begin(); }
      const_iterator end() const { return _values.end(); }
      std::size_t size() const { return _values.size(); }
      bool empty() const { return _values.empty(); }

    private:
      std::vector<std::int32_t> _values;
    };

    // The largest difference between neighbouring values; -9999 for fewer
    // than two values.
    std::int64_t find_max_gap(std::set<std::int32_t> const& values);
    std::int64_t find_max_gap(SortedInts const& values);
    // Adds value to the copy and tells whether its largest gap is above cut.
    bool gap_exceeds_cut(std::set<std::int32_t> values, std::int32_t value, std::int32_t cut);
    bool gap_exceeds_cut(SortedInts values, std::int32_t value, std::int32_t cut);

    // A set of planes or cells (the walk's) that also counts its
    // neighbouring gaps above a cut, so that whether one more value would
    // open a gap above it (gap_exceeds_cut) is known without copying the
    // set.  It works on the caller's set, which must change only through
    // insert while the GapSet lives.  Set: std::set<std::int32_t> or
    // SortedInts.
    template <typename Set>
    class GapSet {
    public:
      GapSet(Set& values, std::int32_t cut) : _values{values}, _cut{cut}
      {
        if (_values.size() < 2) return;
        auto prev = _values.begin();
        for (auto it = std::next(prev); it != _values.end(); prev = it++)
          _over += over(static_cast<std::int64_t>(*it) - *prev);
      }
      // find_max_gap(values + {v}) > cut, as gap_exceeds_cut(values, v, cut).
      bool exceedsWith(std::int32_t v) const
      {
        if (_values.empty()) return kNoGap > _cut;
        return overAfter(v) > 0;
      }
      void insert(std::int32_t v)
      {
        if (!_values.empty()) _over = overAfter(v);
        _values.insert(v);
      }
      // The values v for which exceedsWith(v) is false, [first, second]:
      // one interval, empty when first > second.  With no gap above the
      // cut, every value within the cut of the ends; with one, the values
      // that split it into two not above it; with more, none.
      std::pair<std::int64_t, std::int64_t> allowed() const
      {
        constexpr std::pair<std::int64_t, std::int64_t> none{1, 0};
        std::int64_t const c = _cut;
        if (_values.empty()) {
          if (kNoGap > c) return none;
          return {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()};
        }
        if (_over >= 2) return none;
        if (_over == 1) {
          auto prev = _values.begin();
          for (auto it = std::next(prev); it != _values.end(); prev = it++) {
            std::int64_t const a = *prev, b = *it;
            if (b - a > c) return {std::max(a + 1, b - c), std::min(b - 1, a + c)};
          }
          return none;
        }
        std::int64_t const lo = *_values.begin(), hi = *std::prev(_values.end());
        if (_values.size() == 1 && c < 0) return c >= kNoGap ? std::pair{lo, lo} : none;
        return {lo - c, hi + c};
      }

    private:
      static constexpr std::int64_t kNoGap = -9999;
      bool over(std::int64_t gap) const { return gap > _cut; }
      // The gaps above the cut once v is in the (not empty) set.
      std::int64_t overAfter(std::int32_t v) const
      {
        auto const next = _values.lower_bound(v);
        if (next != _values.end() && *next == v) return _values.size() < 2 ? (kNoGap > _cut) : _over;
        std::int64_t const x = v;
        if (next == _values.begin()) return _over + over(*next - x);
        std::int64_t const a = *std::prev(next);
        if (next == _values.end()) return _over + over(x - a);
        std::int64_t const b = *next;
        return _over - over(b - a) + over(x - a) + over(b - x);
      }

      Set& _values;
      std::int32_t _cut;
      std::int64_t _over = 0;
    };

    bool hit_is_between_track_end_points(DAQHit const& h, Track const& track);
    bool hit_is_on_road(DAQHit const& h, Track const& track);
    bool hit_is_in_time_with_road(DAQHit const& h, Track const& track);

    // Hits as the walk reads them: plane and cell packed in one word
    // (plane << 16 | cell), the time beside it.
    struct PackedHits {
      std::vector<std::uint32_t> planeCell;
      std::vector<std::uint64_t> time;
      PackedHits() = default;
      explicit PackedHits(HitList const& hits) { assign(hits); }
      // Replaces the contents, keeping the storage.
      void assign(HitList const& hits);
    };

    // The walk from a track's entry along the confirmed hits [first, last)
    // of `hits`, hit by hit: false at the first gap; else true with the
    // planes and cells of the hits in time with the road (and the entry's)
    // in the two sets.
    bool walk_every_hit(Track const& track, PackedHits const& hits, std::size_t first, std::size_t last,
                        std::int32_t maxPlaneGap, std::int32_t maxCellGap, SortedInts& planes, SortedInts& cells);

    // The same walk with the same answer and sets, without visiting every
    // hit.  Between two hits in time with the road the sets stay as they
    // are, and the planes and cells the track is expected at move one way
    // with time, so the first hit whose gap test fails is found by
    // bisection; the hits in time with the road are looked up plane by
    // plane of the track's span, near the time the track crosses each
    // plane, in an index of the confirmed hits by plane built once per
    // search.  A list out of time order, or times too far apart to be
    // exact as doubles, take walk_every_hit.  One object serves one search
    // at a time; its storage stays from search to search.
    class TrackWalk {
    public:
      // Indexes the confirmed hits of one search (the walks' [first, last)
      // count in this list).
      void index(HitList const& contained);
      PackedHits const& hits() const { return _hits; }
      // Whether the indexed times are in order (the walk and lowerBound
      // need them so).
      bool inOrder() const { return _sorted; }
      // The first index whose time is not less than t (the list's size if
      // none), on a list in time order.
      std::size_t lowerBound(std::uint64_t t) const
      {
        std::vector<std::uint64_t> const& times = _hits.time;
        if (times.empty() || t <= _tMin) return 0;
        if (t > times.back()) return times.size();
        std::size_t k = _bucketStart[static_cast<std::size_t>((t - _tMin) >> _bucketShift)];
        while (times[k] < t) ++k;
        return k;
      }
      // The same within [lo, hi].
      std::size_t lowerBound(std::uint64_t t, std::size_t lo, std::size_t hi) const
      {
        return std::clamp(lowerBound(t), lo, hi);
      }

      bool walk(Track const& track, std::size_t first, std::size_t last, std::int32_t maxPlaneGap,
                std::int32_t maxCellGap, SortedInts& planes, SortedInts& cells);

      // False when no indexed hit from the entry's time up to before the
      // exit's, 1 to maxPlaneGap planes from the entry towards the exit,
      // is in time with the road: then the walk's planes and the exit's
      // have a gap above maxPlaneGap next to the entry, and the pair makes
      // no decision.  True otherwise (and whenever it cannot tell).
      bool leavesEntry(DAQHit const& entry, DAQHit const& exit, std::int32_t maxPlaneGap);

    private:
      struct PlaneCursor;
      // Starts (or goes on with) the cursors of the walks from an entry at t0.
      void forEntry(std::uint64_t t0);
      PlaneCursor const& cursorOf(std::uint32_t plane);

      PackedHits _hits;
      bool _sorted = false;
      // Hits by plane: those of plane p at [_planeBegin[p], _planeBegin[p + 1])
      // of _byPlaneTime / _byPlaneIndex, in list order.
      std::vector<std::uint32_t> _planeBegin;
      std::vector<std::uint64_t> _byPlaneTime;
      std::vector<std::uint32_t> _byPlaneIndex;
      std::uint64_t _tMin = 0;
      // The first index of each bucket of 2^_bucketShift ticks from _tMin.
      std::vector<std::uint32_t> _bucketStart;
      unsigned _bucketShift = 0;
      // Per plane, its first hit not before the entry of the walks under
      // way, and that hit's time (the largest time if none): valid where
      // the stamp is _stamp, kept for the walks of one entry (time
      // _cursorTime).
      struct PlaneCursor {
        std::uint64_t time;
        std::uint32_t at;
        std::uint32_t end;
        std::uint32_t stamp;
      };
      std::vector<PlaneCursor> _cursors;
      // For the entry of the walks under way (its time and plane) and one
      // side of its plane (towards lower, higher planes): the ticks per
      // plane at which a hit of the next `cut` planes, within kTicks of the
      // entry, would come within ROAD_TIME_VARIATION of the track's time at
      // its plane, as merged ranges widened by a tick or two (so that
      // rounding cannot leave one out).  A track whose ticks per plane lie
      // outside them has no hit in time there.
      struct Near {
        static constexpr std::uint64_t kTicks = 16384;
        static constexpr double kMargin = 66; // ROAD_TIME_VARIATION and 2
        std::uint32_t stamp = 0; // with the cut and the entry's plane, what the ranges are for
        std::int32_t cut = 0;
        std::int32_t plane = 0;
        std::vector<std::pair<double, double>> ranges;
      };
      Near _near[2];
      std::uint32_t _stamp = 0;
      std::uint64_t _cursorTime = 0;
      // The hits in time with the road of the current walk, in list order.
      std::vector<std::uint32_t> _road;
      std::vector<std::uint32_t> _found;
    };

    // One entry of the pair loop, as its exits are screened: the entry's
    // plane, cell and time (times counted from a common origin, exact as
    // doubles), max_plane_gap_cut, the time an exit must come after to
    // have TRACK_MIN_HITS confirmed hits before it, and the squared bounds
    // of length and speed (cm^2, and cm^2 per tick^2 at track_min_beta and
    // track_max_beta) with whether they apply (quick).
    struct ExitScreen {
      // The margin far above the rounding of the squares: a pair within
      // it of a bound is worked out as Track works it out.
      static constexpr double kBelow = 1 - 1e-9, kAbove = 1 + 1e-9;
      double plane, cell, time, planeCut, enough;
      bool quick;
      double shortest2, slowest2, fastest2;
    };
    // The length and speed tests of a pair dc cells, dp planes and dt
    // ticks apart, on squares with the margin: `out` when it surely fails
    // one (too short, too slow, too fast), `sure` when it surely passes
    // all (neither: near a bound, or not quick).  Both ways of screening
    // exits use it.
    inline void judge_length_speed(ExitScreen const& e, double dc, double dp, double dt, bool& out, bool& sure)
    {
      constexpr double below = ExitScreen::kBelow, above = ExitScreen::kAbove;
      double const c = dc * Constants::CELL_WIDTH;
      double const p = dp * Constants::PLANE_WIDTH;
      double const d2 = c * c + p * p;
      double const dt2 = dt * dt;
      bool const bounded = e.quick & (dt > 0);
      out = bounded & ((d2 < e.shortest2 * below) | (d2 < e.slowest2 * dt2 * below) | (d2 > e.fastest2 * dt2 * above));
      sure = bounded & (d2 > e.shortest2 * above) & (d2 > e.slowest2 * dt2 * above) & (d2 < e.fastest2 * dt2 * below);
    }
    // For the exits k of [0, n) (their planes, cells and times): bit 0 of
    // flags[k] when the pair spans more than the plane cut, has enough
    // hits before the exit and is not surely too short, too slow or too
    // fast; bit 1 when its length and speed are near a bound (or not
    // quick), so that it takes the test as Track works it out.
    void screen_exits(ExitScreen const& entry, std::size_t n, double const* plane, double const* cell,
                      double const* time, std::uint8_t* flags);

    // The hit map of one search: "x", "y", "x_contained", "x_surface".
    using HitMap = std::map<std::string, HitList>;
    // "x": view-1 hits, "y": all others, both in input order.
    void split_by_view(HitList const& hits, HitMap& map);
    // Fills "x_contained" and "x_surface" from "x" and "y".
    void find_view_matched_hits(HitMap& map);

    // find_view_matched_hits with storage kept from one search to the
    // next.  With both views in time order each X hit looks only at the
    // hits of "y" in its own plane and the two next to it, each plane's in
    // time order, from where the X hit before left off; otherwise hit by
    // hit through its window of "y".
    class ViewMatcher {
    public:
      void match(HitMap& map);

    private:
      void matchOneByOne(HitMap& map);

      // The hits of "y" of plane p at [_planeBegin[p], _planeBegin[p + 1]),
      // their times and whether each lies on the surface; per plane, the
      // first hit not before the current window.
      std::vector<std::uint32_t> _planeBegin;
      std::vector<std::uint64_t> _time;
      std::vector<std::uint8_t> _surface;
      std::vector<std::uint32_t> _cursor;
    };
  } // namespace steps

  class Trigger {
  public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;

    explicit Trigger(fhicl::ParameterSet const& pset);
    // The same with the clock that measures the time limit.
    Trigger(fhicl::ParameterSet const& pset, Clock clock);

    // One search; true when it made a decision.
    bool run_algorithm(art::Handle<HitList> const& hits);
    // The decisions of the last search (none or one).
    std::vector<TriggerDecision> trigger_decisions() const { return trigger_decisions_; }

  private:
    using HitMap = steps::HitMap;
    using HitIt = steps::HitIt;
    using IntSet = steps::SortedInts;

    void split_by_view(HitList const& hits, HitMap& map) const { steps::split_by_view(hits, map); }
    void find_view_matched_hits(HitMap& map) const { matcher_.match(map); }
    bool hits_are_view_matched(DAQHit const& a, DAQHit const& b) const
    {
      return steps::hits_are_view_matched(a, b);
    }
    bool hit_is_on_surface(DAQHit const& h) const { return steps::hit_is_on_surface(h); }
    bool good_track(Track const& track) const;
    bool hit_is_between_track_end_points(DAQHit const& h, Track const& track) const
    {
      return steps::hit_is_between_track_end_points(h, track);
    }
    bool hit_is_on_road(DAQHit const& h, Track const& track) const { return steps::hit_is_on_road(h, track); }
    bool hit_is_in_time_with_road(DAQHit const& h, Track const& track) const
    {
      return steps::hit_is_in_time_with_road(h, track);
    }
    bool gap_exceeds_cut(IntSet values, std::int32_t value, std::int32_t cut) const
    {
      return steps::gap_exceeds_cut(std::move(values), value, cut);
    }
    std::int64_t find_max_gap(IntSet const& values) const { return steps::find_max_gap(values); }
    HitIt find(HitIt first, HitIt last, std::uint64_t t) const { return steps::find(first, last, t); }
    HitIt find(HitList const& hits, std::uint64_t t) const { return steps::find(hits, t); }

    std::int32_t max_cell_gap_cut_;
    std::int32_t max_plane_gap_cut_;
    std::uint32_t sparsification_factor_;
    double track_max_beta_;
    double track_min_beta_;
    std::uint32_t trigger_time_buffer_;
    double trigger_timeout_;
    bool trigger_use_timeout_;
    std::vector<TriggerDecision> trigger_decisions_;
    Clock clock_;
    // With the steady clock itself (the constructor without a clock), the
    // processor's counter tells when the clock surely has not reached the
    // time limit yet, and the clock is read only once it may have; a
    // clock handed in is read for every pair, as the limit asks.
    util::SteadyHorizon horizon_{nullptr};

    // Working storage of the searches, kept from one to the next (the
    // matcher's is used by the const step find_view_matched_hits).
    HitMap map_;
    mutable steps::ViewMatcher matcher_;
    steps::TrackWalk walk_;
    IntSet planes_;
    IntSet cells_;
    std::vector<double> surfacePlane_;
    std::vector<double> surfaceCell_;
    std::vector<std::uint64_t> surfaceTime_;
    std::vector<double> screenTime_; // since the first confirmed hit
    std::vector<std::uint8_t> screenFlags_;
    std::vector<std::size_t> exits_; // of one entry: index << 1 | whether length and speed need the exact test
  };

} // namespace kelopyx::smt

#endif
