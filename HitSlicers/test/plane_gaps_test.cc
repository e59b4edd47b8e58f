// Tests of plane-gap slicing (SliceAtPlaneGaps) and view splitting
// (SplitByView): where the cuts fall and which pieces are kept, group
// boundaries, lists without groups, broken boundaries, and the view lists'
// order; plus the slicing invariants on a made-up milliblock.

#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/ViewSplit.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "loom/Loom.h"
#include "testing/HitGenerator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::GroupedHitList;
  using kelopyx::HitList;
  using kelopyx::SliceList;
  using kelopyx::TDC;
  using Planes = std::vector<std::uint32_t>;

  // A hit on the test stand's channel map; the time tells hits apart.
  DAQHit hit(std::uint32_t plane, std::uint64_t time, std::uint32_t view = 1, std::uint32_t cell = 7)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100}, TDC{time}};
  }

  // Groups given by their planes; the hits' times count up through all of
  // them, so that every hit is distinct.
  GroupedHitList<TDC> grouped(std::vector<Planes> const& groups)
  {
    HitList hits;
    std::vector<std::size_t> bounds{0};
    for (auto const& g : groups) {
      for (auto p : g)
        hits.push_back(hit(p, 1000 + hits.size()));
      bounds.push_back(hits.size());
    }
    return {hits.cbegin(), hits.cend(), std::move(bounds)};
  }

  std::vector<Planes> planesOf(SliceList const& slices)
  {
    std::vector<Planes> out;
    for (auto const& s : slices) {
      Planes& p = out.emplace_back();
      for (DAQHit const& h : s)
        p.push_back(h.Plane().val);
    }
    return out;
  }

  auto fields(DAQHit const& h)
  {
    return std::make_tuple(h.TDC().val, h.Plane().val, h.Cell().val, h.View().val, h.ADC().val, h.Chan());
  }

  struct SliceCase {
    std::string name;
    std::vector<Planes> groups;
    std::int32_t G;
    std::uint32_t M;
    std::vector<Planes> slices;
  };

  constexpr auto kNoHits = std::numeric_limits<std::uint32_t>::max();
  constexpr auto kMinGap = std::numeric_limits<std::int32_t>::min();
  Planes const example{10, 11, 11, 12, 20, 21};

  TEST(PlaneGaps, CutsAtGapsAboveMaxZGapAndKeepsPiecesAboveMinHits)
  {
    for (auto const& c : {
           SliceCase{"worked example", {example}, 2, 1, {{10, 11, 11, 12}, {20, 21}}},
           SliceCase{"worked example, MinHits 2", {example}, 2, 2, {{10, 11, 11, 12}}},
           SliceCase{"unordered input", {{20, 11, 10, 21, 12, 11}}, 2, 1, {{10, 11, 11, 12}, {20, 21}}},
           SliceCase{"one hit, MinHits 0", {{5}}, 3, 0, {{5}}},
           SliceCase{"one hit, MinHits 1", {{5}}, 3, 1, {}},
           SliceCase{"last hit cut off, MinHits 0", {{1, 2, 3, 9}}, 2, 0, {{1, 2, 3}, {9}}},
           SliceCase{"last hit cut off, MinHits 1", {{1, 2, 3, 9}}, 2, 1, {{1, 2, 3}}},
           SliceCase{"first hit cut off", {{1, 9, 10, 11}}, 2, 1, {{9, 10, 11}}},
           SliceCase{"step equal to MaxZGap", {{1, 3, 5}}, 2, 0, {{1, 3, 5}}},
           SliceCase{"step one above MaxZGap", {{1, 3, 5}}, 1, 0, {{1}, {3}, {5}}},
           SliceCase{"size equal to MinHits", {{1, 2, 3}}, 5, 3, {}},
           SliceCase{"size one above MinHits", {{1, 2, 3}}, 5, 2, {{1, 2, 3}}},
           SliceCase{"MaxZGap 0: every new plane", {{4, 5, 4, 5, 5}}, 0, 0, {{4, 4}, {5, 5, 5}}},
           SliceCase{"negative MaxZGap: every hit", {{4, 4, 5}}, -1, 0, {{4}, {4}, {5}}},
           SliceCase{"lowest MaxZGap", {{4, 4}}, kMinGap, 0, {{4}, {4}}},
           SliceCase{"whole detector in one", {{895, 0, 400}}, 895, 0, {{0, 400, 895}}},
           SliceCase{"plane numbers beyond the detector", {{2047, 0}}, 2046, 0, {{0}, {2047}}},
           SliceCase{"MinHits -1 keeps nothing", {example}, 100, kNoHits, {}},
           SliceCase{"groups are never joined", {{10, 11}, {12, 13}}, 5, 0, {{10, 11}, {12, 13}}},
           SliceCase{"group order kept", {{50, 51}, {1, 2}}, 5, 0, {{50, 51}, {1, 2}}},
           SliceCase{"empty groups between", {{}, {3, 4}, {}, {}, {7}}, 5, 0, {{3, 4}, {7}}},
           SliceCase{"only empty groups", {{}, {}}, 5, 0, {}},
           SliceCase{"no groups", {}, 5, 0, {}},
         }) {
      SCOPED_TRACE(c.name);
      auto const input = grouped(c.groups);
      SliceList const slices = kelopyx::SliceAtPlaneGaps(input, {c.G, c.M});
      EXPECT_EQ(planesOf(slices), c.slices);
      // Every slice hit is a copy of an input hit, each used at most once.
      std::vector<DAQHit> unused = input.get();
      for (auto const& s : slices)
        for (DAQHit const& h : s) {
          auto const it = std::find_if(unused.begin(), unused.end(),
                                       [&](DAQHit const& u) { return fields(u) == fields(h); });
          ASSERT_NE(it, unused.end()) << "hit at time " << h.TDC().val << " is not an unused input hit";
          unused.erase(it);
        }
    }
  }

  TEST(PlaneGaps, ListsWithoutGroups)
  {
    EXPECT_TRUE(kelopyx::SliceAtPlaneGaps(GroupedHitList<TDC>{}, {2, 0}).empty());
    HitList const none;
    EXPECT_TRUE(kelopyx::SliceAtPlaneGaps(GroupedHitList<TDC>{none.cbegin(), none.cend(), {0}}, {2, 0}).empty());
  }

  TEST(PlaneGaps, BoundariesBeyondTheHitsAreRefused)
  {
    HitList const hits{hit(1, 1), hit(2, 2)};
    GroupedHitList<TDC> const broken{hits.cbegin(), hits.cend(), {0, 1, 5}};
    EXPECT_THROW(kelopyx::SliceAtPlaneGaps(broken, {2, 0}), std::out_of_range);
  }

  // On a made-up milliblock cut into time groups of 97 and 1500 hits: every slice is in
  // plane order with no step above MaxZGap inside and more than MinHits
  // hits; with MinHits 0 the slices of a group are exactly its hits, and
  // neighbouring slices of one group lie more than MaxZGap apart.
  TEST(PlaneGaps, InvariantsOnAMilliblock)
  {
    kelopyx::testing::MilliblockSettings settings;
    settings.noise_hits = 4000;
    settings.clusters = 40;
    settings.seed = 7;
    settings.order = kelopyx::testing::HitOrder::time;
    HitList const hits = kelopyx::testing::makeMilliblock(settings);
    // Small groups (sorted by comparison) and large ones (by counting).
    std::vector<std::size_t> bounds;
    for (std::size_t i = 0, k = 0; i < hits.size(); i += (k++ % 2 == 0 ? 97 : 1500))
      bounds.push_back(i);
    bounds.push_back(hits.size());
    GroupedHitList<TDC> const groups{hits.cbegin(), hits.cend(), bounds};

    for (auto [G, M] : {std::tuple{2, 0u}, std::tuple{0, 0u}, std::tuple{5, 3u}, std::tuple{40, 10u}}) {
      SCOPED_TRACE("MaxZGap " + std::to_string(G) + ", MinHits " + std::to_string(M));
      SliceList const slices = kelopyx::SliceAtPlaneGaps(groups, {G, M});
      std::size_t total = 0;
      for (auto const& s : slices) {
        ASSERT_GT(s.size(), M);
        for (std::size_t i = 1; i < s.size(); ++i) {
          int const step = s[i].Plane().val - s[i - 1].Plane().val;
          ASSERT_GE(step, 0);
          ASSERT_LE(step, G);
        }
        total += s.size();
      }
      if (M != 0) {
        EXPECT_LT(total, hits.size());
        continue;
      }
      EXPECT_EQ(total, hits.size());
      // Slice by slice, the groups' hits again.
      std::size_t next = 0;
      for (std::uint32_t g = 0; g < groups.n_groups(); ++g) {
        HitList want = groups.get(g), got;
        int lastPlane = -1;
        while (got.size() < want.size()) {
          ASSERT_LT(next, slices.size());
          auto const& s = slices[next++];
          if (lastPlane >= 0) {
            EXPECT_GT(s.front().Plane().val - lastPlane, G);
          }
          lastPlane = s.back().Plane().val;
          got.insert(got.end(), s.begin(), s.end());
        }
        auto const byFields = [](DAQHit const& a, DAQHit const& b) { return fields(a) < fields(b); };
        std::sort(want.begin(), want.end(), byFields);
        std::sort(got.begin(), got.end(), byFields);
        ASSERT_TRUE(std::equal(want.begin(), want.end(), got.begin(), got.end(),
                               [](DAQHit const& a, DAQHit const& b) { return fields(a) == fields(b); }))
          << "group " << g;
      }
      EXPECT_EQ(next, slices.size());
    }
  }

  // Times of each list.
  std::vector<std::vector<std::uint64_t>> timesOf(SliceList const& lists)
  {
    std::vector<std::vector<std::uint64_t>> out;
    for (auto const& l : lists) {
      auto& t = out.emplace_back();
      for (DAQHit const& h : l)
        t.push_back(h.TDC().val);
    }
    return out;
  }

  TEST(ViewSplit, XViewFirstThenEverythingElseInSliceOrder)
  {
    using Times = std::vector<std::vector<std::uint64_t>>;
    struct ViewCase {
      std::string name;
      std::vector<std::vector<std::uint32_t>> views; // a slice: the views of its hits
      Times lists;                                   // expected: times = 10 * slice + index
    };
    for (auto const& c : {
           ViewCase{"mixed views", {{1, 2, 0, 1, 2}}, {{0, 3}, {1, 2, 4}}},
           ViewCase{"only X", {{1, 1}}, {{0, 1}, {}}},
           ViewCase{"only Y", {{2, 2}}, {{}, {0, 1}}},
           ViewCase{"views 0 and 2 together", {{0, 2, 0}}, {{}, {0, 1, 2}}},
           ViewCase{"an empty slice", {{}}, {{}, {}}},
           ViewCase{"slices in order", {{2, 1}, {}, {1}}, {{1}, {0}, {}, {}, {20}, {}}},
           ViewCase{"no slices", {}, {}},
         }) {
      SCOPED_TRACE(c.name);
      SliceList slices;
      for (std::size_t i = 0; i < c.views.size(); ++i) {
        HitList& s = slices.emplace_back();
        for (std::size_t k = 0; k < c.views[i].size(); ++k)
          s.push_back(hit(static_cast<std::uint32_t>(3 + k), 10 * i + k, c.views[i][k]));
      }
      SliceList const lists = kelopyx::SplitByView(slices);
      EXPECT_EQ(timesOf(lists), c.lists);
      for (std::size_t i = 0; i < lists.size(); ++i)
        for (DAQHit const& h : lists[i])
          EXPECT_EQ(h.View().val == 1, i % 2 == 0) << "list " << i << ", time " << h.TDC().val;
    }
  }

} // namespace

