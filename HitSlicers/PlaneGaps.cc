#include "HitSlicers/PlaneGaps.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <vector>
#include <utility>

namespace kelopyx {

  namespace {

    // From this many hits on a group's keys are sorted in two counting
    // passes over the plane's bytes (time linear in the hits) instead of
    // by comparison.
    constexpr std::size_t kRadixFrom = 256;

    // Sorts keys (plane << 32) | index by plane, stably; `spare` is
    // scratch space.
    void radixSortByPlane(std::vector<std::uint64_t>& keys, std::vector<std::uint64_t>& spare)
    {
      spare.resize(keys.size());
      for (int shift : {32, 40}) {
        std::size_t count[257] = {};
        for (std::uint64_t k : keys)
          ++count[((k >> shift) & 0xFF) + 1];
        for (int b = 0; b < 256; ++b)
          count[b + 1] += count[b];
        for (std::uint64_t k : keys)
          spare[count[(k >> shift) & 0xFF]++] = k;
        keys.swap(spare);
      }
    }

    // Puts the n hits from `first` in plane order through a list of keys,
    // (plane << 32) | index, which sorts much faster than the hits
    // themselves (hits of one plane end up in input order, one of the
    // orders the plane order allows), then cuts and copies the pieces.
    void slicePlaneOrdered(HitList::const_iterator first,
                           std::size_t n,
                           std::int32_t maxZGap,
                           std::uint32_t minHits,
                           std::vector<std::uint64_t>& keys,
                           std::vector<std::uint64_t>& spare,
                           SliceList& slices)
    {
      if (n == 0) return;
      keys.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        keys[i] = (std::uint64_t{first[static_cast<HitList::difference_type>(i)].Plane().val} << 32) | i;
      if (n < kRadixFrom)
        std::sort(keys.begin(), keys.end());
      else
        radixSortByPlane(keys, spare);

      auto const planeOf = [&](std::size_t k) { return static_cast<std::int32_t>(keys[k] >> 32); };
      auto const emit = [&](std::size_t from, std::size_t to) {
        if (to - from <= minHits) return;
        HitList& slice = slices.emplace_back();
        slice.reserve(to - from);
        for (std::size_t k = from; k < to; ++k)
          slice.push_back(first[static_cast<HitList::difference_type>(keys[k] & 0xFFFFFFFFu)]);
      };
      std::size_t start = 0;
      for (std::size_t end = 1; end < n; ++end)
        if (planeOf(end) - planeOf(end - 1) > maxZGap) {
          emit(start, end);
          start = end;
        }
      emit(start, n);
    }

    void sliceGroup(HitList::const_iterator first,
                    std::size_t n,
                    std::int32_t maxZGap,
                    std::uint32_t minHits,
                    std::vector<std::uint64_t>& keys,
                    std::vector<std::uint64_t>& spare,
                    SliceList& slices)
    {
      // A key holds the index in its lower 32 bits.
      if (n > 0xFFFFFFFFu)
        throw std::length_error("SliceAtPlaneGaps: a group of " + std::to_string(n) + " hits is too large to slice");
      slicePlaneOrdered(first, n, maxZGap, minHits, keys, spare, slices);
    }

  } // namespace

  void AppendPlaneGapSlices(HitList const& group, std::int32_t const maxZGap, std::uint32_t const minHits, SliceList& slices)
  {
    std::vector<std::uint64_t> keys, spare;
    sliceGroup(group.cbegin(), group.size(), maxZGap, minHits, keys, spare, slices);
  }

  SliceList SliceAtPlaneGaps(GroupedHitList<TDC> const& groups, std::int32_t const maxZGap, std::uint32_t const minHits)
  {
    // Groups are consecutive from the first hit on, so group g starts where
    // group g - 1 ends; the key list is reused for all of them.
    HitList const& hits = groups.get();
    std::uint32_t const nGroups = groups.n_groups();
    SliceList slices;
    std::vector<std::uint64_t> keys, spare;
    std::size_t low = 0;
    for (std::uint32_t g = 0; g < nGroups; ++g) {
      std::size_t const size = groups.group_size(g);
      if (size > hits.size() - low)
        throw std::out_of_range("SliceAtPlaneGaps: group " + std::to_string(g) + " of " + std::to_string(size) +
                                " hits from hit " + std::to_string(low) + " runs past the " +
                                std::to_string(hits.size()) + " hits of the list");
      sliceGroup(hits.begin() + static_cast<HitList::difference_type>(low), size, maxZGap, minHits, keys, spare, slices);
      low += size;
    }
    return slices;
  }

  SliceList SplitByView(SliceList const& slices)
  {
    SliceList out;
    out.reserve(2 * slices.size());
    CompareDAQHit<View> const isX;
    for (HitList const& slice : slices) {
      HitList xslice, yslice;
      for (DAQHit const& h : slice)
        (isX(h) ? xslice : yslice).push_back(h);
      out.push_back(std::move(xslice));
      out.push_back(std::move(yslice));
    }
    return out;
  }

} // namespace kelopyx
