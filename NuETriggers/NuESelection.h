#ifndef NuETriggers_NuESelection_h
#define NuETriggers_NuESelection_h
// The electron-neutrino selection over one event's clusters, without a job.
//
// A cluster whose score ThreeDFit (LineScore.h) is strictly greater than
// LinFitVal is a candidate.  Candidates are counted over the whole job
// (unsigned 32-bit, wrapping); the one that brings the count to a multiple
// of presale becomes a decision: with presale 2 the 2nd, 4th, 6th ...
// candidate of the job.  The decision spans the cluster's time range:
// start EarliestTDC, duration LatestTDC - EarliestTDC (64-bit values,
// unsigned difference), mask TRIG_ID_DATA_NUE, prescale presale.
//
// The hit lists come as one pointer per cluster; a cluster whose pointer is
// null (no associated hit list) has nothing to score: it is skipped,
// neither candidate nor counted, and reported in the result.

#include "NuETriggers/LineScore.h"

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace kelopyx::nue {

  struct SelectionCuts {
    double linFitVal{0};      // LinFitVal
    std::uint32_t presale{1}; // at least 1
  };

  inline bool isCandidate(double threeDFit, double linFitVal) { return threeDFit > linFitVal; }

  TriggerDecision decisionOverCluster(Cluster const& cluster, std::uint32_t presale);

  class NuESelection {
  public:
    // cuts.presale must be at least 1 (the configuration reader refuses 0).
    explicit NuESelection(SelectionCuts const& cuts);

    // Appends the event's decisions; returns the number of clusters skipped
    // for want of a hit list.  hitLists[i] belongs to clusters[i] (same size).
    std::size_t select(std::vector<Cluster> const& clusters, std::span<HitList const* const> hitLists,
                       std::vector<TriggerDecision>& decisions);

    std::uint32_t candidates() const { return _tcounts; } // so far in the job

  private:
    SelectionCuts _cuts;
    std::uint32_t _tcounts{0};
    LineScorer _scorer;
  };

} // namespace kelopyx::nue

#endif