namespace {

  // The slicing by a stable sort on the plane, step by step as described:
  // hits of one plane in input order, as the key sort before the counting
  // path gave them.
  SliceList slicedBySorting(GroupedHitList<TDC> const& groups, std::int32_t G, std::uint32_t M)
  {
    SliceList out;
    for (std::uint32_t g = 0; g < groups.n_groups(); ++g) {
      HitList temp = groups.get(g);
      std::stable_sort(temp.begin(), temp.end(), kelopyx::CompareDAQHit<kelopyx::Plane>{});
      std::size_t start = 0;
      for (std::size_t end = 1; end <= temp.size(); ++end)
        if (end == temp.size() || std::int32_t{temp[end].Plane().val} - std::int32_t{temp[end - 1].Plane().val} > G) {
          if (end - start > M) out.emplace_back(temp.begin() + static_cast<long>(start), temp.begin() + static_cast<long>(end));
          start = end;
        }
    }
    return out;
  }

  // Counting per plane and sorting keys must give the same slices, hit for
  // hit and in the same order, on generated milliblocks cut into groups of
  // many sizes (1 hit to several thousand), with plane spreads narrow, full
  // detector and far beyond it, and gaps and thresholds of every kind; one
  // PlaneGapSlicer, kept over all of them, must give the same too.
  TEST(PlaneGaps, SameSlicesAsAStableSortOnGeneratedMilliblocks)
  {
    kelopyx::PlaneGapSlicer reused;
    struct Block {
      std::string name;
      std::uint64_t seed;
      std::size_t noise, clusters, clusterHits;
      std::uint32_t planeScale; // planes multiplied by this (spread beyond the detector)
    };
    for (auto const& b : {
           Block{"busy", 11, 6000, 60, 75, 1},
           Block{"quiet", 12, 800, 10, 40, 1},
           Block{"only tracks", 13, 0, 30, 120, 1},
           Block{"only noise", 14, 3000, 0, 0, 1},
           Block{"planes spread 40 times wider", 15, 3000, 30, 75, 40},
         }) {
      kelopyx::testing::MilliblockSettings settings;
      settings.noise_hits = b.noise;
      settings.clusters = b.clusters;
      settings.cluster_hits = b.clusterHits;
      settings.seed = b.seed;
      settings.order = kelopyx::testing::HitOrder::dcm_runs;
      HitList hits = kelopyx::testing::makeMilliblock(settings);
      if (b.planeScale != 1)
        for (DAQHit& h : hits)
          h = DAQHit{h.TDC(), h.ADC(), kelopyx::Plane{static_cast<std::uint16_t>(h.Plane().val * b.planeScale)}};
      // Group sizes cycling through small and large, with empty groups.
      std::vector<std::size_t> bounds{0};
      std::size_t const sizes[] = {1, 0, 2, 7, 70, 0, 300, 13, 2500, 64, 255, 256, 1000};
      for (std::size_t i = 0, k = 0; i < hits.size(); ++k) {
        i = std::min(hits.size(), i + sizes[k % std::size(sizes)]);
        bounds.push_back(i);
      }
      GroupedHitList<TDC> const groups{hits.cbegin(), hits.cend(), bounds};
      for (auto [G, M] : {std::tuple{4, 7u}, std::tuple{0, 0u}, std::tuple{1, 1u}, std::tuple{2, 0u}, std::tuple{50, 3u},
                          std::tuple{1000, 0u}, std::tuple{100000, 20u}, std::tuple{-1, 0u}, std::tuple{3, kNoHits}}) {
        SCOPED_TRACE(b.name + ", MaxZGap " + std::to_string(G) + ", MinHits " + std::to_string(M));
        SliceList const want = slicedBySorting(groups, G, M);
        for (SliceList const& got : {kelopyx::SliceAtPlaneGaps(groups, {G, M}), reused.slices(groups, {G, M})}) {
          ASSERT_EQ(got.size(), want.size());
          for (std::size_t i = 0; i < got.size(); ++i)
            ASSERT_TRUE(std::equal(got[i].begin(), got[i].end(), want[i].begin(), want[i].end(),
                                   [](DAQHit const& x, DAQHit const& y) { return fields(x) == fields(y); }))
              << "slice " << i;
        }
        // One group alone gives the same.
        HitList const group = groups.get(groups.n_groups() > 8 ? 8 : 0);
        SliceList one;
        kelopyx::AppendPlaneGapSlices(group, {G, M}, one);
        SliceList const oneWant = slicedBySorting(GroupedHitList<TDC>{group.cbegin(), group.cend(), {0, group.size()}}, G, M);
        EXPECT_EQ(timesOf(one), timesOf(oneWant));
      }
    }
  }

} // namespace
