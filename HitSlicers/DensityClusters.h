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
// Labels: kNoise (0), k >= 1 for cluster k, numbered in the order the
// clusters are started, as DBSCAN's pass over the hits in index order
// gives them (kUnvisited (-5) and kVisiting (-1) name a hit's states during
// such a pass).  Unlike textbook DBSCAN a hit labelled noise stays noise
// when a later cluster reaches it, and a hit in a cluster stays in it.
//
// What that pass in index order comes to, and how the labels are found
// (union-find over the neighbour pairs, no expansion through lists): core
// hits joined by chains of neighbouring core hits form one cluster, which
// starts at its lowest-indexed core hit; clusters are numbered by their
// start.  A hit that is no core joins, of the clusters with a core hit
// among its neighbours, the one that starts first, when it starts before
// the hit's own index; otherwise the pass reaches it first and it is noise.
//
// The neighbour lists are those of scoring every pair within TimeGap.  For
// hits in time order and a finite Epsilon they are found without scoring
// most pairs: only hits of one view can then be neighbours, and each term
// of the score alone bounds its distance (a pair more planes, or more
// ticks, apart than the bound has a term, so a score, above Epsilon);
// within the bounds the score's verdict is looked up in a table made with
// the score itself, by plane and tick distance.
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
#include <span>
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

  // Appends the statistics of a cluster (the slice itself is not added).
  void AppendStatistics(HitList const& cluster, ViewClusters& view);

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
    explicit DensityClusterer(DensitySettings const& settings);

    // Builds the neighbour lists and labels every hit (hits must be in
    // time order for the TimeGap bound to mean anything).  Returns the
    // number of clusters.
    std::uint32_t Label(HitList const& hits);

    // Label, then the cluster list, the per-view lists and the pairing.
    DensitySlices Cluster(HitList const& hits);

    // Of the last Label: a label per hit, and hit i's neighbours (itself
    // included: earlier neighbours, i, later neighbours, in index order;
    // a view of memory the next Label reuses).  The labelling itself needs
    // no such lists: they are laid out on the first call after a Label.
    std::vector<std::int32_t> const& Labels() const { return fSliceIDs; }
    std::span<std::uint32_t const> Neighbors(std::size_t i) const
    {
      if (!fListsBuilt) BuildLists(fSliceIDs.size());
      return {fFlat.data() + fStart[i], fStart[i + 1] - fStart[i]};
    }
    std::uint32_t ClusterCount() const { return fSliceID; }

    // Capacity kept by the neighbour pairs a scan finds, for checking that
    // it is reused.
    std::size_t NeighborCapacity() const;

  private:
    void InitializeLists(HitList const& hits);
    // Two ways to the same later-neighbour lists: every pair within
    // TimeGap in index order, and each view's hits alone within the time
    // bound, decided by the table (or, bounds too wide for it, by the
    // score within the plane bound); the second needs time-ordered hits
    // and a finite Epsilon.  BuildLists makes the neighbour lists of them.
    void ScanAllPairs(HitList const& hits);
    void ScanWithinViews(HitList const& hits);
    void BuildLists(std::size_t n) const;
    void ReserveLater(std::size_t size);
    void PushLater(std::uint32_t j);
    // Union-find over the core hits: the root of a group is its lowest index.
    std::uint32_t FindRoot(std::uint32_t i);

    DensitySettings fSettings;
    std::uint32_t fSliceID{0};
    // The neighbour lists end to end: hit i's is fFlat[fStart[i], fStart[i + 1]),
    // laid out on demand (Neighbors).  All kept from event to event so
    // that their memory serves the next.
    mutable std::vector<std::uint32_t> fFlat;
    mutable std::vector<std::size_t> fStart;
    mutable std::vector<std::uint32_t> fCursor;
    mutable bool fListsBuilt{false};
    // What a scan finds: the later neighbours of hit i (in index order)
    // are fLater[fLaterBegin[i], + fLaterCount[i]); BuildLists turns them
    // into the lists (fCursor: a count per hit while it does).  Only the
    // first fLaterUsed entries of fLater are this event's: it is grown as
    // needed, never cleared, so that the scan writes without first zeroing.
    std::vector<std::uint32_t> fLater;
    std::size_t fLaterUsed{0};
    std::vector<std::size_t> fLaterBegin;
    std::vector<std::uint32_t> fLaterCount;
    std::vector<std::int32_t> fSliceIDs;
    // The labelling's working space: neighbours per hit (itself counted),
    // whether it is a core hit, the union-find parent of each hit, and for
    // each hit that is no core the lowest root of the core groups next to
    // it (the hit count when none).
    std::vector<std::uint32_t> fCount, fParent, fReach;
    std::vector<std::uint8_t> fCore;
    // Cluster's working space: hits per label, the first hit of each
    // label, where each label's hits go, and the two views' clusters with
    // their statistics.
    std::vector<std::uint32_t> fLabelSize, fLabelFirst;
    std::vector<HitList*> fLabelList;
    ViewClusters fX, fY;

    // Bounds no neighbour pair exceeds, from the settings: a pair of one
    // view is only scored when its plane distance is at most fMaxPlanes
    // and its time distance at most fMaxTicks (both exact: a pair beyond
    // either has a score above Epsilon); fNoPairs when no pair can be
    // neighbours at all, fAnyView when pairs of different views can be
    // (an infinite Epsilon), which only the scan of all pairs handles.
    std::uint32_t fMaxPlanes{0};
    std::uint64_t fMaxTicks{0};
    bool fNoPairs{false};
    bool fAnyView{false};

    // A hit as the scan within views reads it, grouped by view (counting
    // sort, index order kept within each view).
    struct ScanHit {
      std::uint64_t tdc;
      std::uint32_t index;
      std::uint32_t plane;
    };
    std::vector<ScanHit> fByView;
    std::vector<std::uint32_t> fViewStart; // 257 offsets into fByView
    // fPass[d * (reach + 1) + t]: 1 when hits of one view d planes and t
    // ticks apart are neighbours, for d and t within the bounds (reach:
    // the nearer of TimeGap and fMaxTicks), and a row of 0 for d beyond;
    // empty when the bounds are too wide for a table.
    std::vector<std::uint8_t> fPass;
  };

} // namespace kelopyx

#endif
