/*
 * Picks the clusters whose line score passes the cut and turns the prescaled share of them into
 * trigger decisions. Each cluster with a hit list is scored, tested and counted, in that order,
 * and decisions are appended to the caller's list.
 */
#include "NuETriggers/NuESelection.h"

#include "quill/TriggerIDs.h"

#include <cassert>
#include <stdexcept>

namespace kelopyx::nue {

  TriggerDecision decisionOverCluster(Cluster const& cluster, std::uint32_t presale)
  {
    std::uint64_t const start = cluster.EarliestTDC().val;
    // Unsigned difference: times 100 to 160 give 60, and the latest time must not precede the
    // earliest.
    std::uint64_t const duration = cluster.LatestTDC().val - start;
    return TriggerDecision{TDC{start}, TDC{duration}, quill::TRIG_ID_DATA_NUE, presale, 0};
  }

  NuESelection::NuESelection(SelectionCuts const& cuts) : _cuts{cuts}
  {
    // A presale of 0 would make the modulo in select() undefined.
    if (_cuts.presale == 0) throw std::invalid_argument("NuESelection: presale must be at least 1");
  }

  std::size_t NuESelection::select(std::vector<Cluster> const& clusters, std::span<HitList const* const> hitLists,
                                   std::vector<TriggerDecision>& decisions)
  {
    assert(hitLists.size() == clusters.size());
    std::size_t skipped = 0;
    for (std::size_t i = 0; i != clusters.size(); ++i) {
      if (hitLists[i] == nullptr) {
        ++skipped;
        continue;
      }
      ClusterScore const s = _scorer.score(*hitLists[i]);
      if (!isCandidate(s.threeDFit, _cuts.linFitVal)) continue;
      ++_tcounts;
      // The count carries over between calls: with presale 3, counts 3, 6 and 9 yield decisions.
      if (_tcounts % _cuts.presale != 0) continue;
      decisions.push_back(decisionOverCluster(clusters[i], _cuts.presale));
    }
    return skipped;
  }

} // namespace kelopyx::nue
