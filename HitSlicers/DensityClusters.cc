#include "HitSlicers/DensityClusters.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace kelopyx {

  namespace {

    constexpr double kLargest = std::numeric_limits<double>::max();

    // Scales of the score, in the widths the score uses them.
    struct Scales {
      float plane; // planes
      float time;  // ns
    };

    Scales scalesOf(DensitySettings const& s)
    {
      return {static_cast<float>(static_cast<double>(s.fDistPen) / 6.2), s.fTimePen / s.fTimeRes};
    }

    double scoreWith(DAQHit const& a, DAQHit const& b, Scales const& sc)
    {
      if (a.View() != b.View()) return kLargest;
      std::uint64_t const ta = a.TDC().val, tb = b.TDC().val;
      double const dT = static_cast<double>(ta > tb ? ta - tb : tb - ta) * 15.625;
      std::uint16_t const pa = a.Plane().val, pb = b.Plane().val;
      double const dP = static_cast<double>(pa > pb ? pa - pb : pb - pa);
      double const z = dP / sc.plane;
      double const t = dT / sc.time;
      return z * z + t * t;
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
    view.slices.push_back(cluster);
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

  SliceList MergeSlices(ViewClusters const& x, ViewClusters const& y, double mergeKnob)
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

  std::size_t DensityClusterer::NeighborCapacity() const
  {
    std::size_t total = 0;
    for (auto const& list : fNeighbors)
      total += list.capacity();
    return total;
  }

  void DensityClusterer::InitializeLists(HitList const& hits)
  {
    std::size_t const n = hits.size();
    if (fNeighbors.size() < n) fNeighbors.resize(n);
    for (std::size_t i = 0; i < fUsed && i < fNeighbors.size(); ++i)
      fNeighbors[i].clear();
    fUsed = n;
    fSliceIDs.assign(n, kUnvisited);

    Scales const sc = scalesOf(fSettings);
    double const eps = static_cast<double>(fSettings.fEps);
    // A negative TimeGap turns into a bound no difference exceeds.
    auto const bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(fSettings.fTimeGap));
    for (std::size_t i = 0; i < n; ++i) {
      std::uint64_t const ti = hits[i].TDC().val;
      // The earlier neighbours are in already: the hit itself goes after them.
      fNeighbors[i].push_back(static_cast<std::uint32_t>(i));
      for (std::size_t j = i + 1; j < n; ++j) {
        if (hits[j].TDC().val - ti > bound) break;
        if (eps >= scoreWith(hits[i], hits[j], sc)) { // never for NaN
          fNeighbors[i].push_back(static_cast<std::uint32_t>(j));
          fNeighbors[j].push_back(static_cast<std::uint32_t>(i));
        }
      }
    }
  }

  void DensityClusterer::expandSlice(std::uint32_t p, std::uint32_t k)
  {
    auto const label = static_cast<std::int32_t>(k);
    fSliceIDs[p] = label;
    for (std::size_t s = 0; s < fSeeds.size(); ++s) {
      std::uint32_t const n = fSeeds[s];
      if (fSliceIDs[n] != kUnvisited) continue; // noise stays noise, members stay
      fSliceIDs[n] = kVisiting;
      std::vector<std::uint32_t> const& more = fNeighbors[n];
      if (more.size() >= fSettings.fMinPts) fSeeds.insert(fSeeds.end(), more.begin(), more.end());
      fSliceIDs[n] = label;
    }
  }

  std::uint32_t DensityClusterer::Label(HitList const& hits)
  {
    InitializeLists(hits);
    fSliceID = 0;
    for (std::size_t i = 0; i < hits.size(); ++i) {
      if (fSliceIDs[i] != kUnvisited) continue;
      fSliceIDs[i] = kVisiting;
      std::vector<std::uint32_t> const& region = fNeighbors[i];
      if (region.size() < fSettings.fMinPts) {
        fSliceIDs[i] = kNoise;
        continue;
      }
      ++fSliceID;
      fSeeds.assign(region.begin(), region.end());
      expandSlice(static_cast<std::uint32_t>(i), fSliceID);
    }
    return fSliceID;
  }

  void DensityClusterer::GetSingleViewSlice(SliceList const& clusters, std::uint8_t view, ViewClusters& out) const
  {
    for (HitList const& entry : clusters)
      if (!entry.empty() && entry.front().View().val == view) AppendCluster(entry, out);
  }

  DensitySlices DensityClusterer::Cluster(HitList const& hits)
  {
    Label(hits);
    SliceList clusters(std::size_t{fSliceID} + 1);
    for (std::size_t i = 0; i < hits.size(); ++i)
      clusters[static_cast<std::size_t>(fSliceIDs[i])].push_back(hits[i]);

    ViewClusters x, y;
    GetSingleViewSlice(clusters, 1, x);
    GetSingleViewSlice(clusters, 2, y);
    DensitySlices out;
    out.comb = MergeSlices(x, y, fSettings.fMergeKnob);
    out.x = std::move(x.slices);
    out.y = std::move(y.slices);
    return out;
  }

} // namespace kelopyx
