/*
 * Turns two per-view lists of hit lists into clusters, and any one hit list into a cluster record.
 * BuildClusters first classifies the entries of both lists and keeps the indices of the usable
 * ones, then reduces each kept Y entry to its time and plane spans and sorts these by start time.
 * Each kept X entry, in list order, searches that sorted list and claims at most one Y entry, so
 * an earlier X entry can take a partner that a later one would also match. The hits of a pair are
 * joined and passed to ClusterFromHits. Working lists live in the caller's PairingSpace and are
 * reset on each call.
 */
#include "ClusterProducers/ClusterBuilder.h"

#include "ClusterProducers/ClusterMaker.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelopyx {

  namespace {

    // The limits start inverted, so the first add sets both. The any flag tells an untouched range
    // from one that really holds cell 0: both report low 0, but their widths are 0 and 1.
    struct CellRange {
      std::uint16_t low{std::numeric_limits<std::uint16_t>::max()};
      std::uint16_t high{0};
      bool any{false};

      void add(std::uint16_t c)
      {
        low = std::min(low, c);
        high = std::max(high, c);
        any = true;
      }
      std::uint16_t lowOrZero() const { return any ? low : 0; }
      std::uint16_t highOrZero() const { return any ? high : 0; }
      // Widened before the arithmetic because the full range 0 to 65535 has width 65536, which 16
      // bits can't hold.
      std::int32_t width() const { return any ? std::int32_t{high} - std::int32_t{low} + 1 : 0; }
    };

  } // namespace

  Cluster ClusterFromHits(HitList const& hits)
  {
    // Must come first: front() needs a hit, and planes.low is read below without a zero fallback.
    if (hits.empty()) return Cluster{};
    CellRange x, y, planes;
    TDC lowt = hits.front().TDC();
    TDC hight = hits.front().TDC();
    std::uint64_t adc = 0;
    for (DAQHit const& h : hits) {
      (h.View().val == 1 ? x : y).add(h.Cell().val);
      planes.add(h.Plane().val);
      if (h.TDC().val < lowt.val) lowt = h.TDC();
      if (h.TDC().val > hight.val) hight = h.TDC();
      adc += h.ADC().val;
    }
    // The sum is capped while still 64 bits wide; a bare cast would wrap, turning 4,587,450,000
    // into 292,482,704.
    constexpr std::uint64_t kMaxSum = std::numeric_limits<std::uint32_t>::max();
    return ClusterMaker::make({.lowxc = x.lowOrZero(),
                               .lowyc = y.lowOrZero(),
                               .highxc = x.highOrZero(),
                               .highyc = y.highOrZero(),
                               .lowp = planes.low,
                               .highp = planes.high,
                               .lowt = lowt,
                               .hight = hight,
                               .adcsum = static_cast<std::uint32_t>(std::min(adc, kMaxSum)),
                               .widthx = x.width(),
                               .widthy = y.width(),
                               .extent = planes.width()});
  }

  namespace {

    using Span = PairingSpan;

    // Signed values let the pairing subtract spans and get a negative result for a gap.
    Span SpanOf(HitList const& hits)
    {
      Span s{std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(),
             std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min(), 0.0};
      double planeSum = 0;
      for (DAQHit const& h : hits) {
        auto const t = static_cast<std::int64_t>(h.TDC().val);
        auto const p = static_cast<std::int64_t>(h.Plane().val);
        s.lowt = std::min(s.lowt, t);
        s.hight = std::max(s.hight, t);
        s.lowp = std::min(s.lowp, p);
        s.highp = std::max(s.highp, p);
        planeSum += static_cast<double>(p);
      }
      s.meanPlane = hits.empty() ? 0.0 : planeSum / static_cast<double>(hits.size());
      return s;
    }

  } // namespace

  EntryKind ClassifyEntry(HitList const& hits, bool xView, PairingSettings const& settings)
  {
    bool const mixed =
      std::any_of(hits.begin(), hits.end(), [xView](DAQHit const& h) { return (h.View().val == 1) != xView; });
    if (mixed) return EntryKind::Mixed;
    // On an empty list minmax_element returns end iterators, which must not be dereferenced. Such
    // a list falls through to the size check and is Small whenever minHits is at least 1.
    if (!hits.empty()) {
      auto const [lo, hi] = std::minmax_element(
        hits.begin(), hits.end(), [](DAQHit const& a, DAQHit const& b) { return a.TDC().val < b.TDC().val; });
      if (hi->TDC().val - lo->TDC().val > settings.maxSpan) return EntryKind::Long;
    }
    if (hits.size() < settings.minHits) return EntryKind::Small;
    return EntryKind::Cluster;
  }

  BuiltClusters BuildClusters(std::vector<HitList> const& xs, std::vector<HitList> const& ys,
                              PairingSettings const& settings)
  {
    PairingSpace space;
    return BuildClusters(xs, ys, settings, space);
  }

  BuiltClusters BuildClusters(std::vector<HitList> const& xs, std::vector<HitList> const& ys,
                              PairingSettings const& settings, PairingSpace& space)
  {
    BuiltClusters out;
    // Stores positions in the list rather than copies of the hits, in ascending order, which the
    // final tie-break in the pairing relies on.
    auto keep = [&](std::vector<HitList> const& list, bool xView, std::vector<std::size_t>& kept) {
      kept.clear();
      for (std::size_t i = 0; i != list.size(); ++i) {
        switch (ClassifyEntry(list[i], xView, settings)) {
        case EntryKind::Cluster: kept.push_back(i); break;
        case EntryKind::Mixed: ++out.skippedMixed; break;
        case EntryKind::Long: ++out.skippedLong; break;
        case EntryKind::Small: ++out.skippedSmall; break;
        }
      }
    };
    std::vector<std::size_t>& xKept = space.xKept;
    std::vector<std::size_t>& yKept = space.yKept;
    keep(xs, true, xKept);
    keep(ys, false, yKept);
    // yspans, yUsed and the values in byStart share the index k into yKept; only yKept[k] gives
    // the position in ys.
    std::vector<Span>& yspans = space.yspans;
    yspans.clear();
    for (std::size_t j : yKept)
      yspans.push_back(SpanOf(ys[j]));
    std::vector<std::uint8_t>& yUsed = space.yUsed;
    yUsed.assign(yKept.size(), 0);
    // The Y clusters by earliest time: those that can reach an X cluster
    // start at most maxSpan + timeTolerance before it and at most
    // timeTolerance after its end.
    std::vector<std::size_t>& byStart = space.byStart;
    byStart.resize(yKept.size());
    for (std::size_t k = 0; k != byStart.size(); ++k)
      byStart[k] = k;
    // (Ties in list order, as a stable sort leaves them, without its buffer.)
    std::sort(byStart.begin(), byStart.end(), [&](std::size_t a, std::size_t b) {
      return yspans[a].lowt < yspans[b].lowt || (yspans[a].lowt == yspans[b].lowt && a < b);
    });
    // At most one cluster per kept X cluster (and per kept Y cluster).
    out.clusters.reserve(std::min(xKept.size(), yKept.size()));
    out.hitLists.reserve(std::min(xKept.size(), yKept.size()));

    // Capping keeps large unsigned settings from turning negative in the cast and leaves room for
    // the sums with tick values below.
    constexpr std::int64_t kHuge = std::numeric_limits<std::int64_t>::max() / 4;
    auto const tolerance = static_cast<std::int64_t>(std::min<std::uint64_t>(settings.timeTolerance, kHuge));
    auto const planeGap = static_cast<std::int64_t>(std::min<std::uint64_t>(settings.planeGap, kHuge));
    auto const maxSpan = static_cast<std::int64_t>(std::min<std::uint64_t>(settings.maxSpan, kHuge));
    for (std::size_t i : xKept) {
      Span const x = SpanOf(xs[i]);
      // yKept.size() stands for "none found yet", as no valid k reaches it.
      std::size_t best = yKept.size();
      std::int64_t bestOverlap = 0;
      double bestPlane = 0;
      // A kept Y cluster lasts at most maxSpan, so one starting before this bound ends too early
      // to match. With X at 1000-1010, tolerance 2 and maxSpan 100, the search starts at 898. The
      // binary search depends on byStart being sorted by lowt.
      auto first = std::lower_bound(byStart.begin(), byStart.end(), x.lowt - tolerance - maxSpan,
                                    [&](std::size_t k, std::int64_t t) { return yspans[k].lowt < t; });
      for (auto it = first; it != byStart.end() && yspans[*it].lowt <= x.hight + tolerance; ++it) {
        std::size_t const k = *it;
        if (yUsed[k]) continue;
        Span const& y = yspans[k];
        // Negative when the ranges leave a gap: minus the gap.
        std::int64_t const overlap = std::min(x.hight, y.hight) - std::max(x.lowt, y.lowt);
        // Still needed after the search, since a short Y cluster may start inside the window yet
        // end too early. X 1000-1010 with Y 1012-1020 gives -2 and passes at tolerance 2; Y from
        // 1013 gives -3 and doesn't.
        if (overlap < -tolerance) continue;
        if (std::max(x.lowp, y.lowp) - std::min(x.highp, y.highp) > planeGap) continue;
        double const plane = std::abs(x.meanPlane - y.meanPlane);
        // The first candidate is taken whatever its overlap, which may be below the initial 0.
        // Candidates arrive by start time, so k < best is what restores list order on a full tie.
        bool const better = best == yKept.size() || overlap > bestOverlap ||
                            (overlap == bestOverlap && (plane < bestPlane || (plane == bestPlane && k < best)));
        if (better) {
          best = k;
          bestOverlap = overlap;
          bestPlane = plane;
        }
      }
      if (best == yKept.size()) {
        ++out.unpairedX;
        continue;
      }
      yUsed[best] = 1;
      HitList const& yhits = ys[yKept[best]];
      HitList hits;
      hits.reserve(xs[i].size() + yhits.size());
      hits.insert(hits.end(), xs[i].begin(), xs[i].end());
      hits.insert(hits.end(), yhits.begin(), yhits.end());
      // Built before the move below, which gives the hits away; the two pushes keep clusters and
      // hitLists index-aligned.
      out.clusters.push_back(ClusterFromHits(hits));
      out.hitLists.push_back(std::move(hits));
    }
    out.unpairedY = static_cast<std::size_t>(std::count(yUsed.begin(), yUsed.end(), std::uint8_t{0}));
    return out;
  }

} // namespace kelopyx
