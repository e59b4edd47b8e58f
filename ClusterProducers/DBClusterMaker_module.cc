// kelopyx::DBClusterMaker: makes hit clusters by pairing DBSlicer's X and
// Y density clusters by time (see ClusterBuilder.h for which entries are
// clusters, how they are paired and how the fields are filled).  Puts, under its label and
// the empty instance name:
//
//   std::vector<kelopyx::Cluster>              the clusters
//   std::vector<kelopyx::HitList>              hit list k of cluster k
//   art::Assns<kelopyx::Cluster, HitList>      cluster k with hit list k
//
// A missing list is the framework's product-not-found error.  At the end
// of the job it logs how many clusters it made, how many entries it
// skipped and how many clusters were left unpaired.
//
//   clusters: {
//     module_type:     DBClusterMaker
//     slices_label:    "dbscan"
//     MinHits:         4
//     MaxSpan:         640
//     TimeTolerance:   4
//     PlaneGap:        1
//   }

#include "ClusterProducers/ClusterBuilder.h"
#include "ClusterProducers/DBClusterMakerConfig.h"
#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/AssociationUtil.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "fhiclcpp/ParameterSet.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelopyx {

  class DBClusterMaker : public art::EDProducer {
  public:
    explicit DBClusterMaker(fhicl::ParameterSet const& pset);

    void produce(art::Event& e) override;
    void endJob() override;

  private:
    config::DBClusterMakerConfig const _config;
    PairingSpace _space; // the pairing's working lists, reused from event to event
    std::uint64_t _made{0};
    std::uint64_t _skippedMixed{0};
    std::uint64_t _skippedSmall{0};
    std::uint64_t _skippedLong{0};
    std::uint64_t _unpairedX{0};
    std::uint64_t _unpairedY{0};
  };

  DBClusterMaker::DBClusterMaker(fhicl::ParameterSet const& pset)
    : art::EDProducer{config::checkedModuleConfig(pset, config::kDBClusterMakerKeys)}
    , _config{config::readDBClusterMakerConfig(pset)}
  {
    produces<std::vector<Cluster>>();
    produces<std::vector<HitList>>();
    produces<art::Assns<Cluster, HitList>>();
  }

  void DBClusterMaker::produce(art::Event& e)
  {
    art::Handle<std::vector<HitList>> xs;
    art::Handle<std::vector<HitList>> ys;
    e.getByLabel(_config.slicesLabel, _config.xInstance, xs);
    e.getByLabel(_config.slicesLabel, _config.yInstance, ys);
    BuiltClusters built = BuildClusters(*xs, *ys, _config.pairing, _space);
    _made += built.clusters.size();
    _skippedMixed += built.skippedMixed;
    _skippedLong += built.skippedLong;
    _skippedSmall += built.skippedSmall;
    _unpairedX += built.unpairedX;
    _unpairedY += built.unpairedY;

    auto clusters = std::make_unique<std::vector<Cluster>>(std::move(built.clusters));
    auto hitLists = std::make_unique<std::vector<HitList>>(std::move(built.hitLists));
    auto clusterHits = std::make_unique<art::Assns<Cluster, HitList>>();
    for (std::size_t k = 0; k != clusters->size(); ++k)
      util::CreateAssn(*this, e, *clusters, *hitLists, *clusterHits, k, k + 1, k, "", "");
    e.put(std::move(clusters));
    e.put(std::move(hitLists));
    e.put(std::move(clusterHits));
  }

  void DBClusterMaker::endJob()
  {
    mf::LogInfo("DBClusterMaker") << "DBClusterMaker: " << _made << " clusters made; skipped " << _skippedMixed
                                  << " entries holding both views, " << _skippedLong
                                  << " longer than MaxSpan and " << _skippedSmall << " below MinHits; "
                                  << _unpairedX << " X and " << _unpairedY << " Y clusters unpaired";
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::DBClusterMaker)
