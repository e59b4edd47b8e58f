#include "HitSorters/TimeOrder.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <memory>
#include <ranges>
#include <span>
#include <utility>
#include <vector>

namespace kelopyx {
  namespace {

    using u64 = std::uint64_t;
    using u32 = std::uint32_t;

    // Widest digit of the least-significant-digit sort: a milliblock key of
    // ~38 bits takes 3 passes of 2^13 counters (32 KB a pass), which is
    // quicker than 4 passes of digits that fit the first-level cache.
    constexpr unsigned kMaxDigitBits = 13;

    // Lowest and highest value of each key field over a list.
    struct Spread {
      u64 tmin{std::numeric_limits<u64>::max()}, tmax{0};
      u32 pmin{0xFFFF}, pmax{0}, cmin{0xFFFF}, cmax{0};
    };

    Spread spreadOf(HitList const& hits)
    {
      Spread s;
      for (DAQHit const& h : hits) {
        u64 const t = h.TDC().val;
        u32 const p = h.Plane().val;
        u32 const c = h.Cell().val;
        s.tmin = std::min(s.tmin, t);
        s.tmax = std::max(s.tmax, t);
        s.pmin = std::min(s.pmin, p);
        s.pmax = std::max(s.pmax, p);
        s.cmin = std::min(s.cmin, c);
        s.cmax = std::max(s.cmax, c);
      }
      return s;
    }

    // Least-significant-digit radix sort of n records over `passes` digits
    // of `buckets` values each; digit(r, pass) gives a record's digit, pass 0
    // the least significant.  Each pass is stable, so the records end up
    // ordered by all digits together.  A pass whose digit is the same for
    // every record is skipped.  The records start in src; dst is scratch of
    // the same size; the result is the buffer that holds the sorted records.
    template <typename Rec, typename Digit>
    Rec* lsdRadixSort(Rec* src,
                      Rec* dst,
                      std::size_t n,
                      unsigned passes,
                      std::size_t buckets,
                      Digit digit,
                      std::vector<u32>& count)
    {
      count.assign(passes * buckets, 0);
      for (std::size_t i = 0; i < n; ++i)
        for (unsigned p = 0; p < passes; ++p)
          ++count[p * buckets + digit(src[i], p)];

      for (unsigned p = 0; p < passes; ++p) {
        u32* const c = count.data() + p * buckets;
        if (c[digit(src[0], p)] == n) continue; // constant digit: nothing moves
        u32 sum = 0;
        for (std::size_t b = 0; b < buckets; ++b)
          sum += std::exchange(c[b], sum);
        for (std::size_t i = 0; i < n; ++i) {
          Rec const r = src[i];
          dst[c[digit(r, p)]++] = r;
        }
        std::swap(src, dst);
      }
      return src;
    }

    // The hits of `in` in the order given by the sorted records, copied
    // straight into a list allocated once.
    template <typename Rec, typename IndexOf>
    HitList gather(HitList const& in, Rec const* order, IndexOf indexOf)
    {
      DAQHit const* const hits = in.data();
      auto const inOrder = std::span<Rec const>{order, in.size()} |
                           std::views::transform([hits, indexOf](Rec const& r) -> DAQHit const& { return hits[indexOf(r)]; });
      return HitList(inOrder.begin(), inOrder.end());
    }

    // Times spread too far for one word: (TDC val, plane and cell, index)
    // sorted a byte at a time, bytes that all hits share skipped.
    struct WideRecord {
      u64 time;
      u32 planeCell;
      u32 index;
    };

    HitList sortWide(HitList const& in, std::vector<u32>& counts)
    {
      std::size_t const n = in.size();
      auto a = std::make_unique_for_overwrite<WideRecord[]>(n);
      auto b = std::make_unique_for_overwrite<WideRecord[]>(n);
      for (std::size_t i = 0; i < n; ++i) {
        DAQHit const& h = in[i];
        a[i] = WideRecord{h.TDC().val, (u32{h.Plane().val} << 16) | h.Cell().val, static_cast<u32>(i)};
      }
      // Bytes 0-3: cell then plane; bytes 4-11: the time.
      auto const digit = [](WideRecord const& r, unsigned p) -> std::size_t {
        return p < 4 ? (r.planeCell >> (8 * p)) & 0xFFu : (r.time >> (8 * (p - 4))) & 0xFFu;
      };
      WideRecord const* const sorted = lsdRadixSort(a.get(), b.get(), n, 12, 256, digit, counts);
      return gather(in, sorted, [](WideRecord const& r) { return std::size_t{r.index}; });
    }

    HitList comparisonSorted(HitList const& hits)
    {
      HitList out{hits};
      std::sort(out.begin(), out.end(), CompareDAQHit<TDC>{});
      return out;
    }

  } // namespace

  HitList TimeOrderer::sorted(HitList const& hits)
  {
    std::size_t const n = hits.size();
    if (n < kRadixSortMinHits || n > std::numeric_limits<u32>::max()) return comparisonSorted(hits);

    Spread const s = spreadOf(hits);
    unsigned const timeBits = static_cast<unsigned>(std::bit_width(s.tmax - s.tmin));
    unsigned const planeBits = static_cast<unsigned>(std::bit_width(s.pmax - s.pmin));
    unsigned const cellBits = static_cast<unsigned>(std::bit_width(s.cmax - s.cmin));
    unsigned const keyBits = timeBits + planeBits + cellBits;
    if (keyBits == 0) return hits; // all hits equal in time, plane and cell
    unsigned const indexBits = static_cast<unsigned>(std::bit_width(n - 1));
    if (keyBits + indexBits > 64) return sortWide(hits, counts_);

    // Key and index packed into one word: (key << indexBits) | index, the
    // key made of the three fields less their lowest values.
    words_.resize(n);
    u64* const words = words_.data();
    for (std::size_t i = 0; i < n; ++i) {
      DAQHit const& h = hits[i];
      u64 const key = ((h.TDC().val - s.tmin) << (planeBits + cellBits)) |
                      (u64{h.Plane().val - s.pmin} << cellBits) | u64{h.Cell().val - s.cmin};
      words[i] = (key << indexBits) | i;
    }
    u64 const indexMask = (u64{1} << indexBits) - 1; // indexBits <= 32
    auto const indexOf = [=](u64 w) { return static_cast<std::size_t>(w & indexMask); };

    unsigned const passes = (keyBits + kMaxDigitBits - 1) / kMaxDigitBits;
    unsigned const width = (keyBits + passes - 1) / passes;
    u64 const mask = (u64{1} << width) - 1;
    spare_.resize(n);
    u64 const* const sorted = lsdRadixSort(
      words, spare_.data(), n, passes, std::size_t{1} << width,
      [=](u64 w, unsigned p) { return static_cast<std::size_t>((w >> (indexBits + p * width)) & mask); }, counts_);
    return gather(hits, sorted, indexOf);
  }

  HitList sortedByTime(HitList const& hits)
  {
    return TimeOrderer{}.sorted(hits);
  }

  void sortByTime(HitList& hits)
  {
    if (hits.size() < kRadixSortMinHits) {
      std::sort(hits.begin(), hits.end(), CompareDAQHit<TDC>{});
      return;
    }
    hits = sortedByTime(hits);
  }

} // namespace kelopyx
