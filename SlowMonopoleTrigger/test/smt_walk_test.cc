// The slow-monopole search's walk and whole search against plain reference
// versions kept here: the walk that visits every confirmed hit in turn and
// tests it with the step functions, and the search around it as it was
// written first (view split by a stable partition, windows by bisection,
// a Track and good_track for every pair).  Both must give the same answers
// and sets, and the same decisions, on random hit lists and on simulated
// milliblocks with slow monopoles.

#include "SlowMonopoleTrigger/Constants.h"
#include "SlowMonopoleTrigger/Track.h"
#include "SlowMonopoleTrigger/Trigger.h"
#include "SlowMonopoleTrigger/test/SmtTestConfig.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/LoomTypes.h"
#include "quill/TriggerIDs.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

using namespace kelopyx;
using smt::Track;
namespace steps = smt::steps;
namespace C = smt::Constants;

namespace {

  DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{100}, TDC{time}};
  }

  std::int32_t plane(DAQHit const& h) { return h.Plane().val; }
  std::int32_t cell(DAQHit const& h) { return h.Cell().val; }
  std::uint64_t time(DAQHit const& h) { return h.TDC().val; }

  // ---- the reference ---------------------------------------------------------

  std::int32_t truncToInt32(double v)
  {
    if (std::isnan(v)) return 0;
    constexpr double lo = std::numeric_limits<std::int32_t>::min();
    constexpr double hi = std::numeric_limits<std::int32_t>::max();
    return static_cast<std::int32_t>(std::clamp(std::trunc(v), lo, hi));
  }

  std::uint64_t gapTime(std::uint64_t t0, double slope, std::int32_t cut)
  {
    std::int64_t const s = std::abs(static_cast<std::int64_t>(truncToInt32(slope)));
    return t0 + static_cast<std::uint64_t>(s * static_cast<std::int64_t>(cut));
  }

  // The gap test along the track over hits [first, last), hit by hit, with
  // copies of the sets for every test.
  bool referenceWalk(Track const& track, HitList const& hits, std::size_t first, std::size_t last,
                     std::int32_t planeCut, std::int32_t cellCut, std::set<std::int32_t>& planes,
                     std::set<std::int32_t>& cells)
  {
    DAQHit const n = track.start();
    planes = {plane(n)};
    cells = {cell(n)};
    std::uint64_t const tPlane =
      track.slope_plane_is_valid() ? gapTime(time(n), track.slope_time_plane(), planeCut) : time(n);
    std::uint64_t const tCell = track.slope_cell_is_valid() ? gapTime(time(n), track.slope_time_cell(), cellCut) : time(n);
    std::uint64_t const tGap = std::min(tPlane, tCell);
    for (std::size_t k = first; k != last; ++k) {
      DAQHit const& h = hits[k];
      if (time(h) > tGap) {
        double const dt = static_cast<double>(static_cast<std::int64_t>(time(h) - time(n)));
        if (time(h) > tCell) {
          std::int32_t const expected =
            track.slope_time_is_valid() ? truncToInt32(cell(n) + dt * track.slope_cell_time()) : cell(n);
          if (steps::gap_exceeds_cut(cells, expected, cellCut)) return false;
        }
        if (time(h) > tPlane) {
          std::int32_t const expected =
            track.slope_time_is_valid() ? truncToInt32(plane(n) + dt * track.slope_plane_time()) : plane(n);
          if (steps::gap_exceeds_cut(planes, expected, planeCut)) return false;
        }
      }
      if (steps::hit_is_in_time_with_road(h, track)) {
        cells.insert(cell(h));
        planes.insert(plane(h));
      }
    }
    return true;
  }

  struct Settings {
    int maxCellGap{20};
    int maxPlaneGap{10};
    unsigned sparsification{2};
    double maxBeta{1e-2};
    double minBeta{1e-4};
    unsigned buffer{640};
    double limit{0}; // ms; 0: no time limit

    fhicl::ParameterSet pset() const
    {
      return kelopyx::testing::smtConfig(maxCellGap, maxPlaneGap, sparsification, maxBeta, minBeta, buffer,
                                         limit > 0 ? limit : 1000, limit > 0);
    }
  };

  // A Trigger whose clock stands still and counts its readings: one when
  // the search starts and one for every good track that the sparsification
  // lets through, so the count tells whether the search found the
  // reference's good tracks.
  struct CountingSearch {
    std::shared_ptr<std::uint64_t> reads = std::make_shared<std::uint64_t>(0);
    smt::Trigger trigger;
    // With a time limit far beyond any search.
    static Settings timed(Settings s)
    {
      s.limit = 1e15;
      return s;
    }
    explicit CountingSearch(Settings const& s)
      : trigger{timed(s).pset(), [n = reads] {
                  ++*n;
                  return std::chrono::steady_clock::time_point{};
                }}
    {}
  };

  struct Outcome {
    bool fired = false;
    std::uint64_t start = 0, duration = 0;
    std::int64_t extra = 0;
    std::uint64_t goodTracks = 0;
    bool operator==(Outcome const&) const = default;
  };

  std::ostream& operator<<(std::ostream& o, Outcome const& d)
  {
    return o << (d.fired ? "decision " : "none ") << d.start << "+" << d.duration << " extra " << d.extra;
  }

  // The search without a time limit, as first written: a copy of the hit
  // list partitioned by view, windows found by bisection, every exit after
  // the entry tried with a Track and the good-track test, the hit count by
  // bisection, and the reference walk.
  Outcome referenceSearch(Settings const& s, HitList const& input)
  {
    using namespace C;
    HitList all{input};
    auto const firstY = std::stable_partition(all.begin(), all.end(), CompareDAQHit<View>{});
    HitList const y(firstY, all.end());
    HitList const x(all.begin(), firstY);
    Outcome out;
    if (x.size() < TRACK_MIN_HITS || y.size() < TRACK_MIN_HITS) return out;
    HitList contained, surface;
    for (DAQHit const& h : x) {
      std::uint64_t const t = time(h);
      auto const first = t < VIEW_MATCH_TDC_CUT ? y.cbegin() : steps::find(y, t - VIEW_MATCH_TDC_CUT);
      auto const last = t > std::numeric_limits<std::uint64_t>::max() - VIEW_MATCH_TDC_CUT ?
                          y.cend() :
                          steps::find(first, y.cend(), t + VIEW_MATCH_TDC_CUT);
      auto const match = std::find_if(first, last, [&h](DAQHit const& o) { return steps::hits_are_view_matched(h, o); });
      if (match == last) continue;
      contained.push_back(h);
      if (steps::hit_is_on_surface(h) || std::any_of(match, last, [&h](DAQHit const& o) {
            return steps::hits_are_view_matched(h, o) && steps::hit_is_on_surface(o);
          }))
        surface.push_back(h);
    }
    if (contained.size() < TRACK_MIN_HITS) return out;

    std::set<std::int32_t> planes, cells;
    for (auto n = surface.cbegin(); n != surface.cend(); ++n) {
      auto const c0 = steps::find(contained, time(*n));
      for (auto x = surface.cend() - 1; x != n; --x) {
        auto const c1 = steps::find(c0, contained.cend(), time(*x));
        if (c1 - c0 < static_cast<std::ptrdiff_t>(TRACK_MIN_HITS)) continue;
        Track const track{*n, *x};
        if (track.distance() < TRACK_MIN_DISTANCE || track.beta() < s.minBeta || track.beta() > s.maxBeta ||
            std::abs(static_cast<std::int64_t>(track.plane_difference())) <= s.maxPlaneGap)
          continue;
        if (++out.goodTracks % s.sparsification != 0) continue;
        if (!referenceWalk(track, contained, static_cast<std::size_t>(c0 - contained.cbegin()),
                           static_cast<std::size_t>(c1 - contained.cbegin()), s.maxPlaneGap, s.maxCellGap, planes,
                           cells))
          continue;
        planes.insert(plane(*x));
        if (planes.size() < TRACK_MIN_UNIQUE_PLANES) continue;
        if (steps::find_max_gap(planes) > s.maxPlaneGap) continue;
        cells.insert(cell(*x));
        if (steps::find_max_gap(cells) > s.maxCellGap) continue;
        out.fired = true;
        std::uint64_t const start = time(*n) > s.buffer ? time(*n) - s.buffer : 0;
        out.start = start;
        out.duration = time(*x) + s.buffer - start;
        out.extra = 1;
        return out;
      }
    }
    return out;
  }

  Outcome search(smt::Trigger& trigger, HitList const& hits)
  {
    Outcome out;
    out.fired = trigger.run_algorithm(art::Handle<HitList>{&hits, art::ProductID{}, nullptr});
    auto const d = trigger.trigger_decisions();
    EXPECT_EQ(d.size(), out.fired ? 1u : 0u);
    if (!d.empty()) {
      EXPECT_EQ(d[0].mask(), quill::TRIG_ID_DATA_SLOWMONO);
      EXPECT_EQ(d[0].prescale(), 1u);
      out.start = d[0].start();
      out.duration = d[0].duration();
      out.extra = d[0].extra_info();
    }
    return out;
  }

  // ---- walks on random hit lists -----------------------------------------------

  // Hits along the line from (p0, c0, t0) to (p1, c1, t1), some jittered in
  // plane, cell and time, some left out, with noise around them; times
  // drawn from a coarse grid so that many are equal.  In time order (the
  // order among equal times as drawn).
  struct Scene {
    HitList hits;
    DAQHit entry, exit;
  };

  Scene randomScene(std::mt19937_64& rng, std::uint64_t base)
  {
    auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
      return std::uniform_int_distribution<std::int64_t>{lo, hi}(rng);
    };
    std::int64_t const planes = uniform(1, 60), cells = uniform(1, 80);
    std::int64_t const p0 = uniform(0, 4), c0 = uniform(0, 4);
    std::int64_t const p1 = uniform(0, 1) ? p0 + uniform(0, planes) : std::max<std::int64_t>(0, p0 - uniform(0, 3));
    std::int64_t const c1 = uniform(0, 3) ? c0 + uniform(0, cells) : std::max<std::int64_t>(0, c0 - uniform(0, 3));
    std::int64_t const grid = uniform(0, 2) == 0 ? 1 : uniform(2, 40);
    std::int64_t const duration = uniform(0, 6) == 0 ? 0 : uniform(1, 4000);
    std::int64_t const onLine = uniform(0, 80), noise = uniform(0, 60);
    std::int64_t const jitter = uniform(0, 3), timeJitter = uniform(0, 100);
    HitList hits;
    auto snap = [&](std::int64_t t) { return std::max<std::int64_t>(0, t / grid * grid); };
    for (std::int64_t k = 1; k < onLine; ++k) {
      double const f = static_cast<double>(k) / static_cast<double>(onLine);
      std::int64_t const p = std::max<std::int64_t>(0, std::llround(p0 + f * (p1 - p0)) + uniform(-jitter, jitter));
      std::int64_t const c = std::max<std::int64_t>(0, std::llround(c0 + f * (c1 - c0)) + uniform(-jitter, jitter));
      std::int64_t const t = snap(std::llround(f * duration) + uniform(-timeJitter, timeJitter));
      if (uniform(0, 5) == 0) continue;
      hits.push_back(hit(static_cast<std::uint32_t>(std::min<std::int64_t>(p, 2000)),
                         static_cast<std::uint32_t>(std::min<std::int64_t>(c, 500)), 1, base + static_cast<std::uint64_t>(t)));
    }
    for (std::int64_t k = 0; k < noise; ++k)
      hits.push_back(hit(static_cast<std::uint32_t>(uniform(0, planes + 6)), static_cast<std::uint32_t>(uniform(0, cells + 6)),
                         1, base + static_cast<std::uint64_t>(snap(uniform(-50, duration + 50)))));
    Scene s;
    s.entry = hit(static_cast<std::uint32_t>(p0), static_cast<std::uint32_t>(c0), 1, base);
    s.exit = hit(static_cast<std::uint32_t>(p1), static_cast<std::uint32_t>(c1), 1, base + static_cast<std::uint64_t>(duration));
    hits.push_back(s.entry);
    if (uniform(0, 1)) hits.push_back(s.exit);
    std::stable_sort(hits.begin(), hits.end(), [](DAQHit const& a, DAQHit const& b) { return time(a) < time(b); });
    s.hits = std::move(hits);
    return s;
  }

  // Whether the pair makes a decision once walked: the reference walk
  // passes and the planes and cells with the exit's pass their tests.
  bool referenceAccepts(HitList const& hits, DAQHit const& entry, DAQHit const& exit, std::int32_t planeCut,
                        std::int32_t cellCut)
  {
    Track const track{entry, exit};
    std::size_t const first = static_cast<std::size_t>(steps::find(hits, time(entry)) - hits.cbegin());
    std::size_t const last = std::max(
      first, static_cast<std::size_t>(steps::find(hits.cbegin() + static_cast<std::ptrdiff_t>(first), hits.cend(), time(exit)) -
                                      hits.cbegin()));
    std::set<std::int32_t> planes, cells;
    if (!referenceWalk(track, hits, first, last, planeCut, cellCut, planes, cells)) return false;
    planes.insert(plane(exit));
    cells.insert(cell(exit));
    return planes.size() >= C::TRACK_MIN_UNIQUE_PLANES && steps::find_max_gap(planes) <= planeCut &&
           steps::find_max_gap(cells) <= cellCut;
  }

  // Runs both walks for the track from entry to exit over the hits from
  // the entry's time up to before the exit's, and compares them; a pair
  // that leavesEntry turns away must not make a decision.
  void expectSameWalk(HitList const& hits, DAQHit const& entry, DAQHit const& exit, std::int32_t planeCut,
                      std::int32_t cellCut, steps::TrackWalk& walk, std::string const& what)
  {
    Track const track{entry, exit};
    std::size_t const first = static_cast<std::size_t>(steps::find(hits, time(entry)) - hits.cbegin());
    std::size_t const last =
      std::max(first, static_cast<std::size_t>(steps::find(hits.cbegin() + static_cast<std::ptrdiff_t>(first), hits.cend(),
                                                           time(exit)) -
                                               hits.cbegin()));
    std::set<std::int32_t> refPlanes, refCells;
    bool const expected = referenceWalk(track, hits, first, last, planeCut, cellCut, refPlanes, refCells);
    steps::SortedInts planes, cells;
    bool const got = walk.walk(track, first, last, planeCut, cellCut, planes, cells);
    ASSERT_EQ(got, expected) << what;
    if (!walk.leavesEntry(entry, exit, planeCut)) {
      ASSERT_FALSE(referenceAccepts(hits, entry, exit, planeCut, cellCut)) << what << ": turned away, yet a decision";
    }
    if (!expected) return;
    ASSERT_TRUE(std::equal(planes.begin(), planes.end(), refPlanes.begin(), refPlanes.end())) << what << ": planes";
    ASSERT_TRUE(std::equal(cells.begin(), cells.end(), refCells.begin(), refCells.end())) << what << ": cells";
  }

} // namespace

