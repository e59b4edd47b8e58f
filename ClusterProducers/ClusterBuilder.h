#ifndef ClusterProducers_ClusterBuilder_h
#define ClusterProducers_ClusterBuilder_h
// Clusters from DBSlicer's paired density clusters: the algorithm of
// DBClusterMaker, callable on its own.
//
// Which entries of the paired list ("DBSCANSlicesComb") are clusters: an
// entry made by pairing two density clusters is the X cluster's hits (view
// 1) followed by the Y cluster's hits, so its views read as one run of
// view 1 followed by one run of other views.  The noise entry of the
// density clustering holds hits of both views in time order; when it was
// paired, its entry breaks that pattern (a view-1 hit after a hit of
// another view) and is skipped.  A noise entry whose hits happen to be all
// of one view (or all X hits before all Y hits) cannot be told from a
// cluster and is taken as one.  Entries with fewer than minHits hits are
// skipped too.  Both skips are counted.
//
// A cluster's fields, from its hits (view 1 is X, every other view Y, as
// the selection partitions them):
//   cells      lowest and highest cell of the view's hits; a view without
//              hits has both 0 and width 0
//   widths     highest - lowest + 1 cells per view (0 without hits)
//   planes     lowest and highest plane of all hits; extent high - low + 1
//   times      earliest and latest hit time (the hits' TDCs, frac kept)
//   ADC sum    sum of the pulse heights, held at 4294967295 should it
//              ever exceed 32 bits (over 65,000 hits at the largest ADC)
// An empty hit list gives the default cluster (everything 0).
//
//   kelopyx::BuiltClusters const out = kelopyx::BuildClusters(comb, minHits);

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  // The cluster of one hit list.
  Cluster ClusterFromHits(HitList const& hits);

  // True when the hits are one run of view-1 hits followed by one run of
  // hits of other views, both runs non-empty: the shape of a paired entry.
  bool IsPairedCluster(HitList const& hits);

  struct BuiltClusters {
    std::vector<Cluster> clusters; // in the order of the paired list
    std::vector<HitList> hitLists; // hit list k belongs to cluster k
    std::size_t skippedMixed{0};   // entries not of the paired shape (the noise)
    std::size_t skippedSmall{0};   // paired entries below minHits
  };

  BuiltClusters BuildClusters(std::vector<HitList> const& paired, std::size_t minHits);

} // namespace kelopyx

#endif
