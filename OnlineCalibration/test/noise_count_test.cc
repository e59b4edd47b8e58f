// The calibration's counting: free hits (the hit set of the hit list minus
// every track hit) counted into the map, hits outside the map skipped and
// counted, the histogram of a map, and one event's step on a shared map
// (addCounter, then counting and booking at the first event of a cycle).

#include "OnlineCalibration/NoiseCount.h"
#include "OnlineCalibration/SharedData.h"
#include "OnlineCalibration/test/SegmentGuard.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include "TH2I.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::ADC;
  using kelopyx::Cell;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::Plane;
  using SliceList = kelopyx::calib::TrackHitLists;
  using kelopyx::TDC;
  using kelopyx::calib::BASINHitMap;
  using kelopyx::calib::NoiseCount;

  DAQHit hit(std::uint64_t time, std::uint32_t plane, std::uint32_t cell, std::uint16_t adc = 100,
             std::uint32_t view = 1)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{adc}, TDC{time}};
  }

  std::unique_ptr<BASINHitMap> zeroedMap()
  {
    auto m = std::make_unique<BASINHitMap>();
    m->reset();
    return m;
  }

  std::uint64_t total(BASINHitMap const& m)
  {
    return std::accumulate(m.data.begin(), m.data.end(), std::uint64_t{0});
  }

  std::uint32_t countAt(BASINHitMap const& m, std::uint16_t plane, std::uint16_t cell)
  {
    return m.at(Plane{plane}, Cell{cell});
  }

  // ---- free hits and counting --------------------------------------------------

  TEST(NoiseCounting, FreeHitsAreCountedOnceAndTrackHitsNot)
  {
    struct Case {
      std::string name;
      HitList hits;
      SliceList tracks;
      std::uint64_t counted, skipped;
      std::vector<std::uint32_t> at_10_20; // count at plane 10, cell 20
    };
    std::vector<Case> const cases = {
      {"a hit twice in the list counts once",
       {hit(5, 10, 20), hit(5, 10, 20, 900, 2), hit(6, 10, 20)}, {}, 2, 0, {2}},
      {"a track hit (other ADC and view) is not counted",
       {hit(5, 10, 20), hit(6, 10, 20), hit(7, 11, 20)}, {{hit(6, 10, 20, 1, 2)}, {hit(8, 10, 20)}}, 2, 0, {1}},
      {"every hit on a track: nothing counted",
       {hit(5, 10, 20), hit(6, 10, 20)}, {{hit(6, 10, 20)}, {hit(5, 10, 20), hit(6, 10, 20)}}, 0, 0, {0}},
      {"no hits at all", {}, {{hit(1, 1, 1)}}, 0, 0, {0}},
      {"outside the map: skipped and counted, the rest counted",
       {hit(1, 896, 0), hit(2, 0, 384), hit(3, 2047, 511), hit(4, 10, 20), hit(4, 896, 0)}, {}, 1, 4, {1}},
      {"a track hit outside the map is simply not free",
       {hit(1, 900, 1), hit(2, 10, 20)}, {{hit(1, 900, 1)}}, 1, 0, {1}},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      NoiseCount work;
      work.collectTrackHits(c.tracks);
      work.makeFreeHits(c.hits);
      auto map = zeroedMap();
      auto const t = work.countInto(*map);
      EXPECT_EQ(t.counted, c.counted);
      EXPECT_EQ(t.skipped, c.skipped);
      EXPECT_EQ(total(*map), c.counted);
      EXPECT_EQ(countAt(*map, 10, 20), c.at_10_20[0]);
    }
  }

  TEST(NoiseCounting, TheWorkObjectCarriesNothingFromOneEventToTheNext)
  {
    NoiseCount work;
    work.collectTrackHits(SliceList{{hit(1, 3, 3)}});
    work.makeFreeHits(HitList{hit(1, 3, 3), hit(2, 4, 4)});
    EXPECT_EQ(work.freeHits().size(), 1u);

    // The next event has no tracks: the earlier track hit counts now.
    work.collectTrackHits(SliceList{});
    work.makeFreeHits(HitList{hit(1, 3, 3)});
    auto map = zeroedMap();
    EXPECT_EQ(work.countInto(*map).counted, 1u);
    EXPECT_EQ(countAt(*map, 3, 3), 1u);
    EXPECT_EQ(countAt(*map, 4, 4), 0u);
  }

  // ---- the histogram ---------------------------------------------------------------

  TEST(NoiseHisto, CornersLandInTheirBinsAndTheIntegralIsTheTotal)
  {
    NoiseCount work;
    work.collectTrackHits(SliceList{});
    work.makeFreeHits(HitList{hit(1, 0, 0), hit(2, 0, 0), hit(3, 895, 383), hit(4, 1, 0), hit(5, 0, 1),
                              hit(6, 896, 383)});
    auto map = zeroedMap();
    work.countInto(*map);

    TH2I h{"h_1", "Noise, event #1", 896, 0., 896., 384, 0., 384.};
    double const integral = kelopyx::calib::fillNoiseHisto(*map, h);
    EXPECT_EQ(h.GetBinContent(1, 1), 2.);
    EXPECT_EQ(h.GetBinContent(896, 384), 1.);
    EXPECT_EQ(h.GetBinContent(2, 1), 1.);
    EXPECT_EQ(h.GetBinContent(1, 2), 1.);
    EXPECT_EQ(h.GetBinContent(897, 384), 0.); // overflow: nothing from outside the map
    EXPECT_EQ(integral, 5.);
    EXPECT_EQ(integral, static_cast<double>(total(*map)));
  }

  // ---- one event's step on the shared map ------------------------------------------

  TEST(NoiseEventStep, BooksTheCompletedCycleAtTheFirstEventOfEachCycle)
  {
    kelopyx::calib::testing::SegmentGuard const segment;
    SharedBASINNoiseMap shared{segment.name(), "BASINNoiseHitMap"};
    auto& map = shared.getData();

    // Event n has n free hits (one of them twice, one on a track) at
    // plane n, cell 7 and plane 900 (outside).
    NoiseCount work;
    std::vector<std::uint64_t> counters, bookedAt, bookedTotals;
    for (std::uint32_t n = 1; n <= 45; ++n) {
      HitList hits;
      for (std::uint32_t i = 0; i < n; ++i)
        hits.push_back(hit(i, n, 7));
      hits.push_back(hit(0, n, 7, 1, 2)); // again
      hits.push_back(hit(99, n, 7));      // on a track
      hits.push_back(hit(98, 900, 7));    // outside the map
      work.collectTrackHits(SliceList{{hit(99, n, 7)}});
      work.makeFreeHits(hits);
      auto const step = kelopyx::calib::recordEvent(map, work, [&](BASINHitMap const& completed) {
        bookedAt.push_back(n);
        bookedTotals.push_back(total(completed));
      });
      counters.push_back(step.counterBefore);
      EXPECT_EQ(step.tally.counted, n);
      EXPECT_EQ(step.tally.skipped, 1u);
      EXPECT_EQ(step.booked, n == 1 || n == 21 || n == 41) << n;
    }
    std::vector<std::uint64_t> expected;
    for (std::uint64_t n = 0; n < 45; ++n)
      expected.push_back(n == 0 ? 0 : (n - 1) % 20 + 1);
    EXPECT_EQ(counters, expected);
    EXPECT_EQ(bookedAt, (std::vector<std::uint64_t>{1, 21, 41}));
    // Event 1: the other, zeroed buffer; events 21 and 41: events 1-20 and
    // 21-40, complete.
    EXPECT_EQ(bookedTotals, (std::vector<std::uint64_t>{0, 210, 610}));
    EXPECT_EQ(countAt(map.getRBuffer(0), 21, 7), 21u);
    EXPECT_EQ(countAt(map.getWBuffer(), 41, 7), 41u);
  }

  TEST(NoiseEventStep, AnEventWithAllHitsOnTracksStillAdvancesTheCounter)
  {
    kelopyx::calib::testing::SegmentGuard const segment;
    SharedBASINNoiseMap shared{segment.name(), "BASINNoiseHitMap"};
    auto& map = shared.getData();
    NoiseCount work;
    work.collectTrackHits(SliceList{{hit(1, 2, 3)}});
    work.makeFreeHits(HitList{hit(1, 2, 3)});
    for (int i = 0; i < 3; ++i)
      kelopyx::calib::recordEvent(map, work, [](BASINHitMap const&) {});
    EXPECT_EQ(map.getCounter(), 3u);
    EXPECT_EQ(total(map.getWBuffer()), 0u);
  }

} // namespace

