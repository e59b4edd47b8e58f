// The slow-monopole search library: its steps, Track, and whole searches on
// hand-made crossings (test-stand channels, so any plane, cell and view).

#include "SlowMonopoleTrigger/Constants.h"
#include "SlowMonopoleTrigger/Extra_Info.h"
#include "SlowMonopoleTrigger/Track.h"
#include "SlowMonopoleTrigger/Trigger.h"
#include "SlowMonopoleTrigger/test/SmtTestConfig.h"

#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/LoomTypes.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace kelopyx;
using smt::Track;
namespace steps = smt::steps;

namespace {

  DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100}, TDC{time}};
  }

  // A straight crossing from (plane p0, cell c0) to (p1, c1): n + 1 X hits
  // evenly spaced in plane, cell (rounded) and time, each confirmed by a
  // view-2 hit in the same plane and cell at the same time.  With the
  // defaults: 40 planes, 378 cells, 1531 cm in 3266 ticks, beta 1.0e-3;
  // only the first (cell 2) and last (cell 380) hits lie on the surface.
  struct Crossing {
    std::uint32_t p0{10}, c0{2}, p1{50}, c1{380};
    int n{40};
    std::uint64_t t0{10000};
    double ticks{3266};
  };

  std::uint32_t along(std::uint32_t a, std::uint32_t b, int k, int n)
  {
    return static_cast<std::uint32_t>(std::lround(a + (static_cast<double>(b) - a) * k / n));
  }

  std::uint64_t timeAt(Crossing const& c, int k) { return c.t0 + static_cast<std::uint64_t>(std::llround(c.ticks * k / c.n)); }

  HitList crossing(Crossing const& c, std::vector<int> const& skip = {})
  {
    HitList hits;
    for (int k = 0; k <= c.n; ++k) {
      if (std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
      std::uint32_t const p = along(c.p0, c.p1, k, c.n);
      std::uint32_t const cell = along(c.c0, c.c1, k, c.n);
      hits.push_back(hit(p, cell, 1, timeAt(c, k)));
      hits.push_back(hit(p, cell, 2, timeAt(c, k)));
    }
    return hits;
  }

  struct Settings {
    int maxCellGap{20};
    int maxPlaneGap{5};
    unsigned sparsification{1};
    double maxBeta{1.25e-3};
    double minBeta{0.8e-3};
    unsigned buffer{100};
    double timeout{10.0};
    bool useTimeout{false};

    fhicl::ParameterSet pset() const
    {
      return kelopyx::testing::smtConfig(maxCellGap, maxPlaneGap, sparsification, maxBeta, minBeta, buffer, timeout,
                                         useTimeout);
    }
  };

  // A clock that moves on by `step` every time it is read.
  smt::Trigger::Clock steppingClock(std::chrono::microseconds step)
  {
    auto now = std::make_shared<std::chrono::steady_clock::time_point>();
    return [now, step] {
      auto const t = *now;
      *now += step;
      return t;
    };
  }

  std::vector<TriggerDecision> search(Settings const& s, HitList const& hits,
                                      std::optional<smt::Trigger::Clock> clock = std::nullopt)
  {
    smt::Trigger trigger = clock ? smt::Trigger{s.pset(), *clock} : smt::Trigger{s.pset()};
    art::Handle<HitList> const handle{&hits, art::ProductID{}, nullptr};
    bool const fired = trigger.run_algorithm(handle);
    auto const decisions = trigger.trigger_decisions();
    EXPECT_EQ(fired, !decisions.empty());
    EXPECT_LE(decisions.size(), 1u);
    return decisions;
  }

} // namespace

// ---- steps -------------------------------------------------------------------

TEST(SmtSteps, SurfaceBounds)
{
  struct Case {
    std::uint32_t plane, cell;
    bool surface;
  } const cases[]{
    {100, 5, true},  {100, 378, true}, {4, 100, true},   {891, 100, true},   {100, 6, false},
    {100, 377, false}, {5, 100, false}, {890, 100, false}, {0, 0, true}, {895, 383, true},
  };
  for (auto const& c : cases)
    EXPECT_EQ(steps::hit_is_on_surface(hit(c.plane, c.cell, 1, 0)), c.surface) << c.plane << "/" << c.cell;
}

