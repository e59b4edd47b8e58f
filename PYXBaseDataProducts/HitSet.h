#ifndef PYXBaseDataProducts_HitSet_h
#define PYXBaseDataProducts_HitSet_h
// kelopyx::HitSet: hits in time order (CompareDAQHit<TDC>), at most one per
// (TDC val, plane, cell).  Of hits equal in those three the first one
// inserted stays, whatever its ADC, view, channel or flags.  Everything but
// the constructor from a collection, add and substract is std::set's own.

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"

#include <concepts>
#include <ranges>
#include <set>

namespace kelopyx {

  // A collection whose elements are hits: HitList, HitSet, ...
  template <typename C>
  concept HitCollection =
    std::ranges::input_range<C const> &&
    std::convertible_to<std::ranges::range_reference_t<C const>, DAQHit const&>;

  class HitSet : public std::set<DAQHit, CompareDAQHit<TDC>> {
  public:
    HitSet() = default;

    // Inserts the hits of c in c's order.
    template <HitCollection AnyCollection>
    HitSet(AnyCollection const& c)
    {
      add(c);
    }

    // Inserts the hits of c in c's order; a hit equal to one already
    // present is not inserted.
    template <HitCollection AnyCollection>
    void add(AnyCollection const& c)
    {
      for (DAQHit const& hit : c)
        insert(hit);
    }

    // Removes every element that agrees with some element of other in TDC
    // val, plane and cell; elements of other that this set lacks are
    // ignored.
    template <HitCollection AnyCollection>
    void substract(AnyCollection const& other)
    {
      if (static_cast<void const*>(&other) == static_cast<void const*>(this)) {
        // Erasing while walking over the same set would pull the ground
        // from under the walk; every element matches itself anyway.
        clear();
        return;
      }
      for (DAQHit const& hit : other) {
        auto const found = find(hit);
        if (found != end()) erase(found);
      }
    }
  };

} // namespace kelopyx

#endif
