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
      if (std::isnan(v)) return 0;
      constexpr double lo = std::numeric_limits<std::int32_t>::min();
      constexpr double hi = std::numeric_limits<std::int32_t>::max();
      return static_cast<std::int32_t>(std::clamp(std::trunc(v), lo, hi));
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

    PackedHits::PackedHits(HitList const& hits)
    {
      planeCell.reserve(hits.size());
      time.reserve(hits.size());
      for (DAQHit const& h : hits) {
        planeCell.push_back(std::uint32_t{h.Plane().val} << 16 | h.Cell().val);
        time.push_back(h.TDC().val);
      }
    }

    void split_by_view(HitList const& hits, HitMap& map)
    {
      HitList all{hits};
      auto const firstY = std::stable_partition(all.begin(), all.end(), CompareDAQHit<View>{});
      map["y"] = HitList(std::make_move_iterator(firstY), std::make_move_iterator(all.end()));
      all.erase(firstY, all.end());
      map["x"] = std::move(all);
    }

    void find_view_matched_hits(HitMap& map)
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

  } // namespace steps

  // ---- Trigger -------------------------------------------------------------

  Trigger::Trigger(fhicl::ParameterSet const& pset) : Trigger{pset, [] { return std::chrono::steady_clock::now(); }}
  {}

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

  bool Trigger::walk_has_no_gap(Track const& track, steps::PackedHits const& hits, std::size_t first,
                                std::size_t last, IntSet& planes, IntSet& cells) const
  {
    DAQHit const entry = track.start();
    std::int32_t const p0 = plane(entry), c0 = cell(entry);
    planes = {p0};
    cells = {c0};
    steps::GapSet planeGaps{planes, max_plane_gap_cut_};
    steps::GapSet cellGaps{cells, max_cell_gap_cut_};
    std::uint64_t const t0 = time(entry);
    std::uint64_t const tPlane =
      track.slope_plane_is_valid() ? gapTime(t0, track.slope_time_plane(), max_plane_gap_cut_) : t0;
    std::uint64_t const tCell =
      track.slope_cell_is_valid() ? gapTime(t0, track.slope_time_cell(), max_cell_gap_cut_) : t0;
    std::uint64_t const tGap = std::min(tPlane, tCell);
    bool const timed = track.slope_time_is_valid();
    double const cellPerTime = timed ? track.slope_cell_time() : 0;
    double const planePerTime = timed ? track.slope_plane_time() : 0;

    // The road (hit_is_in_time_with_road) without the plane slope holds no
    // hit; with it, a hit must first lie between the end points.
    bool const road = track.slope_plane_is_valid();
    double const cellPerPlane = road ? track.slope_cell_plane() : 0;
    double const timePerPlane = road ? track.slope_time_plane() : 0;
    std::uint32_t const pLo = track.min_plane(), pSpan = track.max_plane() - pLo;
    std::uint32_t const cLo = track.min_cell(), cSpan = track.max_cell() - cLo;
    double const half = ROAD_HALF_WIDTH;

    for (std::size_t k = first; k != last; ++k) {
      std::uint64_t const t = hits.time[k];
      if (t > tGap) {
        double const dt = static_cast<double>(static_cast<std::int64_t>(t - t0));
        if (t > tCell) {
          std::int32_t const expected = timed ? truncToInt32(c0 + dt * cellPerTime) : c0;
          if (cellGaps.exceedsWith(expected)) return false;
        }
        if (t > tPlane) {
          std::int32_t const expected = timed ? truncToInt32(p0 + dt * planePerTime) : p0;
          if (planeGaps.exceedsWith(expected)) return false;
        }
      }
      if (!road) continue;
      std::uint32_t const p = hits.planeCell[k] >> 16, c = hits.planeCell[k] & 0xFFFFu;
      if (p - pLo > pSpan || c - cLo > cSpan) continue; // not between the end points
      double const dp = static_cast<double>(static_cast<std::int32_t>(p) - p0);
      double const expectedCell = c0 + cellPerPlane * dp;
      double const fc = c;
      if (!(expectedCell - half <= fc && fc <= expectedCell + half)) continue; // off the road
      double const dt = static_cast<double>(static_cast<std::int64_t>(t - t0));
      double const expectedDt = timePerPlane * dp;
      if (!(expectedDt - ROAD_TIME_VARIATION <= dt && dt <= expectedDt + ROAD_TIME_VARIATION)) continue;
      cellGaps.insert(static_cast<std::int32_t>(c));
      planeGaps.insert(static_cast<std::int32_t>(p));
    }
    return true;
  }

  bool Trigger::run_algorithm(art::Handle<HitList> const& hits)
  {
    trigger_decisions_.clear();
    std::bitset<Extra_Info::BITSET_SIZE> extra;
    extra.set(Extra_Info::CHECK_BIT);
    auto const started = clock_();
    bool result = false;
    DAQHit entry;
    DAQHit exit;

    HitMap map;
    split_by_view(*hits, map);
    if (map["x"].size() < TRACK_MIN_HITS || map["y"].size() < TRACK_MIN_HITS) return false;

    find_view_matched_hits(map);
    HitList const& contained = map["x_contained"];
    HitList const& surface = map["x_surface"];
    if (contained.size() < TRACK_MIN_HITS) return false;

    std::uint64_t goodTracks = 0;
    IntSet planes;
    IntSet cells;
    steps::PackedHits const packed{contained};
    ExitWindow const window{surface, track_min_beta_, track_max_beta_};
    for (auto n = surface.cbegin(); n != surface.cend() && !result; ++n) {
      HitIt const c0 = find(contained, time(*n));
      auto const [earliest, latest] = window.times(*n);
      if (std::next(n) == surface.cend()) break;
      for (auto x = std::next(window.lastExit(n, latest)); x - 1 != n;) {
        --x;
        if (time(*x) < earliest) break;
        // The hit count and the good-track test only pass an exit on or
        // not; the cheaper one goes first.
        Track const track{*n, *x};
        if (!good_track(track)) continue;
        HitIt const c1 = find(c0, contained.cend(), time(*x));
        if (c1 - c0 < static_cast<std::ptrdiff_t>(TRACK_MIN_HITS)) continue;
        ++goodTracks;
        if (goodTracks % sparsification_factor_ != 0) continue;

        if (trigger_use_timeout_) {
          auto const elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(clock_() - started).count();
          if (static_cast<double>(elapsed) > trigger_timeout_) {
            entry = *n;
            exit = surface.back();
            extra.set(Extra_Info::TIMEOUT_BIT);
            result = true;
            break;
          }
        }

        if (!walk_has_no_gap(track, packed, static_cast<std::size_t>(c0 - contained.cbegin()),
                             static_cast<std::size_t>(c1 - contained.cbegin()), planes, cells))
          continue;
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
