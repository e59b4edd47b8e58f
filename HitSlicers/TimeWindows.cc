#include "HitSlicers/TimeWindows.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace kelopyx {

  bool timeWindowUsable(TimeWindowSettings const& settings)
  {
    double const window = settings.fTimeWindow;
    if (std::isnan(window)) return false;
    return settings.fMinHits == 0 ? window >= 0 : window > 0;
  }

  namespace {

    void refuseUnusable(TimeWindowSettings const& settings)
    {
      if (timeWindowUsable(settings)) return;
      std::ostringstream os;
      os << "time windows need TimeWindow > 0 (>= 0 with MinHits 0); got TimeWindow " << settings.fTimeWindow
         << " with MinHits " << settings.fMinHits;
      throw std::invalid_argument(os.str());
    }

    bool inTimeOrder(HitList const& hits)
    {
      bool ordered = true;
      for (std::size_t i = 1; i < hits.size(); ++i)
        ordered &= hits[i].TDC().val >= hits[i - 1].TDC().val;
      return ordered;
    }

    // The hits' times, read in place.
    struct Times {
      DAQHit const* hits;
      std::size_t n;
      std::uint64_t operator[](std::size_t i) const { return hits[i].TDC().val; }
      std::size_t size() const { return n; }
    };

    using u128 = unsigned __int128;

    // The two window tests in whole ticks.  For a time difference d,
    //   W > double(d)   exactly when  d < openBelow   (the opening window)
    //   double(d) > W   exactly when  d >= outsideFrom (outside the density window)
    // Converting to double never makes a larger d smaller, so each test
    // flips once as d grows, and bisection finds where.
    struct TickLimits {
      u128 openBelow;
      u128 outsideFrom;
    };

    template <typename Pred>
    u128 firstTrue(Pred pred) // pred false, then true, as d grows
    {
      std::uint64_t lo = 0, hi = std::numeric_limits<std::uint64_t>::max();
      if (!pred(hi)) return u128{1} << 64;
      while (lo < hi) {
        std::uint64_t const mid = lo + (hi - lo) / 2;
        if (pred(mid))
          hi = mid;
        else
          lo = mid + 1;
      }
      return lo;
    }

    TickLimits tickLimits(double W)
    {
      return {firstTrue([W](std::uint64_t d) { return !(W > static_cast<double>(d)); }),
              firstTrue([W](std::uint64_t d) { return static_cast<double>(d) > W; })};
    }

    // The same groups as the steps, for a list in time order, with fewer
    // unpredictable branches where hits are sparse: a group's first hit is
    // left alone exactly when the hit M - 1 places later lies outside its
    // opening window (in time order, every hit between lies inside and
    // every hit after outside), so that one comparison replaces re-running
    // the extension hit by hit.  The scan position only jumps forward over
    // hits that lie inside the opening window, where the step-by-step scan
    // would have passed them anyway.  After the scan moves on without a
    // cut, the extension and the sparse test cannot change anything in time
    // order, so the density loop runs on by itself.
    void orderedBoundaries(Times const T, double const W, std::uint32_t const M, std::vector<std::size_t>& boundaries)
    {
      std::size_t const n = T.size();
      TickLimits const lim = tickLimits(W);
      auto const open = [&](std::size_t later, std::size_t earlier) { return T[later] - T[earlier] < lim.openBelow; };
      auto const outside = [&](std::size_t later, std::size_t earlier) {
        return T[later] - T[earlier] >= lim.outsideFrom;
      };

      boundaries.push_back(0);
      std::size_t s = 0, e = 0, t = 0;
      while (true) {
        // A group opens at s.
        if (M >= 2) {
          // Fewer than M hits within the opening window: s stands alone.
          while (true) {
            if (n - s >= M) {
              if (open(s + M - 1, s)) break;
            }
            else if (open(n - 1, s)) {
              boundaries.push_back(n); // the window reaches the end
              return;
            }
            boundaries.push_back(++s);
          }
          e = std::max(e, s + M);
        }
        while (e != n && open(e, s))
          ++e;
        if (e == n) break;
        // The group holds at least M hits; scan on until the density drops.
        while (true) {
          while (outside(e, t))
            ++t;
          if (e + 1 - t < M) {
            boundaries.push_back(e);
            s = e;
            break;
          }
          if (++e == n) {
            boundaries.push_back(n);
            return;
          }
        }
      }
      boundaries.push_back(n);
    }

  } // namespace

  namespace detail {

    std::vector<std::size_t> timeWindowBoundariesStepwise(HitList const& hits, TimeWindowSettings const& settings)
    {
      refuseUnusable(settings);
      double const W = settings.fTimeWindow;
      std::vector<std::size_t> boundaries;
      std::size_t const n = hits.size();
      if (n == 0) return boundaries;

      DAQHit const* const h = hits.data();
      auto const T = [h](std::size_t i) { return h[i].TDC().val; };
      // Time from hit `earlier` to hit `later`, as W meets it.
      auto const gap = [&T](std::size_t later, std::size_t earlier) { return static_cast<double>(T(later) - T(earlier)); };
      std::int64_t const M = settings.fMinHits;
      auto const count = [](std::size_t to, std::size_t from) {
        return static_cast<std::int64_t>(to) - static_cast<std::int64_t>(from);
      };

      // itStart: first hit of the open group; itEnd: scan position; itTest:
      // trailing edge of the density window.  All three only move forward.
      std::size_t itStart = 0, itEnd = 0, itTest = 0;
      boundaries.push_back(0);
      while (true) {
        // Extend from wherever the scan stands; the opening window is strict.
        while (itEnd != n && W > gap(itEnd, itStart))
          ++itEnd;
        if (itEnd == n) break;

        // Sparse start: fewer than M hits less than W after the group's first
        // hit; that hit becomes a group of its own.
        if (count(itEnd, itStart) < M) {
          ++itStart;
          boundaries.push_back(itStart);
          continue;
        }

        // Trail the density window: hits exactly W before itEnd stay inside.
        while (gap(itEnd, itTest) > W)
          ++itTest;

        // Density test: fewer than M hits, itEnd's own included, within W
        // before itEnd closes the group and opens a new one at itEnd.
        if (count(itEnd + 1, itTest) < M) {
          boundaries.push_back(itEnd);
          itStart = itEnd;
          continue;
        }
        ++itEnd;
        if (itEnd == n) break;
      }
      boundaries.push_back(n);
      return boundaries;
    }

  } // namespace detail

  namespace {

    // timeWindowBoundaries into `boundaries`, which holds nothing yet.
    void boundariesInto(HitList const& hits, TimeWindowSettings const& settings, std::vector<std::size_t>& boundaries)
    {
      refuseUnusable(settings);
      if (hits.empty()) return;
      if (!inTimeOrder(hits)) {
        boundaries = detail::timeWindowBoundariesStepwise(hits, settings);
        return;
      }
      orderedBoundaries(Times{hits.data(), hits.size()}, settings.fTimeWindow, settings.fMinHits, boundaries);
    }

  } // namespace

  std::vector<std::size_t> timeWindowBoundaries(HitList const& hits, TimeWindowSettings const& settings)
  {
    std::vector<std::size_t> boundaries;
    boundariesInto(hits, settings, boundaries);
    return boundaries;
  }

  GroupedHitList<TDC> MakeSlice(HitList const& hits, TimeWindowSettings const& settings)
  {
    auto boundaries = timeWindowBoundaries(hits, settings);
    if (hits.empty()) return {};
    return GroupedHitList<TDC>{hits.cbegin(), hits.cend(), std::move(boundaries)};
  }

  GroupedHitList<TDC> TimeWindowSlicer::slices(HitList const& hits, TimeWindowSettings const& settings)
  {
    std::vector<std::size_t> boundaries;
    boundaries.reserve(lastBoundaries_);
    boundariesInto(hits, settings, boundaries);
    lastBoundaries_ = boundaries.size();
    if (hits.empty()) return {};
    return GroupedHitList<TDC>{hits.cbegin(), hits.cend(), std::move(boundaries)};
  }

} // namespace kelopyx
