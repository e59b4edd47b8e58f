#ifndef NuETriggers_LineScore_h
#define NuETriggers_LineScore_h
// How far a cluster's hits are from lying along a straight line, per view
// and combined: the score of NuESelect and ClusterAna.
//
// The hits are split by view: view 1 (X) and all others.  In each view a
// straight line plane = slope * cell + intercept is fitted to the hits by
// util::LinFitUnweighted (libmathkit), and the absolute differences between
// each hit's plane and the plane the line predicts at its cell are summed
// (sigm).  A view's goodness is sigm / dof with dof = hits - 1; a view of
// at most one hit is not fitted and has sigm 0, dof 1 (goodness 0).
//
//   ThreeDFit = sqrt((xsigm / xdof)^2 + (ysigm / ydof)^2)
//
// A view whose hits lie on a line scores 0, and so does a view of two hits
// at different cells.  Worked example: X hits (cell, plane) (10, 0),
// (11, 1), (12, 5), no others: line 2.5 * cell - 25.5, residuals 0.5, 1,
// 0.5, xsigm 2, xdof 2, ThreeDFit 1.
//
// A view whose hits all share one cell has no line plane(cell); the fit
// then predicts their mean plane (see mathkit/LinFit.h), so such a view
// scores the mean distance of its planes from their mean: a cluster that
// runs along the planes within a single cell looks wide, not line-like.
//
// The scorer keeps its point lists between clusters (no allocation once
// they have grown); one scorer per module.

#include "PYXBaseDataProducts/HitList.h"

#include <cstdint>
#include <vector>

namespace kelopyx::nue {

  struct ViewFit {
    std::uint32_t size{0}; // hits in the view
    std::uint32_t dof{1};  // size - 1, or 1 when size <= 1
    double sigm{0};        // summed |plane - predicted plane|
    double goodness() const { return sigm / static_cast<double>(dof); }
  };

  struct ClusterScore {
    ViewFit x; // view 1
    ViewFit y; // every other view
    double threeDFit{0};
  };

  class LineScorer {
  public:
    ClusterScore score(HitList const& hits);

  private:
    // Cells and planes of each view's hits, in hit order.
    std::vector<double> XXpoints, XZpoints, YYpoints, YZpoints;
  };

  // One cluster, with a scorer of its own.
  ClusterScore scoreHits(HitList const& hits);

} // namespace kelopyx::nue

#endif
