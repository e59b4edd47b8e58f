#include "HitSlicers/NoiseCull.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx {

  GroupedHitList<TDC> CleanSlice(GroupedHitList<TDC> const& groups, NoiseCullSettings const& settings)
  {
    std::uint32_t const minHits = settings.fMinHits;
    // Groups are consecutive from the first hit on, so group g starts where
    // group g - 1 ends; walking the sizes saves copying each group out.
    HitList const& hits = groups.get();
    std::uint32_t const nGroups = groups.n_groups();

    std::size_t kept = 0;
    for (std::uint32_t g = 0; g < nGroups; ++g) {
      std::size_t const size = groups.group_size(g);
      if (size >= minHits) kept += size;
    }

    HitList cleanHits;
    cleanHits.reserve(kept);
    std::vector<std::size_t> boundaries{0};
    std::size_t low = 0;
    for (std::uint32_t g = 0; g < nGroups; ++g) {
      std::size_t const size = groups.group_size(g);
      if (size > hits.size() - low)
        throw std::out_of_range("CleanSlice: group " + std::to_string(g) + " of " + std::to_string(size) +
                                " hits from hit " + std::to_string(low) + " runs past the " +
                                std::to_string(hits.size()) + " hits of the list");
      if (size >= minHits) {
        auto const first = hits.begin() + static_cast<HitList::difference_type>(low);
        cleanHits.insert(cleanHits.end(), first, first + static_cast<HitList::difference_type>(size));
        boundaries.push_back(cleanHits.size());
      }
      low += size;
    }
    return GroupedHitList<TDC>{cleanHits.cbegin(), cleanHits.cend(), std::move(boundaries)};
  }

} // namespace kelopyx
