/*
 * Scores how far a cluster's hits stray from a straight line. The scorer sorts the hits into cell
 * and plane lists by view, fits each view on its own and joins the two goodness values in
 * quadrature.
 */
#include "NuETriggers/LineScore.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXUtilities/func/MathUtil.h"
#include "mathkit/LinFit.h"

#include <cmath>
#include <cstddef>

namespace kelopyx::nue {

  namespace {

    ViewFit fitView(std::vector<double> const& cells, std::vector<double> const& planes)
    {
      ViewFit v;
      v.size = static_cast<std::uint32_t>(cells.size());
      // Leaving dof at its default of 1 keeps goodness() from dividing by zero.
      if (v.size <= 1) return v;
      v.dof = v.size - 1;
      double slope = 0;
      double intercept = 0;
      util::LinFitUnweighted(cells, planes, slope, intercept);
      // The root of the square is the absolute residual, taken along the plane axis and not
      // perpendicular to the line.
      for (std::size_t k = 0; k != cells.size(); ++k)
        v.sigm += std::sqrt(util::sqr(planes[k] - (cells[k] * slope + intercept)));
      return v;
    }

  } // namespace

  ClusterScore LineScorer::score(HitList const& hits)
  {
    // The lists outlive the call, so points of the previous cluster must go first.
    XXpoints.clear();
    XZpoints.clear();
    YYpoints.clear();
    YZpoints.clear();
    CompareDAQHit<View> const inX;
    for (DAQHit const& h : hits) {
      bool const x = inX(h);
      (x ? XXpoints : YYpoints).push_back(h.Cell().val);
      (x ? XZpoints : YZpoints).push_back(h.Plane().val);
    }
    ClusterScore s;
    s.x = fitView(XXpoints, XZpoints);
    s.y = fitView(YYpoints, YZpoints);
    // View goodnesses of 3 and 4 combine to 5; an empty view adds nothing.
    s.threeDFit = std::sqrt(util::sqr(s.x.goodness()) + util::sqr(s.y.goodness()));
    return s;
  }

  ClusterScore scoreHits(HitList const& hits)
  {
    LineScorer scorer;
    return scorer.score(hits);
  }

} // namespace kelopyx::nue
