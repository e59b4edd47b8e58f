// Plane-gap slicing and view splitting on full-detector milliblocks.
//
// Input: the made-up milliblocks of bench_time_windows (5 ms, ~90,000 hits,
// half noise, half in 600 track-like bursts; and 3 and 10 times that),
// time-ordered, cut into windows (TimeWindow 16, MinHits 8) and culled
// (MinHits 8) as the standard configuration does.  Argument: the length in
// units of 5 ms.
//
//   SpaceSlice   kelopyx::SliceAtPlaneGaps on the culled windows, MaxZGap 4
//                and MinHits 7 (the standard configuration)
//   TDSlice      kelopyx::SplitByView on those slices
//
// Counters: hits (of the whole milliblock), in_hits (of the culled
// windows), slices, ns_per_hit (per milliblock hit).

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/ViewSplit.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "testing/HitGenerator.h"

#include "JobHeap.h"
#include "SlicingMilliblocks.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>

namespace {

  using kelopyx::GroupedHitList;
  using kelopyx::HitList;
  using kelopyx::TDC;
  using Clock = std::chrono::steady_clock;

  struct Input {
    std::size_t hits{0};
    GroupedHitList<TDC> clean;
  };

  Input const& culled(int scale)
  {
    static std::map<int, Input> made;
    auto& in = made[scale];
    if (in.hits == 0) {
      HitList const sorted = kelopyx::sortedByTime(kelopyx::testing::slicingMilliblock(scale));
      in.hits = sorted.size();
      in.clean = kelopyx::CleanSlice(kelopyx::MakeSlice(sorted, {.fTimeWindow = 16, .fMinHits = 8}), {.fMinHits = 8});
    }
    return in;
  }

  template <typename Work>
  void measure(benchmark::State& state, Input const& in, Work work)
  {
    double totalNs = 0;
    std::size_t slices = 0;
    for (auto _ : state) {
      auto const t0 = Clock::now();
      slices = work();
      auto const t1 = Clock::now();
      double const ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
      totalNs += ns;
      state.SetIterationTime(ns * 1e-9);
    }
    state.counters["hits"] = static_cast<double>(in.hits);
    state.counters["in_hits"] = static_cast<double>(in.clean.get().size());
    state.counters["slices"] = static_cast<double>(slices);
    state.counters["groups"] = in.clean.n_groups();
    state.counters["ns_per_hit"] = totalNs / static_cast<double>(state.iterations()) / static_cast<double>(in.hits);
  }

  void SpaceSlice(benchmark::State& state)
  {
    Input const& in = culled(static_cast<int>(state.range(0)));
    measure(state, in, [&] {
      auto slices = kelopyx::SliceAtPlaneGaps(in.clean, {.fMaxZGap = 4, .fMinHits = 7});
      benchmark::DoNotOptimize(slices.data());
      return slices.size();
    });
  }

  void TDSlice(benchmark::State& state)
  {
    Input const& in = culled(static_cast<int>(state.range(0)));
    auto const slices = kelopyx::SliceAtPlaneGaps(in.clean, {.fMaxZGap = 4, .fMinHits = 7});
    measure(state, in, [&] {
      auto lists = kelopyx::SplitByView(slices);
      benchmark::DoNotOptimize(lists.data());
      return lists.size();
    });
  }

} // namespace

BENCHMARK(SpaceSlice)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TDSlice)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
