#ifndef PYXBaseDataProducts_HitSet_h
#define PYXBaseDataProducts_HitSet_h
// kelopyx::HitSet: hits in time order (CompareDAQHit<TDC>), at most one per
// (TDC val, plane, cell).  Of hits equal in those three the first one
// inserted stays, whatever its ADC, view, channel or flags.
//
// The hits are kept in one sorted vector, not one node per hit: a milliblock
// holds some 90,000 hits, and a node-based set spends far more time on
// allocation and pointer chasing than on the work.  So:
//
//   * the constructor from a collection and add take the whole collection
//     at once: append, stable sort (skipped when already in order), keep
//     the first of equal hits, merge with what is there; O(n log n), O(n)
//     for a list already in time order;
//   * substract of a HitSet or of a list in time order walks both sides
//     in order, O(n + m); of any other collection it looks each hit up
//     starting from where the previous one was found (a galloping search:
//     cheap when the collection is made of runs in time order, at worst
//     O(log n) a hit); either way it marks, then compacts what is left in
//     one pass, never erasing hit by hit;
//   * find, count and contains are binary searches; insert and erase of
//     one hit move the hits after it (O(n)): fine now and then, not in a
//     loop over many hits -- use add, substract or erase_if for those;
//   * iteration is in time order, read-only (a hit's key cannot be
//     changed in place).
//
// Iterator validity: unlike std::set, every insert, add, substract, erase
// or clear may invalidate every iterator, pointer and reference into the
// set.  Nothing but find's result used right away should be kept.

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <iterator>
#include <ranges>
#include <type_traits>
#include <utility>
#include <vector>

namespace kelopyx {

  // A collection whose elements are hits: HitList, HitSet, ...
  template <typename C>
  concept HitCollection =
    std::ranges::input_range<C const> &&
    std::convertible_to<std::ranges::range_reference_t<C const>, DAQHit const&>;

  class HitSet {
    using Storage = std::vector<DAQHit>;

  public:
    using key_type = DAQHit;
    using value_type = DAQHit;
    using key_compare = CompareDAQHit<TDC>;
    using value_compare = CompareDAQHit<TDC>;
    using size_type = Storage::size_type;
    using difference_type = Storage::difference_type;
    using reference = DAQHit const&;
    using const_reference = DAQHit const&;
    using iterator = Storage::const_iterator;
    using const_iterator = Storage::const_iterator;
    using reverse_iterator = Storage::const_reverse_iterator;
    using const_reverse_iterator = Storage::const_reverse_iterator;

    HitSet() = default;

    // Inserts the hits of c in c's order.
    template <HitCollection AnyCollection>
    HitSet(AnyCollection const& c)
    {
      add(c);
    }

    // Inserts the hits of c in c's order; a hit equal to one already
    // present (or to an earlier one of c) is not inserted.
    template <HitCollection AnyCollection>
    void add(AnyCollection const& c)
    {
      if constexpr (std::is_same_v<AnyCollection, HitSet>) {
        if (&c == this) return;
        mergeSortedUnique(c._hits.begin(), c._hits.end());
      }
      else {
        auto const before = static_cast<difference_type>(_hits.size());
        if constexpr (std::ranges::forward_range<AnyCollection const>)
          _hits.insert(_hits.end(), std::ranges::begin(c), std::ranges::end(c));
        else
          for (DAQHit const& hit : c)
            _hits.push_back(hit);
        auto const tail = _hits.begin() + before;
        switch (orderOf(tail, _hits.end())) {
        case Order::unsorted:
          std::stable_sort(tail, _hits.end(), key_compare{});
          [[fallthrough]];
        case Order::withEquals:
          _hits.erase(std::unique(tail, _hits.end(), Equivalent{}), _hits.end());
          break;
        case Order::strict: break; // a time-ordered list without repeats: as it is
        }
        mergeTail(before);
      }
    }

    // Removes every element that agrees with some element of other in TDC
    // val, plane and cell; elements of other that this set lacks are
    // ignored.
    template <HitCollection AnyCollection>
    void substract(AnyCollection const& other)
    {
      if (static_cast<void const*>(&other) == static_cast<void const*>(this)) {
        clear(); // every element matches itself
        return;
      }
      if constexpr (std::is_same_v<AnyCollection, HitSet>) {
        removeSorted(other._hits.begin(), other._hits.end());
      }
      else if (std::ranges::forward_range<AnyCollection const> &&
               std::is_sorted(std::ranges::begin(other), std::ranges::end(other), key_compare{})) {
        removeSorted(std::ranges::begin(other), std::ranges::end(other)); // in time order: one walk
      }
      else {
        removeEach(other);
      }
    }

    // ---- the std::set-like rest ---------------------------------------------

    const_iterator begin() const noexcept { return _hits.begin(); }
    const_iterator end() const noexcept { return _hits.end(); }
    const_iterator cbegin() const noexcept { return _hits.cbegin(); }
    const_iterator cend() const noexcept { return _hits.cend(); }
    const_reverse_iterator rbegin() const noexcept { return _hits.rbegin(); }
    const_reverse_iterator rend() const noexcept { return _hits.rend(); }

    bool empty() const noexcept { return _hits.empty(); }
    size_type size() const noexcept { return _hits.size(); }
    void clear() noexcept { _hits.clear(); } // keeps the memory for the next fill
    void reserve(size_type n) { _hits.reserve(n); }