// Random crossings with noise, jitter, equal times, tracks along one plane
// or one cell, backwards in plane or cell, of no duration, and cuts from
// negative (nothing passes) through 0 to wide, some at the exact gaps of
// the scene; each scene walked for many exits, its own and those of other
// hits.
TEST(SmtWalk, SameAsHitByHitOnRandomScenes)
{
  std::mt19937_64 rng{20261218};
  steps::TrackWalk walk;
  int passed = 0, failed = 0;
  for (int round = 0; round != 1500; ++round) {
    std::uint64_t const base = round % 7 == 0 ? 0 : round % 7 == 1 ? (std::uint64_t{1} << 40) : 100000;
    Scene const scene = randomScene(rng, base);
    walk.index(scene.hits);
    std::int32_t const cuts[]{-10000, -1, 0, 1, 2, 3, 5, 10, 20, 40};
    for (int trial = 0; trial != 12; ++trial) {
      std::int32_t const planeCut = cuts[rng() % std::size(cuts)];
      std::int32_t const cellCut = cuts[rng() % std::size(cuts)];
      DAQHit const exit = trial == 0 || scene.hits.size() < 2 ? scene.exit : scene.hits[rng() % scene.hits.size()];
      DAQHit const entry = trial < 8 || scene.hits.size() < 2 ? scene.entry : scene.hits[rng() % scene.hits.size()];
      std::ostringstream what;
      what << "round " << round << " trial " << trial << " cuts " << planeCut << "/" << cellCut;
      std::set<std::int32_t> p, c;
      expectSameWalk(scene.hits, entry, exit, planeCut, cellCut, walk, what.str());
      if (::testing::Test::HasFatalFailure()) return;
      Track const t{entry, exit};
      std::size_t const first = static_cast<std::size_t>(steps::find(scene.hits, time(entry)) - scene.hits.cbegin());
      std::size_t const last = static_cast<std::size_t>(steps::find(scene.hits, time(exit)) - scene.hits.cbegin());
      (referenceWalk(t, scene.hits, first, std::max(first, last), planeCut, cellCut, p, c) ? passed : failed)++;
    }
  }
  // Both outcomes are well represented.
  EXPECT_GT(passed, 2000);
  EXPECT_GT(failed, 2000);
}

