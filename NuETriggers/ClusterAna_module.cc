// kelopyx::ClusterAna: histograms the clusters that NuESelect reads: the
// number of clusters per event and, per cluster, hits, plane extent,
// widths, ADC sum, ADC density and the line-fit goodness of each view and
// of both (ClusterMonitor.h), into the histogram file.  Puts nothing.
//
//   clusterana: {
//     module_type:   ClusterAna
//     ClusterModule: "clusters"   # clusters and cluster-to-hit-list association
//   }
//
// Needs services.TFileService.  An empty cluster list: the warning
// "No Clusters in the input file" (category "No Clusters") and no entry.
//
// Errors: a missing key, or no TFileService: at construction; no cluster
// list or no association: ProductNotFound.  Clusters without a hit list
// (no entry) and clusters of volume 0 (no density entry) are counted over
// the job and reported at the end of the job (category "ClusterAna") when
// there were any.

#include "NuETriggers/ClusterHits.h"
#include "NuETriggers/ClusterMonitor.h"
#include "NuETriggers/PluginConfig.h"

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include "TH1F.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelopyx {

  class ClusterAna : public art::EDAnalyzer {
  public:
    explicit ClusterAna(fhicl::ParameterSet const& pset);
    ~ClusterAna() override = default;

    void analyze(art::Event const& e) override;
    void beginJob() override;
    void endJob() override;

  private:
    TH1F* histogram(clustermon::Histo h) const;

    // Made in beginJob, owned by the file service.
    TH1F* fNClustersHist{nullptr};
    TH1F* fNHitsPerClusterHist{nullptr};
    TH1F* fExtentPlanesHist{nullptr};
    TH1F* fClusterEnergyHist{nullptr};
    TH1F* fWidthXHist{nullptr};
    TH1F* fWidthYHist{nullptr};
    TH1F* fClusterEnDenHist{nullptr};
    TH1F* fXViewTrackGood{nullptr};
    TH1F* fYViewTrackGood{nullptr};
    TH1F* fCombViewTrackGood{nullptr};
    std::string fClusterModule; // ClusterModule
    art::InputTag _clusterTag;  // fClusterModule as a tag

    art::ServiceHandle<art::TFileService> _tfs;
    clustermon::ClusterMonitor _monitor;
    clustermon::LeftOut _left;
    std::vector<HitList const*> _hitLists; // of the current event's clusters
    std::vector<std::uint32_t> _counts;    // hit lists per cluster, while looking them up
  };

  ClusterAna::ClusterAna(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, config::kClusterAnaKeys)}
  {
    auto const c = config::readClusterAnaConfig(pset);
    fClusterModule = c.fClusterModule;
    _clusterTag = c.clusterTag;
  }

  // In the booking order of the histogram file.
  void ClusterAna::beginJob()
  {
    using clustermon::Histo;
    auto const book = [this](Histo h) {
      auto const& s = clustermon::kHistos[static_cast<std::size_t>(h)];
      return _tfs->make<TH1F>(std::string{s.name}.c_str(), std::string{s.title}.c_str(), static_cast<int>(s.bins),
                              s.low, s.high);
    };
    fNClustersHist = book(Histo::fNClusters);
    fNHitsPerClusterHist = book(Histo::fNHitsPerCluster);
    fExtentPlanesHist = book(Histo::fExtentPlanes);
    fWidthXHist = book(Histo::fWidthX);
    fWidthYHist = book(Histo::fWidthY);
    fClusterEnergyHist = book(Histo::fClusterEnergy);
    fClusterEnDenHist = book(Histo::fClusterEnergyDensity);
    fXViewTrackGood = book(Histo::fXViewTrackGood);
    fYViewTrackGood = book(Histo::fYViewTrackGood);
    fCombViewTrackGood = book(Histo::fCombViewTrackGood);
  }

  TH1F* ClusterAna::histogram(clustermon::Histo h) const
  {
    using clustermon::Histo;
    switch (h) {
    case Histo::fNClusters: return fNClustersHist;
    case Histo::fNHitsPerCluster: return fNHitsPerClusterHist;
    case Histo::fExtentPlanes: return fExtentPlanesHist;
    case Histo::fWidthX: return fWidthXHist;
    case Histo::fWidthY: return fWidthYHist;
    case Histo::fClusterEnergy: return fClusterEnergyHist;
    case Histo::fClusterEnergyDensity: return fClusterEnDenHist;
    case Histo::fXViewTrackGood: return fXViewTrackGood;
    case Histo::fYViewTrackGood: return fYViewTrackGood;
    case Histo::fCombViewTrackGood: return fCombViewTrackGood;
    }
    throw art::Exception(art::errors::LogicError)
      << "ClusterAna: no histogram " << static_cast<unsigned>(h) << ".\n";
  }

  void ClusterAna::analyze(art::Event const& e)
  {
    auto const clusters = e.getValidHandle<std::vector<Cluster>>(_clusterTag);
    if (clusters->empty()) {
      mf::LogWarning("No Clusters") << "No Clusters in the input file";
      return;
    }
    nue::clusterHitLists(clusters, e, _clusterTag, "ClusterAna", _hitLists, _counts);
    _monitor.monitor(
      *clusters, _hitLists, [this](clustermon::Histo h, double x) { histogram(h)->Fill(x); }, _left);
  }

  void ClusterAna::endJob()
  {
    if (_left.withoutHits != 0)
      mf::LogWarning("ClusterAna") << _left.withoutHits << " clusters of \"" << _clusterTag.encode()
                                   << "\" had no associated hit list and were not histogrammed";
    if (_left.zeroVolume != 0)
      mf::LogWarning("ClusterAna") << _left.zeroVolume
                                   << " clusters of volume 0 were left out of fClusterEnergyDensity";
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::ClusterAna)
