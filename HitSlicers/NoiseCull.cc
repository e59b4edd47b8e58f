#include "HitSlicers/NoiseCull.h"

#include <cstddef>
#include <iterator>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx {

  namespace {

    // The hits of the kept groups one after another, read where they lie
    // in the grouped list, so that the result is copied once, straight
    // into its own list.  Groups are consecutive from the first hit on, so
    // group g starts where group g - 1 ends.  The end iterator is the
    // default one.
    class KeptHits {
    public:
      using iterator_category = std::forward_iterator_tag;
      using value_type = DAQHit;
      using difference_type = std::ptrdiff_t;
      using pointer = DAQHit const*;
      using reference = DAQHit const&;

      KeptHits() = default;
      KeptHits(GroupedHitList<TDC> const& groups, std::uint32_t minHits)
        : groups_{&groups}, hits_{groups.get().data()}, minHits_{minHits}
      {
        enter(0, 0);
      }

      reference operator*() const { return *at_; }
      pointer operator->() const { return at_; }
      KeptHits& operator++()
      {
        if (++at_ == end_) enter(group_ + 1, static_cast<std::size_t>(end_ - hits_));
        return *this;
      }
      KeptHits operator++(int)
      {
        KeptHits const before = *this;
        ++*this;
        return before;
      }
      friend bool operator==(KeptHits const& a, KeptHits const& b) { return a.at_ == b.at_; }

    private:
      // Moves to the first hit of the first kept, non-empty group from g
      // on, whose first hit is `low`; to the end when there is none.
      void enter(std::uint32_t g, std::size_t low)
      {
        for (std::uint32_t const n = groups_->n_groups(); g < n; ++g) {
          std::size_t const size = groups_->group_size(g);
          if (size != 0 && size >= minHits_) {
            group_ = g;
            at_ = hits_ + low;
            end_ = at_ + size;
            return;
          }
          low += size;
        }
        at_ = end_ = nullptr;
      }

      GroupedHitList<TDC> const* groups_{nullptr};
      DAQHit const* hits_{nullptr};
      std::uint32_t minHits_{0};
      std::uint32_t group_{0};
      DAQHit const* at_{nullptr};
      DAQHit const* end_{nullptr};
    };

  } // namespace

  GroupedHitList<TDC> CleanSlice(GroupedHitList<TDC> const& groups, NoiseCullSettings const& settings)
  {
    std::uint32_t const minHits = settings.fMinHits;
    HitList const& hits = groups.get();
    std::uint32_t const nGroups = groups.n_groups();

    // The kept groups' boundaries, every group checked against the hits
    // before any is copied.
    std::uint32_t nKept = 0;
    for (std::uint32_t g = 0; g < nGroups; ++g)
      nKept += groups.group_size(g) >= minHits;
    std::vector<std::size_t> boundaries;
    boundaries.reserve(std::size_t{nKept} + 1);
    boundaries.push_back(0);
    std::size_t low = 0;
    for (std::uint32_t g = 0; g < nGroups; ++g) {
      std::size_t const size = groups.group_size(g);
      if (size > hits.size() - low)
        throw std::out_of_range("CleanSlice: group " + std::to_string(g) + " of " + std::to_string(size) +
                                " hits from hit " + std::to_string(low) + " runs past the " +
                                std::to_string(hits.size()) + " hits of the list");
      if (size >= minHits) boundaries.push_back(boundaries.back() + size);
      low += size;
    }
    return GroupedHitList<TDC>{KeptHits{groups, minHits}, KeptHits{}, std::move(boundaries)};
  }

} // namespace kelopyx