    const_iterator lower_bound(DAQHit const& hit) const
    {
      return std::lower_bound(_hits.begin(), _hits.end(), hit, key_compare{});
    }
    const_iterator upper_bound(DAQHit const& hit) const
    {
      return std::upper_bound(_hits.begin(), _hits.end(), hit, key_compare{});
    }
    const_iterator find(DAQHit const& hit) const
    {
      auto const it = lower_bound(hit);
      return (it != _hits.end() && !key_compare{}(hit, *it)) ? it : _hits.end();
    }
    bool contains(DAQHit const& hit) const { return find(hit) != _hits.end(); }
    size_type count(DAQHit const& hit) const { return contains(hit) ? 1 : 0; }

    // Inserts hit unless an equal one is there; returns where the element
    // equal to hit stands and whether hit was inserted.
    std::pair<iterator, bool> insert(DAQHit const& hit)
    {
      auto const it = lower_bound(hit);
      if (it != _hits.end() && !key_compare{}(hit, *it)) return {it, false};
      return {_hits.insert(it, hit), true};
    }

    // Erases the element at pos; returns the iterator to the one after it.
    iterator erase(const_iterator pos) { return _hits.erase(pos); }
    iterator erase(const_iterator first, const_iterator last) { return _hits.erase(first, last); }
    // Erases the element equal to hit, if any; returns how many (0 or 1).
    size_type erase(DAQHit const& hit)
    {
      auto const it = find(hit);
      if (it == _hits.end()) return 0;
      _hits.erase(it);
      return 1;
    }

    // Erases every element for which pred holds, in one pass; returns how
    // many.
    template <typename Pred>
    friend size_type erase_if(HitSet& set, Pred pred)
    {
      return std::erase_if(set._hits, pred);
    }

    friend bool operator==(HitSet const& a, HitSet const& b)
    {
      return std::ranges::equal(a._hits, b._hits, Equivalent{});
    }

  private:
    struct Equivalent {
      bool operator()(DAQHit const& a, DAQHit const& b) const
      {
        return !key_compare{}(a, b) && !key_compare{}(b, a);
      }
    };

    // How [first, last) stands in time order, in one pass.
    enum class Order { strict, withEquals, unsorted };
    static Order orderOf(Storage::iterator first, Storage::iterator last)
    {
      key_compare const before;
      Order order = Order::strict;
      if (first == last) return order;
      for (auto next = std::next(first); next != last; first = next, ++next) {
        if (before(*first, *next)) continue;
        if (before(*next, *first)) return Order::unsorted;
        order = Order::withEquals;
      }
      return order;
    }

    // _hits[0, before) and _hits[before, end) are each sorted without
    // equal elements; makes the whole so, the earlier element of an equal
    // pair staying.
    void mergeTail(difference_type before)
    {
      auto const mid = _hits.begin() + before;
      if (before == 0 || mid == _hits.end() || key_compare{}(*std::prev(mid), *mid)) return;
      // inplace_merge is stable: of equal elements the one of the first
      // range comes first, and unique keeps it.
      std::inplace_merge(_hits.begin(), mid, _hits.end(), key_compare{});
      _hits.erase(std::unique(_hits.begin(), _hits.end(), Equivalent{}), _hits.end());
    }

    template <typename It>
    void mergeSortedUnique(It first, It last)
    {
      auto const before = static_cast<difference_type>(_hits.size());
      _hits.insert(_hits.end(), first, last);
      mergeTail(before);
    }

    // Removes the elements equal to one of the sorted range [first, last),
    // moving each kept element at most once.
    template <typename It>
    void removeSorted(It first, It last)
    {
      key_compare const before;
      auto out = _hits.begin();
      for (auto in = _hits.begin(); in != _hits.end(); ++in) {
        while (first != last && before(*first, *in))
          ++first;
        if (first != last && !before(*in, *first)) continue; // equal: drop
        if (out != in) *out = std::move(*in);
        ++out;
      }
      _hits.erase(out, _hits.end());
    }

    // Removes the elements equal to some hit of c, whatever c's order.
    template <typename Collection>
    void removeEach(Collection const& c)
    {
      key_compare const before;
      std::size_t const n = _hits.size();
      if (n == 0) return;
      std::vector<bool> gone(n, false);
      std::size_t pos = 0; // where the previous hit was looked up
      bool any = false;
      for (DAQHit const& hit : c) {
        // Bracket hit's place [lo, hi) by steps doubling away from pos.
        std::size_t lo, hi;
        if (before(_hits[pos], hit)) {
          std::size_t step = 1;
          lo = pos + 1;
          hi = lo;
          while (hi < n && before(_hits[hi], hit)) {
            lo = hi + 1;
            hi = (step < n - hi) ? hi + step : n;
            step *= 2;
          }
          hi = std::min(hi + 1, n);
        }
        else {
          std::size_t step = 1;
          hi = pos + 1;
          lo = pos;
          while (lo > 0 && !before(_hits[lo - 1], hit)) {
            hi = lo;
            lo = (step < lo) ? lo - step : 0;
            step *= 2;
          }
        }
        auto const first = _hits.begin() + static_cast<difference_type>(lo);
        auto const last = _hits.begin() + static_cast<difference_type>(hi);
        pos = static_cast<std::size_t>(std::lower_bound(first, last, hit, before) - _hits.begin());
        if (pos == n) {
          pos = n - 1;
          continue;
        }
        if (!before(hit, _hits[pos])) {
          gone[pos] = true;
          any = true;
        }
      }
      if (!any) return;
      std::size_t out = 0;
      for (std::size_t in = 0; in < n; ++in) {
        if (gone[in]) continue;
        if (out != in) _hits[out] = std::move(_hits[in]);
        ++out;
      }
      _hits.resize(out);
    }

    Storage _hits;
  };

} // namespace kelopyx

#endif
