// Tests of the time ordering: the radix sort must give exactly the order
// of std::sort with CompareDAQHit<TDC>, and keep every hit with all its
// fields; from kRadixSortMinHits hits on, hits with equal keys stay in
// their input order (the order of std::stable_sort).

#include "HitSorters/TimeOrder.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/HitList.h"

#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::CompareDAQHit;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::Plane;
  using kelopyx::TDC;
  using u64 = std::uint64_t;

  constexpr u64 kMax = std::numeric_limits<u64>::max();

  // Planes 0-2047 with cells 0-511 come from the test stand's map; higher
  // planes only with cell 0.
  DAQHit hit(u64 time, std::uint32_t plane, std::uint32_t cell, std::uint16_t adc)
  {
    if (plane > 2047) return DAQHit{TDC{time}, ADC{adc}, Plane{static_cast<std::uint16_t>(plane)}};
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, 1 + plane % 2), ADC{adc}, TDC{time}};
  }

  auto fields(DAQHit const& h)
  {
    return std::make_tuple(h.TDC().val, h.Plane().val, h.Cell().val, h.ADC().val, h.View().val, h.Chan(),
                           h.TDC().frac, h.FEBOverflowError());
  }
  auto key(DAQHit const& h) { return std::make_tuple(h.TDC().val, h.Plane().val, h.Cell().val); }

  // `sorted` must hold the hits of `input` in the order std::sort with the
  // time order gives, up to the order of hits with equal keys.
  void expectTimeOrderOf(HitList const& input, HitList const& sorted)
  {
    HitList reference = input;
    std::sort(reference.begin(), reference.end(), CompareDAQHit<TDC>{});
    ASSERT_EQ(sorted.size(), reference.size());
    for (std::size_t i = 0; i < sorted.size(); ++i)
      ASSERT_EQ(key(sorted[i]), key(reference[i])) << "at " << i;

    // Same hits, every field, nothing lost or doubled.
    auto byFields = [](DAQHit const& a, DAQHit const& b) { return fields(a) < fields(b); };
    HitList a = input, b = sorted;
    std::sort(a.begin(), a.end(), byFields);
    std::sort(b.begin(), b.end(), byFields);
    for (std::size_t i = 0; i < a.size(); ++i)
      ASSERT_EQ(fields(a[i]), fields(b[i])) << "hit " << i << " of the sorted multiset";
  }

  // ---- random lists against std::sort ------------------------------------------

  struct Ranges {
    u64 tlo, thi;
    std::uint32_t plo, phi, clo, chi;
  };

  struct RandomCase {
    std::string name;
    std::size_t n;
    Ranges r;
    // Applied after drawing: shapes such as sorted runs or reversed lists.
    std::function<void(HitList&)> arrange;
  };

  void PrintTo(RandomCase const& c, std::ostream* os) { *os << c.name; }

  HitList draw(RandomCase const& c, std::uint32_t seed)
  {
    std::mt19937_64 rng{seed};
    auto pick = [&](u64 lo, u64 hi) { return std::uniform_int_distribution<u64>{lo, hi}(rng); };
    HitList hits;
    for (std::size_t i = 0; i < c.n; ++i) {
      auto const plane = static_cast<std::uint32_t>(pick(c.r.plo, c.r.phi));
      auto const cell = plane > 2047 ? 0u : static_cast<std::uint32_t>(pick(c.r.clo, c.r.chi));
      hits.push_back(hit(pick(c.r.tlo, c.r.thi), plane, cell, static_cast<std::uint16_t>(pick(0, 4095))));
    }
    if (c.arrange) c.arrange(hits);
    return hits;
  }

  class RandomLists : public testing::TestWithParam<RandomCase> {};

  TEST_P(RandomLists, MatchStdSortWithTheTimeOrder)
  {
    for (std::uint32_t seed : {1u, 2u, 3u}) {
      HitList const input = draw(GetParam(), seed);
      SCOPED_TRACE("seed " + std::to_string(seed));
      expectTimeOrderOf(input, kelopyx::sortedByTime(input));
      HitList inPlace = input;
      kelopyx::sortByTime(inPlace);
      expectTimeOrderOf(input, inPlace);
    }
  }

  void byTime(HitList& h) { std::sort(h.begin(), h.end(), CompareDAQHit<TDC>{}); }

  // Per-DCM runs as a milliblock arrives: 180 sorted stretches, one after another.
  void inRuns(HitList& h)
  {
    std::size_t const runs = 180, len = (h.size() + runs - 1) / runs;
    for (std::size_t b = 0; b < h.size(); b += len)
      std::sort(h.begin() + long(b), h.begin() + long(std::min(h.size(), b + len)), CompareDAQHit<TDC>{});
  }

  u64 const t0 = 7'000'000'000'000; // a time some days into a run

  // Runs of rising times as DCMs deliver them, 111 hits each, on few
  // planes and cells, so that hits of different runs tie in all three keys.
  void dcmRunsWithTies(HitList& h)
  {
    for (std::size_t i = 0; i < h.size(); ++i)
      h[i] = hit(t0 + (i % 111) * 3, h[i].Plane().val % 4, h[i].Cell().val % 3, h[i].ADC().val);
  }

  // From kRadixSortMinHits hits on, hits equal in time, plane and cell keep
  // their input order: every field must match std::stable_sort's result,
  // from sortedByTime and from one TimeOrderer reused over every list (its
  // kept working space must carry nothing from one list to the next).
  TEST(TimeOrder, LongListsMatchStableSortFieldByField)
  {
    kelopyx::TimeOrderer reused;
    for (RandomCase const& c : {RandomCase{"DcmRunsWithTies", 20000, {t0, t0 + 319999, 0, 895, 0, 383}, dcmRunsWithTies},
                                RandomCase{"ManyEqualTimes", 4000, {100, 103, 0, 3, 0, 3}, nullptr},
                                RandomCase{"FewKeys", 300, {5, 5, 1, 2, 7, 7}, nullptr},
                                RandomCase{"AtRadixSize", kelopyx::kRadixSortMinHits, {0, 3, 0, 1, 0, 1}, nullptr},
                                RandomCase{"WideWithTies", 3000, {0, 3, 0, 3, 0, 3}, [](HitList& h) {
                                             for (DAQHit& x : h)
                                               if (x.TDC().val == 3) x = hit(kMax, x.Plane().val, x.Cell().val, x.ADC().val);
                                           }}}) {
      for (std::uint32_t seed : {1u, 2u}) {
        SCOPED_TRACE(c.name + ", seed " + std::to_string(seed));
        HitList const input = draw(c, seed);
        HitList expected = input;
        std::stable_sort(expected.begin(), expected.end(), CompareDAQHit<TDC>{});
        HitList const once = kelopyx::sortedByTime(input);
        HitList const again = reused.sorted(input);
        ASSERT_EQ(once.size(), expected.size());
        ASSERT_EQ(again.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
          ASSERT_EQ(fields(once[i]), fields(expected[i])) << "at " << i;
          ASSERT_EQ(fields(again[i]), fields(expected[i])) << "at " << i << ", reused";
        }
      }
    }
  }

  INSTANTIATE_TEST_SUITE_P(
    TimeOrder,
    RandomLists,
    testing::Values(
      // Packed key: time, plane and cell spreads of one milliblock.
      RandomCase{"MilliblockShuffled", 20000, {t0, t0 + 319999, 0, 895, 0, 383}, nullptr},
      RandomCase{"MilliblockInDcmRuns", 20000, {t0, t0 + 319999, 0, 895, 0, 383}, inRuns},
      RandomCase{"AlreadyInOrder", 5000, {t0, t0 + 319999, 0, 895, 0, 383}, byTime},
      RandomCase{"Reversed",
                 5000,
                 {t0, t0 + 319999, 0, 895, 0, 383},
                 [](HitList& h) {
                   byTime(h);
                   std::reverse(h.begin(), h.end());
                 }},
      // Ties: few distinct times, so plane and cell decide, and many hits
      // agree in all three keys (they differ in ADC).
      RandomCase{"ManyEqualTimes", 4000, {100, 103, 0, 3, 0, 3}, nullptr},
      RandomCase{"EqualTimeAndPlane", 3000, {42, 42, 9, 9, 0, 511}, nullptr},
      RandomCase{"EqualTimeAndCell", 3000, {42, 42, 0, 2047, 77, 77}, nullptr},
      // Planes over the full 16 bits (cell 0).
      RandomCase{"HighPlanes", 3000, {0, 1000, 2048, 65535, 0, 0}, nullptr},
      // Times near 2^64: narrow spread, so still the packed key.
      RandomCase{"NearTopOfTheClock", 5000, {kMax - 5000, kMax, 0, 895, 0, 383}, nullptr},
      // Times over the whole 64 bits: the wide record.
      RandomCase{"FullClockRange", 5000, {0, kMax, 0, 895, 0, 383}, nullptr},
      RandomCase{"FullClockRangeWithTies",
                 5000,
                 {0, 3, 0, 3, 0, 3},
                 [](HitList& h) {
                   // Three times spread over the whole clock, many ties.
                   u64 const spread[] = {0, u64{1} << 63, kMax};
                   HitList out;
                   for (DAQHit const& x : h)
                     out.push_back(hit(spread[x.TDC().val % 3], x.Plane().val, x.Cell().val, x.ADC().val));
                   h = out;
                 }},
      // Planes and cells over the full test-stand width, 2^13 hits; key
      // plus index filling all 64 bits (time spread 2^31), then just over
      // 64 bits (time spread 2^40).
      RandomCase{"KeyFillsOneWord", 8192, {0, (u64{1} << 31) - 1, 0, 2047, 0, 511}, nullptr},
      RandomCase{"KeyJustTooWideForOneWord", 8192, {0, (u64{1} << 40) - 1, 0, 2047, 0, 511}, nullptr},
      // Around the switch from std::sort to the radix sort.
      RandomCase{"JustBelowRadixSize", kelopyx::kRadixSortMinHits - 1, {0, 50, 0, 5, 0, 5}, nullptr},
      RandomCase{"AtRadixSize", kelopyx::kRadixSortMinHits, {0, 50, 0, 5, 0, 5}, nullptr}),
    [](auto const& info) { return info.param.name; });

  // ---- small and degenerate lists ------------------------------------------------

  TEST(TimeOrder, EmptyAndSingleHitLists)
  {
    EXPECT_TRUE(kelopyx::sortedByTime(HitList{}).empty());
    HitList none;
    kelopyx::sortByTime(none);
    EXPECT_TRUE(none.empty());

    HitList const one{hit(kMax, 65535, 0, 7)};
    HitList const sorted = kelopyx::sortedByTime(one);
    ASSERT_EQ(sorted.size(), 1u);
    EXPECT_EQ(fields(sorted[0]), fields(one[0]));
  }

  TEST(TimeOrder, HitsEqualInEveryKeyAreAllKept)
  {
    // One key for all: nothing to order, but every hit (ADC differs) stays.
    HitList input;
    for (std::uint16_t adc = 0; adc < 500; ++adc)
      input.push_back(hit(t0, 12, 34, adc));
    expectTimeOrderOf(input, kelopyx::sortedByTime(input));
  }

  TEST(TimeOrder, EqualTimesGoByPlaneThenCell)
  {
    // A radix-sized list where only plane and cell separate the hits:
    // planes descending, cells descending within a plane, times equal.
    HitList input;
    for (std::uint32_t p = 10; p-- > 0;)
      for (std::uint32_t c = 10; c-- > 0;)
        input.push_back(hit(500, p, c, 1));
    HitList const sorted = kelopyx::sortedByTime(input);
    ASSERT_EQ(sorted.size(), 100u);
    for (std::uint32_t i = 0; i < 100; ++i) {
      EXPECT_EQ(sorted[i].Plane().val, i / 10) << i;
      EXPECT_EQ(sorted[i].Cell().val, i % 10) << i;
    }
  }

  TEST(TimeOrder, TheInputIsLeftAlone)
  {
    HitList input;
    for (std::uint32_t i = 0; i < 200; ++i)
      input.push_back(hit(1000 - i, i % 7, i % 5, static_cast<std::uint16_t>(i)));
    HitList const before = input;
    (void)kelopyx::sortedByTime(input);
    for (std::size_t i = 0; i < input.size(); ++i)
      ASSERT_EQ(fields(input[i]), fields(before[i]));
  }

} // namespace
