// Tests of the hit orderings (CompareDAQHit) and of the hit set built on
// the time order.

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"

#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <random>
#include <set>
#include <tuple>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::CompareDAQHit;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::HitSet;
  using kelopyx::TDC;

  // A test-stand hit, so that plane, cell and view can be anything.
  DAQHit hit(std::uint64_t time,
             std::uint32_t plane,
             std::uint32_t cell,
             std::uint16_t adc = 100,
             std::uint32_t view = 1,
             std::uint8_t frac = 0)
  {
    TDC t{time};
    t.frac = frac;
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{adc}, t};
  }

  using Key = std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>;
  Key key(DAQHit const& h) { return {h.TDC().val, h.Plane().val, h.Cell().val}; }

  std::vector<Key> keys(auto const& hits)
  {
    std::vector<Key> out;
    for (DAQHit const& h : hits)
      out.push_back(key(h));
    return out;
  }

  // ---- time order ------------------------------------------------------------

  TEST(TimeOrder, SortsByTimeThenPlaneThenCell)
  {
    std::uint64_t const late = std::numeric_limits<std::uint64_t>::max();
    HitList hits = {hit(50, 3, 9),  hit(50, 2, 7),       hit(late, 0, 0), hit(42, 900, 1),
                    hit(50, 2, 1),  hit(std::uint64_t{1} << 63, 1, 1),    hit(0, 5, 5),
                    hit(50, 3, 0),  hit(42, 899, 300)};
    std::vector<Key> const expected = {
      {0, 5, 5},   {42, 899, 300}, {42, 900, 1},  {50, 2, 1}, {50, 2, 7},
      {50, 3, 0},  {50, 3, 9},     {std::uint64_t{1} << 63, 1, 1}, {late, 0, 0}};

    std::mt19937 shuffle{12345};
    for (int round = 0; round < 20; ++round) {
      std::shuffle(hits.begin(), hits.end(), shuffle);
      std::sort(hits.begin(), hits.end(), CompareDAQHit<TDC>{});
      ASSERT_EQ(keys(hits), expected) << "round " << round;
    }
  }

  TEST(TimeOrder, OnlyTimePlaneAndCellTakePart)
  {
    CompareDAQHit<TDC> const before;
    // Same time, plane and cell; everything else differs.
    DAQHit const a = hit(70, 4, 4, /*adc*/ 1, /*view*/ 1, /*frac*/ 0);
    DAQHit const b = hit(70, 4, 4, /*adc*/ 900, /*view*/ 2, /*frac*/ 50);
    EXPECT_FALSE(before(a, b));
    EXPECT_FALSE(before(b, a));
    EXPECT_FALSE(before(a, a));

    // Time decides before plane, plane before cell.
    EXPECT_TRUE(before(hit(1, 9, 9), hit(2, 0, 0)));
    EXPECT_TRUE(before(hit(1, 0, 9), hit(1, 1, 0)));
    EXPECT_FALSE(before(hit(2, 0, 0), hit(1, 9, 9)));
  }

  TEST(TimeOrder, LowerBoundFindsTheFirstHitAtOrAfterATime)
  {
    HitList const hits = {hit(10, 1, 1), hit(20, 1, 1), hit(20, 2, 1), hit(30, 1, 1)};
    struct Case {
      std::uint64_t time;
      std::ptrdiff_t index;
    };
    Case const cases[] = {{0, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 3}, {30, 3}, {31, 4}};
    for (auto const& c : cases) {
      auto const it = std::lower_bound(hits.begin(), hits.end(), TDC{c.time}, CompareDAQHit<TDC>{});
      EXPECT_EQ(it - hits.begin(), c.index) << "time " << c.time;
    }
    // The fraction of the time searched for plays no part either.
    TDC half{20};
    half.frac = 50;
    EXPECT_EQ(std::lower_bound(hits.begin(), hits.end(), half, CompareDAQHit<TDC>{}) - hits.begin(),
              1);
  }

  // ---- plane, cell and view --------------------------------------------------

  TEST(PlaneAndCellOrder, CompareOnlyTheirField)
  {
    CompareDAQHit<kelopyx::Plane> const byPlane;
    CompareDAQHit<kelopyx::Cell> const byCell;
    DAQHit const early = hit(1, 7, 300);
    DAQHit const late = hit(1000, 6, 400);
    EXPECT_TRUE(byPlane(late, early));
    EXPECT_FALSE(byPlane(early, late));
    EXPECT_FALSE(byPlane(early, hit(0, 7, 0)));
    EXPECT_TRUE(byCell(early, late));
    EXPECT_FALSE(byCell(late, early));
    EXPECT_FALSE(byCell(early, hit(0, 0, 300)));
    EXPECT_TRUE(byPlane(hit(0, 1, 0), hit(0, 2047, 0)));
  }

  TEST(ViewPredicate, TrueForTheXViewOnly)
  {
    CompareDAQHit<kelopyx::View> const isX;
    struct Case {
      std::uint32_t view;
      bool x;
    };
    for (auto const& c : {Case{0, false}, Case{1, true}, Case{2, false}, Case{3, false}})
      EXPECT_EQ(isX(hit(1, 1, 1, 100, c.view)), c.x) << "view " << c.view;

    EXPECT_FALSE(isX(DAQHit{}));
    EXPECT_FALSE(isX(DAQHit{TDC{42}, ADC{600}, kelopyx::Plane{27}}));

    HitList hits = {hit(1, 0, 0, 1, 2), hit(2, 0, 0, 1, 1), hit(3, 0, 0, 1, 0), hit(4, 0, 0, 1, 1)};
    auto const split = std::partition(hits.begin(), hits.end(), isX);
    EXPECT_EQ(split - hits.begin(), 2);
  }

  // ---- hit set -----------------------------------------------------------------

  TEST(HitSetFilling, EqualHitsCollapseAndTheFirstOneStays)
  {
    HitList const hits = {hit(30, 1, 1, /*adc*/ 111), hit(10, 2, 2, 1),
                          hit(30, 1, 1, /*adc*/ 222, /*view*/ 2, /*frac*/ 50), hit(20, 1, 1, 1)};
    HitSet set{hits};
    ASSERT_EQ(set.size(), 3u);
    EXPECT_EQ(keys(set), (std::vector<Key>{{10, 2, 2}, {20, 1, 1}, {30, 1, 1}}));
    EXPECT_EQ(set.find(hit(30, 1, 1))->ADC().val, 111u);
    EXPECT_EQ(set.find(hit(30, 1, 1))->View().val, 1u);

    // add neither replaces an element nor adds an equal one.
    set.add(HitList{hit(30, 1, 1, /*adc*/ 333), hit(5, 9, 9)});
    EXPECT_EQ(set.size(), 4u);
    EXPECT_EQ(set.find(hit(30, 1, 1))->ADC().val, 111u);
    EXPECT_EQ(set.begin()->TDC().val, 5u);

    HitSet const copy{set};
    EXPECT_EQ(keys(copy), keys(set));
  }

  TEST(HitSetSubstract, RemovesWhatAgreesInTimePlaneAndCell)
  {
    HitSet set{HitList{hit(10, 1, 1, 100), hit(20, 1, 1, 100), hit(20, 1, 2, 100), hit(30, 5, 5)}};
    HitSet const other{HitList{
      hit(20, 1, 1, /*adc*/ 999, /*view*/ 2), // same key, other ADC and view: removes
      hit(30, 5, 6),                          // other cell: nothing
      hit(99, 1, 1),                          // not in the set: ignored
    }};
    set.substract(other);
    EXPECT_EQ(keys(set), (std::vector<Key>{{10, 1, 1}, {20, 1, 2}, {30, 5, 5}}));
    EXPECT_EQ(other.size(), 3u);

    set.substract(HitSet{});
    EXPECT_EQ(set.size(), 3u);
  }

  // The flat layout against a node-per-hit std::set as the model: random
  // hits with many equal keys (and differing ADCs, so that which one stayed
  // shows), filled by several adds of unsorted lists, of sorted lists and
  // of other sets, then thinned by substracts of lists and of sets.
  TEST(HitSetAgainstNodeSet, AddAndSubstractAgreeWithStdSet)
  {
    using Model = std::set<DAQHit, CompareDAQHit<TDC>>;
    auto contents = [](auto const& hits) {
      std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t, std::uint32_t>> out;
      for (DAQHit const& h : hits)
        out.emplace_back(h.TDC().val, h.Plane().val, h.Cell().val, h.ADC().val);
      return out;
    };
    std::mt19937 rng{2024};
    auto randomList = [&](std::size_t n) {
      std::uniform_int_distribution<std::uint64_t> time(0, 40);
      std::uniform_int_distribution<std::uint32_t> small(0, 5);
      std::uniform_int_distribution<std::uint16_t> adc(1, 4000);
      HitList hits;
      for (std::size_t i = 0; i < n; ++i)
        hits.push_back(hit(time(rng), small(rng), small(rng), adc(rng)));
      return hits;
    };

    for (int round = 0; round < 30; ++round) {
      HitSet set;
      Model model;
      for (int step = 0; step < 6; ++step) {
        HitList hits = randomList(1 + rng() % 300);
        if (step % 3 == 1) // some lists come in time order already
          std::stable_sort(hits.begin(), hits.end(), CompareDAQHit<TDC>{});
        if (step == 2) {
          HitSet const other{hits}; // a set, added as a set
          set.add(other);
          model.insert(other.begin(), other.end());
        }
        else {
          set.add(hits);
          model.insert(hits.begin(), hits.end());
        }
        ASSERT_EQ(contents(set), contents(model)) << "round " << round << " add " << step;
      }
      for (int step = 0; step < 3; ++step) {
        // Out of order (looked up hit by hit), as a set, in time order
        // with repeats (one walk).
        HitList away = randomList(1 + rng() % 200);
        if (step == 2) std::sort(away.begin(), away.end(), CompareDAQHit<TDC>{});
        if (step == 1)
          set.substract(HitSet{away});
        else
          set.substract(away);
        for (DAQHit const& h : away)
          model.erase(h);
        ASSERT_EQ(contents(set), contents(model)) << "round " << round << " substract " << step;
      }
    }
  }

  TEST(HitSetFilling, TheFirstInsertedStaysAcrossSeparateAdds)
  {
    // The second add lands before and among the hits already there, so the
    // two runs are merged, not appended.
    HitSet set{HitList{hit(20, 1, 1, /*adc*/ 1), hit(40, 1, 1, /*adc*/ 1)}};
    set.add(HitList{hit(40, 1, 1, /*adc*/ 2), hit(10, 1, 1, /*adc*/ 2), hit(20, 1, 1, /*adc*/ 2),
                    hit(10, 1, 1, /*adc*/ 3)});
    EXPECT_EQ(keys(set), (std::vector<Key>{{10, 1, 1}, {20, 1, 1}, {40, 1, 1}}));
    EXPECT_EQ(set.find(hit(10, 1, 1))->ADC().val, 2u); // first of the second add
    EXPECT_EQ(set.find(hit(20, 1, 1))->ADC().val, 1u);
    EXPECT_EQ(set.find(hit(40, 1, 1))->ADC().val, 1u);

    // Adding a set keeps the set's own first hits out too, and adding the
    // set to itself changes nothing.
    HitSet other{HitList{hit(40, 1, 1, /*adc*/ 9), hit(50, 1, 1, /*adc*/ 9)}};
    set.add(other);
    EXPECT_EQ(set.find(hit(40, 1, 1))->ADC().val, 1u);
    EXPECT_EQ(set.find(hit(50, 1, 1))->ADC().val, 9u);
    set.add(set);
    EXPECT_EQ(set.size(), 4u);
  }

  TEST(HitSetSubstract, ByAListOutOfOrderWithDuplicatesAndOtherAdcOrView)
  {
    HitSet set{HitList{hit(10, 1, 1), hit(20, 1, 1), hit(20, 1, 2), hit(30, 5, 5), hit(40, 0, 0)}};
    set.substract(HitList{hit(40, 0, 0, /*adc*/ 7, /*view*/ 2), hit(20, 1, 1, /*adc*/ 3),
                          hit(40, 0, 0), hit(25, 1, 1)});
    EXPECT_EQ(keys(set), (std::vector<Key>{{10, 1, 1}, {20, 1, 2}, {30, 5, 5}}));
    set.substract(HitList{});
    EXPECT_EQ(set.size(), 3u);
    HitSet empty;
    empty.substract(HitList{hit(1, 1, 1)});
    EXPECT_TRUE(empty.empty());
  }

  TEST(HitSetElements, InsertEraseCountAndFind)
  {
    HitSet set{HitList{hit(10, 1, 1, 5), hit(30, 1, 1, 5)}};
    auto const [at, inserted] = set.insert(hit(20, 1, 1, 6));
    EXPECT_TRUE(inserted);
    EXPECT_EQ(at->TDC().val, 20u);
    auto const [same, again] = set.insert(hit(20, 1, 1, 7));
    EXPECT_FALSE(again);
    EXPECT_EQ(same->ADC().val, 6u);
    EXPECT_EQ(set.count(hit(20, 1, 1)), 1u);
    EXPECT_EQ(set.count(hit(20, 1, 2)), 0u);
    EXPECT_EQ(set.find(hit(25, 1, 1)), set.end());
    EXPECT_EQ(set.erase(hit(20, 1, 1, 99)), 1u);
    EXPECT_EQ(set.erase(hit(20, 1, 1)), 0u);
    auto const next = set.erase(set.begin());
    EXPECT_EQ(next->TDC().val, 30u);
    EXPECT_EQ(keys(set), (std::vector<Key>{{30, 1, 1}}));
    set.clear();
    EXPECT_TRUE(set.empty());
    EXPECT_EQ(set.begin(), set.end());
  }

  TEST(HitSetSubstract, OfItselfEmptiesTheSet)
  {
    // Large enough that erasing under a walk over the same set would go
    // astray and leave hits behind.
    HitList hits;
    for (std::uint32_t i = 0; i < 1000; ++i)
      hits.push_back(hit(i % 37, i % 11, i));
    HitSet set{hits};
    ASSERT_EQ(set.size(), 1000u);
    set.substract(set);
    EXPECT_TRUE(set.empty());
  }

} // namespace
