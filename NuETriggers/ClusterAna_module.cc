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
#include "messagefacility/MessageLogger/MessageLogger.h"

#include "TH1F.h"

#include <array>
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
    ClusterAnaConfig const _config;
    art::ServiceHandle<art::TFileService> _tfs;
    std::array<TH1F*, clustermon::kHistoCount> _histos{}; // by clustermon::Histo, owned by the file service
    clustermon::ClusterMonitor _monitor;
    clustermon::LeftOut _left;
    std::vector<HitList const*> _hitLists; // of the current event's clusters
  };

  ClusterAna::ClusterAna(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, config::kClusterAnaKeys)}
    , _config{config::readClusterAnaConfig(pset)}
  {}

  void ClusterAna::beginJob()
  {
    for (std::size_t i = 0; i != clustermon::kHistoCount; ++i) {
      auto const& s = clustermon::kHistos[i];
      _histos[i] = _tfs->make<TH1F>(std::string{s.name}.c_str(), std::string{s.title}.c_str(),
                                    static_cast<int>(s.bins), s.low, s.high);
    }
  }

  void ClusterAna::analyze(art::Event const& e)
  {
    auto const clusters = e.getValidHandle<std::vector<Cluster>>(_config.clusterTag);
    if (clusters->empty()) {
      mf::LogWarning("No Clusters") << "No Clusters in the input file";
      return;
    }
    nue::clusterHitLists(clusters, e, _config.clusterTag, "ClusterAna", _hitLists);
    _monitor.monitor(
      *clusters, _hitLists,
      [this](clustermon::Histo h, double x) { _histos[static_cast<std::size_t>(h)]->Fill(x); }, _left);
  }

  void ClusterAna::endJob()
  {
    if (_left.withoutHits != 0)
      mf::LogWarning("ClusterAna") << _left.withoutHits << " clusters of \"" << _config.clusterTag.encode()
                                   << "\" had no associated hit list and were not histogrammed";
    if (_left.zeroVolume != 0)
      mf::LogWarning("ClusterAna") << _left.zeroVolume
                                   << " clusters of volume 0 were left out of fClusterEnergyDensity";
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::ClusterAna)
