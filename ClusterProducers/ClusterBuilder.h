#ifndef ClusterProducers_ClusterBuilder_h
#define ClusterProducers_ClusterBuilder_h
// Clusters from DBSlicer's per-view density clusters: the algorithm of
// DBClusterMaker, callable on its own.
//
// We pair the views ourselves instead of reading DBSlicer's paired list
// ("DBSCANSlicesComb"): its pairing score divides the mean-time difference
// by the root mean square of the absolute times, so it pairs by plane
// alone and joins X and Y clusters of different times in a milliblock.
//
// Which entries of the X list ("DBSCANSlicesX") and Y list
// ("DBSCANSlicesY") are clusters: an X entry must hold only view-1 hits, a
// Y entry only hits of other views; the noise entry of the density
// clustering holds both views and is skipped ("mixed").  An entry whose
// hits span more than maxSpan ticks (latest - earliest TDC) is skipped
// ("long": the noise entry spans the milliblock, and may hold one view
// only), then one of fewer than minHits hits ("small").
//
// Pairing: for each X cluster in list order, of the free Y clusters whose
// time ranges overlap it within timeTolerance ticks (the gap between the
// two ranges, if any, at most timeTolerance) and whose plane ranges lie
// within planeGap planes (the lowest plane of one at most planeGap above
// the highest of the other), the one overlapping it most in ticks is
// taken; ties go to the nearest mean plane, then to the earlier Y entry.
// Each Y cluster is used once; X and Y clusters left unpaired are counted
// and give no cluster.  The cluster's hit list is the X hits then the Y
// hits.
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
//   kelopyx::BuiltClusters const out = kelopyx::BuildClusters(xs, ys, settings);

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  // The cluster of one hit list.
  Cluster ClusterFromHits(HitList const& hits);

  // What DBClusterMaker's keys set.
  struct PairingSettings {
    std::size_t minHits{1};         // MinHits: fewer hits in a view's entry, no cluster
    std::uint64_t maxSpan{0};       // MaxSpan: longest entry in ticks
    std::uint64_t timeTolerance{0}; // TimeTolerance: largest time gap of a pair in ticks
    std::uint64_t planeGap{0};      // PlaneGap: largest plane gap of a pair
  };

  // Why an entry of a view's list is, or is not, a cluster.
  enum class EntryKind { Cluster, Mixed, Long, Small };

  // The kind of an entry of the X list (xView true) or the Y list.
  EntryKind ClassifyEntry(HitList const& hits, bool xView, PairingSettings const& settings);

  struct BuiltClusters {
    std::vector<Cluster> clusters; // in the order of their X clusters
    std::vector<HitList> hitLists; // hit list k belongs to cluster k
    std::size_t skippedMixed{0};   // entries holding both views (the noise)
    std::size_t skippedLong{0};    // entries spanning more than maxSpan
    std::size_t skippedSmall{0};   // entries below minHits
    std::size_t unpairedX{0};      // X clusters without a Y cluster
    std::size_t unpairedY{0};      // Y clusters left over
  };

  // The pairing's working lists, kept by a caller that builds event after
  // event so that their memory is reused.
  struct PairingSpan { // what the pairing needs of a cluster of one view
    std::int64_t lowt, hight, lowp, highp;
    double meanPlane;
  };
  struct PairingSpace {
    std::vector<std::size_t> xKept, yKept, byStart;
    std::vector<PairingSpan> yspans;
    std::vector<std::uint8_t> yUsed;
  };

  BuiltClusters BuildClusters(std::vector<HitList> const& xs, std::vector<HitList> const& ys,
                              PairingSettings const& settings);
  BuiltClusters BuildClusters(std::vector<HitList> const& xs, std::vector<HitList> const& ys,
                              PairingSettings const& settings, PairingSpace& space);

} // namespace kelopyx

#endif