// Hand-made edges: a gap exactly at the cut and one past it, in planes and
// in cells; hits all at the entry's time; a track along one plane (no road)
// and along one cell; the detector's last planes and cells; times near the
// top of the counter; a list out of time order (the walk must still answer
// as the hit-by-hit walk does).
TEST(SmtWalk, SameAsHitByHitOnEdges)
{
  steps::TrackWalk walk;
  struct Case {
    char const* what;
    HitList hits;
    DAQHit entry, exit;
  };
  auto line = [](std::uint32_t p0, std::uint32_t c0, std::uint64_t t0, std::uint32_t p1, std::uint32_t c1,
                 std::uint64_t t1, int n, std::vector<int> const& skip) {
    HitList h;
    for (int k = 0; k <= n; ++k) {
      if (std::find(skip.begin(), skip.end(), k) != skip.end()) continue;
      auto at = [&](double a, double b) { return a + (b - a) * k / n; };
      h.push_back(hit(static_cast<std::uint32_t>(std::lround(at(p0, p1))), static_cast<std::uint32_t>(std::lround(at(c0, c1))),
                      1, t0 + static_cast<std::uint64_t>(std::llround(at(0, static_cast<double>(t1 - t0))))));
    }
    return h;
  };
  std::uint64_t const top = std::numeric_limits<std::uint64_t>::max() - 5000;
  std::vector<Case> cases{
    {"clean", line(0, 0, 1000, 40, 80, 5000, 40, {}), hit(0, 0, 1, 1000), hit(40, 80, 1, 5000)},
    {"steps of 10 planes and 20 cells", line(0, 0, 1000, 40, 80, 5000, 4, {}), hit(0, 0, 1, 1000),
     hit(40, 80, 1, 5000)},
    {"one step of 20 planes and 40 cells", line(0, 0, 1000, 40, 80, 5000, 4, {2}), hit(0, 0, 1, 1000),
     hit(40, 80, 1, 5000)},
    {"all at the entry's time", line(0, 0, 1000, 40, 80, 1000, 40, {}), hit(0, 0, 1, 1000), hit(40, 80, 1, 1001)},
    {"along one plane", line(7, 0, 1000, 7, 80, 5000, 40, {}), hit(7, 0, 1, 1000), hit(7, 80, 1, 5000)},
    {"along one cell", line(0, 9, 1000, 40, 9, 5000, 40, {}), hit(0, 9, 1, 1000), hit(40, 9, 1, 5000)},
    {"backwards", line(895, 383, 1000, 855, 300, 9000, 40, {}), hit(895, 383, 1, 1000), hit(855, 300, 1, 9000)},
    {"detector's far edges", line(895, 383, 1000, 850, 383, 9000, 45, {20}), hit(895, 383, 1, 1000),
     hit(850, 383, 1, 9000)},
    {"near the top of the counter", line(0, 0, top, 40, 80, top + 4000, 40, {10}), hit(0, 0, 1, top),
     hit(40, 80, 1, top + 4000)},
    {"no duration", line(0, 0, 1000, 40, 80, 1000, 40, {}), hit(0, 0, 1, 1000), hit(40, 80, 1, 1000)},
  };
  HitList shuffled = line(0, 0, 1000, 40, 80, 5000, 40, {});
  std::swap(shuffled[3], shuffled[30]);
  cases.push_back({"out of time order", shuffled, hit(0, 0, 1, 1000), hit(40, 80, 1, 5000)});
  for (auto const& c : cases) {
    walk.index(c.hits);
    for (std::int32_t const planeCut : {-1, 0, 9, 10, 11, 19, 20, 21})
      for (std::int32_t const cellCut : {-1, 0, 2, 19, 20, 21, 40})
        expectSameWalk(c.hits, c.entry, c.exit, planeCut, cellCut, walk,
                       std::string{c.what} + " cuts " + std::to_string(planeCut) + "/" + std::to_string(cellCut));
  }
}

