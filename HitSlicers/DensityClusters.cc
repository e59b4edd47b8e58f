#include "HitSlicers/DensityClusters.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx {

  namespace {

    constexpr double kLargest = std::numeric_limits<double>::max();

    // The neighbour table is used for plane and time bounds below this.
    constexpr std::uint32_t kMaxTableRows = 256;

    // Scales of the score, in the widths the score uses them.
    struct Scales {
      float plane; // planes
      float time;  // ns
    };

    Scales scalesOf(DensitySettings const& s)
    {
      return {static_cast<float>(static_cast<double>(s.fDistPen) / 6.2), s.fTimePen / s.fTimeRes};
    }

    // The two terms of the score of hits of one view, from their plane
    // and time distances (ticks).
    double planeTerm(std::uint32_t planes, Scales const& sc)
    {
      double const z = static_cast<double>(planes) / sc.plane;
      return z * z;
    }
    double timeTerm(std::uint64_t ticks, Scales const& sc)
    {
      double const t = static_cast<double>(ticks) * 15.625 / sc.time;
      return t * t;
    }

    double sameViewScore(std::uint32_t planes, std::uint64_t ticks, Scales const& sc)
    {
      return planeTerm(planes, sc) + timeTerm(ticks, sc);
    }

    double scoreWith(DAQHit const& a, DAQHit const& b, Scales const& sc)
    {
      if (a.View() != b.View()) return kLargest;
      std::uint64_t const ta = a.TDC().val, tb = b.TDC().val;
      std::uint16_t const pa = a.Plane().val, pb = b.Plane().val;
      return sameViewScore(static_cast<std::uint32_t>(pa > pb ? pa - pb : pb - pa), ta > tb ? ta - tb : tb - ta, sc);
    }

    // |da - db| / sqrt(ra^2 + rb^2), without dividing by 0: NaN for 0/0,
    // +infinity for a positive difference over 0.
    double pairingTerm(double ma, double mb, double ra, double rb)
    {
      double const diff = std::fabs(ma - mb);
      double const spread = std::sqrt(ra * ra + rb * rb);
      if (spread == 0.0)
        return diff == 0.0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
      return diff / spread;
    }

  } // namespace

  double NeighborScore(DAQHit const& a, DAQHit const& b, DensitySettings const& settings)
  {
    return scoreWith(a, b, scalesOf(settings));
  }

  void AppendCluster(HitList const& cluster, ViewClusters& view)
  {
    view.slices.push_back(cluster);
    AppendStatistics(cluster, view);
  }

  void AppendStatistics(HitList const& cluster, ViewClusters& view)
  {
    double sumT = 0, sumP = 0, sumT2 = 0, sumP2 = 0;
    for (DAQHit const& h : cluster) {
      double const t = static_cast<double>(h.TDC().val);
      double const p = static_cast<double>(h.Plane().val);
      sumT += t;
      sumP += p;
      sumT2 += t * t;
      sumP2 += p * p;
    }
    double const n = static_cast<double>(cluster.size());
    view.meanTime.push_back(sumT / n);
    view.meanPlane.push_back(sumP / n);
    view.rmsTime.push_back(std::sqrt(sumT2 / n));
    view.rmsPlane.push_back(std::sqrt(sumP2 / n));
  }

  double PairingScore(ViewClusters const& x, std::size_t i, ViewClusters const& y, std::size_t j)
  {
    return pairingTerm(x.meanTime[i], y.meanTime[j], x.rmsTime[i], y.rmsTime[j]) +
           pairingTerm(x.meanPlane[i], y.meanPlane[j], x.rmsPlane[i], y.rmsPlane[j]);
  }

  namespace {

    // The pairing by a plain search of every free Y cluster, in order: for
    // Y statistics that cannot be ordered (not finite).
    SliceList MergeSlicesInOrder(ViewClusters const& x, ViewClusters const& y, double mergeKnob)
    {
      SliceList comb;
      std::vector<bool> taken(y.slices.size(), false);
      for (std::size_t i = 0; i < x.slices.size(); ++i) {
        double minscore = kLargest;
        std::size_t chosen = y.slices.size(); // none
        for (std::size_t j = 0; j < y.slices.size(); ++j) {
          if (taken[j]) continue;
          double const score = PairingScore(x, i, y, j);
          if (score < minscore) { // false for NaN
            minscore = score;
            chosen = j;
          }
        }
        if (chosen == y.slices.size() || !(mergeKnob > minscore)) continue;
        HitList& slice = comb.emplace_back();
        slice.reserve(x.slices[i].size() + y.slices[chosen].size());
        slice.insert(slice.end(), x.slices[i].begin(), x.slices[i].end());
        slice.insert(slice.end(), y.slices[chosen].begin(), y.slices[chosen].end());
        taken[chosen] = true;
      }
      return comb;
    }

  } // namespace

  SliceList MergeSlices(ViewClusters const& x, ViewClusters const& y, double mergeKnob)
  {
    // Each X cluster takes the free Y cluster of lowest score, the earliest
    // of equal ones.  Looked for outward from the X cluster's mean plane
    // among the free Y clusters ordered by theirs: a score is at least its
    // plane term (the time term adds a number >= 0), and the plane term at
    // least |mean plane difference| / sqrt(rmsPlane_x^2 + largest
    // rmsPlane_y^2), taken a little lower still so that no rounding makes
    // it exceed the term.  The search stops where that bound passes the
    // best score so far, or reaches mergeKnob (nothing that far pairs).
    SliceList comb;
    comb.reserve(std::min(x.slices.size(), y.slices.size()));
    std::size_t const ny = y.slices.size();
    if (ny == 0) return comb;
    struct Free {
      double plane;
      std::size_t j;
    };
    bool const orderable = std::all_of(y.meanPlane.begin(), y.meanPlane.end(), [](double p) { return std::isfinite(p); }) &&
                           std::all_of(y.rmsPlane.begin(), y.rmsPlane.end(), [](double r) { return std::isfinite(r); });
    if (!orderable) return MergeSlicesInOrder(x, y, mergeKnob);
    std::vector<Free> free(ny);
    double largestRms = 0;
    for (std::size_t j = 0; j < ny; ++j) {
      free[j] = {y.meanPlane[j], j};
      largestRms = std::max(largestRms, std::fabs(y.rmsPlane[j]));
    }
    std::sort(free.begin(), free.end(), [](Free const& a, Free const& b) {
      return a.plane < b.plane || (a.plane == b.plane && a.j < b.j);
    });
    constexpr double kBelow = 1.0 - 1e-9;

    for (std::size_t i = 0; i < x.slices.size() && !free.empty(); ++i) {
      double const px = x.meanPlane[i];
      double const spread = std::sqrt(x.rmsPlane[i] * x.rmsPlane[i] + largestRms * largestRms);
      // A bound of 0 (no pruning) when the spread gives none.
      bool const prune = spread > 0 && std::isfinite(spread) && std::isfinite(px);
      auto const bound = [&](double py) { return prune ? std::fabs(px - py) / spread * kBelow : 0.0; };
      double minscore = kLargest;
      std::size_t chosen = ny, chosenAt = 0; // chosen == ny: none
      auto const consider = [&](std::size_t at) {
        std::size_t const j = free[at].j;
        double const score = PairingScore(x, i, y, j);
        if (score < minscore || (score == minscore && chosen != ny && j < chosen)) { // false for NaN
          minscore = score;
          chosen = j;
          chosenAt = at;
        }
      };
      auto const reachable = [&](double py) {
        double const b = bound(py);
        return b <= minscore && b < mergeKnob;
      };
      std::size_t const mid = static_cast<std::size_t>(
        std::lower_bound(free.begin(), free.end(), px, [](Free const& f, double p) { return f.plane < p; }) -
        free.begin());
      std::size_t up = mid, down = mid; // next to look at: free[up], free[down - 1]
      bool upOpen = true, downOpen = true;
      while (upOpen || downOpen) {
        if (upOpen) {
          if (up < free.size() && (!prune || reachable(free[up].plane)))
            consider(up++);
          else
            upOpen = false;
        }
        if (downOpen) {
          if (down > 0 && (!prune || reachable(free[down - 1].plane)))
            consider(--down);
          else
            downOpen = false;
        }
      }
      if (chosen == ny || !(mergeKnob > minscore)) continue;
      HitList& slice = comb.emplace_back();
      slice.reserve(x.slices[i].size() + y.slices[chosen].size());
      slice.insert(slice.end(), x.slices[i].begin(), x.slices[i].end());
      slice.insert(slice.end(), y.slices[chosen].begin(), y.slices[chosen].end());
      free.erase(free.begin() + static_cast<std::ptrdiff_t>(chosenAt));
    }
    return comb;
  }

  DensityClusterer::DensityClusterer(DensitySettings const& settings) : fSettings{settings}
  {
    // Each term of a score of one view is >= 0 (or NaN, never a
    // neighbour), and adding a term >= 0 never lowers the rounded sum: a
    // pair is only neighbours when each term alone is at most Epsilon.
    // Each term grows (weakly) with its distance, so the distances whose
    // term passes are those up to a bound, found here with the very
    // operations of the score.
    Scales const sc = scalesOf(fSettings);
    double const eps = static_cast<double>(fSettings.fEps);
    // Different views score the largest double: only +infinity takes it.
    fAnyView = eps >= kLargest;
    auto const planePasses = [&](std::uint32_t d) { return eps >= planeTerm(d, sc); };
    auto const timePasses = [&](std::uint64_t d) { return eps >= timeTerm(d, sc); };
    fNoPairs = !planePasses(0) || !timePasses(0);
    if (fNoPairs) return;
    // Planes are 16-bit: at most 65535 apart.
    std::uint32_t lo = 0, hi = 65536; // planePasses(lo); hi: first failing, or past the end
    while (hi - lo > 1) {
      std::uint32_t const mid = lo + (hi - lo) / 2;
      (planePasses(mid) ? lo : hi) = mid;
    }
    fMaxPlanes = lo;
    std::uint64_t tlo = 0, thi = ~std::uint64_t{0};
    if (timePasses(thi))
      fMaxTicks = thi;
    else {
      while (thi - tlo > 1) {
        std::uint64_t const mid = tlo + (thi - tlo) / 2;
        (timePasses(mid) ? tlo : thi) = mid;
      }
      fMaxTicks = tlo;
    }

    // Within both bounds, whether a pair of one view is neighbours, by
    // plane and time distance: the very score, looked up.  A last row, all
    // 0, stands for every plane distance beyond the bound.
    auto const gap = static_cast<std::uint64_t>(static_cast<std::int64_t>(fSettings.fTimeGap));
    std::uint64_t const reach = std::min(gap, fMaxTicks);
    if (fMaxPlanes < kMaxTableRows && reach < kMaxTableRows) {
      std::size_t const row = static_cast<std::size_t>(reach) + 1;
      fPass.assign((std::size_t{fMaxPlanes} + 2) * row, 0);
      for (std::uint32_t d = 0; d <= fMaxPlanes; ++d)
        for (std::uint64_t t = 0; t <= reach; ++t)
          fPass[d * row + t] = eps >= sameViewScore(d, t, sc) ? 1 : 0;
    }
  }

  std::size_t DensityClusterer::NeighborCapacity() const
  {
    return fLater.size();
  }

  void DensityClusterer::InitializeLists(HitList const& hits)
  {
    std::size_t const n = hits.size();
    if (n >= 0xFFFFFFFFu)
      throw std::length_error("DBSlicer: " + std::to_string(n) + " hits are too many to index");
    fSliceIDs.assign(n, kUnvisited);
    fListsBuilt = false;
    fLaterUsed = 0;
    fLaterBegin.assign(n, 0);
    fLaterCount.assign(n, 0);

    bool const timeOrdered = std::ranges::is_sorted(hits, {}, [](DAQHit const& h) { return h.TDC().val; });
    if (fAnyView || !timeOrdered)
      ScanAllPairs(hits);
    else
      ScanWithinViews(hits);
  }

  void DensityClusterer::BuildLists(std::size_t n) const
  {
    fListsBuilt = true;
    // How many earlier neighbours each hit has, then where each list
    // starts: earlier neighbours, the hit, later neighbours.
    fCursor.assign(n, 0);
    for (std::size_t k = 0; k < fLaterUsed; ++k)
      ++fCursor[fLater[k]];
    fStart.resize(n + 1);
    fStart[0] = 0;
    for (std::size_t i = 0; i < n; ++i)
      fStart[i + 1] = fStart[i] + fCursor[i] + 1 + fLaterCount[i];
    fFlat.resize(fStart[n]);
    std::fill(fCursor.begin(), fCursor.end(), 0);
    // In index order: when hit i comes, its earlier neighbours (all of
    // lower index) are in, in index order, and fCursor[i] counts them.
    std::uint32_t* const flat = fFlat.data();
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t* out = flat + fStart[i] + fCursor[i];
      *out++ = static_cast<std::uint32_t>(i);
      std::uint32_t const* const later = fLater.data() + fLaterBegin[i];
      for (std::uint32_t k = 0; k < fLaterCount[i]; ++k) {
        std::uint32_t const j = later[k];
        *out++ = j;
        flat[fStart[j] + fCursor[j]++] = static_cast<std::uint32_t>(i);
      }
    }
  }

  void DensityClusterer::ScanAllPairs(HitList const& hits)
  {
    std::size_t const n = hits.size();
    Scales const sc = scalesOf(fSettings);
    double const eps = static_cast<double>(fSettings.fEps);
    // A negative TimeGap turns into a bound no difference exceeds.
    auto const bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(fSettings.fTimeGap));
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t const ti = hits[i].TDC().val;
      fLaterBegin[i] = fLaterUsed;
      for (std::size_t j = i + 1; j < n; ++j) {
        if (hits[j].TDC().val - ti > bound) break;
        if (eps >= scoreWith(hits[i], hits[j], sc)) // never for NaN
          PushLater(static_cast<std::uint32_t>(j));
      }
      fLaterCount[i] = static_cast<std::uint32_t>(fLaterUsed - fLaterBegin[i]);
    }
  }

  void DensityClusterer::ScanWithinViews(HitList const& hits)
  {
    std::size_t const n = hits.size();
    if (fNoPairs) return;

    // The hits grouped by view, each view's in index order.
    fViewStart.assign(257, 0);
    for (DAQHit const& h : hits)
      ++fViewStart[std::size_t{h.View().val} + 1];
    for (std::size_t v = 1; v < fViewStart.size(); ++v)
      fViewStart[v] += fViewStart[v - 1];
    fByView.resize(n);
    {
      std::uint32_t fill[256];
      std::copy(fViewStart.begin(), fViewStart.end() - 1, fill);
      for (std::size_t i = 0; i < n; ++i) {
        DAQHit const& h = hits[i];
        fByView[fill[h.View().val]++] = {h.TDC().val, static_cast<std::uint32_t>(i), h.Plane().val};
      }
    }

    Scales const sc = scalesOf(fSettings);
    double const eps = static_cast<double>(fSettings.fEps);
    // The time scan ends at TimeGap (a negative one at no bound) or where
    // the time term alone passes Epsilon, the nearer; the hits are in time
    // order, so every later hit is further still.
    auto const gap = static_cast<std::uint64_t>(static_cast<std::int64_t>(fSettings.fTimeGap));
    std::uint64_t const reach = std::min(gap, fMaxTicks);
    std::uint32_t const maxPlanes = fMaxPlanes;
    for (std::size_t v = 0; v + 1 < fViewStart.size(); ++v) {
      ScanHit const* const first = fByView.data() + fViewStart[v];
      ScanHit const* const last = fByView.data() + fViewStart[v + 1];
      if (fPass.empty()) { // bounds too wide for a table: score each pair within them
        for (ScanHit const* a = first; a != last; ++a) {
          fLaterBegin[a->index] = fLaterUsed;
          for (ScanHit const* b = a + 1; b != last; ++b) {
            std::uint64_t const ticks = b->tdc - a->tdc;
            if (ticks > reach) break;
            std::uint32_t const planes = a->plane > b->plane ? a->plane - b->plane : b->plane - a->plane;
            if (planes > maxPlanes) continue;
            if (eps >= sameViewScore(planes, ticks, sc)) PushLater(b->index); // never for NaN
          }
          fLaterCount[a->index] = static_cast<std::uint32_t>(fLaterUsed - fLaterBegin[a->index]);
        }
        continue;
      }

      // With the table: the hits within reach in time are a run after the
      // hit (its end only moves on), and each is kept or not without a
      // branch (whether a pair is neighbours follows no pattern a branch
      // predictor could learn).
      std::size_t const row = static_cast<std::size_t>(reach) + 1;
      std::uint8_t const* const pass = fPass.data();
      ScanHit const* end = first;
      for (ScanHit const* a = first; a != last; ++a) {
        if (end <= a) end = a + 1;
        while (end != last && end->tdc - a->tdc <= reach)
          ++end;
        std::size_t const at = fLaterUsed;
        ReserveLater(at + static_cast<std::size_t>(end - a - 1));
        std::uint32_t* const later = fLater.data() + at;
        std::size_t count = 0;
        for (ScanHit const* b = a + 1; b != end; ++b) {
          std::uint32_t const planes = a->plane > b->plane ? a->plane - b->plane : b->plane - a->plane;
          std::size_t const cell = std::size_t{std::min(planes, maxPlanes + 1)} * row + (b->tdc - a->tdc);
          later[count] = b->index;
          count += pass[cell];
        }
        fLaterUsed = at + count;
        fLaterBegin[a->index] = at;
        fLaterCount[a->index] = static_cast<std::uint32_t>(count);
      }
    }
  }

  void DensityClusterer::ReserveLater(std::size_t size)
  {
    // Grown, never shrunk: only the first fLaterUsed entries hold anything.
    if (fLater.size() < size) fLater.resize(std::max(size, 2 * fLater.size()));
  }

  void DensityClusterer::PushLater(std::uint32_t j)
  {
    ReserveLater(fLaterUsed + 1);
    fLater[fLaterUsed++] = j;
  }

  std::uint32_t DensityClusterer::FindRoot(std::uint32_t i)
  {
    std::uint32_t* const parent = fParent.data();
    while (parent[i] != i) {
      parent[i] = parent[parent[i]]; // halve the path on the way
      i = parent[i];
    }
    return i;
  }

  std::uint32_t DensityClusterer::Label(HitList const& hits)
  {
    InitializeLists(hits);
    std::size_t const n = hits.size();
    auto const none = static_cast<std::uint32_t>(n);
    std::uint32_t const* const later = fLater.data();

    // Neighbours of each hit, itself counted: its later ones, and once
    // more each time it is a later one of another.
    fCount.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      fCount[i] = 1 + fLaterCount[i];
    for (std::size_t k = 0; k < fLaterUsed; ++k)
      ++fCount[later[k]];
    fCore.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      fCore[i] = fCount[i] >= fSettings.fMinPts ? 1 : 0;

    // The core groups: every pair of neighbouring core hits joined.
    fParent.resize(n);
    for (std::size_t i = 0; i < n; ++i)
      fParent[i] = static_cast<std::uint32_t>(i);
    std::uint32_t* const parent = fParent.data();
    for (std::size_t i = 0; i < n; ++i) {
      if (!fCore[i]) continue;
      std::uint32_t const* const mine = later + fLaterBegin[i];
      std::uint32_t r = FindRoot(static_cast<std::uint32_t>(i)); // i's root, kept up to date
      for (std::uint32_t k = 0; k < fLaterCount[i]; ++k) {
        std::uint32_t const j = mine[k];
        if (!fCore[j]) continue;
        // Most later neighbours are still alone: their root is themselves.
        std::uint32_t const rj = parent[j] == j ? j : FindRoot(j);
        if (rj > r)
          parent[rj] = r;
        else if (rj < r) {
          parent[r] = rj;
          r = rj;
        }
      }
    }

    // Every core hit straight to its root (a parent always has the lower
    // index, so in index order one step each).
    for (std::size_t i = 0; i < n; ++i)
      fParent[i] = fParent[fParent[i]];

    // For each hit that is no core, the earliest start of the groups of
    // its core neighbours.
    std::uint32_t const* const root = fParent.data();
    fReach.assign(n, none);
    for (std::size_t i = 0; i < n; ++i) {
      std::uint32_t const* const mine = later + fLaterBegin[i];
      bool const core = fCore[i] != 0;
      for (std::uint32_t k = 0; k < fLaterCount[i]; ++k) {
        std::uint32_t const j = mine[k];
        if (core == (fCore[j] != 0)) continue;
        if (core)
          fReach[j] = std::min(fReach[j], root[i]);
        else
          fReach[i] = std::min(fReach[i], root[j]);
      }
    }

    // Numbers in order of start; a root is numbered before any hit of its
    // group or next to it can ask for it.
    fSliceID = 0;
    for (std::size_t i = 0; i < n; ++i) {
      if (fCore[i]) {
        std::uint32_t const r = root[i];
        fSliceIDs[i] = r == i ? static_cast<std::int32_t>(++fSliceID) : fSliceIDs[r];
      }
      else {
        std::uint32_t const start = fReach[i];
        fSliceIDs[i] = start < i ? fSliceIDs[start] : kNoise;
      }
    }
    return fSliceID;
  }

  DensitySlices DensityClusterer::Cluster(HitList const& hits)
  {
    Label(hits);
    std::size_t const n = hits.size();
    std::size_t const entries = std::size_t{fSliceID} + 1; // entry 0: the noise
    // Each entry's size and first hit: an entry goes to the X list when its
    // first hit has view 1, to the Y list when view 2, else nowhere.
    fLabelSize.assign(entries, 0);
    fLabelFirst.assign(entries, 0);
    for (std::size_t i = n; i-- > 0;) {
      auto const k = static_cast<std::size_t>(fSliceIDs[i]);
      ++fLabelSize[k];
      fLabelFirst[k] = static_cast<std::uint32_t>(i);
    }
    std::size_t xCount = 0, yCount = 0;
    for (std::size_t k = 0; k < entries; ++k) {
      if (fLabelSize[k] == 0) continue;
      std::uint8_t const view = hits[fLabelFirst[k]].View().val;
      xCount += view == 1 ? 1 : 0;
      yCount += view == 2 ? 1 : 0;
    }

    // The lists made at their final sizes, then filled in index order.
    for (ViewClusters* v : {&fX, &fY}) {
      v->slices.clear();
      v->meanTime.clear();
      v->meanPlane.clear();
      v->rmsTime.clear();
      v->rmsPlane.clear();
    }
    fX.slices.reserve(xCount);
    fY.slices.reserve(yCount);
    fLabelList.assign(entries, nullptr);
    for (std::size_t k = 0; k < entries; ++k) {
      if (fLabelSize[k] == 0) continue;
      std::uint8_t const view = hits[fLabelFirst[k]].View().val;
      if (view != 1 && view != 2) continue;
      HitList& list = (view == 1 ? fX : fY).slices.emplace_back();
      list.reserve(fLabelSize[k]);
      fLabelList[k] = &list;
    }
    for (std::size_t i = 0; i < n; ++i)
      if (HitList* const list = fLabelList[static_cast<std::size_t>(fSliceIDs[i])]) list->push_back(hits[i]);
    for (HitList const& c : fX.slices)
      AppendStatistics(c, fX);
    for (HitList const& c : fY.slices)
      AppendStatistics(c, fY);

    DensitySlices out;
    out.comb = MergeSlices(fX, fY, fSettings.fMergeKnob);
    out.x = std::move(fX.slices);
    out.y = std::move(fY.slices);
    return out;
  }

} // namespace kelopyx
