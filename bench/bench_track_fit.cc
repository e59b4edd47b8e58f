// The track fit (kelopyx::TrackFit::fitSlice, the per-slice work of the
// TrackFit producer) on the slices of simulated full-detector milliblocks
// of 5 ms (tools/recsim) at nominal occupancy (noise, 92,000 cosmic muons a
// second: ~90,000 hits) and at 3 and 10 times its rates.  The slices are
// those the typical job hands the fitter: the hits time-ordered, cut into
// time windows (16 ticks, MinHits 8), noise windows culled (MinHits 8) and
// the windows cut at plane gaps (MaxZGap 4, MinHits 7), with the library
// functions of those modules.  Argument: the occupancy (1, 3, 10).
//
//   FitSlices            fitSlice on every slice (seeds, both views' fits,
//                        selection, time-ordered hit lists)
//   SeedWindowed         the seed weights of both views of every slice, as
//                        the fit computes them
//   SeedAllPairs         the same weights from the loop over all pairs
//
// Counters: slices, hits (in slices), accepted (slices that give tracks),
// ms (per milliblock).

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "Tracking/SeedWeights.h"
#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include "JobHeap.h"

#include "SimulatedOccupancy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

  using kelopyx::HitList;

  struct Views {
    std::vector<double> x, zx, y, zy;
  };

  std::vector<HitList> const& slices(int scale)
  {
    static std::map<int, std::vector<HitList>> made;
    auto& s = made[scale];
    if (s.empty()) {
      auto const config = kelopyx::benchsupport::occupancy(scale, 1);
      HitList hits;
      for (auto const& h : kelopyx::recsim::Simulator{config}.milliblock(0).hits)
        hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view), kelopyx::ADC{h.adc},
                          kelopyx::TDC{h.tdc});
      auto const windows = kelopyx::MakeSlice(kelopyx::sortedByTime(hits), {.fTimeWindow = 16, .fMinHits = 8});
      s = kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(windows, {.fMinHits = 8}), {.fMaxZGap = 4, .fMinHits = 7});
    }
    return s;
  }

  std::vector<Views> views(std::vector<HitList> const& slices)
  {
    std::vector<Views> v;
    for (auto const& s : slices) {
      Views w;
      for (auto const& h : s) {
        if (h.View().val == 1) {
          w.x.push_back(h.Cell().val);
          w.zx.push_back(h.Plane().val);
        }
        else if (h.View().val == 2) {
          w.y.push_back(h.Cell().val);
          w.zy.push_back(h.Plane().val);
        }
      }
      v.push_back(std::move(w));
    }
    return v;
  }

  std::size_t hitCount(std::vector<HitList> const& s)
  {
    std::size_t n = 0;
    for (auto const& h : s)
      n += h.size();
    return n;
  }

  void setCounters(benchmark::State& state, std::vector<HitList> const& s)
  {
    state.counters["slices"] = double(s.size());
    state.counters["hits"] = double(hitCount(s));
    state.counters["ms"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  void FitSlices(benchmark::State& state)
  {
    auto const& s = slices(int(state.range(0)));
    kelopyx::TrackFit fit{fhicl::ParameterSet::make("slice_label: \"slicer\" slice_instance: \"TimeSpaceSlice\" "
                                                    "DHitGood: 5 SortOutputHits: true "
                                                    "assn_to_slice_instance: \"TrackToSlice\"")};
    std::size_t accepted = 0;
    for (auto _ : state) {
      accepted = 0;
      for (auto const& slice : s) {
        auto made = fit.fitSlice(slice);
        accepted += made.accepted;
        benchmark::DoNotOptimize(made);
      }
    }
    setCounters(state, s);
    state.counters["accepted"] = double(accepted);
  }

  template <bool AllPairs>
  void Seed(benchmark::State& state)
  {
    auto const& s = slices(int(state.range(0)));
    auto const v = views(s);
    std::vector<double> wx, wy;
    kelopyx::SeedScratch scratch; // kept from view to view, as the fit keeps it
    for (auto _ : state) {
      for (auto const& w : v) {
        wx.assign(w.zx.size(), 0);
        wy.assign(w.zy.size(), 0);
        if constexpr (AllPairs) {
          kelopyx::seedWeightsAllPairs(w.x, w.zx, w.zy, wx);
          kelopyx::seedWeightsAllPairs(w.y, w.zy, w.zx, wy);
        }
        else {
          kelopyx::seedWeights(w.x, w.zx, w.zy, wx, scratch);
          kelopyx::seedWeights(w.y, w.zy, w.zx, wy, scratch);
        }
        benchmark::DoNotOptimize(wx.data());
        benchmark::DoNotOptimize(wy.data());
      }
    }
    setCounters(state, s);
  }

  void SeedWindowed(benchmark::State& state) { Seed<false>(state); }
  void SeedAllPairs(benchmark::State& state) { Seed<true>(state); }

} // namespace

BENCHMARK(FitSlices)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(SeedWindowed)->Arg(1)->Arg(3)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(SeedAllPairs)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
