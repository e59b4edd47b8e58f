#ifndef PYXUtilities_AssnsGroups_h
#define PYXUtilities_AssnsGroups_h
// util::AssnsGroups<B>: the entries of an association grouped by the
// element of one collection product on their other side, read straight
// from the association's entries.  Group i holds the references to B of
// the entries naming element i of the collection, in entry order; entries
// naming another product, or an element past the collection's end, are
// left out.  That is what art::FindManyP (and, with at most one entry per
// element, art::FindOneP) gives for a whole collection, without a list per
// element: the groups share two flat lists that are kept from event to
// event, so a module that keeps the object allocates nothing here once
// they have grown to the event's size.
//
//   util::AssnsGroups<kelopyx::Track> tracksOfSlice;     // kept in the module
//   tracksOfSlice.fillByRight(*trackToSlice, slices.id(), slices->size());
//   for (art::Ptr<kelopyx::Track> const& t : tracksOfSlice[i]) ...
//
// fillByLeft takes an Assns<A, B, D> whose left side is the collection,
// fillByRight an Assns<B, A, D> whose right side is.

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace util {

  template <typename B>
  class AssnsGroups {
  public:
    template <typename A, typename D>
    void fillByLeft(art::Assns<A, B, D> const& assns, art::ProductID collection, std::size_t size)
    {
      fill(assns, collection, size, [](auto const& entry) -> auto const& { return entry.first; },
           [](auto const& entry) -> art::Ptr<B> const& { return entry.second; });
    }

    template <typename A, typename D>
    void fillByRight(art::Assns<B, A, D> const& assns, art::ProductID collection, std::size_t size)
    {
      fill(assns, collection, size, [](auto const& entry) -> auto const& { return entry.second; },
           [](auto const& entry) -> art::Ptr<B> const& { return entry.first; });
    }

    // The number of elements of the collection.
    std::size_t size() const { return begin_.empty() ? 0 : begin_.size() - 1; }

    // The references of element i (i < size()), in entry order.
    std::span<art::Ptr<B> const> operator[](std::size_t i) const
    {
      return {ptrs_.data() + begin_[i], ptrs_.data() + begin_[i + 1]};
    }

  private:
    template <typename Assns, typename Side, typename Other>
    void fill(Assns const& assns, art::ProductID collection, std::size_t size, Side side, Other other)
    {
      // Counted first, then placed: group i starts at begin_[i].
      begin_.assign(size + 1, 0);
      for (auto const& entry : assns) {
        auto const& p = side(entry);
        if (p.id() == collection && p.key() < size) ++begin_[p.key() + 1];
      }
      for (std::size_t i = 0; i < size; ++i)
        begin_[i + 1] += begin_[i];
      ptrs_.resize(begin_[size]);
      next_.assign(begin_.begin(), begin_.end() - 1);
      for (auto const& entry : assns) {
        auto const& p = side(entry);
        if (p.id() == collection && p.key() < size) ptrs_[next_[p.key()]++] = other(entry);
      }
    }

    std::vector<std::size_t> begin_;
    std::vector<std::size_t> next_;
    std::vector<art::Ptr<B>> ptrs_;
  };

} // namespace util

#endif
