// Tests of the noise cull (CleanSlice): which groups pass for each
// threshold, lists without groups, empty groups, and a list whose
// boundaries run past its hits.

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/TimeWindows.h"
#include "testing/HitGenerator.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::GroupedHitList;
  using kelopyx::HitList;
  using kelopyx::Plane;
  using kelopyx::TDC;
  using Bounds = std::vector<std::size_t>;
  using Times = std::vector<std::uint64_t>;

  HitList atTimes(Times const& times)
  {
    HitList hits;
    std::uint16_t adc = 1;
    for (auto t : times)
      hits.emplace_back(TDC{t}, ADC{adc++}, Plane{3});
    return hits;
  }

  GroupedHitList<TDC> grouped(Times const& times, Bounds bounds)
  {
    HitList const hits = atTimes(times);
    return {hits.cbegin(), hits.cend(), std::move(bounds)};
  }

  // The boundaries that the group sizes give ([] without groups).
  Bounds boundariesOf(GroupedHitList<TDC> const& list)
  {
    Bounds b;
    if (list.n_groups() > 0) b.push_back(0);
    for (std::uint32_t g = 0; g < list.n_groups(); ++g)
      b.push_back(b.back() + list.group_size(g));
    return b;
  }

  Times timesOf(HitList const& hits)
  {
    Times t;
    for (DAQHit const& h : hits)
      t.push_back(h.TDC().val);
    return t;
  }

  // The grouping of the first worked time-window example: groups
  // {0, 1, 2}, {50}, {100 ... 103}, {200}.
  Times const exampleTimes{0, 1, 2, 50, 100, 101, 102, 103, 200};
  Bounds const exampleBounds{0, 3, 4, 8, 9};

  TEST(NoiseCull, KeepsTheGroupsWithAtLeastMinHits)
  {
    struct Case {
      std::uint32_t M;
      Bounds bounds;
      Times times;
    };
    for (auto const& c : {
           Case{0, exampleBounds, exampleTimes},
           Case{1, exampleBounds, exampleTimes},
           Case{2, {0, 3, 7}, {0, 1, 2, 100, 101, 102, 103}},
           Case{3, {0, 3, 7}, {0, 1, 2, 100, 101, 102, 103}},
           Case{4, {0, 4}, {100, 101, 102, 103}},
           Case{5, {}, {}},
           Case{4294967295u, {}, {}}, // MinHits -1
         }) {
      SCOPED_TRACE("MinHits " + std::to_string(c.M));
      auto const clean = kelopyx::CleanSlice(grouped(exampleTimes, exampleBounds), {c.M});
      EXPECT_EQ(boundariesOf(clean), c.bounds);
      EXPECT_EQ(timesOf(clean.get()), c.times);
    }
  }

  TEST(NoiseCull, KeptHitsKeepEveryField)
  {
    auto const input = grouped(exampleTimes, exampleBounds);
    auto const clean = kelopyx::CleanSlice(input, {4});
    ASSERT_EQ(clean.get().size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
      DAQHit const& kept = clean.get()[i];
      DAQHit const& original = input.get()[4 + i];
      EXPECT_EQ(kept.ADC().val, original.ADC().val);
      EXPECT_EQ(kept.TDC().val, original.TDC().val);
      EXPECT_EQ(kept.Plane().val, original.Plane().val);
    }
  }

  TEST(NoiseCull, ListsWithoutGroupsGiveAnEmptyList)
  {
    // No boundaries at all (the time windows of an event without hits),
    // and the single boundary 0.
    for (Bounds const& b : {Bounds{}, Bounds{0}}) {
      auto const clean = kelopyx::CleanSlice(grouped({}, b), {0});
      EXPECT_EQ(clean.n_groups(), 0u);
      EXPECT_TRUE(clean.get().empty());
    }
  }

  TEST(NoiseCull, EmptyGroupsPassOnlyAThresholdOfZero)
  {
    auto const input = grouped({5, 6}, {0, 0, 2, 2});
    EXPECT_EQ(boundariesOf(kelopyx::CleanSlice(input, {0})), (Bounds{0, 0, 2, 2}));
    EXPECT_EQ(boundariesOf(kelopyx::CleanSlice(input, {1})), (Bounds{0, 2}));
  }

  // On the windows of generated milliblocks (thousands of groups of every
  // size, empty ones among them): the kept list must be the kept groups
  // copied out one by one, every field of every hit, and their boundaries.
  TEST(NoiseCull, SameAsCopyingOutTheKeptGroupsOnMilliblocks)
  {
    for (std::uint64_t seed : {3u, 4u}) {
      kelopyx::testing::MilliblockSettings settings;
      settings.noise_hits = 6000;
      settings.clusters = 40;
      settings.seed = seed;
      settings.order = kelopyx::testing::HitOrder::time;
      HitList const hits = kelopyx::testing::makeMilliblock(settings);
      auto const windows = kelopyx::MakeSlice(hits, {.fTimeWindow = 16, .fMinHits = 8});
      // The same hits with an empty group after every tenth.
      Bounds withEmpty{0};
      for (std::uint32_t g = 0; g < windows.n_groups(); ++g) {
        withEmpty.push_back(withEmpty.back() + windows.group_size(g));
        if (g % 10 == 0) withEmpty.push_back(withEmpty.back());
      }
      GroupedHitList<TDC> const padded{hits.cbegin(), hits.cend(), withEmpty};
      for (GroupedHitList<TDC> const* input : {&windows, &padded})
        for (std::uint32_t M : {0u, 1u, 2u, 8u, 30u, 4294967295u}) {
          SCOPED_TRACE("seed " + std::to_string(seed) + ", MinHits " + std::to_string(M));
          HitList want;
          Bounds wantBounds{0};
          for (std::uint32_t g = 0; g < input->n_groups(); ++g)
            if (input->group_size(g) >= M) {
              HitList const group = input->get(g);
              want.insert(want.end(), group.begin(), group.end());
              wantBounds.push_back(want.size());
            }
          auto const clean = kelopyx::CleanSlice(*input, {M});
          EXPECT_EQ(boundariesOf(clean), wantBounds.size() > 1 ? wantBounds : Bounds{});
          ASSERT_EQ(clean.get().size(), want.size());
          for (std::size_t i = 0; i < want.size(); ++i)
            ASSERT_TRUE(clean.get()[i].ADC().val == want[i].ADC().val && clean.get()[i] == want[i] &&
                        clean.get()[i].Chan() == want[i].Chan() && clean.get()[i].TDC().frac == want[i].TDC().frac)
              << "hit " << i;
        }
    }
  }

  TEST(NoiseCull, BoundariesPastTheHitsAreRefused)
  {
    EXPECT_THROW(kelopyx::CleanSlice(grouped({1, 2, 3}, {0, 2, 5}), {0}), std::out_of_range);
    EXPECT_THROW(kelopyx::CleanSlice(grouped({1, 2, 3}, {0, 2, 1}), {0}), std::out_of_range);
  }

} // namespace
