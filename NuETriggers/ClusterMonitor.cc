/*
 * Turns one event's clusters into calls of the sink, pairing each cluster with the hit list
 * pointer at the same index. The cluster's own quantities go out first, then those that need its
 * hits, which the line scorer supplies. Clusters or entries left out are tallied in the caller's
 * LeftOut, which is only ever added to, so totals can span many events.
 */
#include "NuETriggers/ClusterMonitor.h"

#include <cassert>

namespace kelopyx::clustermon {

  void ClusterMonitor::monitor(std::vector<Cluster> const& clusters, std::span<HitList const* const> hitLists,
                               Fill const& fill, LeftOut& left)
  {
    // Both lists are read at the same index, so a shorter hitLists would be read past its end.
    assert(hitLists.size() == clusters.size());
    if (clusters.empty()) return;
    fill(Histo::fNClusters, static_cast<double>(clusters.size()));
    for (std::size_t i = 0; i != clusters.size(); ++i) {
      if (hitLists[i] == nullptr) {
        ++left.withoutHits;
        continue;
      }
      Cluster const& c = clusters[i];
      fill(Histo::fExtentPlanes, c.Extent());
      fill(Histo::fWidthX, c.WidthX());
      fill(Histo::fWidthY, c.WidthY());
      fill(Histo::fClusterEnergy, c.TotalADC());
      double const volume = c.Volume();
      if (volume == 0)
        ++left.zeroVolume;
      else
        fill(Histo::fClusterEnergyDensity, static_cast<double>(c.TotalADC()) / volume);

      HitList const& hits = *hitLists[i];
      fill(Histo::fNHitsPerCluster, static_cast<double>(hits.size()));
      nue::ClusterScore const s = _scorer.score(hits);
      fill(Histo::fXViewTrackGood, s.x.goodness());
      fill(Histo::fYViewTrackGood, s.y.goodness());
      fill(Histo::fCombViewTrackGood, s.threeDFit);
    }
  }

} // namespace kelopyx::clustermon
