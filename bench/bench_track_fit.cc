// The track fit (kelopyx::TrackFit::fitSlice, the per-slice work of the
// TrackFit producer) on the slices of a simulated full-detector milliblock
// of 5 ms (tools/recsim: ~90,000 hits, ~740 cosmic muons and the detector
// noise).
//
// Slices: the time-ordered hits are cut where two hits are more than 6
// ticks apart, windows of fewer than 8 hits (noise) are dropped, and each
// window is cut at plane gaps of more than 4 planes; pieces of 4 hits or
// more are the slices, their hits in time order.  That is close to what
// the time and plane-gap slicers hand the fitter.  Argument: the
// milliblock's index in the recording (different muons and noise).
//
//   FitSlices            fitSlice on every slice (seeds, both views' fits,
//                        selection, time-ordered hit lists)
//   SeedWindowed         the seed weights of both views of every slice, as
//                        the fit computes them (hits within 3 planes only)
//   SeedAllPairs         the same weights from the loop over all pairs
//
// Counters: slices, hits (in slices), accepted (slices that give tracks),
// ms (per milliblock).

#include "Tracking/SeedWeights.h"
#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <vector>

namespace {

  using kelopyx::HitList;

  struct Views {
    std::vector<double> x, zx, y, zy;
  };

  std::vector<HitList> cut(std::vector<kelopyx::recsim::SimHit> const& sim)
  {
    std::vector<HitList> slices;
    auto flush = [&](std::vector<kelopyx::recsim::SimHit> window) {
      if (window.size() < 8) return;
      std::stable_sort(window.begin(), window.end(), [](auto const& a, auto const& b) { return a.plane < b.plane; });
      std::size_t first = 0;
      for (std::size_t i = 1; i <= window.size(); ++i) {
        if (i < window.size() && window[i].plane - window[i - 1].plane <= 4) continue;
        if (i - first >= 4) {
          std::vector<kelopyx::recsim::SimHit> piece(window.begin() + first, window.begin() + i);
          std::sort(piece.begin(), piece.end(), kelopyx::recsim::timeOrder);
          HitList hits;
          for (auto const& h : piece)
            hits.emplace_back(loom::kTEST_STAND, loom::testStandChannel(h.plane, h.cell, h.view),
                              kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
          slices.push_back(std::move(hits));
        }
        first = i;
      }
    };
    std::vector<kelopyx::recsim::SimHit> window;
    for (auto const& h : sim) {
      if (!window.empty() && h.tdc - window.back().tdc > 6) {
        flush(std::move(window));
        window.clear();
      }
      window.push_back(h);
    }
    flush(std::move(window));
    return slices;
  }

  std::vector<HitList> const& slices(int index)
  {
    static std::map<int, std::vector<HitList>> made;
    auto& s = made[index];
    if (s.empty()) {
      kelopyx::recsim::SimConfig config;
      config.milliblocks = 4;
      config.seed = 4711;
      s = cut(kelopyx::recsim::Simulator{config}.milliblock(static_cast<std::uint32_t>(index)).hits);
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
    for (auto _ : state) {
      for (auto const& w : v) {
        wx.assign(w.zx.size(), 0);
        wy.assign(w.zy.size(), 0);
        if constexpr (AllPairs) {
          kelopyx::seedWeightsAllPairs(w.x, w.zx, w.zy, wx);
          kelopyx::seedWeightsAllPairs(w.y, w.zy, w.zx, wy);
        }
        else {
          kelopyx::seedWeights(w.x, w.zx, w.zy, wx);
          kelopyx::seedWeights(w.y, w.zy, w.zx, wy);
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

BENCHMARK(FitSlices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SeedWindowed)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SeedAllPairs)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
