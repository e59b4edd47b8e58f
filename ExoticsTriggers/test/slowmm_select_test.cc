// The slow-monopole search without a job: distances, surface and view
// tests, the bisection, view matching, and whole events built from a
// straight slow track through hand-made hits.

#include "ExoticsTriggers/SlowMonopoleSelect.h"

#include "PYXBaseDataProducts/HitList.h"

#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  namespace sm = kelopyx::slowmm;

  DAQHit hit(std::uint64_t time, std::uint32_t plane, std::uint32_t cell, std::uint32_t view)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100}, TDC{time}};
  }

  sm::Settings settings()
  {
    sm::Settings s;
    s.prescale = 3;
    s.hf_min = 0.1f;
    s.minHits = 2;
    s.deltP = 3;
    s.deltC = 10;
    s.sigmaL = 0.1f;
    s.Pmin = 0;
    s.Pmax = 895;
    s.Cmax = 383;
    s.DistMin = 100;
    s.vproMin = 3;
    s.vproMax = 40;
    s.CPUticks = 1'000'000'000;
    return s;
  }

  sm::ProcessorClock const still = [] { return std::clock_t{0}; };

  TEST(SlowMMDistance, PlanesWeighMoreThanCells)
  {
    EXPECT_FLOAT_EQ(sm::dist(0, 0, 0, 0), 0);
    EXPECT_FLOAT_EQ(sm::dist(3, 0, 7, 7), 3);
    EXPECT_FLOAT_EQ(sm::dist(0, 0, 1, 0), static_cast<float>(std::sqrt(2.82072)));
    EXPECT_FLOAT_EQ(sm::dist(1, 5, 0, 2), static_cast<float>(std::sqrt(16 + 4 * 2.82072)));
  }

  struct SurfaceCase {
    std::uint32_t plane, cell;
    bool onSurface;
  };

  TEST(SlowMMSurface, StrictMarginsFromPlaneZeroAndTheLastPlaneAndCell)
  {
    // deltP 3, deltC 10, Pmax 895, Cmax 383; Pmin moved far in to show it
    // plays no part.
    auto s = settings();
    s.Pmin = 500;
    SurfaceCase const cases[]{{100, 100, false}, {2, 100, true},   {3, 100, false},  {892, 100, false},
                              {893, 100, true},  {100, 9, true},   {100, 10, false}, {100, 373, false},
                              {100, 374, true},  {499, 200, false}};
    for (auto const& c : cases)
      EXPECT_EQ(sm::surfAssign(s, hit(0, c.plane, c.cell, 1)), c.onSurface)
        << "plane " << c.plane << " cell " << c.cell;
  }

  struct ViewCase {
    std::uint32_t p1;
    std::uint64_t t1;
    std::uint32_t p2;
    std::uint64_t t2;
    bool match;
  };

  TEST(SlowMMViewCheck, TimeWithin128AndPlanesCloserThanDeltP)
  {
    auto const s = settings();
    ViewCase const cases[]{{10, 1000, 10, 1128, true},  {10, 1000, 10, 1129, false}, {10, 1128, 10, 1000, true},
                           {10, 1129, 10, 1000, false}, {10, 1000, 12, 1000, true},  {12, 1000, 10, 1000, true},
                           {10, 1000, 13, 1000, false}, {13, 1000, 10, 1000, false}, {0, 0, 2, 128, true}};
    for (auto const& c : cases)
      EXPECT_EQ(sm::viewCheck(s, c.p1, c.t1, c.p2, c.t2), c.match)
        << c.p1 << "@" << c.t1 << " vs " << c.p2 << "@" << c.t2;
  }

  struct LocateCase {
    std::vector<std::uint64_t> times;
    std::uint64_t T;
    std::uint32_t index;
  };

  TEST(SlowMMIndexLocator, BothEndsOfTheList)
  {
    // The last element is examined too: a time at or after the last hit
    // gives n - 1 (a bisection that never looks at it would give n - 2).
    LocateCase const cases[]{
      {{1000, 1100, 1200}, 0, 0},      {{1000, 1100, 1200}, 871, 0},   {{1000, 1100, 1200}, 872, 0},
      {{1000, 1100, 1200}, 999, 0},    {{1000, 1100, 1200}, 1000, 0},  {{1000, 1100, 1200}, 1099, 0},
      {{1000, 1100, 1200}, 1100, 1},   {{1000, 1100, 1200}, 1199, 1},  {{1000, 1100, 1200}, 1200, 2},
      {{1000, 1100, 1200}, 1328, 2},   {{1000, 1100, 1200}, 1329, 2},  {{1000, 1100}, 1099, 0},
      {{1000, 1100}, 1100, 1},         {{1000, 1100}, 1228, 1},        {{1000, 1100}, 99999, 1},
      {{1000}, 0, 0},                  {{1000}, 5000, 0},              {{5, 5, 5, 9}, 5, 2},
    };
    for (auto const& c : cases) {
      HitList list;
      for (auto t : c.times) list.push_back(hit(t, 10, 10, 2));
      EXPECT_EQ(sm::indexLocator(list, c.T), c.index) << c.times.size() << " hits, T " << c.T;
    }
  }

  // View matching: one X hit against a few Y hits.
  struct MatchCase {
    std::string name;
    DAQHit x;
    HitList y;
    bool contained, surface;
  };

  TEST(SlowMMViewMatching, WindowBoundsAndWhichList)
  {
    auto const s = settings();
    MatchCase const cases[]{
      {"Y hit 128 ticks later", hit(1000, 100, 100, 1), {hit(1128, 100, 100, 2)}, true, false},
      {"Y hit 129 ticks later", hit(1000, 100, 100, 1), {hit(1129, 100, 100, 2)}, false, false},
      {"Y hit 128 ticks earlier", hit(1128, 100, 100, 1), {hit(1000, 100, 100, 2)}, true, false},
      {"Y hit 3 planes away", hit(1000, 100, 100, 1), {hit(1000, 103, 100, 2)}, false, false},
      {"only match on the surface", hit(1000, 100, 100, 1), {hit(1000, 101, 380, 2)}, false, true},
      {"X hit on the surface", hit(1000, 2, 100, 1), {hit(1000, 3, 100, 2), hit(1010, 3, 100, 2)}, false, true},
      {"contained first, surface later",
       hit(1000, 100, 100, 1),
       {hit(990, 101, 100, 2), hit(1000, 101, 100, 2), hit(1010, 99, 380, 2)},
       true,
       true},
      // The matching hit is the one at the window's end, not the last of
      // the list: a loop that stops before it finds nothing.
      {"match at the window's end",
       hit(1000, 100, 100, 1),
       {hit(1000, 300, 100, 2), hit(1128, 100, 100, 2), hit(5000, 100, 100, 2)},
       true,
       false},
      // The last Y hit of the list, inside the window.
      {"match is the list's last hit", hit(1100, 100, 100, 1), {hit(1000, 300, 100, 2), hit(1100, 100, 100, 2)}, true,
       false},
      // An X hit before tick 128: the window's start stops at 0 instead
      // of wrapping round to an empty window at the list's end.
      {"X hit before tick 128", hit(60, 100, 100, 1), {hit(50, 100, 100, 2), hit(100, 300, 100, 2)}, true, false},
    };
    for (auto const& c : cases) {
      HitList const x{c.x};
      auto const m = sm::matchViews(s, x, c.y);
      EXPECT_EQ(m.contained.size(), c.contained ? 1u : 0u) << c.name;
      EXPECT_EQ(m.surface.size(), c.surface ? 1u : 0u) << c.name;
    }
  }

  // A straight track from (p0, c0) to (p1, c1), one X and one Y hit at
  // each of `steps` + 1 points, the time growing by `vpro` ticks per unit
  // of distance from the entry.  `view` is the X hits' view.
  struct Track {
    std::uint32_t p0 = 1, c0 = 100, p1 = 61, c1 = 381;
    std::uint64_t t0 = 10'000;
    float vpro = 10;
    int steps = 60;
    std::uint32_t view = 1;
    bool offLine = false; // contained points moved off the line (cell 50)
  };

  struct Made {
    HitList hits;
    std::uint64_t tEntry, tSecond, tExit;
  };

  Made make(Track const& t, sm::Settings const& s)
  {
    Made m;
    for (int k = 0; k <= t.steps; ++k) {
      double const f = static_cast<double>(k) / t.steps;
      auto const p = static_cast<std::uint32_t>(std::lround(t.p0 + f * (double(t.p1) - t.p0)));
      auto c = static_cast<std::uint32_t>(std::lround(t.c0 + f * (double(t.c1) - t.c0)));
      float const d = sm::dist(float(t.c0), float(c), float(t.p0), float(p));
      auto const time = t.t0 + static_cast<std::uint64_t>(std::lround(d * t.vpro));
      if (t.offLine && !sm::surfAssign(s, hit(0, p, c, 1))) c = 50;
      m.hits.push_back(hit(time, p, c, t.view));
      m.hits.push_back(hit(time, p, c, 2));
      if (k == 0) m.tEntry = time;
      if (k == 1) m.tSecond = time;
      m.tExit = time;
    }
    return m;
  }

  TEST(SlowMMSearch, WalkDecisionCoversEntryAndExitWith256Ticks)
  {
    auto const s = settings();
    auto const m = make(Track{}, s);
    auto const out = sm::selectEvent(s, m.hits, still);
    ASSERT_TRUE(out.listPut);
    ASSERT_TRUE(out.decision);
    EXPECT_FALSE(out.budgetSpent);
    // The hits of planes 2 to 4 are surface hits too (through their Y
    // partners on plane 2 or lower), so the first contained hit after the
    // entry at plane 1 lies more than the walk's plane step (4) beyond it,
    // later than its time gap: that walk stops at once.  The next entry,
    // the point on plane 2, carries the decision.
    EXPECT_EQ(out.decision->start(), m.tSecond - 256);
    EXPECT_EQ(out.decision->duration(), m.tExit - m.tSecond + 512);
    EXPECT_EQ(out.decision->mask(), quill::TRIG_ID_DATA_SLOWMONO);
    EXPECT_EQ(out.decision->prescale(), 3u);
    EXPECT_EQ(out.decision->extra_info(), 0);
  }

  TEST(SlowMMSearch, EntryBeforeTick256StartsAtZeroAndStillEnds256AfterTheExit)
  {
    auto const s = settings();
    Track t;
    t.t0 = 100;
    auto const m = make(t, s);
    auto const out = sm::selectEvent(s, m.hits, still);
    ASSERT_TRUE(out.decision);
    EXPECT_EQ(out.decision->start(), 0u);
    EXPECT_EQ(out.decision->duration(), m.tExit + 256);
  }

  TEST(SlowMMSearch, XViewIsEveryViewBut2)
  {
    auto const s = settings();
    Track t;
    t.view = 0;
    auto const out = sm::selectEvent(s, make(t, s).hits, still);
    EXPECT_TRUE(out.decision);
  }

  struct EventCase {
    std::string name;
    Track track;
    void (*tune)(sm::Settings&);
    bool listPut, fires;
  };

  TEST(SlowMMSearch, WhatDecidesAnEvent)
  {
    Track small;
    small.steps = 2; // 3 hits per view: minHits + 1 with minHits 2
    Track flat;      // entry and exit 5 planes apart: fewer than 2 deltP
    flat.p1 = 6;
    Track six = flat; // 6 planes apart: paired
    six.p1 = 7;
    Track fast;
    fast.vpro = 2;
    Track slow;
    slow.vpro = 45;
    Track off;
    off.offLine = true;
    EventCase const cases[]{
      {"the straight track", Track{}, [](sm::Settings&) {}, true, true},
      {"minHits + 1 hits in a view", small, [](sm::Settings&) {}, false, false},
      {"entry and exit 5 planes apart", flat, [](sm::Settings&) {}, true, false},
      {"entry and exit 6 planes apart", six, [](sm::Settings&) {}, true, true},
      {"faster than vproMin", fast, [](sm::Settings&) {}, true, false},
      {"slower than vproMax", slow, [](sm::Settings&) {}, true, false},
      {"shorter than DistMin", Track{}, [](sm::Settings& s) { s.DistMin = 400; }, true, false},
      {"contained hits off the line", off, [](sm::Settings&) {}, true, false},
      {"too few contained hits per distance", Track{}, [](sm::Settings& s) { s.hf_min = 0.5f; }, true, false},
      // minHits - 2 would wrap for minHits 0 and 1 and ask for more hits
      // than any walk can count.
      {"minHits 0", Track{}, [](sm::Settings& s) { s.minHits = 0; }, true, true},
      {"minHits 1", Track{}, [](sm::Settings& s) { s.minHits = 1; }, true, true},
      {"Pmin anywhere", Track{}, [](sm::Settings& s) { s.Pmin = 400; }, true, true},
      {"huge minHits", Track{}, [](sm::Settings& s) { s.minHits = 0xFFFFFFFEu; }, false, false},
    };
    for (auto const& c : cases) {
      auto s = settings();
      c.tune(s);
      auto const out = sm::selectEvent(s, make(c.track, s).hits, still);
      EXPECT_EQ(out.listPut, c.listPut) << c.name;
      EXPECT_EQ(out.decision.has_value(), c.fires) << c.name;
    }
  }

  TEST(SlowMMBudget, NegativeBudgetFiresTheFirstQualifyingPairWithoutAWalk)
  {
    auto s = settings();
    s.CPUticks = -1;
    for (bool offLine : {false, true}) {
      Track t;
      t.offLine = offLine; // no walk could accept this one
      auto const m = make(t, s);
      auto const out = sm::selectEvent(s, m.hits, still);
      ASSERT_TRUE(out.decision) << offLine;
      EXPECT_TRUE(out.budgetSpent);
      // The first entry (earliest surface hit) with the last exit.
      EXPECT_EQ(out.decision->start(), m.tEntry);
      EXPECT_EQ(out.decision->duration(), m.tExit - m.tEntry);
      EXPECT_EQ(out.decision->mask(), quill::TRIG_ID_DATA_SLOWMONO);
    }
  }

  TEST(SlowMMBudget, CheckedOncePerQualifyingPairAgainstTheEventStart)
  {
    // Contained hits off the line: every pair passes the cheap tests and
    // fails its walk.  The clock moves 10 units a reading.
    auto s = settings();
    Track t;
    t.offLine = true;
    auto const m = make(t, s);
    struct Case {
      std::int32_t budget;
      int readings; // the start included
      bool fires;
    };
    for (auto const& c : {Case{25, 4, true}, Case{5, 2, true}, Case{10, 3, true}, Case{1'000'000, 0, false}}) {
      s.CPUticks = c.budget;
      int readings = 0;
      sm::ProcessorClock const ticking = [&readings] { return std::clock_t{10} * readings++; };
      auto const out = sm::selectEvent(s, m.hits, ticking);
      EXPECT_EQ(out.decision.has_value(), c.fires) << c.budget;
      EXPECT_EQ(out.budgetSpent, c.fires) << c.budget;
      if (c.fires) {
        EXPECT_EQ(readings, c.readings) << c.budget;
      }
    }
    // The start given by the caller counts: a budget already spent fires
    // at the first pair.
    s.CPUticks = 100;
    auto const out = sm::selectEvent(s, m.hits, [] { return std::clock_t{1000}; }, std::clock_t{0});
    ASSERT_TRUE(out.decision);
    EXPECT_EQ(out.decision->start(), m.tEntry);
  }

  TEST(SlowMMWalk, RisingTrackIgnoresCellStepsFallingTrackDoesNot)
  {
    // Contained hits on the line but with every other point's cell moved by
    // more than deltC: a rising track still counts them (within the box and
    // path), a falling one skips hits whose cell jumps from the last one.
    auto s = settings();
    s.deltC = 1;
    s.sigmaL = 1;
    HitList contained;
    // Entry (plane 10, cell 100), exit (plane 50, cell 180), vpro 10; the
    // cells between climb by 1 and 3 in turn.
    sm::Pair rising{0, 0, 10, 100, 50, 180, 0, 10};
    rising.distance = sm::dist(100, 180, 10, 50);
    rising.Tf = static_cast<std::uint64_t>(std::lround(rising.distance * 10));
    for (std::uint32_t k = 1; k < 40; ++k) {
      std::uint32_t const c = 100 + 2 * k + k % 2;
      auto const d = sm::dist(100, float(c), 10, float(10 + k));
      contained.push_back(hit(static_cast<std::uint64_t>(std::lround(d * 10)), 10 + k, c, 1));
    }
    auto const n = static_cast<std::uint32_t>(contained.size());
    auto const up = sm::walk(s, contained, 0, n, rising);
    EXPECT_EQ(up, 39u);

    // The same hits walked from the other end: a falling track.
    sm::Pair falling{0, rising.Tf, 50, 180, 10, 100, rising.distance, 10};
    HitList back;
    for (auto it = contained.rbegin(); it != contained.rend(); ++it)
      back.push_back(hit(rising.Tf - it->TDC().val, it->Plane().val, it->Cell().val, 1));
    auto const down = sm::walk(s, back, 0, n, falling);
    EXPECT_LT(down, up);
  }

} // namespace
