#include "HitSlicers/ReadoutUnitGroups.h"

namespace kelopyx {

  std::vector<std::size_t> ReadoutUnitBoundaries(HitList const& hits)
  {
    std::vector<std::size_t> boundaries;
    if (hits.empty()) return boundaries;
    boundaries.push_back(0);
    // The DCM is a pure function of the hit's channel, so the run's DCM is
    // asked once, not again at every comparison.
    auto runDCM = hits.front().getDCM().val;
    for (std::size_t i = 1; i < hits.size(); ++i) {
      auto const dcm = hits[i].getDCM().val;
      if (dcm == runDCM) continue;
      boundaries.push_back(i);
      runDCM = dcm;
    }
    boundaries.push_back(hits.size());
    return boundaries;
  }

  GroupedHitList<DCM> GroupByReadoutUnit(HitList const& hits)
  {
    return GroupedHitList<DCM>{hits.cbegin(), hits.cend(), ReadoutUnitBoundaries(hits)};
  }

} // namespace kelopyx