TEST(SmtSteps, ViewMatchPlaneDifference)
{
  struct Case {
    std::uint32_t a, b;
    bool matched;
  } const cases[]{{100, 100, true}, {100, 101, true}, {101, 100, true}, {100, 102, false}, {102, 100, false}, {0, 1, true}};
  for (auto const& c : cases)
    EXPECT_EQ(steps::hits_are_view_matched(hit(c.a, 50, 1, 0), hit(c.b, 50, 2, 0)), c.matched) << c.a << "/" << c.b;
}

TEST(SmtSteps, LargestGap)
{
  struct Case {
    std::set<std::int32_t> values;
    std::int64_t gap;
  } const cases[]{{{}, -9999}, {{7}, -9999}, {{3, 4}, 1}, {{1, 4, 10}, 6}, {{-5, 5}, 10}};
  for (auto const& c : cases) EXPECT_EQ(steps::find_max_gap(c.values), c.gap);
  EXPECT_FALSE(steps::gap_exceeds_cut({10}, 15, 5)); // gap 5 is not above 5
  EXPECT_TRUE(steps::gap_exceeds_cut({10}, 16, 5));
  EXPECT_FALSE(steps::gap_exceeds_cut(std::set<std::int32_t>{}, 16, 5)); // one value: -9999
}

TEST(SmtSteps, FindIsALowerBoundInTime)
{
  HitList const hits{hit(1, 1, 1, 10), hit(1, 2, 1, 20), hit(1, 3, 1, 20), hit(1, 4, 1, 30)};
  struct Case {
    std::uint64_t t;
    std::ptrdiff_t index;
  } const cases[]{{0, 0}, {10, 0}, {11, 1}, {20, 1}, {21, 3}, {30, 3}, {31, 4}};
  for (auto const& c : cases) EXPECT_EQ(steps::find(hits, c.t) - hits.cbegin(), c.index) << c.t;
  EXPECT_EQ(steps::find(hits.cbegin() + 2, hits.cend(), 0) - hits.cbegin(), 2);
}

TEST(SmtSteps, SplitByViewKeepsOrderAndSendsViewsZeroAndTwoToY)
{
  HitList const hits{hit(1, 1, 0, 1), hit(2, 1, 1, 2), hit(3, 1, 2, 3), hit(4, 1, 1, 4), hit(5, 1, 3, 5)};
  steps::HitMap map;
  steps::split_by_view(hits, map);
  ASSERT_EQ(map["x"].size(), 2u);
  EXPECT_EQ(map["x"][0].Plane().val, 2);
  EXPECT_EQ(map["x"][1].Plane().val, 4);
  ASSERT_EQ(map["y"].size(), 3u);
  EXPECT_EQ(map["y"][0].Plane().val, 1);
  EXPECT_EQ(map["y"][1].Plane().val, 3);
  EXPECT_EQ(map["y"][2].Plane().val, 5);
}

TEST(SmtSteps, ViewMatchingWindowAndSurface)
{
  // One X hit at (plane 100, cell 100, time 1000) and one partner of
  // another view; where it goes.
  struct Case {
    char const* what;
    DAQHit x;
    DAQHit y;
    bool contained, surface;
  } const cases[]{
    {"partner 128 earlier", hit(100, 100, 1, 1000), hit(100, 100, 2, 872), true, false},
    {"partner 129 earlier", hit(100, 100, 1, 1000), hit(100, 100, 2, 871), false, false},
    {"partner 127 later", hit(100, 100, 1, 1000), hit(100, 100, 2, 1127), true, false},
    {"partner 128 later", hit(100, 100, 1, 1000), hit(100, 100, 2, 1128), false, false},
    {"X hit before 128, partner at 0", hit(100, 100, 1, 50), hit(100, 100, 2, 0), true, false},
    {"partner two planes away", hit(100, 100, 1, 1000), hit(102, 100, 2, 1000), false, false},
    {"unconfirmed surface hit", hit(2, 100, 1, 1000), hit(4, 100, 2, 1000), false, false},
    {"confirmed surface hit", hit(2, 100, 1, 1000), hit(3, 100, 2, 1000), true, true},
    {"partner on the surface", hit(5, 100, 1, 1000), hit(4, 100, 2, 1000), true, true},
  };
  for (auto const& c : cases) {
    steps::HitMap map;
    map["x"] = {c.x};
    map["y"] = {c.y};
    steps::find_view_matched_hits(map);
    EXPECT_EQ(map["x_contained"].size(), c.contained ? 1u : 0u) << c.what;
    EXPECT_EQ(map["x_surface"].size(), c.surface ? 1u : 0u) << c.what;
  }
}

