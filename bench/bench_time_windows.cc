// Time ordering, time windows and the noise cull on full-detector
// milliblocks.
//
// Input: made-up milliblocks as the DAQ delivers them - one run of hits per
// DCM, 180 runs one after another, each run ordered by microslice - of
// 5 ms (320,000 ticks, ~90,000 hits: half noise over the whole detector,
// half in 600 bursts of ~75 hits within 12 ticks), and of 3 and 10 times
// that (15 and 50 ms, ~270,000 and ~900,000 hits).  Argument: the length in
// units of 5 ms.
//
//   TimeOrder    kelopyx::sortedByTime on the DCM-run list: a time-ordered
//                copy, with fresh working space each time
//   TimeOrderReused  the same through one kelopyx::TimeOrderer kept from
//                iteration to iteration, as SortByTDC keeps it
//   TimeOrderSortedRuns  the same on DCM runs ordered hit by hit (what the
//                simulated recordings deliver)
//   StdSort      copy + std::sort with CompareDAQHit<TDC>, for comparison
//   MakeSlice    kelopyx::MakeSlice on the time-ordered list, TimeWindow 16
//                ticks and MinHits 8 (the standard configuration)
//   CleanSlice   kelopyx::CleanSlice of those windows, MinHits 8
//   CopyList     a plain copy of the hit list into a new list, for
//                comparison: what making any new list of that size costs
//
// Counters: hits; ns_per_hit; memcpy_ns_per_hit, a memcpy of the same bytes
// (hits x 40) into a ready buffer, measured in the same run just before;
// x_memcpy, the ratio of the two.

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "testing/HitGenerator.h"

#include "SlicingMilliblocks.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

namespace {

  using kelopyx::HitList;
  using Clock = std::chrono::steady_clock;

  constexpr kelopyx::TimeWindowSettings kWindows{.fTimeWindow = 16, .fMinHits = 8};
  constexpr kelopyx::NoiseCullSettings kCull{.fMinHits = 8};

  // The milliblock of `scale` x 5 ms, built once.
  HitList const& milliblock(int scale)
  {
    static std::map<int, HitList> made;
    auto& hits = made[scale];
    if (hits.empty()) {
      hits = kelopyx::testing::slicingMilliblock(scale);
    }
    return hits;
  }

  // The milliblock with each DCM run in time order.
  HitList const& sortedRuns(int scale)
  {
    static std::map<int, HitList> made;
    auto& hits = made[scale];
    if (hits.empty()) {
      hits = milliblock(scale);
      auto first = hits.begin();
      while (first != hits.end()) {
        auto const dcm = kelopyx::testing::globalDCM(*first);
        auto const last = std::find_if(first, hits.end(), [&](kelopyx::DAQHit const& h) {
          return kelopyx::testing::globalDCM(h) != dcm;
        });
        std::stable_sort(first, last, kelopyx::CompareDAQHit<kelopyx::TDC>{});
        first = last;
      }
    }
    return hits;
  }

  HitList const& timeOrdered(int scale)
  {
    static std::map<int, HitList> made;
    auto& hits = made[scale];
    if (hits.empty()) hits = kelopyx::sortedByTime(milliblock(scale));
    return hits;
  }

  // Median time of a memcpy of the hits' bytes into a ready buffer, per hit.
  double memcpyNsPerHit(HitList const& hits)
  {
    std::size_t const bytes = hits.size() * sizeof(kelopyx::DAQHit);
    std::vector<unsigned char> dst(bytes, 1);
    std::vector<double> ns;
    for (int rep = 0; rep < 61; ++rep) {
      auto const t0 = Clock::now();
      std::memcpy(dst.data(), hits.data(), bytes);
      benchmark::ClobberMemory();
      auto const t1 = Clock::now();
      if (rep >= 5) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::nth_element(ns.begin(), ns.begin() + static_cast<long>(ns.size() / 2), ns.end());
    return ns[ns.size() / 2] / static_cast<double>(hits.size());
  }

  // Runs `work` once an iteration, timing only the call, and sets the counters.
  template <typename Work>
  void measure(benchmark::State& state, HitList const& input, Work work)
  {
    double const memcpyNs = memcpyNsPerHit(input);
    double totalNs = 0;
    for (auto _ : state) {
      auto const t0 = Clock::now();
      work();
      auto const t1 = Clock::now();
      double const ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
      totalNs += ns;
      state.SetIterationTime(ns * 1e-9);
    }
    double const n = static_cast<double>(input.size());
    double const perHit = totalNs / static_cast<double>(state.iterations()) / n;
    state.counters["hits"] = n;
    state.counters["ns_per_hit"] = perHit;
    state.counters["memcpy_ns_per_hit"] = memcpyNs;
    state.counters["x_memcpy"] = perHit / memcpyNs;
  }

  int scaleOf(benchmark::State const& state) { return static_cast<int>(state.range(0)); }

  void TimeOrder(benchmark::State& state)
  {
    HitList const& input = milliblock(scaleOf(state));
    measure(state, input, [&] {
      HitList sorted = kelopyx::sortedByTime(input);
      benchmark::DoNotOptimize(sorted.data());
    });
  }

  void TimeOrderReused(benchmark::State& state)
  {
    HitList const& input = milliblock(scaleOf(state));
    kelopyx::TimeOrderer order;
    measure(state, input, [&] {
      HitList sorted = order.sorted(input);
      benchmark::DoNotOptimize(sorted.data());
    });
  }

  void TimeOrderSortedRuns(benchmark::State& state)
  {
    HitList const& input = sortedRuns(scaleOf(state));
    kelopyx::TimeOrderer order;
    measure(state, input, [&] {
      HitList sorted = order.sorted(input);
      benchmark::DoNotOptimize(sorted.data());
    });
  }

  void StdSort(benchmark::State& state)
  {
    HitList const& input = milliblock(scaleOf(state));
    measure(state, input, [&] {
      HitList sorted = input;
      std::sort(sorted.begin(), sorted.end(), kelopyx::CompareDAQHit<kelopyx::TDC>{});
      benchmark::DoNotOptimize(sorted.data());
    });
  }

  void MakeSlice(benchmark::State& state)
  {
    HitList const& input = timeOrdered(scaleOf(state));
    measure(state, input, [&] {
      auto windows = kelopyx::MakeSlice(input, kWindows);
      benchmark::DoNotOptimize(windows.get().data());
    });
  }

  void CleanSlice(benchmark::State& state)
  {
    HitList const& input = timeOrdered(scaleOf(state));
    auto const windows = kelopyx::MakeSlice(input, kWindows);
    measure(state, input, [&] {
      auto kept = kelopyx::CleanSlice(windows, kCull);
      benchmark::DoNotOptimize(kept.get().data());
    });
    auto const kept = kelopyx::CleanSlice(windows, kCull);
    state.counters["windows"] = windows.n_groups();
    state.counters["kept"] = kept.n_groups();
    state.counters["kept_hits"] = static_cast<double>(kept.get().size());
  }

  void CopyList(benchmark::State& state)
  {
    HitList const& input = milliblock(scaleOf(state));
    measure(state, input, [&] {
      HitList copy = input;
      benchmark::DoNotOptimize(copy.data());
    });
  }

} // namespace

BENCHMARK(TimeOrder)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TimeOrderReused)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(TimeOrderSortedRuns)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(StdSort)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(MakeSlice)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CleanSlice)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(CopyList)->Arg(1)->Arg(3)->Arg(10)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
