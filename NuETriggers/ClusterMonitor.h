#ifndef NuETriggers_ClusterMonitor_h
#define NuETriggers_ClusterMonitor_h
// The cluster monitor's work on one event's clusters, without a job: every
// histogram fill, handed to a sink fill(Histo, value) (the module's TH1Fs
// or a test's recorder).
//
// An event with clusters enters their number in fNClusters; then, for each
// cluster in list order: Extent, WidthX, WidthY, TotalADC, the ADC density
// TotalADC / Volume, the number of hits of its hit list, the X-view and
// Y-view goodness and the combined score ThreeDFit (LineScore.h).  An event
// without clusters enters nothing.
//
// Left out and counted:
//   * a cluster without a hit list (null pointer): no entry at all (its
//     fNClusters entry still counts it, as one of the list);
//   * a cluster of volume 0 (a width or the extent 0): no density entry,
//     the ratio being no number; its other entries are made.

#include "NuETriggers/LineScore.h"

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string_view>
#include <vector>

namespace kelopyx::clustermon {

  // The ten histograms, in booking order.
  enum class Histo : unsigned {
    fNClusters,
    fNHitsPerCluster,
    fExtentPlanes,
    fWidthX,
    fWidthY,
    fClusterEnergy,
    fClusterEnergyDensity,
    fXViewTrackGood,
    fYViewTrackGood,
    fCombViewTrackGood,
  };
  inline constexpr std::size_t kHistoCount = 10;

  struct HistoBooking {
    std::string_view name;
    std::string_view title; // ";x-axis title;y-axis title"
    unsigned bins;
    double low, high;
  };

  // Indexed by Histo.
  inline constexpr std::array<HistoBooking, kHistoCount> kHistos{{
    {"fNClusters", ";NClusters;Events", 100, 0., 100.},
    {"fNHitsPerCluster", ";NHits;Clusters", 100, 0., 100.},
    {"fExtentPlanes", ";NPlanes;Clusters", 896, 0., 896.},
    {"fWidthX", ";NCells;Clusters", 384, 0., 384.},
    {"fWidthY", ";NCells;Clusters", 384, 0., 384.},
    {"fClusterEnergy", ";TotADC;Clusters", 1000, 0., 100000.},
    {"fClusterEnergyDensity", ";ADC per plane*cell^2;Clusters", 10000, 0., 0.5},
    {"fXViewTrackGood", ";Goodness of Lin Fit;Tracks", 1000, 0., 100.},
    {"fYViewTrackGood", ";Goodness of Lin Fit;Tracks", 1000, 0., 100.},
    {"fCombViewTrackGood", ";Goodness of Lin Fit;Tracks", 1000, 0., 100.},
  }};

  using Fill = std::function<void(Histo, double)>;

  struct LeftOut {
    std::uint64_t withoutHits{0}; // clusters without a hit list
    std::uint64_t zeroVolume{0};  // clusters kept out of the density histogram
  };

  class ClusterMonitor {
  public:
    // hitLists[i] belongs to clusters[i] (same size); adds to `left`.
    void monitor(std::vector<Cluster> const& clusters, std::span<HitList const* const> hitLists, Fill const& fill,
                 LeftOut& left);

  private:
    nue::LineScorer _scorer;
  };

} // namespace kelopyx::clustermon

#endif