// ---- whole searches ------------------------------------------------------------

namespace {
  // Simulated milliblocks at a fraction of the nominal occupancy with slow
  // monopoles of the whole beta range injected, as test-stand hits in time
  // order.
  std::vector<HitList> simulated(double occupancy, std::uint32_t milliblocks, std::uint32_t monopoles, std::uint64_t seed)
  {
    recsim::SimConfig config;
    config.milliblocks = milliblocks;
    config.cosmicRateHz = 92000.0 * occupancy;
    config.noiseRateHz *= occupancy;
    config.slowMonopoles = monopoles;
    config.slowMonopoleBeta = {recsim::kSlowestMonopoleBeta, recsim::kFastestSlowMonopoleBeta};
    config.seed = seed;
    recsim::Simulator const sim{config};
    std::vector<HitList> out;
    for (std::uint32_t i = 0; i < milliblocks; ++i) {
      HitList hits;
      for (auto const& h : sim.milliblock(i).hits)
        hits.push_back(hit(h.plane, h.cell, h.view, h.tdc));
      std::stable_sort(hits.begin(), hits.end(), [](DAQHit const& a, DAQHit const& b) { return time(a) < time(b); });
      out.push_back(std::move(hits));
    }
    return out;
  }
} // namespace

// Walks on simulated milliblocks (cosmic muons, noise, slow monopoles),
// pairs of surface hits as the search makes them, compared one by one with
// the hit-by-hit walk; and the pairs leavesEntry turns away make no
// decision.
TEST(SmtWalk, SameAsHitByHitOnSimulatedMilliblocks)
{
  std::size_t walks = 0, passed = 0, accepted = 0, turnedAway = 0;
  steps::TrackWalk walk;
  for (HitList const& hits : simulated(0.1, 2, 4, 77)) {
    steps::HitMap map;
    steps::split_by_view(hits, map);
    steps::find_view_matched_hits(map);
    HitList const& contained = map["x_contained"];
    HitList const& surface = map["x_surface"];
    walk.index(contained);
    for (std::size_t n = 0; n < surface.size(); n += 4)
      for (std::size_t x = n + 1; x < surface.size(); x += 7) {
        Track const t{surface[n], surface[x]};
        if (t.distance() < C::TRACK_MIN_DISTANCE || t.beta() < 1e-4 || t.beta() > 1e-2) continue;
        std::set<std::int32_t> p, c;
        std::size_t const first = static_cast<std::size_t>(steps::find(contained, time(surface[n])) - contained.cbegin());
        std::size_t const last = static_cast<std::size_t>(steps::find(contained, time(surface[x])) - contained.cbegin());
        ++walks;
        passed += referenceWalk(t, contained, first, last, 10, 20, p, c);
        accepted += referenceAccepts(contained, surface[n], surface[x], 10, 20);
        turnedAway += !walk.leavesEntry(surface[n], surface[x], 10);
        expectSameWalk(contained, surface[n], surface[x], 10, 20, walk, "simulated");
        if (::testing::Test::HasFatalFailure()) return;
      }
  }
  EXPECT_GT(walks, 1000u);
  EXPECT_GT(passed, 0u);
  EXPECT_GT(accepted, 0u);
  EXPECT_GT(turnedAway, walks / 2); // most pairs are turned away before their walk
}

