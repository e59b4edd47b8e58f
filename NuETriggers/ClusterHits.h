#ifndef NuETriggers_ClusterHits_h
#define NuETriggers_ClusterHits_h
// The hit list of each cluster, through the cluster-to-hit-list association
// read under the clusters' own tag: one pointer per cluster, null for a
// cluster without an associated hit list (or whose hit list cannot be
// read).  The association is read directly, not through FindOneP, which
// makes a list per cluster.  No association at all is a ProductNotFound
// error naming the tag; a cluster with more than one hit list is the
// LogicError FindOneP raises, in its words.

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Persistency/Common/Assns.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace kelopyx::nue {

  // `counts` is working space (hit lists per cluster), kept by the caller
  // so that an event costs no allocation once it has grown.
  inline void clusterHitLists(art::ValidHandle<std::vector<Cluster>> const& clusters, art::Event const& e,
                              art::InputTag const& tag, std::string const& module,
                              std::vector<HitList const*>& out, std::vector<std::uint32_t>& counts)
  {
    art::Handle<art::Assns<Cluster, HitList>> assns;
    if (!e.getByLabel(tag, assns))
      throw art::Exception(art::errors::ProductNotFound)
        << module << ": no cluster-to-hit-list association \"" << tag.encode() << "\" for the " << clusters->size()
        << " clusters in this event.\n";
    // The associations of this very cluster list, by cluster: at most one
    // each, as FindOneP requires (and words its complaint).
    std::size_t const n = clusters->size();
    counts.assign(n, 0);
    for (auto const& [cluster, hits] : *assns)
      if (cluster.id() == clusters.id() && cluster.key() < n) ++counts[cluster.key()];
    for (std::size_t i = 0; i != n; ++i)
      if (counts[i] > 1)
        throw art::Exception(art::errors::LogicError)
          << "FindOneP: element " << i << " has " << counts[i] << " associated objects, not at most one.";
    out.assign(n, nullptr);
    for (auto const& [cluster, hits] : *assns)
      if (cluster.id() == clusters.id() && cluster.key() < n) out[cluster.key()] = hits.get();
  }

} // namespace kelopyx::nue

#endif
