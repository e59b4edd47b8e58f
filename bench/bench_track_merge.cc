// The track merger's pairing on a full-detector milliblock: 740 slices (the
// cosmic muons of 5 ms), each with an X and a Y track as the fitter puts
// them, hit lists of `hits` hits a track (argument; 40 is a typical muon
// crossing, 150 a long one).
//
//   General   kelopyx::trackmerge::TrackMerger in the general mode (dZ
//             metric, "length" ambiguity, AlwaysMergeMin), what
//             Merge2DTracks runs on the standard configuration
//   TwoView   the same in the two-view mode
//   CopyOnly  copying the same hit lists into merged lists, for comparison:
//             what any producer of the merged hit lists pays
//
// Second argument: 0 runs with the C library's default heap trimming, so
// every iteration gets the memory of its hit lists from the kernel again
// (page faults are very dear on the virtual machines, ~15 us each); 1 turns
// trimming off for the run (mallopt), as in a long-running job whose heap
// has settled.
//
// Counters: slices; us_per_event, the time of one milliblock's merge (the
// target is at most 1 ms); ns_per_slice.

#include "PatRec/TrackMerge.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdint>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::Track;
  using kelopyx::Track3D;
  using namespace kelopyx::trackmerge;

  constexpr std::size_t kSlices = 740;

  struct Milliblock {
    std::vector<Track> tracks;
    std::vector<HitList> hitLists;
    std::vector<std::vector<Track const*>> sliceTracks;

    explicit Milliblock(std::size_t hitsPerTrack)
    {
      tracks.reserve(2 * kSlices);
      for (std::size_t i = 0; i != kSlices; ++i) {
        float const z0 = static_cast<float>(i % 800);
        float const z1 = z0 + 40.0F + static_cast<float>(i % 37);
        tracks.emplace_back(1, 0.0F, 10.0F + i % 300, z0, 0, 20.0F + i % 300, z1, 0);
        tracks.emplace_back(2, 0.0F, 50.0F + i % 200, z1 + 0.5F, 0, 40.0F + i % 200, z0 + 1.0F, 0);
        for (int v = 0; v != 2; ++v) {
          hitLists.emplace_back();
          for (std::size_t j = 0; j != hitsPerTrack; ++j)
            hitLists.back().emplace_back(kelopyx::TDC{1000 * i + j}, kelopyx::ADC{100},
                                         kelopyx::Plane{static_cast<std::uint16_t>(z0 + j)});
        }
      }
      for (std::size_t i = 0; i != kSlices; ++i)
        sliceTracks.push_back({&tracks[2 * i], &tracks[2 * i + 1]});
    }
  };

  // Heap trimming off while it lives when `warm`.
  struct HeapMode {
    explicit HeapMode(bool warm) : warm_{warm}
    {
      if (warm_) mallopt(M_TRIM_THRESHOLD, 1 << 30);
    }
    ~HeapMode()
    {
      if (warm_) mallopt(M_TRIM_THRESHOLD, 128 * 1024);
    }
    HeapMode(HeapMode const&) = delete;
    HeapMode& operator=(HeapMode const&) = delete;
    bool warm_;
  };

  void report(benchmark::State& state)
  {
    state.counters["slices"] = static_cast<double>(kSlices);
    state.counters["us_per_event"] = benchmark::Counter(1e-6 * static_cast<double>(state.iterations()),
                                                        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["ns_per_slice"] =
      benchmark::Counter(1e-9 * static_cast<double>(state.iterations() * kSlices),
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  void run(benchmark::State& state, bool twoViewMode)
  {
    Milliblock const mb{static_cast<std::size_t>(state.range(0))};
    HeapMode const heap{state.range(1) != 0};
    MergeSettings s;
    s.simpleTwoViewMode = twoViewMode;
    s.alwaysMergeMin = true;
    s.ambiguity = AmbiguityMetric::length;
    s.metricThreshold = 10.0;
    s.minHits = 4;
    TrackMerger merger{s};
    for (auto _ : state) {
      std::vector<Track3D> records;
      std::vector<HitList> hitLists;
      merger.beginEvent(mb.tracks, kSlices, [&mb](std::size_t k) { return &mb.hitLists[k]; });
      for (auto const& t : mb.sliceTracks)
        merger.mergeSlice(100, t, records, hitLists);
      benchmark::DoNotOptimize(records.data());
      benchmark::DoNotOptimize(hitLists.data());
      if (records.size() != kSlices) state.SkipWithError("not every slice merged");
    }
    report(state);
  }

  void General(benchmark::State& state) { run(state, false); }
  void TwoView(benchmark::State& state) { run(state, true); }

  void CopyOnly(benchmark::State& state)
  {
    Milliblock const mb{static_cast<std::size_t>(state.range(0))};
    HeapMode const heap{state.range(1) != 0};
    for (auto _ : state) {
      std::vector<HitList> hitLists;
      for (std::size_t i = 0; i != kSlices; ++i) {
        auto const& x = mb.hitLists[2 * i];
        auto const& y = mb.hitLists[2 * i + 1];
        HitList merged;
        merged.reserve(x.size() + y.size());
        merged.insert(merged.end(), x.begin(), x.end());
        merged.insert(merged.end(), y.begin(), y.end());
        hitLists.push_back(std::move(merged));
      }
      benchmark::DoNotOptimize(hitLists.data());
    }
    report(state);
  }

  void Args(benchmark::internal::Benchmark* b)
  {
    b->ArgsProduct({{40, 150}, {0, 1}})->Unit(benchmark::kMicrosecond);
  }
  BENCHMARK(General)->Apply(Args);
  BENCHMARK(TwoView)->Apply(Args);
  BENCHMARK(CopyOnly)->Apply(Args);

} // namespace

BENCHMARK_MAIN();
