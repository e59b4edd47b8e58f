#ifndef NuETriggers_ClusterHits_h
#define NuETriggers_ClusterHits_h
// The hit list of each cluster, through the cluster-to-hit-list association
// read under the clusters' own tag: one pointer per cluster, null for a
// cluster without an associated hit list (or whose hit list cannot be
// read).  No association at all is a ProductNotFound error naming the tag;
// a cluster with more than one hit list is the finder's LogicError.

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"

#include "art/Framework/Core/FindOneP.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kelopyx::nue {

  inline void clusterHitLists(art::ValidHandle<std::vector<Cluster>> const& clusters, art::Event const& e,
                              art::InputTag const& tag, std::string const& module,
                              std::vector<HitList const*>& out)
  {
    art::FindOneP<HitList> const hitsOf{clusters, e, tag};
    if (!hitsOf.isValid())
      throw art::Exception(art::errors::ProductNotFound)
        << module << ": no cluster-to-hit-list association \"" << tag.encode() << "\" for the " << clusters->size()
        << " clusters in this event.\n";
    out.clear();
    for (std::size_t i = 0; i != clusters->size(); ++i)
      out.push_back(hitsOf.at(i).get());
  }

} // namespace kelopyx::nue

#endif