TEST(SmtSteps, SurfaceByALaterMatchingPartnerOfTheWindow)
{
  // The first partner confirms; a later one on the surface makes the hit a
  // surface hit; one that does not match does not.
  steps::HitMap map;
  map["x"] = {hit(5, 100, 1, 1000), hit(5, 200, 1, 5000)};
  map["y"] = {hit(6, 100, 2, 990), hit(4, 100, 2, 1000), hit(6, 200, 2, 4990), hit(3, 200, 2, 5000)};
  steps::find_view_matched_hits(map);
  EXPECT_EQ(map["x_contained"].size(), 2u);
  ASSERT_EQ(map["x_surface"].size(), 1u);
  EXPECT_EQ(map["x_surface"][0].Cell().val, 100);
}

TEST(SmtSteps, RoadOfATrackWithinOnePlane)
{
  // No plane slope: every hit in the end-point box is on the road, none is
  // in time with it.
  Track const track{hit(100, 10, 1, 1000), hit(100, 300, 1, 2000)};
  ASSERT_FALSE(track.slope_plane_is_valid());
  EXPECT_TRUE(steps::hit_is_on_road(hit(100, 150, 1, 1500), track));
  EXPECT_FALSE(steps::hit_is_in_time_with_road(hit(100, 150, 1, 1500), track));
  EXPECT_FALSE(steps::hit_is_on_road(hit(101, 150, 1, 1500), track));
  EXPECT_FALSE(steps::hit_is_on_road(hit(100, 301, 1, 1500), track));
}

TEST(SmtSteps, RoadAndTimeBounds)
{
  // From (plane 0, cell 0, time 0) to (plane 100, cell 200, time 1000):
  // cell 2 and 10 ticks per plane.
  Track const track{hit(0, 0, 1, 0), hit(100, 200, 1, 1000)};
  struct Case {
    std::uint32_t plane, cell;
    std::uint64_t time;
    bool between, road, inTime;
  } const cases[]{
    {50, 100, 500, true, true, true},   {50, 110, 500, true, true, true},  {50, 111, 500, true, false, false},
    {50, 90, 500, true, true, true},    {50, 89, 500, true, false, false}, {50, 100, 564, true, true, true},
    {50, 100, 565, true, true, false},  {50, 100, 436, true, true, true},  {50, 100, 435, true, true, false},
    {0, 0, 0, true, true, true},        {100, 200, 1000, true, true, true}, {101, 200, 1000, false, false, false},
    {100, 201, 1000, false, false, false},
  };
  for (auto const& c : cases) {
    DAQHit const h = hit(c.plane, c.cell, 1, c.time);
    EXPECT_EQ(steps::hit_is_between_track_end_points(h, track), c.between) << c.plane << "/" << c.cell << "/" << c.time;
    EXPECT_EQ(steps::hit_is_on_road(h, track), c.road) << c.plane << "/" << c.cell << "/" << c.time;
    EXPECT_EQ(steps::hit_is_in_time_with_road(h, track), c.inTime) << c.plane << "/" << c.cell << "/" << c.time;
  }
}

// ---- Track ---------------------------------------------------------------------

