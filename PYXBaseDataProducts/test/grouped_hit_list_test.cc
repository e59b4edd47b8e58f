// Tests of the grouped hit list: groups cut by the boundary list, range
// errors for groups that do not exist, the first and last values of time-
// and DCM-grouped lists, and the empty list.

#include "PYXBaseDataProducts/GroupedHitList.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "cetlib/exception.h"
#include "loom/Loom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::DCM;
  using kelopyx::GroupedHitList;
  using kelopyx::HitList;
  using kelopyx::Plane;
  using kelopyx::TDC;
  using Bounds = std::vector<std::size_t>;

  // Reduces hits to their raw time values in list order, so that a whole group compares in one
  // EXPECT_EQ. The other members of a hit take no part.
  std::vector<std::uint64_t> times(HitList const& hits)
  {
    std::vector<std::uint64_t> out;
    for (DAQHit const& h : hits)
      out.push_back(h.TDC().val);
    return out;
  }

  // The five probe hits, put in time order: 42, 50, 63, 70, 90, grouped as
  // [0, 2, 5].
  class FiveProbeHits : public testing::Test {
  protected:
    static HitList sortedProbeHits()
    {
      HitList hits = {DAQHit{TDC{42}, ADC{600}, Plane{27}}, DAQHit{TDC{50}, ADC{300}, Plane{20}},
                      DAQHit{TDC{90}, ADC{500}, Plane{22}}, DAQHit{TDC{70}, ADC{400}, Plane{21}},
                      DAQHit{TDC{63}, ADC{350}, Plane{12}}};
      // The sort comes before any grouping, because boundaries are positions in the list:
      // unsorted, position 2 would hold time 90 rather than 63.
      std::sort(hits.begin(), hits.end(), kelopyx::CompareDAQHit<TDC>{});
      return hits;
    }

    // Must stay declared before list: members are initialized in declaration order, and list is
    // built from the iterators of hits.
    HitList hits = sortedProbeHits();
    GroupedHitList<TDC> const list{hits.cbegin(), hits.cend(), Bounds{0, 2, 5}};
  };

  TEST_F(FiveProbeHits, GroupsFollowTheBoundaries)
  {
    EXPECT_EQ(list.n_groups(), 2u);
    EXPECT_EQ(list.group_size(0), 2u);
    EXPECT_EQ(list.group_size(1), 3u);
    EXPECT_EQ(times(list.get(0)), (std::vector<std::uint64_t>{42, 50}));
    EXPECT_EQ(times(list.get(1)), (std::vector<std::uint64_t>{63, 70, 90}));
    // The hit of time 63 was given last, with plane 12, so this shows that the sort and the
    // grouping carry whole hits and not just times.
    EXPECT_EQ(list.get(1).front().Plane().val, 12u);
    EXPECT_EQ(times(list.get()), (std::vector<std::uint64_t>{42, 50, 63, 70, 90}));
  }

  TEST_F(FiveProbeHits, FirstLastAndExtentOfTime)
  {
    EXPECT_EQ(list.first_value(), 42u);
    EXPECT_EQ(list.last_value(), 90u);
    EXPECT_EQ(list.extent(), 48u);
  }

  TEST_F(FiveProbeHits, GroupsBeyondTheLastBoundaryAreRangeErrors)
  {
    // 2 is the first index without a group. The largest value is there because g + 1 wraps to 0 in
    // 32 bits, which an upper-bound check computed that way would let through.
    for (std::uint32_t const g : {2u, 3u, 1000u, std::numeric_limits<std::uint32_t>::max()}) {
      EXPECT_THROW(list.group_size(g), std::out_of_range) << "group " << g;
      EXPECT_THROW(list.get(g), std::out_of_range) << "group " << g;
    }
    EXPECT_EQ(list.n_groups(), 2u); // nothing changed
  }

  TEST_F(FiveProbeHits, RangeConstructorTakesAnySubrangeAndCopies)
  {
    // Boundaries count from the start of the given range, not of hits: without the first and last
    // hit, 50, 63 and 70 remain, so the one group is [0, 3) and the extent is 70 - 50 = 20.
    GroupedHitList<TDC> inner{hits.begin() + 1, hits.end() - 1, Bounds{0, 3}};
    hits.clear(); // the list holds its own copies
    EXPECT_EQ(times(inner.get()), (std::vector<std::uint64_t>{50, 63, 70}));
    EXPECT_EQ(inner.extent(), 20u);

    GroupedHitList<TDC> const copy = inner;
    inner = GroupedHitList<TDC>{};
    EXPECT_EQ(copy.n_groups(), 1u);
    EXPECT_EQ(copy.group_size(0), 3u);
    EXPECT_EQ(inner.n_groups(), 0u);
  }

  TEST(GroupedHitListShapes, BoundaryListsAndTheirGroups)
  {
    HitList const three = {DAQHit{TDC{1}, ADC{1}, Plane{1}}, DAQHit{TDC{2}, ADC{1}, Plane{1}},
                           DAQHit{TDC{3}, ADC{1}, Plane{1}}};
    struct Case {
      char const* what;
      HitList hits;
      Bounds bounds;
      // n boundaries make n - 1 groups, and no boundary or a single one makes none. {0, 1, 1, 3}
      // gives 1 - 0, 1 - 1 and 3 - 1, so sizes 1, 0 and 2.
      std::vector<std::size_t> sizes; // one per group
    };
    Case const cases[] = {
      {"no hits, no boundaries", {}, {}, {}},
      {"no hits, boundary 0", {}, {0}, {}},
      {"no hits, [0, 0]", {}, {0, 0}, {0}},
      {"empty group in the middle", three, {0, 1, 1, 3}, {1, 0, 2}},
      {"all in one", three, {0, 3}, {3}},
      {"empty last group", three, {0, 3, 3}, {3, 0}},
    };
    for (auto const& c : cases) {
      GroupedHitList<TDC> const list{c.hits.begin(), c.hits.end(), c.bounds};
      ASSERT_EQ(list.n_groups(), c.sizes.size()) << c.what;
      for (std::uint32_t g = 0; g < c.sizes.size(); ++g) {
        EXPECT_EQ(list.group_size(g), c.sizes[g]) << c.what << ", group " << g;
        EXPECT_EQ(list.get(g).size(), c.sizes[g]) << c.what << ", group " << g;
      }
      // The group count is the first invalid index; in the two cases without groups that is
      // already 0.
      EXPECT_THROW(list.get(list.n_groups()), std::out_of_range) << c.what;
      EXPECT_THROW(list.group_size(list.n_groups()), std::out_of_range) << c.what;
    }
  }

  TEST(GroupedHitListShapes, BoundariesBeyondTheHitsAreRefusedByGet)
  {
    HitList const two = {DAQHit{TDC{1}, ADC{1}, Plane{1}}, DAQHit{TDC{2}, ADC{1}, Plane{1}}};
    // The constructor takes boundaries that do not fit the hits; the range error comes from get,
    // here because the group would end at 5 with two hits present.
    GroupedHitList<TDC> const beyond{two.begin(), two.end(), Bounds{0, 5}};
    EXPECT_THROW(beyond.get(0), std::out_of_range);
    // Group 1 would run from 2 back to 1 and is refused, while group 0, [0, 2), stays readable.
    GroupedHitList<TDC> const decreasing{two.begin(), two.end(), Bounds{0, 2, 1}};
    EXPECT_THROW(decreasing.get(1), std::out_of_range);
    EXPECT_EQ(decreasing.get(0).size(), 2u);
  }

  TEST(GroupedHitListEmpty, ValuesFailAfterTheMessage)
  {
    std::string const message = "The HitList is empty, so you cannot retrieve any elements.\n";
    HitList const none;
    GroupedHitList<TDC> const defaulted;
    // One group but no hits: asking for values must fail on the missing hits, whatever the number
    // of groups.
    GroupedHitList<TDC> const zeroZero{none.begin(), none.end(), Bounds{0, 0}};
    GroupedHitList<DCM> const byDCM;

    EXPECT_EQ(defaulted.n_groups(), 0u);
    EXPECT_TRUE(defaulted.get().empty());
    EXPECT_TRUE(zeroZero.get(0).empty());

    struct Call {
      char const* what;
      void (*call)(GroupedHitList<TDC> const&, GroupedHitList<DCM> const&);
    };
    Call const calls[] = {
      {"first_value", [](auto const& t, auto const&) { (void)t.first_value(); }},
      {"last_value", [](auto const& t, auto const&) { (void)t.last_value(); }},
      {"extent", [](auto const& t, auto const&) { (void)t.extent(); }},
      {"DCM first_value", [](auto const&, auto const& d) { (void)d.first_value(); }},
      {"DCM extent", [](auto const&, auto const& d) { (void)d.extent(); }},
    };
    for (GroupedHitList<TDC> const* list : {&defaulted, &zeroZero}) {
      for (auto const& c : calls) {
        // googletest allows one stderr capture at a time, so each pass must end its own with
        // GetCapturedStderr before the next starts.
        testing::internal::CaptureStderr();
        try {
          c.call(*list, byDCM);
          ADD_FAILURE() << c.what << " of an empty list returned";
        }
        catch (cet::exception const& e) {
          EXPECT_EQ(e.category(), "GroupedHitList") << c.what;
        }
        // extent asks last_value first and stops there: one message.
        EXPECT_EQ(testing::internal::GetCapturedStderr(), message) << c.what;
      }
    }
  }

  TEST(GroupedHitListTime, ExtentWrapsWhenTheFirstHitIsLater)
  {
    HitList const hits = {DAQHit{TDC{100}, ADC{1}, Plane{1}}, DAQHit{TDC{40}, ADC{1}, Plane{1}}};
    GroupedHitList<TDC> const list{hits.begin(), hits.end(), Bounds{0, 2}};
    // Last minus first is 40 - 100 = -60, taken modulo 2^64; the list neither sorts nor rejects
    // hits that are out of time order.
    EXPECT_EQ(list.extent(), std::numeric_limits<std::uint64_t>::max() - 59); // 2^64 - 60

    HitList const one = {DAQHit{TDC{7}, ADC{1}, Plane{1}}};
    GroupedHitList<TDC> const single{one.begin(), one.end(), Bounds{0, 1}};
    EXPECT_EQ(single.first_value(), 7u);
    EXPECT_EQ(single.last_value(), 7u);
    EXPECT_EQ(single.extent(), 0u);
  }

  // ---- grouped by DCM --------------------------------------------------------

  DAQHit farHit(std::uint32_t diblock, std::uint32_t dcm)
  {
    auto const& map = loom::Loom::getInstance(loom::kFAR_DET);
    return DAQHit{loom::kFAR_DET, map.encodeDChan(loom::kFAR_DET, diblock, dcm, 0, 0), ADC{1}, TDC{1}};
  }

  // A hit of detector 0, which has no channel map: any look-up of its DCM
  // fails.
  DAQHit const kNoMapHit{TDC{5}, ADC{1}, Plane{1}};

  TEST(GroupedHitListDCM, ValuesAreGlobalDCMsOfTheFirstAndLastHitOnly)
  {
    // Hits without a map stand in the middle so that reading any but the two end hits would throw.
    // With twelve DCMs to a diblock, (2, 5) is 12 + 5 = 17 and (3, 1) is 24 + 1 = 25, hence the
    // extent of 8.
    HitList const hits = {farHit(2, 5), kNoMapHit, kNoMapHit, farHit(3, 1)};
    GroupedHitList<DCM> const list{hits.begin(), hits.end(), Bounds{0, 1, 3, 4}};
    EXPECT_EQ(list.n_groups(), 3u);
    EXPECT_EQ(list.group_size(1), 2u); // grouping reads no DCM
    EXPECT_EQ(list.first_value(), 17u);
    EXPECT_EQ(list.last_value(), 25u);
    EXPECT_EQ(list.extent(), 8u);
  }

  TEST(GroupedHitListDCM, ExtentWrapsIn32Bits)
  {
    HitList const hits = {farHit(15, 12), farHit(1, 1)};
    GroupedHitList<DCM> const list{hits.begin(), hits.end(), Bounds{0, 1, 2}};
    EXPECT_EQ(list.extent(), 0xFFFFFFFFu - 178u); // 1 - 180 modulo 2^32
    // In a 64-bit type 1 - 180 would wrap to 2^64 - 179 instead, so the width is part of the
    // result.
    static_assert(std::is_same_v<decltype(list.extent()), std::uint32_t>);
  }

  TEST(GroupedHitListDCM, MapFailuresPassThrough)
  {
    // The hit without a map comes first: last_value does not touch it and works, while first_value
    // lets the exception of the look-up out.
    HitList const hits = {kNoMapHit, farHit(1, 1)};
    GroupedHitList<DCM> const list{hits.begin(), hits.end(), Bounds{0, 2}};
    EXPECT_EQ(list.last_value(), 1u);
    EXPECT_THROW((void)list.first_value(), cet::exception);
  }

} // namespace
