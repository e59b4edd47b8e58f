#ifndef PYXBaseDataProducts_CompareDAQHit_h
#define PYXBaseDataProducts_CompareDAQHit_h
// Orderings of hits, one functor per value type:
//
//   CompareDAQHit<TDC>    (a, b)  time order: TDC val, then plane, then cell
//                         (h, t)  h's TDC val < t's val, for lower_bound
//   CompareDAQHit<Plane>  (a, b)  plane order
//   CompareDAQHit<Cell>   (a, b)  cell order
//   CompareDAQHit<View>   (h)     h lies in the X view (view val == 1); a
//                                 predicate for std::partition
//
// The time order is a strict weak ordering whose equivalence classes are
// the hits with equal TDC val, plane and cell (see DAQHit::operator==);
// TDC frac, view, ADC, channel, detector and the overflow flag play no part.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"

namespace kelopyx {

  template <typename T>
  class CompareDAQHit; // only the instances below exist

  template <>
  class CompareDAQHit<TDC> {
  public:
    bool operator()(DAQHit const& a, DAQHit const& b) const
    {
      if (a.TDC().val != b.TDC().val) return a.TDC().val < b.TDC().val;
      if (a.Plane().val != b.Plane().val) return a.Plane().val < b.Plane().val;
      return a.Cell().val < b.Cell().val;
    }
    bool operator()(DAQHit const& h, TDC t) const { return h.TDC().val < t.val; }
  };

  template <>
  class CompareDAQHit<Plane> {
  public:
    bool operator()(DAQHit const& a, DAQHit const& b) const
    {
      return a.Plane().val < b.Plane().val;
    }
  };

  template <>
  class CompareDAQHit<Cell> {
  public:
    bool operator()(DAQHit const& a, DAQHit const& b) const { return a.Cell().val < b.Cell().val; }
  };

  template <>
  class CompareDAQHit<View> {
  public:
    bool operator()(DAQHit const& h) const { return h.View().val == 1; }
  };

} // namespace kelopyx

#endif