TEST(SmtTrack, Quantities)
{
  Track const t{hit(10, 20, 1, 1000), hit(40, 60, 1, 3000)};
  double const distance = std::sqrt(std::pow(40 * 3.9887, 2) + std::pow(30 * 6.6522, 2));
  EXPECT_DOUBLE_EQ(t.distance(), distance);
  EXPECT_DOUBLE_EQ(t.time(), 2000);
  EXPECT_DOUBLE_EQ(t.velocity(), distance / (2000 * 15.625));
  EXPECT_DOUBLE_EQ(t.beta(), distance / (2000 * 15.625) / 30.0);
  EXPECT_DOUBLE_EQ(t.slope_cell_plane(), 40.0 / 30);
  EXPECT_DOUBLE_EQ(t.slope_time_plane(), 2000.0 / 30);
  EXPECT_DOUBLE_EQ(t.slope_cell_time(), 40.0 / 2000);
  EXPECT_DOUBLE_EQ(t.slope_plane_time(), 30.0 / 2000);
  EXPECT_DOUBLE_EQ(t.slope_time_cell(), 2000.0 / 40);
  EXPECT_EQ(t.min_plane(), 10u);
  EXPECT_EQ(t.max_plane(), 40u);
  EXPECT_EQ(t.min_cell(), 20u);
  EXPECT_EQ(t.max_cell(), 60u);
  EXPECT_EQ(t.plane_difference(), 30);
  EXPECT_EQ(t.cell_difference(), 40);
  EXPECT_EQ(t.start().TDC().val, 1000u);
  EXPECT_EQ(t.end().TDC().val, 3000u);

  // Backwards in plane, cell and time: the unsigned time difference read
  // as signed.
  Track const back{hit(40, 60, 1, 3000), hit(10, 20, 1, 1000)};
  EXPECT_DOUBLE_EQ(back.time(), -2000);
  EXPECT_EQ(back.plane_difference(), -30);
  EXPECT_EQ(back.min_plane(), 10u);
  EXPECT_EQ(back.max_cell(), 60u);
}

TEST(SmtTrack, SlopeGuards)
{
  struct Case {
    char const* what;
    DAQHit start, end;
    bool plane, time, cell;
  } const cases[]{
    {"same plane", hit(10, 20, 1, 1000), hit(10, 60, 1, 3000), false, true, true},
    {"same time", hit(10, 20, 1, 1000), hit(40, 60, 1, 1000), true, false, true},
    {"same cell", hit(10, 20, 1, 1000), hit(40, 20, 1, 3000), true, true, false},
    {"same hit", hit(10, 20, 1, 1000), hit(10, 20, 1, 1000), false, false, false},
  };
  for (auto const& c : cases) {
    Track const t{c.start, c.end};
    EXPECT_EQ(t.slope_plane_is_valid(), c.plane) << c.what;
    EXPECT_EQ(t.slope_time_is_valid(), c.time) << c.what;
    EXPECT_EQ(t.slope_cell_is_valid(), c.cell) << c.what;
    auto guarded = [](bool valid, auto get) {
      if (valid) {
        EXPECT_NO_THROW(get());
        return;
      }
      ::testing::internal::CaptureStderr();
      try {
        get();
        ADD_FAILURE() << "no error";
      }
      catch (art::Exception const& e) {
        EXPECT_EQ(e.categoryCode(), art::errors::LogicError);
      }
      EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                "\n\tThe slope is invalid.\n\nPlease check Track::slope_is_valid() before accessing Track::slope().\n");
    };
    guarded(c.plane, [&] { return t.slope_cell_plane(); });
    guarded(c.plane, [&] { return t.slope_time_plane(); });
    guarded(c.time, [&] { return t.slope_cell_time(); });
    guarded(c.time, [&] { return t.slope_plane_time(); });
    guarded(c.cell, [&] { return t.slope_time_cell(); });
  }
  // A dt of 0 gives an infinite speed; no test in the track stops on it.
  EXPECT_TRUE(std::isinf(Track(hit(10, 20, 1, 1000), hit(40, 60, 1, 1000)).beta()));
}

