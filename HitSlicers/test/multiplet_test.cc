// Tests of proximity multiplets (MultipletFinder): where fragments start
// and end at the time and plane bounds, the drift from the last hit taken,
// hits passed over for their plane, the size bounds, the trailing empty
// slice, the separation of track hits and the counts, the trace; random
// comparisons with a plain list-based chaining (the chaining plane by
// plane included); and reading Multiplet's settings.

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/ProximityMultiplets.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <list>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::HitSet;
  using kelopyx::MultipletFinder;
  using kelopyx::MultipletSettings;
  using kelopyx::SliceList;
  using kelopyx::TDC;

  struct TP {
    std::uint64_t time;
    std::uint32_t plane;
    std::uint32_t cell = 7;
  };

  DAQHit hit(TP const& p)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(p.plane, p.cell, 1), ADC{100}, TDC{p.time}};
  }

  HitList hits(std::vector<TP> const& points)
  {
    HitList out;
    for (TP const& p : points)
      out.push_back(hit(p));
    return out;
  }

  // Each slice as the times of its hits.
  using Times = std::vector<std::vector<std::uint64_t>>;
  Times timesOf(SliceList const& slices)
  {
    Times out;
    for (HitList const& s : slices) {
      auto& t = out.emplace_back();
      for (DAQHit const& h : s)
        t.push_back(h.TDC().val);
    }
    return out;
  }

  constexpr std::int32_t kNegative = -1;
  constexpr std::uint32_t kHuge = 0xFFFFFFFFu; // a negative size bound as stored
  constexpr std::uint64_t k2to32 = std::uint64_t{1} << 32;

  struct ChainCase {
    char const* name;
    MultipletSettings settings;
    std::vector<TP> input;
    Times expected; // the trailing empty slice included
  };

  TEST(Multiplet, ChainsHitsByTimeAndPlaneFromTheLastHitTaken)
  {
    ChainCase const cases[] = {
      {"NoHitsOnlyTheEmptySlice", {2, 10, 1, 10}, {}, {{}}},
      {"TimeExactlyAtBoundJoins", {2, 10, 1, 10}, {{100, 5}, {110, 5}}, {{100, 110}, {}}},
      {"OneTickMoreEndsTheScan", {2, 10, 1, 10}, {{100, 5}, {111, 5}}, {{100}, {111}, {}}},
      {"PlaneExactlyAtBoundJoins", {2, 10, 1, 10}, {{100, 5}, {101, 7}}, {{100, 101}, {}}},
      {"PlaneBelowJoinsToo", {2, 10, 1, 10}, {{100, 5}, {101, 3}}, {{100, 101}, {}}},
      {"OnePlaneMoreSeedsALaterFragment", {2, 10, 1, 10}, {{100, 5}, {101, 8}}, {{100}, {101}, {}}},
      // 101 (plane 20) is passed over, stays, and joins 103 in the next fragment
      {"PassedOverHitsJoinLaterFragments",
       {1, 10, 1, 10},
       {{100, 5}, {101, 20}, {102, 6}, {103, 21}},
       {{100, 102}, {101, 103}, {}}},
      // each step within the bounds, the whole far beyond them
      {"DriftInTime", {2, 10, 1, 10}, {{100, 5}, {108, 5}, {116, 5}, {124, 5}}, {{100, 108, 116, 124}, {}}},
      {"DriftInPlane", {2, 10, 1, 10}, {{100, 5}, {101, 7}, {102, 9}, {103, 11}}, {{100, 101, 102, 103}, {}}},
      // the time is measured from the last hit TAKEN, not from a passed-over one
      {"PassedOverHitsDoNotMoveTheTimeReference",
       {1, 10, 1, 10},
       {{100, 5}, {109, 30}, {111, 5}},
       {{100}, {109}, {111}, {}}},
      {"MinSliceSizeTwoLosesAnIsolatedHit", {2, 10, 2, 10}, {{100, 5}, {200, 5}, {205, 6}}, {{200, 205}, {}}},
      {"MinSliceSizeOneKeepsIt", {2, 10, 1, 10}, {{100, 5}, {200, 5}, {205, 6}}, {{100}, {200, 205}, {}}},
      // dropped whole, not cut; its hits appear nowhere else
      {"TooLargeFragmentDroppedWhole",
       {2, 10, 1, 3},
       {{100, 5}, {101, 5}, {102, 5}, {103, 5}, {200, 5}},
       {{200}, {}}},
      {"SizeExactlyAtMaxKept", {2, 10, 1, 4}, {{100, 5}, {101, 5}, {102, 5}, {103, 5}}, {{100, 101, 102, 103}, {}}},
      {"NegativeMinSliceSizeKeepsNothing", {2, 10, kHuge, kHuge}, {{100, 5}, {101, 5}}, {{}}},
      {"NegativeMaxSliceSizeIsNoBound", {2, 10, 1, kHuge}, {{100, 5}, {101, 5}, {102, 5}}, {{100, 101, 102}, {}}},
      {"NegativeMaxTDCSepLeavesEveryHitAlone", {2, kNegative, 1, 10}, {{100, 5}, {100, 6}}, {{100}, {100}, {}}},
      {"NegativeMaxPlaneSepLeavesEveryHitAlone", {kNegative, 10, 1, 10}, {{100, 5}, {101, 5}}, {{100}, {101}, {}}},
      // equal times come in plane order; equal in time, plane and cell: one hit
      {"EqualHitsCountOnce", {0, 0, 1, 10}, {{100, 5}, {100, 5}, {100, 4}}, {{100}, {100}, {}}},
      // times of a long run pass 2^32 ticks: the full difference is taken
      {"TimesAcross2to32", {2, 10, 1, 10}, {{k2to32 - 3, 5}, {k2to32 + 2, 5}}, {{k2to32 - 3, k2to32 + 2}, {}}},
      // Only unreal events (one hit list spanning over 33 s) reach these:
      // separations are reduced modulo 2^32 and read as signed 32-bit.
      {"SeparationOf2to32PlusFiveReadsAsFive", {2, 10, 1, 10}, {{100, 5}, {105 + k2to32, 5}}, {{100, 105 + k2to32}, {}}},
      {"SeparationOf2to31ReadsNegative",
       {2, 10, 1, 10},
       {{100, 5}, {100 + (k2to32 >> 1), 5}},
       {{100, 100 + (k2to32 >> 1)}, {}}},
    };
    for (ChainCase const& c : cases) {
      SCOPED_TRACE(c.name);
      MultipletFinder finder{c.settings};
      SliceList out;
      finder.findSlices(HitSet{hits(c.input)}, out);
      EXPECT_EQ(timesOf(out), c.expected);
    }
  }

  TEST(Multiplet, DistanceIsReducedModulo2to32AndReadSigned)
  {
    struct {
      std::uint64_t a, b;
      std::int32_t d;
    } const cases[] = {
      {7, 7, 0},
      {3, 10, 7},
      {10, 3, 7},
      {k2to32 - 1, k2to32 + 1, 2},
      {0, k2to32 + 5, 5},
      {0, 0x7FFFFFFF, 0x7FFFFFFF},
      {0, 0x80000000, std::numeric_limits<std::int32_t>::min()},
      {0, 0xFFFFFFFF, -1},
    };
    for (auto const& c : cases)
      EXPECT_EQ(kelopyx::multipletDistance(c.a, c.b), c.d) << c.a << " " << c.b;
  }

  TEST(Multiplet, AppendsToWhatTheListHoldsAndEndsWithOneEmptySlice)
  {
    MultipletFinder finder{{2, 10, 1, 10}};
    SliceList out(1, hits({{1, 1}}));
    finder.findSlices(HitSet{hits({{100, 5}})}, out);
    finder.findSlices(HitSet{}, out);
    EXPECT_EQ(timesOf(out), (Times{{1}, {100}, {}, {}}));
  }

  TEST(Multiplet, EventSeparatesTrackHitsAndCounts)
  {
    MultipletFinder finder{{2, 10, 1, 10}};
    // 100, 101 free and close; 300 on a track; 400 given twice; 500 a
    // track hit absent from the input.
    HitList const input = hits({{100, 5}, {101, 5}, {300, 5}, {400, 5}, {400, 5}, {301, 6}});
    finder.trackHits().add(hits({{300, 5}, {301, 6}}));
    finder.trackHits().add(hits({{301, 6}, {500, 5}}));
    SliceList free, onTracks;
    auto const counts = finder.process(input, free, onTracks);
    EXPECT_EQ(timesOf(free), (Times{{100, 101}, {400}, {}}));
    EXPECT_EQ(timesOf(onTracks), (Times{{300, 301}, {500}, {}}));
    EXPECT_EQ(counts.hitsTotal, 5u);
    EXPECT_EQ(counts.hitsIn, 3u);
    EXPECT_EQ(counts.hitsOut, 3u);
    EXPECT_EQ(counts.slicesOut, 3u);
    EXPECT_TRUE(finder.trackHits().empty()) << "track hits must not carry over to the next event";

    // The next event: nothing carried over.
    SliceList free2, onTracks2;
    auto const empty = finder.process(HitList{}, free2, onTracks2);
    EXPECT_EQ(timesOf(free2), (Times{{}}));
    EXPECT_EQ(timesOf(onTracks2), (Times{{}}));
    EXPECT_EQ(empty.hitsTotal, 0u);
    EXPECT_EQ(empty.hitsIn, 0u);
    EXPECT_EQ(empty.hitsOut, 0u);
    EXPECT_EQ(empty.slicesOut, 1u);
  }

  // addTrackLists gathers the lists and adds them at once: the set (each
  // hit with the ADC of its first copy) and so the event are those of one
  // add per list, also on top of hits already in the set.
  TEST(Multiplet, TrackListsAddedAtOnceGiveTheSetOfOneAddPerList)
  {
    std::mt19937_64 rng{18};
    std::uniform_int_distribution<std::uint64_t> time{0, 600};
    std::uniform_int_distribution<std::uint32_t> plane{0, 12}, cell{0, 2}, size{0, 30};
    std::uniform_int_distribution<std::uint16_t> adc{10, 900};
    auto randomList = [&](std::size_t n, bool sorted) {
      HitList list;
      for (std::size_t k = 0; k < n; ++k)
        list.push_back(DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane(rng), cell(rng), 1),
                              ADC{adc(rng)}, TDC{time(rng)}});
      if (sorted) std::ranges::stable_sort(list, {}, [](DAQHit const& h) { return h.TDC().val; });
      return list;
    };
    for (int round = 0; round < 20; ++round) {
      std::vector<HitList> lists;
      for (int k = 0; k < 40; ++k)
        lists.push_back(randomList(size(rng), k % 2 == 0)); // overlapping, some out of time order, some empty
      HitList const already = randomList(50, false);
      HitList const input = randomList(800, true);

      MultipletFinder perList{{2, 10, 2, 6}}, atOnce{{2, 10, 2, 6}};
      perList.trackHits().add(already);
      atOnce.trackHits().add(already);
      for (HitList const& list : lists)
        perList.trackHits().add(list);
      atOnce.addTrackLists(lists);

      std::vector<DAQHit> const a(perList.trackHits().begin(), perList.trackHits().end());
      std::vector<DAQHit> const b(atOnce.trackHits().begin(), atOnce.trackHits().end());
      ASSERT_EQ(a.size(), b.size()) << "round " << round;
      for (std::size_t k = 0; k < a.size(); ++k) {
        ASSERT_EQ(a[k], b[k]) << "round " << round << ", hit " << k;
        ASSERT_EQ(a[k].ADC().val, b[k].ADC().val) << "round " << round << ", hit " << k << ": not the first copy";
      }

      SliceList freeA, tracksA, freeB, tracksB;
      auto const countsA = perList.process(input, freeA, tracksA);
      auto const countsB = atOnce.process(input, freeB, tracksB);
      EXPECT_EQ(timesOf(freeA), timesOf(freeB)) << "round " << round;
      EXPECT_EQ(timesOf(tracksA), timesOf(tracksB)) << "round " << round;
      EXPECT_EQ(countsA.hitsIn, countsB.hitsIn) << "round " << round;
      EXPECT_EQ(countsA.hitsOut, countsB.hitsOut) << "round " << round;
    }
  }

  // A signed 32-bit sum would overflow here, some 24,000 full milliblocks
  // into a run.
  TEST(Multiplet, TotalsHoldAFewMinutesOfMilliblocks)
  {
    kelopyx::MultipletTotals totals;
    kelopyx::MultipletCounts const milliblock{90000, 85000, 30000, 12000};
    for (int event = 0; event < 30000; ++event)
      totals.add(milliblock);
    EXPECT_EQ(totals.events, 30000);
    EXPECT_EQ(totals.hitsTotal, 2'700'000'000);
    EXPECT_EQ(totals.hitsIn, 2'550'000'000);
    EXPECT_EQ(totals.hitsOut, 900'000'000);
    EXPECT_EQ(totals.slicesOut, 360'000'000);
  }

  TEST(Multiplet, TracesEverySearchAndEveryFragmentKeptOrNot)
  {
    MultipletFinder finder{{2, 10, 2, 10}};
    std::ostringstream trace;
    SliceList out;
    finder.findSlices(HitSet{hits({{100, 5}, {104, 5}, {300, 5}})}, out, &trace);
    finder.findSlices(HitSet{}, out, &trace);
    EXPECT_EQ(trace.str(),
              "findslices got 3 hits, working with 3\n"
              "Sliced: 2 hits from 100 to 104\n"
              "Sliced: 1 hits from 300 to 300\n");
  }

  // The chaining done the plain way, on a std::list, as a reference.
  SliceList chainHitsOnAList(HitSet const& set, MultipletSettings const& s)
  {
    SliceList out;
    std::list<DAQHit> w(set.begin(), set.end());
    while (!w.empty()) {
      HitList fragment{w.front()};
      DAQHit last = w.front();
      w.pop_front();
      for (auto it = w.begin(); it != w.end();) {
        if (kelopyx::multipletDistance(it->TDC().val, last.TDC().val) > s.fMaxTDCSep) break;
        if (kelopyx::multipletDistance(it->Plane().val, last.Plane().val) > s.fMaxPlaneSep) {
          ++it;
          continue;
        }
        fragment.push_back(*it);
        last = *it;
        it = w.erase(it);
      }
      if (s.fMinSliceSize <= fragment.size() && fragment.size() <= s.fMaxSliceSize) out.push_back(fragment);
    }
    out.emplace_back();
    return out;
  }

  TEST(Multiplet, AgreesWithAPlainListChainingOnRandomHits)
  {
    std::mt19937_64 rng{20261217};
    MultipletFinder finder{{3, 20, 2, 6}};
    for (int round = 0; round < 50; ++round) {
      std::uniform_int_distribution<std::uint64_t> time{0, 3000};
      std::uniform_int_distribution<std::uint32_t> plane{0, 40}, cell{0, 3};
      std::vector<TP> points(400);
      for (TP& p : points)
        p = {time(rng), plane(rng), cell(rng)};
      HitSet const set{hits(points)};
      SliceList out;
      finder.findSlices(set, out);
      ASSERT_EQ(timesOf(out), timesOf(chainHitsOnAList(set, finder.settings()))) << "round " << round;
    }
  }

  // The chaining plane by plane (what crowded sets get) against the plain
  // list: the same fragments, hit for hit, and the same trace, at the
  // job's settings and at the bounds of the plane window, on sparse and
  // crowded sets (many hits within one MaxTDCSep window, all planes).
  struct HitKey {
    std::uint64_t time;
    std::uint32_t plane, cell, adc;
    bool operator==(HitKey const&) const = default;
  };
  std::vector<std::vector<HitKey>> keysOf(SliceList const& slices)
  {
    std::vector<std::vector<HitKey>> out;
    for (HitList const& s : slices) {
      auto& k = out.emplace_back();
      for (DAQHit const& h : s)
        k.push_back({h.TDC().val, h.Plane().val, h.Cell().val, h.ADC().val});
    }
    return out;
  }

  TEST(Multiplet, PlaneByPlaneChainingGivesTheFragmentsOfThePlainList)
  {
    struct Density {
      char const* name;
      std::uint64_t ticks;  // time span
      std::uint32_t planes; // planes 0 .. planes - 1
      int count;
    };
    struct Case {
      char const* name;
      MultipletSettings settings;
    };
    std::vector<Case> const cases{
      {"job", {2, 64, 2, 20}},
      {"plane window 0", {0, 64, 1, 1000}},
      {"widest plane window chained by planes", {16, 30, 2, 50}},
      {"plane window beyond that: walked in order", {17, 30, 2, 50}},
      {"negative plane window", {kNegative, 64, 1, 10}},
      {"MaxTDCSep 0", {2, 0, 1, 10}},
      {"negative MaxTDCSep", {2, kNegative, 1, 10}},
    };
    std::vector<Density> const densities{{"sparse", 200'000, 60, 3000},
                                         {"crowded", 400, 60, 3000},
                                         {"crowded, few planes", 300, 5, 2000},
                                         {"every hit at one time", 1, 200, 1500}};
    std::mt19937_64 rng{4242};
    for (Density const& d : densities) {
      std::uniform_int_distribution<std::uint64_t> time{1'000'000, 1'000'000 + d.ticks - 1};
      std::uniform_int_distribution<std::uint32_t> plane{0, d.planes - 1}, cell{0, 30}, adc{0, 4000};
      HitList list;
      for (int i = 0; i < d.count; ++i) {
        DAQHit h = hit({time(rng), plane(rng), cell(rng)});
        list.push_back(DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.Plane().val, h.Cell().val, 1),
                              ADC{static_cast<std::uint16_t>(adc(rng))}, h.TDC()});
      }
      HitSet const set{list};
      for (Case const& c : cases) {
        SCOPED_TRACE(std::string{c.name} + " on " + d.name);
        MultipletFinder byPlanes{c.settings}, chosen{c.settings};
        byPlanes.chainByPlanesAlways(true);
        std::ostringstream traceByPlanes, traceChosen;
        SliceList outByPlanes, outChosen;
        byPlanes.findSlices(set, outByPlanes, &traceByPlanes);
        chosen.findSlices(set, outChosen, &traceChosen);
        auto const expected = keysOf(chainHitsOnAList(set, c.settings));
        EXPECT_EQ(keysOf(outByPlanes), expected);
        EXPECT_EQ(keysOf(outChosen), expected);
        EXPECT_EQ(traceByPlanes.str(), traceChosen.str());
      }
    }
  }

  // Times 2^31 ticks or more apart are read modulo 2^32 (they may chain):
  // such a set is walked in order even when plane by plane is asked for.
  TEST(Multiplet, SetsSpanningTwoToThe31TicksKeepTheirModularReading)
  {
    MultipletSettings const s{2, 64, 1, 20};
    HitSet const set{hits({{100, 5}, {150, 5}, {100 + k2to32, 6}, {100 + k2to32 + 30, 40}, {(std::uint64_t{1} << 31) + 90, 5}})};
    MultipletFinder byPlanes{s};
    byPlanes.chainByPlanesAlways(true);
    SliceList out;
    byPlanes.findSlices(set, out);
    EXPECT_EQ(keysOf(out), keysOf(chainHitsOnAList(set, s)));
  }

  // ---- settings --------------------------------------------------------------

  std::string const kGood = "InputLabel: \"sort\" InputInstance: \"TDCSortedHits\" TracksLabels: [ \"fit\", \"merge:\" ] "
                            "MaxPlaneSep: 2 MaxTDCSep: 64 MinSliceSize: 2 MaxSliceSize: 20 Verbose: true";

  TEST(MultipletConfig, ReadsEveryKey)
  {
    auto const c = kelopyx::config::readMultipletConfig(fhicl::ParameterSet::make(kGood));
    EXPECT_EQ(c.fInputLabel, "sort");
    EXPECT_EQ(c.fInputInstance, "TDCSortedHits");
    EXPECT_EQ(c.fTracksLabels, (std::vector<std::string>{"fit", "merge:"}));
    EXPECT_EQ(c.chaining.fMaxPlaneSep, 2);
    EXPECT_EQ(c.chaining.fMaxTDCSep, 64);
    EXPECT_EQ(c.chaining.fMinSliceSize, 2u);
    EXPECT_EQ(c.chaining.fMaxSliceSize, 20u);
    EXPECT_TRUE(c.fVerbose);
  }

  TEST(MultipletConfig, NegativeSizesStoreAsHugeBoundsAndOutOfRangeIsRefused)
  {
    auto const negative = kelopyx::config::readMultipletConfig(
      fhicl::ParameterSet::make(kGood + " MinSliceSize: -1 MaxSliceSize: -2 MaxTDCSep: -5"));
    EXPECT_EQ(negative.chaining.fMinSliceSize, 0xFFFFFFFFu);
    EXPECT_EQ(negative.chaining.fMaxSliceSize, 0xFFFFFFFEu);
    EXPECT_EQ(negative.chaining.fMaxTDCSep, -5);

    for (std::string const key : {"MaxPlaneSep", "MaxTDCSep", "MinSliceSize", "MaxSliceSize"})
      for (std::string const value : {"2147483648", "-2147483649"}) {
        try {
          kelopyx::config::readMultipletConfig(fhicl::ParameterSet::make(kGood + " " + key + ": " + value));
          ADD_FAILURE() << key << ": " << value << " was accepted";
        }
        catch (art::Exception const& e) {
          EXPECT_EQ(e.categoryCode(), art::errors::Configuration);
          EXPECT_NE(std::string{e.what()}.find(key), std::string::npos) << e.what();
          EXPECT_NE(std::string{e.what()}.find(value), std::string::npos) << e.what();
        }
      }
  }

  TEST(MultipletConfig, EveryKeyIsRequired)
  {
    for (std::string_view const key : kelopyx::config::kMultipletKeys) {
      auto pset = fhicl::ParameterSet::make(kGood);
      pset.erase(std::string{key});
      EXPECT_THROW(kelopyx::config::readMultipletConfig(pset), fhicl::exception) << key;
    }
  }

} // namespace
