// The per-event work of the calibration analyzer (kelopyx::Calibration) on
// a simulated full-detector milliblock of 5 ms (tools/recsim) at nominal
// occupancy (noise, 92,000 cosmic muons a second: ~90,000 hits).  The hit
// list is the time-ordered one the job hands the analyzer; the track hit
// lists are those the typical job's fit makes (time windows, noise cull,
// plane gaps, TrackFit::fitSlice on every slice, the X and Y hit lists of
// every accepted slice).
//
//   CalibrationEvent  the analyzer's work without the framework: the
//                     track-hit set, the free-hit set (flat HitSet) minus
//                     the track hits, addCounter and the counting into a
//                     real shared map (a segment of the benchmark's own),
//                     and every 20th event the TH2I of the completed
//                     buffer (booked here as a plain TH2I, not through
//                     the file service), amortised over the 20
//   NodeSetFreeHits   the same free hits and counting with a node-per-hit
//                     std::set, as HitSet was before (no shared map, no
//                     histogram: the set work alone)
//
// Counters: hits, track hits, free hits, ms (per milliblock).

#include "OnlineCalibration/NoiseCount.h"
#include "OnlineCalibration/SharedData.h"

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include "TH2I.h"

#include <benchmark/benchmark.h>
#include <boost/interprocess/shared_memory_object.hpp>
#include <unistd.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::calib::TrackHitLists;

  struct Milliblock {
    HitList hits;         // time-ordered
    TrackHitLists tracks; // one hit list per track
  };

  Milliblock makeMilliblock()
  {
    kelopyx::recsim::SimConfig config;
    config.milliblocks = 1;
    config.cosmicRateHz = 92000.0;
    config.seed = 4711;
    HitList raw;
    for (auto const& h : kelopyx::recsim::Simulator{config}.milliblock(0).hits)
      raw.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                       kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
    Milliblock m;
    m.hits = kelopyx::sortedByTime(raw);
    auto const windows = kelopyx::MakeSlice(m.hits, {.fTimeWindow = 16, .fMinHits = 8});
    auto const slices =
      kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(windows, {.fMinHits = 8}), {.fMaxZGap = 4, .fMinHits = 7});
    kelopyx::TrackFit fit{fhicl::ParameterSet::make("slice_label: \"space\" slice_instance: \"TimeSpaceSlice\" "
                                                    "DHitGood: 5 SortOutputHits: true "
                                                    "assn_to_slice_instance: \"TrackToSlice\"")};
    for (auto const& slice : slices) {
      auto made = fit.fitSlice(slice);
      if (!made.accepted) continue;
      m.tracks.push_back(std::move(made.xHits));
      m.tracks.push_back(std::move(made.yHits));
    }
    return m;
  }

  Milliblock const& milliblock()
  {
    static Milliblock const m = makeMilliblock();
    return m;
  }

  std::size_t trackHitCount(TrackHitLists const& tracks)
  {
    std::size_t n = 0;
    for (auto const& t : tracks)
      n += t.size();
    return n;
  }

  void setCounters(benchmark::State& state, Milliblock const& m, std::size_t freeHits)
  {
    state.counters["hits"] = double(m.hits.size());
    state.counters["tracks"] = double(m.tracks.size());
    state.counters["track hits"] = double(trackHitCount(m.tracks));
    state.counters["free hits"] = double(freeHits);
    state.counters["ms"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  // A segment name of the benchmark's own, removed before and after.
  struct OwnSegment {
    std::string name = "kelo_bench_calibration_" + std::to_string(::getpid());
    OwnSegment() { boost::interprocess::shared_memory_object::remove(name.c_str()); }
    ~OwnSegment() { boost::interprocess::shared_memory_object::remove(name.c_str()); }
  };

  void CalibrationEvent(benchmark::State& state)
  {
    auto const& m = milliblock();
    OwnSegment const segment;
    SharedBASINNoiseMap shared{segment.name.c_str(), "BASINNoiseHitMap"};
    auto& map = shared.getData();
    kelopyx::calib::NoiseCount work;
    double lastIntegral = 0;
    for (auto _ : state) {
      work.collectTrackHits(m.tracks);
      work.makeFreeHits(m.hits);
      auto const step = kelopyx::calib::recordEvent(map, work, [&](kelopyx::calib::BASINHitMap const& completed) {
        auto h = std::make_unique<TH2I>("h_1", "Noise, event #1", 896, 0., 896., 384, 0., 384.);
        lastIntegral = kelopyx::calib::fillNoiseHisto(completed, *h);
      });
      benchmark::DoNotOptimize(step);
    }
    benchmark::DoNotOptimize(lastIntegral);
    setCounters(state, m, work.freeHits().size());
  }

  // The shares of CalibrationEvent: the track hits gathered and ordered,
  // then the free hits made from the hit list less them.
  void TrackHits(benchmark::State& state)
  {
    auto const& m = milliblock();
    kelopyx::calib::NoiseCount work;
    for (auto _ : state) benchmark::DoNotOptimize(&work.collectTrackHits(m.tracks));
    setCounters(state, m, 0);
  }

  void FreeHits(benchmark::State& state)
  {
    auto const& m = milliblock();
    kelopyx::calib::NoiseCount work;
    work.collectTrackHits(m.tracks);
    for (auto _ : state) benchmark::DoNotOptimize(&work.makeFreeHits(m.hits));
    setCounters(state, m, work.freeHits().size());
  }

  void NodeSetFreeHits(benchmark::State& state)
  {
    using NodeSet = std::set<kelopyx::DAQHit, kelopyx::CompareDAQHit<kelopyx::TDC>>;
    auto const& m = milliblock();
    auto map = std::make_unique<kelopyx::calib::BASINHitMap>();
    map->reset();
    std::size_t freeHits = 0;
    for (auto _ : state) {
      NodeSet trackHits;
      for (auto const& t : m.tracks)
        trackHits.insert(t.begin(), t.end());
      NodeSet free{m.hits.begin(), m.hits.end()};
      for (auto const& h : trackHits)
        free.erase(h);
      for (auto const& h : free)
        if (kelopyx::calib::BASINHitMap::contains(h)) ++(*map)[h];
      freeHits = free.size();
    }
    benchmark::DoNotOptimize(map->data.data());
    setCounters(state, m, freeHits);
  }

} // namespace

BENCHMARK(CalibrationEvent)->Unit(benchmark::kMillisecond);
BENCHMARK(TrackHits)->Unit(benchmark::kMillisecond);
BENCHMARK(FreeHits)->Unit(benchmark::kMillisecond);
BENCHMARK(NodeSetFreeHits)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
