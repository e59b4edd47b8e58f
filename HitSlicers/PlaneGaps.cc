#include "HitSlicers/PlaneGaps.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ranges>
#include <span>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <memory>
#include <vector>
#include <utility>

namespace kelopyx {

  // Working space kept from group to group (and by a PlaneGapSlicer from
  // list to list), so that slicing allocates only the slices themselves.
  struct PlaneGapScratch {
    std::vector<std::uint16_t> planes;   // plane of every hit of the group
    std::vector<std::uint32_t> base;     // per plane of the group's range
    std::vector<std::uint32_t> order;    // indices of the kept hits, sliced
    std::vector<std::uint32_t> sizes;    // of the kept pieces
    std::vector<std::uint64_t> occupied; // a bit per plane of the range
    std::vector<std::uint64_t> keys, spare;
  };

  namespace {

    // From this many hits on a group's keys are sorted in two counting
    // passes over the plane's bytes (time linear in the hits) instead of
    // by comparison.
    constexpr std::size_t kRadixFrom = 256;

    // Groups whose planes span at most this many planes are sliced by
    // counting hits per plane (the detector has 896).
    constexpr std::uint32_t kCountedRange = 4096;

    using Scratch = PlaneGapScratch;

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

    // Appends the hits first[idx[0]], first[idx[1]], ... of [idx, idx + n)
    // as a new slice, allocated once at its final size.
    void appendSlice(HitList::const_iterator first, std::uint32_t const* idx, std::size_t n, SliceList& slices)
    {
      std::span<std::uint32_t const> const which{idx, n};
      auto const hits = which | std::views::transform([first](std::uint32_t i) -> DAQHit const& {
                          return first[static_cast<HitList::difference_type>(i)];
                        });
      slices.emplace_back(hits.begin(), hits.end());
    }

    // Puts the n hits from `first` in plane order through a list of keys,
    // (plane << 32) | index, which sorts much faster than the hits
    // themselves (hits of one plane end up in input order, one of the
    // orders the plane order allows), then cuts and copies the pieces.
    // Serves every gap, negative ones too, and any spread of planes.
    void slicePlaneOrdered(HitList::const_iterator first,
                           std::size_t n,
                           std::int32_t maxZGap,
                           std::uint32_t minHits,
                           Scratch& s,
                           SliceList& slices)
    {
      std::vector<std::uint64_t>& keys = s.keys;
      keys.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        keys[i] = (std::uint64_t{first[static_cast<HitList::difference_type>(i)].Plane().val} << 32) | i;
      if (n < kRadixFrom)
        std::sort(keys.begin(), keys.end());
      else
        radixSortByPlane(keys, s.spare);

      auto const planeOf = [&](std::size_t k) { return static_cast<std::int32_t>(keys[k] >> 32); };
      auto const emit = [&](std::size_t from, std::size_t to) {
        if (to - from <= minHits) return;
        s.order.resize(to - from);
        for (std::size_t k = from; k < to; ++k)
          s.order[k - from] = static_cast<std::uint32_t>(keys[k]);
        appendSlice(first, s.order.data(), to - from, slices);
      };
      std::size_t start = 0;
      for (std::size_t end = 1; end < n; ++end)
        if (planeOf(end) - planeOf(end - 1) > maxZGap) {
          emit(start, end);
          start = end;
        }
      emit(start, n);
    }

    // The same slices (hits of one plane in input order too) without
    // sorting, for a gap of 0 or more, as long as the group's planes span
    // no more than `range` planes from `low` on: the hits are counted per
    // plane, the pieces found from the counts, and only the hits of kept
    // pieces placed, each at its place in plane order.
    void slicePlaneCounted(HitList::const_iterator first,
                           std::size_t n,
                           std::uint32_t maxZGap,
                           std::uint32_t minHits,
                           std::uint32_t low,
                           std::uint32_t range,
                           Scratch& s,
                           SliceList& slices)
    {
      std::uint16_t const* planes = s.planes.data();
      s.base.assign(range, 0);
      s.occupied.assign((range + 63) / 64, 0);
      std::uint32_t* const base = s.base.data();
      std::uint64_t* const occupied = s.occupied.data();
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t const p = planes[i] - low;
        ++base[p];
        occupied[p / 64] |= std::uint64_t{1} << (p % 64);
      }