// ---- whole searches ------------------------------------------------------------

TEST(SmtSearch, CleanCrossingGivesOneDecision)
{
  Crossing const c;
  auto const d = search(Settings{}, crossing(c));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].mask(), quill::TRIG_ID_DATA_SLOWMONO);
  EXPECT_EQ(d[0].prescale(), 1u);
  EXPECT_EQ(d[0].extra_info(), 1);
  EXPECT_EQ(d[0].start(), c.t0 - 100);
  EXPECT_EQ(d[0].duration(), timeAt(c, c.n) - c.t0 + 200);
}

TEST(SmtSearch, HitCounts)
{
  // One plane per step, so that an X hit whose partner is gone is still
  // confirmed by its neighbour's partner (one plane away, 100 ticks).
  struct Case {
    char const* what;
    int n;     // X hits: n + 1
    int dropY; // view-2 hits removed from the middle
    bool fires;
  } const cases[]{
    {"21 X, 21 Y: 20 from the entry up to before the exit", 20, 0, true},
    {"21 X, 20 Y", 20, 1, true},
    {"21 X, 19 Y", 20, 2, false},
    {"20 X, 20 Y: 19 up to before the exit", 19, 0, false},
    {"19 X", 18, 0, false},
  };
  for (auto const& cs : cases) {
    Crossing c;
    c.n = cs.n;
    c.p1 = c.p0 + cs.n;
    c.ticks = 100.0 * cs.n;
    HitList hits = crossing(c);
    for (int k = 0; k < cs.dropY; ++k) hits.erase(hits.begin() + 11 + 2 * k); // partners of hits 5, 6
    Settings s;
    s.minBeta = 1e-4;
    s.maxBeta = 1e-2;
    EXPECT_EQ(search(s, hits).size(), cs.fires ? 1u : 0u) << cs.what;
  }
}

TEST(SmtSearch, NothingToSearch)
{
  Crossing const c;
  HitList const all = crossing(c);
  HitList onlyX;
  for (auto const& h : all)
    if (h.View().val == 1) onlyX.push_back(h);
  EXPECT_TRUE(search(Settings{}, onlyX).empty());
  EXPECT_TRUE(search(Settings{}, HitList{}).empty());

  // All confirmed hits inside: no surface hit, no entry.
  Crossing inside;
  inside.c0 = 20;
  inside.c1 = 360;
  EXPECT_TRUE(search(Settings{}, crossing(inside)).empty());
}

TEST(SmtSearch, TrackLength)
{
  // Along planes at cell 100, entering at plane 2 (surface) and leaving
  // at plane 62 (399.1 cm) or 63 (405.8 cm); the exit is a surface hit by
  // a partner on cell 380.  400 cm is the shortest track.
  struct Case {
    std::uint32_t p1;
    bool fires;
  } const cases[]{{62, false}, {63, true}};
  for (auto const& cs : cases) {
    Crossing c;
    c.p0 = 2;
    c.p1 = cs.p1;
    c.c0 = c.c1 = 100;
    c.n = static_cast<int>(cs.p1 - 2);
    c.ticks = 60; // one tick per plane or so: beta is not what is tested
    HitList hits = crossing(c);
    hits.back() = hit(cs.p1, 380, 2, timeAt(c, c.n));
    Settings s;
    s.minBeta = 0;
    s.maxBeta = 1e9;
    EXPECT_EQ(search(s, hits).size(), cs.fires ? 1u : 0u) << cs.p1;
  }
}

TEST(SmtSearch, GapAlongTheTrack)
{
  Crossing const c;
  // Five missing hits in the middle: 47 cells without a hit.
  auto const d = search(Settings{}, crossing(c, {18, 19, 20, 21, 22}));
  EXPECT_TRUE(d.empty());
  // The same with a cell gap cut that allows it.
  Settings wide;
  wide.maxCellGap = 60;
  wide.maxPlaneGap = 7;
  EXPECT_EQ(search(wide, crossing(c, {18, 19, 20, 21, 22})).size(), 1u);
}

