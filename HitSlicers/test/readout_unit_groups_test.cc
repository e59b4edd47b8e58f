// Tests of grouping by readout unit (GroupByReadoutUnit): boundaries at
// every change of DCM in input order, a DCM seen again later forming a new
// group, single hits and empty lists; and the groups of a milliblock as the
// DAQ delivers it, checked against the generator's own DCM numbering.

#include "HitSlicers/ReadoutUnitGroups.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "loom/Loom.h"
#include "testing/HitGenerator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::TDC;

  // A hit read by global DCM `dcm` (1-6): plane 0 of diblock 1 is an X
  // plane whose cells are read 64 to a DCM.  The time tells hits apart.
  DAQHit hitOfDCM(std::uint32_t dcm, std::uint64_t time)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(0, (dcm - 1) * 64 + 3, 1), ADC{100},
                  TDC{time}};
  }

  HitList hitsOfDCMs(std::vector<std::uint32_t> const& dcms)
  {
    HitList hits;
    for (auto d : dcms)
      hits.push_back(hitOfDCM(d, 10 + hits.size()));
    return hits;
  }

  TEST(ReadoutUnitGroups, TheTestHitsAreReadByTheIntendedDCM)
  {
    for (std::uint32_t d = 1; d <= 6; ++d)
      EXPECT_EQ(hitOfDCM(d, 0).getDCM().val, d);
  }

  struct Case {
    std::string name;
    std::vector<std::uint32_t> dcms;
    std::vector<std::size_t> boundaries;
  };

  void PrintTo(Case const& c, std::ostream* os) { *os << c.name; }

  class Boundaries : public testing::TestWithParam<Case> {};

  TEST_P(Boundaries, FallAtEveryChangeOfDCMInInputOrder)
  {
    HitList const hits = hitsOfDCMs(GetParam().dcms);
    auto const grouped = kelopyx::GroupByReadoutUnit(hits);
    EXPECT_EQ(kelopyx::ReadoutUnitBoundaries(hits), GetParam().boundaries);
    EXPECT_EQ(grouped.get(), hits); // every hit, in input order
    std::size_t const groups = GetParam().boundaries.empty() ? 0 : GetParam().boundaries.size() - 1;
    ASSERT_EQ(grouped.n_groups(), groups);
    for (std::uint32_t g = 0; g < grouped.n_groups(); ++g) {
      auto const group = grouped.get(g);
      ASSERT_FALSE(group.empty());
      for (auto const& h : group)
        EXPECT_EQ(h.getDCM().val, group.front().getDCM().val) << "group " << g;
    }
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    Boundaries,
    testing::Values(Case{"DCMSeenAgainStartsANewGroup", {3, 3, 5, 5, 5, 3}, {0, 2, 5, 6}},
                    Case{"AllOneDCM", {4, 4, 4, 4}, {0, 4}},
                    Case{"SingleHit", {2}, {0, 1}},
                    Case{"EmptyInput", {}, {}},
                    Case{"EveryHitItsOwnDCM", {1, 2, 1, 2}, {0, 1, 2, 3, 4}},
                    Case{"ChangeAtTheLastHit", {6, 6, 6, 1}, {0, 3, 4}}),
    [](auto const& info) { return info.param.name; });

  // A hit of a detector without a channel map cannot name its DCM.
  TEST(ReadoutUnitGroups, HitWithoutChannelMapIsRefused)
  {
    HitList const hits{DAQHit{TDC{1}, ADC{10}, kelopyx::Plane{3}}};
    EXPECT_ANY_THROW(kelopyx::GroupByReadoutUnit(hits));
  }

  // A milliblock in the DAQ's order is one run per DCM, so the groups are
  // exactly the DCMs that have hits, in increasing order; shuffled, the
  // same hits give many more groups, each still of one DCM.
  TEST(ReadoutUnitGroups, MilliblockInDeliveryOrderGivesOneGroupPerDCM)
  {
    kelopyx::testing::MilliblockSettings settings;
    settings.order = kelopyx::testing::HitOrder::dcm_runs;
    HitList const hits = kelopyx::testing::makeMilliblock(settings);
    std::set<std::uint32_t> dcms;
    for (auto const& h : hits)
      dcms.insert(kelopyx::testing::globalDCM(h));

    auto const grouped = kelopyx::GroupByReadoutUnit(hits);
    ASSERT_EQ(grouped.n_groups(), dcms.size());
    auto next = dcms.begin();
    for (std::uint32_t g = 0; g < grouped.n_groups(); ++g, ++next)
      for (auto const& h : grouped.get(g))
        ASSERT_EQ(kelopyx::testing::globalDCM(h), *next) << "group " << g;

    settings.order = kelopyx::testing::HitOrder::shuffled;
    auto const shuffled = kelopyx::GroupByReadoutUnit(kelopyx::testing::makeMilliblock(settings));
    EXPECT_GT(shuffled.n_groups(), 10 * dcms.size());
  }

} // namespace
