// kelopyx::NuESelect: selects electron-neutrino candidates among the hit
// clusters of an outside cluster producer: clusters whose hits do not lie
// along a straight line in plane against cell (LineScore.h).  One candidate
// in presale becomes a decision (mask TRIG_ID_DATA_NUE, 18) spanning the
// cluster's time range (NuESelection.h).
//
//   nueselect: {
//     module_type:   NuESelect
//     cluster_label: "clusters"   # clusters and cluster-to-hit-list association
//     instance:      ""           # read, not used
//     LinFitVal:     1.0          # score threshold (strictly above selects)
//     presale:       1            # optional, at least 1
//   }
//
// Puts std::vector<kelopyx::TriggerDecision> (empty instance name) in every
// event with at least one cluster and passes the event when that list is not
// empty.  An empty cluster list: the warning "No Clusters in the input file"
// (category "No Clusters"), no product, the event fails.
//
// Errors: a missing or mistyped key, or presale 0: at construction; no
// cluster list or no association under cluster_label: ProductNotFound.
// Clusters without an associated hit list are skipped; their number over
// the job is reported at the end of the job (category "NuESelect") when it
// is not 0.

#include "NuETriggers/ClusterHits.h"
#include "NuETriggers/NuESelection.h"
#include "NuETriggers/PluginConfig.h"

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelopyx {

  class NuESelect : public art::EDFilter {
  public:
    explicit NuESelect(fhicl::ParameterSet const& pset);
    ~NuESelect() override = default;

    bool filter(art::Event& e) override;
    void beginJob() override {}
    void endJob() override;

  private:
    NuESelectConfig const _config; // _clustlabel, _instan, _linelike, _prescale (PluginConfig.h)
    bool _trigflag{false}; // the result of the last event that had clusters
    nue::NuESelection _selection; // holds _tcounts, the candidates of the job
    std::uint64_t _withoutHits{0};
    std::vector<HitList const*> _hitLists; // of the current event's clusters
    std::vector<std::uint32_t> _counts;    // hit lists per cluster, while looking them up
  };

  NuESelect::NuESelect(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kNuESelectKeys)}
    , _config{config::readNuESelectConfig(pset)}
    , _selection{config::selectionCuts(_config)}
  {
    produces<std::vector<TriggerDecision>>();
  }

  bool NuESelect::filter(art::Event& e)
  {
    auto decisions = std::make_unique<std::vector<TriggerDecision>>();
    auto const clusters = e.getValidHandle<std::vector<Cluster>>(_config.clusterTag);
    if (clusters->empty()) {
      mf::LogWarning("No Clusters") << "No Clusters in the input file";
      return false;
    }
    nue::clusterHitLists(clusters, e, _config.clusterTag, "NuESelect", _hitLists, _counts);
    _withoutHits += _selection.select(*clusters, _hitLists, *decisions);
    _trigflag = !decisions->empty();
    e.put(std::move(decisions));
    return _trigflag;
  }

  void NuESelect::endJob()
  {
    if (_withoutHits != 0)
      mf::LogWarning("NuESelect") << _withoutHits << " clusters of \"" << _config.clusterTag.encode()
                                  << "\" had no associated hit list and were skipped";
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::NuESelect)