// The whole search gives the reference's decision (or none) on simulated
// milliblocks with and without monopoles, for the prolog's settings and
// others (every good track walked, narrow and wide cuts, a narrow beta
// window), one Trigger reused over the milliblocks.
TEST(SmtSearchEquivalence, SameDecisionsOnSimulatedMilliblocks)
{
  std::vector<HitList> const blocks = simulated(0.15, 3, 3, 4242);
  std::vector<HitList> const quiet = simulated(0.15, 1, 0, 99);
  struct Case {
    char const* what;
    Settings s;
  } const cases[]{
    {"prolog", {}},
    {"every good track", {20, 10, 1, 1e-2, 1e-4, 640}},
    {"narrow cuts", {6, 3, 1, 1e-2, 1e-4, 0}},
    {"wide cuts", {60, 30, 3, 1e-2, 1e-4, 100}},
    {"slow betas only", {20, 10, 1, 1.25e-3, 0.8e-3, 640}},
  };
  int fired = 0;
  for (auto const& c : cases) {
    smt::Trigger trigger{c.s.pset()};
    CountingSearch counting{c.s};
    for (auto const* set : {&blocks, &quiet})
      for (std::size_t i = 0; i != set->size(); ++i) {
        Outcome expected = referenceSearch(c.s, (*set)[i]);
        std::uint64_t const walked = expected.goodTracks / c.s.sparsification;
        expected.goodTracks = 0;
        Outcome const got = search(trigger, (*set)[i]);
        EXPECT_EQ(got, expected) << c.what << " milliblock " << i;
        *counting.reads = 0;
        EXPECT_EQ(search(counting.trigger, (*set)[i]), expected) << c.what << " milliblock " << i << ", timed";
        EXPECT_EQ(*counting.reads, walked + 1) << c.what << " milliblock " << i << ": good tracks let through";
        fired += expected.fired;
      }
  }
  EXPECT_GT(fired, 3);
}