namespace {
  // A crossing whose end hits make four surface hits: the first (cell 2)
  // and the last (cell 383), and their neighbours, confirmed by the ends'
  // partners one plane away.  Pairs in the order tried, with the good
  // tracks numbered: (0, 48) 1, (0, 47) 2, (0, 1) short, (1, 48) 3,
  // (1, 47) 4, (1, 47 ...) then (47, 48) short.
  Crossing fourSurfaceHits()
  {
    Crossing c;
    c.c1 = 383;
    c.n = 48;
    c.p1 = 58;
    c.ticks = 3400;
    return c;
  }
} // namespace

TEST(SmtSearch, Sparsification)
{
  Crossing const c = fourSurfaceHits();
  HitList const hits = crossing(c);
  struct Case {
    unsigned factor;
    int entryStep, exitStep; // -1: no decision
  } const cases[]{{1, 0, 48}, {2, 0, 47}, {3, 1, 48}, {4, 1, 47}, {5, -1, -1}};
  for (auto const& cs : cases) {
    Settings s;
    s.sparsification = cs.factor;
    auto const d = search(s, hits);
    if (cs.exitStep < 0) {
      EXPECT_TRUE(d.empty()) << cs.factor;
      continue;
    }
    ASSERT_EQ(d.size(), 1u) << cs.factor;
    EXPECT_EQ(d[0].start(), timeAt(c, cs.entryStep) - 100) << cs.factor;
    EXPECT_EQ(d[0].start() + d[0].duration(), timeAt(c, cs.exitStep) + 100) << cs.factor;
    EXPECT_EQ(d[0].extra_info(), 1) << cs.factor;
  }
}

TEST(SmtSearch, TimeLimit)
{
  // A gap fails every walk; only the time limit can make a decision, then
  // with the last surface hit as exit and extra information 3.  The clock
  // is read once at the start and once per pair that reaches the limit.
  Crossing const c = fourSurfaceHits();
  HitList const hits = crossing(c, {20, 21, 22, 23, 24});
  using std::chrono::milliseconds;
  struct Case {
    char const* what;
    bool use;
    double limit;
    std::chrono::microseconds step;
    unsigned factor;
    int entryStep; // -1: no decision
  } const cases[]{
    {"limit 0, clock moves 1 ms a read", true, 0.0, milliseconds{1}, 1, 0},
    {"limit 0, clock stands still", true, 0.0, milliseconds{0}, 1, -1},
    {"limit 0, clock moves 999 us a read: 1 ms at the second pair", true, 0.0, std::chrono::microseconds{999}, 1, 0},
    {"limit 0, clock moves 200 us a read: never 1 ms", true, 0.0, std::chrono::microseconds{200}, 1, -1},
    {"limit 1, clock moves 1 ms a read: the second pair", true, 1.0, milliseconds{1}, 1, 0},
    {"limit 0, sparsification 3: the third good track", true, 0.0, milliseconds{1}, 3, 1},
    {"limit 1, sparsification 3: one walked pair only", true, 1.0, milliseconds{1}, 3, -1},
    {"no limit", false, 0.0, milliseconds{1}, 1, -1},
    {"negative limit", true, -1.0, milliseconds{0}, 1, 0},
  };
  for (auto const& cs : cases) {
    Settings s;
    s.useTimeout = cs.use;
    s.timeout = cs.limit;
    s.sparsification = cs.factor;
    auto const d = search(s, hits, steppingClock(cs.step));
    ASSERT_EQ(d.size(), cs.entryStep >= 0 ? 1u : 0u) << cs.what;
    if (cs.entryStep < 0) continue;
    EXPECT_EQ(d[0].extra_info(), 3) << cs.what;
    EXPECT_EQ(d[0].start(), timeAt(c, cs.entryStep) - 100) << cs.what;
    EXPECT_EQ(d[0].start() + d[0].duration(), timeAt(c, c.n) + 100) << cs.what;
  }
}