      // Pieces from the counts: a run of occupied planes whose steps are
      // at most maxZGap.  A kept piece's planes get their first place in
      // `order`; a dropped piece's planes get kDropped.
      constexpr std::uint32_t kDropped = 0xFFFFFFFFu;
      s.sizes.clear();
      std::uint32_t placed = 0;
      auto const close = [&](std::uint32_t from, std::uint32_t to, std::uint32_t hits) {
        if (hits <= minHits) {
          for (std::uint32_t p = from; p <= to; ++p)
            base[p] = kDropped;
          return;
        }
        for (std::uint32_t p = from; p <= to; ++p) {
          std::uint32_t const c = base[p];
          base[p] = placed;
          placed += c;
        }
        s.sizes.push_back(hits);
      };
      std::uint32_t pieceFrom = 0, last = 0, hits = 0;
      for (std::size_t w = 0; w < s.occupied.size(); ++w)
        for (std::uint64_t bits = occupied[w]; bits != 0; bits &= bits - 1) {
          std::uint32_t const p = static_cast<std::uint32_t>(64 * w) + static_cast<std::uint32_t>(std::countr_zero(bits));
          if (hits != 0 && p - last > maxZGap) {
            close(pieceFrom, last, hits);
            pieceFrom = p;
            hits = 0;
          }
          hits += base[p];
          last = p;
        }
      close(pieceFrom, last, hits);
      if (placed == 0) return;

      s.order.resize(placed);
      std::uint32_t* order = s.order.data();
      for (std::size_t i = 0; i < n; ++i) {
        std::uint32_t& b = base[planes[i] - low];
        if (b != kDropped) order[b++] = static_cast<std::uint32_t>(i);
      }
      for (std::uint32_t const size : s.sizes) {
        appendSlice(first, order, size, slices);
        order += size;
      }
    }

    void sliceGroup(HitList::const_iterator first,
                    std::size_t n,
                    std::int32_t maxZGap,
                    std::uint32_t minHits,
                    Scratch& s,
                    SliceList& slices)
    {
      // A key holds the index in its lower 32 bits.
      if (n > 0xFFFFFFFFu)
        throw std::length_error("SliceAtPlaneGaps: a group of " + std::to_string(n) + " hits is too large to slice");
      if (n == 0) return;
      if (maxZGap >= 0) {
        s.planes.resize(n);
        std::uint16_t* const planes = s.planes.data();
        std::uint32_t low = 0xFFFF, high = 0;
        for (std::size_t i = 0; i < n; ++i) {
          std::uint16_t const p = first[static_cast<HitList::difference_type>(i)].Plane().val;
          planes[i] = p;
          low = std::min<std::uint32_t>(low, p);
          high = std::max<std::uint32_t>(high, p);
        }
        std::uint32_t const range = high - low + 1;
        // Counting costs a pass over the planes of the range, sorting
        // about log2(n) steps a hit.
        if (range <= kCountedRange && range <= 64 * n) {
          slicePlaneCounted(first, n, static_cast<std::uint32_t>(maxZGap), minHits, low, range, s, slices);
          return;
        }
      }
      slicePlaneOrdered(first, n, maxZGap, minHits, s, slices);
    }

  } // namespace

  void AppendPlaneGapSlices(HitList const& group, PlaneGapSettings const& settings, SliceList& slices)
  {
    Scratch s;
    sliceGroup(group.cbegin(), group.size(), settings.fMaxZGap, settings.fMinHits, s, slices);
  }

  namespace {

    void sliceGroups(GroupedHitList<TDC> const& groups,
                     PlaneGapSettings const& settings,
                     Scratch& s,
                     SliceList& slices)
    {
      // Groups are consecutive from the first hit on, so group g starts
      // where group g - 1 ends; the working space is reused for all of them.
      HitList const& hits = groups.get();
      std::uint32_t const nGroups = groups.n_groups();
      std::size_t low = 0;
      for (std::uint32_t g = 0; g < nGroups; ++g) {
        std::size_t const size = groups.group_size(g);
        if (size > hits.size() - low)
          throw std::out_of_range("SliceAtPlaneGaps: group " + std::to_string(g) + " of " + std::to_string(size) +
                                  " hits from hit " + std::to_string(low) + " runs past the " +
                                  std::to_string(hits.size()) + " hits of the list");
        sliceGroup(hits.begin() + static_cast<HitList::difference_type>(low), size, settings.fMaxZGap,
                   settings.fMinHits, s, slices);
        low += size;
      }
    }

  } // namespace

  SliceList SliceAtPlaneGaps(GroupedHitList<TDC> const& groups, PlaneGapSettings const& settings)
  {
    SliceList slices;
    Scratch s;
    sliceGroups(groups, settings, s, slices);
    return slices;
  }

  PlaneGapSlicer::PlaneGapSlicer() : scratch_{std::make_unique<PlaneGapScratch>()} {}
  PlaneGapSlicer::~PlaneGapSlicer() = default;

  SliceList PlaneGapSlicer::slices(GroupedHitList<TDC> const& groups, PlaneGapSettings const& settings)
  {
    SliceList slices;
    slices.reserve(lastCount_);
    sliceGroups(groups, settings, *scratch_, slices);
    lastCount_ = slices.size();
    return slices;
  }

} // namespace kelopyx