// The same on random hit lists: crossings of the whole cell range at betas
// around the window's ends, with hits left out (gaps), jitter and noise,
// and partners in the other view for most hits (some on the surface); a
// few crossings a list, at random times, with many equal times.  Each list
// also spread far in time and out of order (see below).
TEST(SmtSearchEquivalence, SameDecisionsOnRandomLists)
{
  std::mt19937_64 rng{7};
  auto uniform = [&rng](std::int64_t lo, std::int64_t hi) {
    return std::uniform_int_distribution<std::int64_t>{lo, hi}(rng);
  };
  int fired = 0, silent = 0;
  Settings const settings[]{{20, 10, 1, 1e-2, 1e-4, 640}, {20, 10, 2, 1e-2, 1e-4, 640}, {12, 6, 1, 2e-3, 5e-4, 10}};
  for (int round = 0; round != 150; ++round) {
    HitList hits;
    for (int crossing = 0, n = static_cast<int>(uniform(1, 3)); crossing != n; ++crossing) {
      std::int64_t const p0 = uniform(5, 600), p1 = p0 + uniform(40, 250);
      std::int64_t const c0 = uniform(0, 5), c1 = uniform(370, 383);
      double const cm = std::hypot((c1 - c0) * C::CELL_WIDTH, (p1 - p0) * C::PLANE_WIDTH);
      double const beta = std::pow(10.0, std::uniform_real_distribution<double>{-4.2, -1.8}(rng));
      std::int64_t const ticks = std::llround(cm / (beta * C::SPEED_OF_LIGHT * C::TDC_TICK));
      std::int64_t const t0 = uniform(0, 200000), grid = uniform(0, 1) ? 1 : uniform(2, 30);
      std::int64_t const steps = uniform(20, 200), jitter = uniform(0, 2);
      for (std::int64_t k = 0; k <= steps; ++k) {
        if (k != 0 && k != steps && uniform(0, 9) == 0) continue;
        double const f = static_cast<double>(k) / static_cast<double>(steps);
        std::int64_t const p = std::llround(p0 + f * (p1 - p0)) + (k % steps ? uniform(-jitter, jitter) : 0);
        std::int64_t const c = std::clamp<std::int64_t>(std::llround(c0 + f * (c1 - c0)) + uniform(-jitter, jitter), 0, 383);
        std::int64_t const t = (t0 + std::llround(f * static_cast<double>(ticks)) + uniform(-jitter * 20, jitter * 20)) / grid * grid;
        hits.push_back(hit(static_cast<std::uint32_t>(p), static_cast<std::uint32_t>(c), 1, static_cast<std::uint64_t>(std::max<std::int64_t>(t, 0))));
      }
    }
    for (std::int64_t k = uniform(0, 300); k > 0; --k)
      hits.push_back(hit(static_cast<std::uint32_t>(uniform(0, 895)), static_cast<std::uint32_t>(uniform(0, 383)), 1,
                         static_cast<std::uint64_t>(uniform(0, 400000))));
    std::size_t const xHits = hits.size();
    for (std::size_t k = 0; k != xHits; ++k)
      if (uniform(0, 5) != 0)
        hits.push_back(hit(static_cast<std::uint32_t>(plane(hits[k]) + uniform(0, 1)), uniform(0, 7) == 0 ? 380u : 100u, 2,
                           time(hits[k]) + static_cast<std::uint64_t>(uniform(0, 60))));
    std::stable_sort(hits.begin(), hits.end(), [](DAQHit const& a, DAQHit const& b) { return time(a) < time(b); });
    // The search screens exits several at once only on hits in time order
    // spread over less than 2^53 ticks; the same list with a confirmed
    // surface hit 2^54 ticks later, and with two hits of different times
    // swapped, take the loop over one exit after the other.
    HitList far = hits;
    far.push_back(hit(2, 100, 1, std::uint64_t{1} << 54));
    far.push_back(hit(2, 100, 2, std::uint64_t{1} << 54));
    HitList swapped = hits;
    for (std::size_t k = swapped.size() / 2; k + 1 < swapped.size(); ++k)
      if (time(swapped[k]) != time(swapped[k + 1])) {
        std::swap(swapped[k], swapped[k + 1]);
        break;
      }
    for (auto const& [what, list] : {std::pair{"in time order", &hits}, std::pair{"spread far", &far},
                                     std::pair{"out of order", &swapped}})
      for (auto const& s : settings) {
        smt::Trigger trigger{s.pset()};
        Outcome expected = referenceSearch(s, *list);
        std::uint64_t const walked = expected.goodTracks / s.sparsification;
        expected.goodTracks = 0;
        Outcome const got = search(trigger, *list);
        ASSERT_EQ(got, expected) << "round " << round << ", " << what;
        CountingSearch counting{s};
        ASSERT_EQ(search(counting.trigger, *list), expected) << "round " << round << ", " << what << ", timed";
        ASSERT_EQ(*counting.reads, walked + 1) << "round " << round << ", " << what << ": good tracks let through";
        (expected.fired ? fired : silent)++;
      }
  }
  EXPECT_GT(fired, 50);
  EXPECT_GT(silent, 50);
}