namespace {

  // The counts come out as a HitSet of the hit list less the track hits
  // would give them, for random events: times spread over a few ticks (many
  // hits at one tick), over a milliblock, or too far apart to pack (the
  // sort then falls back); hit lists in time order or not, with repeats
  // that differ in pulse height only; tracks made of hits of the list and
  // of hits that are not in it; planes and cells beyond the map.
  TEST(NoiseCountRandom, CountsAsTheHitSetLessTheTrackHits)
  {
    std::mt19937_64 rng{1729};
    auto uniform = [&rng](std::uint64_t lo, std::uint64_t hi) {
      return std::uniform_int_distribution<std::uint64_t>{lo, hi}(rng);
    };
    NoiseCount work; // kept from event to event, as the module keeps it
    for (int round = 0; round != 60; ++round) {
      std::uint64_t const spans[] = {40, 320000, std::uint64_t{1} << 50};
      std::uint64_t const span = spans[round % 3];
      std::uint64_t const base = uniform(0, std::uint64_t{1} << 55);
      HitList hits;
      for (std::uint64_t n = uniform(0, 400); n > 0; --n) {
        if (!hits.empty() && uniform(0, 9) == 0) {
          DAQHit const& again = hits[uniform(0, hits.size() - 1)];
          hits.push_back(hit(again.TDC().val, again.Plane().val, again.Cell().val, 7));
          continue;
        }
        hits.push_back(hit(base + uniform(0, span), static_cast<std::uint32_t>(uniform(0, 900)),
                           static_cast<std::uint32_t>(uniform(0, 390))));
      }
      if (round % 2 == 0)
        std::stable_sort(hits.begin(), hits.end(),
                         [](DAQHit const& a, DAQHit const& b) { return a.TDC().val < b.TDC().val; });
      SliceList tracks(uniform(0, 5));
      for (auto& track : tracks) {
        for (std::uint64_t n = uniform(0, 60); n > 0; --n) {
          if (!hits.empty() && uniform(0, 3) != 0) {
            DAQHit const& on = hits[uniform(0, hits.size() - 1)];
            track.push_back(hit(on.TDC().val, on.Plane().val, on.Cell().val, 900, 2));
          }
          else
            track.push_back(hit(base + uniform(0, span), static_cast<std::uint32_t>(uniform(0, 900)),
                                static_cast<std::uint32_t>(uniform(0, 390))));
        }
        std::sort(track.begin(), track.end(),
                  [](DAQHit const& a, DAQHit const& b) { return a.TDC().val < b.TDC().val; });
      }

      kelopyx::HitSet expected{hits};
      for (auto const& track : tracks) expected.substract(track);
      auto want = zeroedMap();
      std::uint64_t wantSkipped = 0;
      for (DAQHit const& h : expected) {
        if (BASINHitMap::contains(h))
          ++(*want)[h];
        else
          ++wantSkipped;
      }

      work.collectTrackHits(tracks);
      work.makeFreeHits(hits);
      auto got = zeroedMap();
      auto const tally = work.countInto(*got);
      ASSERT_EQ(work.freeHits().size(), expected.size()) << "round " << round;
      ASSERT_EQ(tally.skipped, wantSkipped) << "round " << round;
      ASSERT_TRUE(want->data == got->data) << "round " << round;
    }
  }

} // namespace