TEST(SmtSearch, TimeLimitOnTheRealClock)
{
  // A limit far away changes nothing on a clean crossing.
  Settings s;
  s.useTimeout = true;
  s.timeout = 60000;
  auto const d = search(s, crossing(Crossing{}));
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].extra_info(), 1);
}

TEST(SmtSearch, DecisionWindow)
{
  struct Case {
    std::uint64_t t0;
    unsigned buffer;
    std::uint64_t start;
  } const cases[]{{10000, 100, 9900}, {10000, 0, 10000}, {100, 100, 0}, {50, 100, 0}, {0, 7, 0}};
  for (auto const& cs : cases) {
    Crossing c;
    c.t0 = cs.t0;
    Settings s;
    s.buffer = cs.buffer;
    auto const d = search(s, crossing(c));
    ASSERT_EQ(d.size(), 1u) << cs.t0;
    EXPECT_EQ(d[0].start(), cs.start) << cs.t0 << "/" << cs.buffer;
    EXPECT_EQ(d[0].start() + d[0].duration(), timeAt(c, c.n) + cs.buffer) << cs.t0 << "/" << cs.buffer;
  }
}

TEST(SmtSearch, EachSearchReplacesTheDecisions)
{
  smt::Trigger trigger{Settings{}.pset()};
  HitList const good = crossing(Crossing{});
  HitList const none;
  EXPECT_TRUE(trigger.run_algorithm(art::Handle<HitList>{&good, art::ProductID{}, nullptr}));
  EXPECT_TRUE(trigger.run_algorithm(art::Handle<HitList>{&good, art::ProductID{}, nullptr}));
  EXPECT_EQ(trigger.trigger_decisions().size(), 1u);
  EXPECT_FALSE(trigger.run_algorithm(art::Handle<HitList>{&none, art::ProductID{}, nullptr}));
  EXPECT_TRUE(trigger.trigger_decisions().empty());
}

// The walk's GapSet answers as gap_exceeds_cut on a copy of the set, for
// random sets, values and cuts (negative cuts and sets of none or one value
// included), and keeps answering so as values go in.
TEST(SmtGapSet, AnswersAsGapExceedsCutOnACopy)
{
  std::mt19937 rng{4242};
  std::uniform_int_distribution<int> size{0, 6}, value{-5, 40}, cut{-10002, 12};
  for (int round = 0; round != 3000; ++round) {
    std::set<std::int32_t> values;
    for (int n = size(rng); n > 0; --n) values.insert(value(rng));
    std::int32_t const c = round % 50 == 0 ? -9999 - round % 3 : cut(rng);
    // The walk's own sets, refilled as the walk refills them, answer alike.
    steps::SortedInts flat;
    flat = {};
    for (std::int32_t v : values) flat.insert(v);
    steps::GapSet gaps{values, c};
    steps::GapSet flatGaps{flat, c};
    for (int step = 0; step != 8; ++step) {
      std::int32_t const v = value(rng);
      bool const expected = steps::gap_exceeds_cut(values, v, c);
      ASSERT_EQ(gaps.exceedsWith(v), expected) << "cut " << c << " value " << v << " set of " << values.size();
      ASSERT_EQ(flatGaps.exceedsWith(v), expected) << "sorted vector: cut " << c << " value " << v;
      ASSERT_EQ(steps::gap_exceeds_cut(flat, v, c), expected);
      ASSERT_EQ(steps::find_max_gap(flat), steps::find_max_gap(values));
      // The values that do not exceed form the one interval allowed() gives.
      auto const [lo, hi] = flatGaps.allowed();
      for (std::int32_t w = -40; w != 90; ++w)
        ASSERT_EQ(!flatGaps.exceedsWith(w), lo <= w && w <= hi) << "cut " << c << " value " << w;
      if (step % 2 == 0) {
        std::int32_t const in = value(rng);
        gaps.insert(in);
        flatGaps.insert(in);
      }
    }
    ASSERT_TRUE(std::equal(flat.begin(), flat.end(), values.begin(), values.end())) << "the same values, in order";
  }
}
