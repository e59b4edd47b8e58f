#ifndef HitSlicers_DensityClusters_h
#define HitSlicers_DensityClusters_h
// Density clustering of a time-ordered hit list: the algorithm of
// kelopyx::DBSlicer, callable on its own.
//
// Hits are clustered with DBSCAN within each view over the score
//
//   score(i, j) = (dP / (Distance_Penalty / 6.2))^2 + (dT[ns] / (Timing_Penalty / Timing_Resolution))^2
//
// (cells play no part; hits of different views score the largest finite
// double).  Two hits are neighbours when Epsilon >= score, and a pair is
// only scored when the later hit lies at most TimeGap ticks after the
// earlier one (a negative TimeGap never ends the scan).  A hit with at
// least MinPts neighbours, itself counted, is a core hit.
//
// Labels: kUnvisited (-5) before the pass, kVisiting (-1) only during it,
// kNoise (0), k >= 1 for cluster k, numbered in the order the clusters are
// started.  Unlike textbook DBSCAN a hit labelled noise stays noise when a
// later cluster reaches it, and a hit in a cluster stays in it.
//
// Then every entry of the cluster list (entry 0 the noise, entry k cluster
// k) goes to the X list when its first hit has view 1, to the Y list when
// view 2, else to neither, and the X clusters are paired with free Y
// clusters by a score on their mean and RMS time and plane; a pairing
// below ViewMergeKnob joins them.
//
//   kelopyx::DensityClusterer clusterer{settings};   // keep it: it reuses its memory
//   kelopyx::DensitySlices const out = clusterer.Cluster(sortedHits);

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kelopyx {

  using SliceList = std::vector<HitList>;

  // What DBSlicer's keys set.
  struct DensitySettings {
    float fDistPen{0};        // Distance_Penalty: the plane scale is this / 6.2
    float fTimePen{0};        // Timing_Penalty
    float fTimeRes{1};        // Timing_Resolution: the time scale is Timing_Penalty / this, in ns
    float fEps{0};            // Epsilon: largest score of two neighbours
    std::uint32_t fMinPts{1}; // MinPts: neighbours (itself included) of a core hit
    std::int32_t fTimeGap{0}; // TimeGap: scan window in TDC ticks; negative: unbounded
    double fMergeKnob{0};     // ViewMergeKnob: a pairing below this pairs
  };

  inline constexpr std::int32_t kUnvisited = -5;
  inline constexpr std::int32_t kVisiting = -1;
  inline constexpr std::int32_t kNoise = 0;

  // Score of a pair of hits (NaN possible with a NaN or 0/0 scale).
  double NeighborScore(DAQHit const& a, DAQHit const& b, DensitySettings const& settings);

  // One view's clusters and, in step with them, their statistics: mean
  // time and plane, and the root of the mean square time and plane (not a
  // spread about the mean).
  struct ViewClusters {
    SliceList slices;
    std::vector<double> meanTime, meanPlane, rmsTime, rmsPlane;
  };

  // Appends a cluster and its statistics.
  void AppendCluster(HitList const& cluster, ViewClusters& view);

  // The pairing score of X cluster i and Y cluster j: the mean-time
  // difference over the root of the summed squared RMS times plus the same
  // for planes.  A term whose RMS values are both 0 is NaN when the means
  // agree and +infinity when they differ (no division by zero is done).
  double PairingScore(ViewClusters const& x, std::size_t i, ViewClusters const& y, std::size_t j);

  // Pairs every X cluster in order with the free Y cluster of lowest score
  // (the earlier on ties; NaN never chosen) when that score is below
  // mergeKnob; each paired slice is the X hits followed by the Y hits.
  SliceList MergeSlices(ViewClusters const& x, ViewClusters const& y, double mergeKnob);

  struct DensitySlices {
    SliceList comb; // "DBSCANSlicesComb"
    SliceList x;    // "DBSCANSlicesX"
    SliceList y;    // "DBSCANSlicesY"
  };

  class DensityClusterer {
  public:
    explicit DensityClusterer(DensitySettings const& settings) : fSettings{settings} {}

    // Builds the neighbour lists and labels every hit (hits must be in
    // time order for the TimeGap bound to mean anything).  Returns the
    // number of clusters.
    std::uint32_t Label(HitList const& hits);

    // Label, then the cluster list, the per-view lists and the pairing.
    DensitySlices Cluster(HitList const& hits);

    // Of the last Label: a label per hit, and hit i's neighbours (itself
    // included: earlier neighbours, i, later neighbours, in index order).
    std::vector<std::int32_t> const& Labels() const { return fSliceIDs; }
    std::vector<std::uint32_t> const& Neighbors(std::size_t i) const { return fNeighbors[i]; }
    std::uint32_t ClusterCount() const { return fSliceID; }

    // Capacity kept by the neighbour lists, for checking that it is reused.
    std::size_t NeighborCapacity() const;

  private:
    void InitializeLists(HitList const& hits);
    void expandSlice(std::uint32_t p, std::uint32_t k);
    void GetSingleViewSlice(SliceList const& clusters, std::uint8_t view, ViewClusters& out) const;

    DensitySettings fSettings;
    std::uint32_t fSliceID{0};
    // Lists of the first fUsed hits; longer lists of earlier events are
    // kept (cleared) so that their memory serves the next event.
    std::vector<std::vector<std::uint32_t>> fNeighbors;
    std::size_t fUsed{0};
    std::vector<std::int32_t> fSliceIDs;
    std::vector<std::uint32_t> fSeeds; // the growing seed list of one expansion
  };

} // namespace kelopyx

#endif
