#ifndef PYXBaseDataProducts_GroupedHitList_h
#define PYXBaseDataProducts_GroupedHitList_h
// kelopyx::GroupedHitList<VAL>: the hits of one event cut into consecutive
// groups without copying them apart: one flat hit list and the list of
// group boundaries, indices into the hit list.
//
// The boundary list is [0, b1, b2, ..., n], non-decreasing, n the number of
// hits; group g holds the hits from b(g) up to, not including, b(g+1).  k+1
// boundaries make k groups; equal neighbours make an empty group.  An empty
// list has either no boundaries or the single boundary 0, and no groups.
// The producers keep this invariant; it is not tested on construction.
//
// VAL is the value the hits were grouped by: TDC (time windows) or DCM
// (readout modules).  first_value, last_value and extent read the value of
// the first and last hit through the hit's conversion to VAL: the TDC val,
// or the val of getDCM(), which asks the channel map - only for those two
// hits, and only when one of the three is called.
//
// Failures:
//  * group_size(g) and get(g) for g without a boundary pair (g + 1 >= the
//    number of boundaries) throw std::out_of_range from the boundary list's
//    at(); get(g) also throws std::out_of_range when the boundaries of g lie
//    beyond the hits or decrease (a producer's error).
//  * first_value, last_value and extent of a list without hits write
//    "The HitList is empty, so you cannot retrieve any elements." and a
//    line end to std::cerr, then throw cet::exception("GroupedHitList").

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/PersistFields.h"

#include "cetlib/exception.h"

#include <cstddef>
#include <cstdint>
#include <iostream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelopyx {

  template <typename VAL>
  class GroupedHitList {
    static_assert(std::is_same_v<VAL, TDC> || std::is_same_v<VAL, DCM>,
                  "hits are grouped by TDC or by DCM");

  public:
    GroupedHitList() = default;

    // Copies the hits [first, last) and takes the boundary list as it is.
    template <typename InputIt>
    GroupedHitList(InputIt first, InputIt last, std::vector<std::size_t> bounds)
      : hits_(first, last), bound_list_(std::move(bounds))
    {}

    // 0 without boundaries, otherwise one fewer than the boundaries.
    std::uint32_t n_groups() const
    {
      return bound_list_.empty() ? 0u : static_cast<std::uint32_t>(bound_list_.size() - 1);
    }

    std::size_t group_size(std::uint32_t g) const { return high(g) - low(g); }

    // A copy of the hits of group g.
    HitList get(std::uint32_t g) const
    {
      std::size_t const hi = high(g);
      std::size_t const lo = low(g);
      if (lo > hi || hi > hits_.size())
        throw std::out_of_range("GroupedHitList: group " + std::to_string(g) + " spans [" +
                                std::to_string(lo) + ", " + std::to_string(hi) + ") but there are " +
                                std::to_string(hits_.size()) + " hits");
      return HitList(get_it(lo), get_it(hi));
    }

    // All hits, group after group.
    HitList const& get() const { return hits_; }

    typename VAL::value_type first_value() const
    {
      check_empty();
      return static_cast<VAL>(hits_.front()).val;
    }

    typename VAL::value_type last_value() const
    {
      check_empty();
      return static_cast<VAL>(hits_.back()).val;
    }

    // last_value - first_value, wrapping in the width of value_type.
    typename VAL::value_type extent() const
    {
      auto const last = last_value();
      auto const first = first_value();
      return static_cast<typename VAL::value_type>(last - first);
    }

  private:
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    std::size_t low(std::uint32_t g) const { return bound_list_.at(g); }
    std::size_t high(std::uint32_t g) const
    {
      return bound_list_.at(static_cast<std::uint32_t>(g + 1u));
    }
    HitList::const_iterator get_it(std::size_t i) const
    {
      return hits_.begin() + static_cast<HitList::difference_type>(i);
    }
    void check_empty() const
    {
      if (!hits_.empty()) return;
      std::cerr << "The HitList is empty, so you cannot retrieve any elements." << std::endl;
      throw cet::exception("GroupedHitList")
        << "The HitList is empty, so you cannot retrieve any elements.";
    }

    HitList hits_;
    std::vector<std::size_t> bound_list_;
  };

  extern template class GroupedHitList<TDC>;
  extern template class GroupedHitList<DCM>;

} // namespace kelopyx

#endif