// The time limit on the steady clock (the Trigger's own), which is read
// only once the limit may have passed: a nominal milliblock without a
// crossing, whose whole search takes tens of milliseconds, ends soon after
// a limit of 2 ms with the decision the limit forces, search after search
// of one Trigger.
TEST(SmtTimeLimit, PassedOnTheSteadyClock)
{
  using Steady = std::chrono::steady_clock;
  HitList const hits = simulated(1.0, 1, 0, 4711).front();
  Settings s;
  smt::Trigger untimed{s.pset()};
  auto const begin = Steady::now();
  ASSERT_FALSE(search(untimed, hits).fired);
  auto const whole = Steady::now() - begin;
  if (whole < std::chrono::milliseconds{20}) GTEST_SKIP() << "the whole search took under 20 ms";
  s.limit = 2;
  smt::Trigger timed{s.pset()};
  for (int round = 0; round != 3; ++round) {
    auto const start = Steady::now();
    Outcome const got = search(timed, hits);
    auto const spent = Steady::now() - start;
    EXPECT_TRUE(got.fired) << "round " << round;
    EXPECT_EQ(got.extra, 3) << "round " << round;
    EXPECT_LT(spent, whole) << "round " << round;
  }
}

// Two entries at the same time in different planes, one after the other on
// one index: what is kept for the walks of one entry must not serve the
// other.  The crossing starts at the second; the first has nothing near it.
TEST(SmtWalk, EntriesAtOneTimeInDifferentPlanes)
{
  HitList hits;
  for (int k = 0; k <= 40; ++k)
    hits.push_back(hit(static_cast<std::uint32_t>(30 + k), static_cast<std::uint32_t>(2 * k), 1,
                       1000 + static_cast<std::uint64_t>(100 * k)));
  DAQHit const lonely = hit(0, 0, 1, 1000);
  hits.insert(hits.begin(), lonely);
  DAQHit const entry = hits[1], exit = hits.back();
  ASSERT_TRUE(referenceAccepts(hits, entry, exit, 10, 20));
  steps::TrackWalk walk;
  walk.index(hits);
  for (DAQHit const& first : {lonely, entry}) {
    EXPECT_FALSE(walk.leavesEntry(lonely, hit(60, 80, 1, 5000), 10));
    EXPECT_TRUE(walk.leavesEntry(entry, exit, 10)) << "after " << plane(first);
    expectSameWalk(hits, first, exit, 10, 20, walk, "entry in plane " + std::to_string(plane(first)));
  }
}
