// The Hough track finder (kelopyx::HoughTrackMaker, as the HoughTracks
// module runs it: a new finder per event) on the plane-gap slices of a
// simulated full-detector milliblock of 5 ms (tools/recsim) at nominal
// occupancy (noise, 92,000 cosmic muons a second: ~90,000 hits).  The
// slices are those the typical job makes: hits time-ordered, time windows
// (16 ticks, MinHits 8), noise windows culled (MinHits 8), windows cut at
// plane gaps (MaxZGap 4, MinHits 7).  The finder's settings are those of
// the prolog entry kelopyx_houghtracks.
//
//   HoughSerial          do_serial over every slice, in this thread
//   HoughReduction/N     tbb::parallel_reduce over the slices with at most
//                        N threads (tbb::global_control); N 1, 2, 4 and
//                        every core
//
// Counters: slices, hits (in slices), tracks, ms (per milliblock).

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "PatRec/HoughTrackMaker.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "art/Persistency/Common/EDProductGetter.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include "JobHeap.h"

#include <benchmark/benchmark.h>
#include <tbb/global_control.h>
#include <tbb/info.h>
#include <tbb/parallel_reduce.h>

#include <memory>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::HoughTrackMaker;

  // The slices, as a product the finder's references resolve into.
  class Slices : public art::EDProductGetter {
  public:
    Slices()
    {
      kelopyx::recsim::SimConfig config;
      config.milliblocks = 1;
      config.cosmicRateHz = 92000.0;
      config.seed = 4711;
      HitList hits;
      for (auto const& h : kelopyx::recsim::Simulator{config}.milliblock(0).hits)
        hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                          kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
      auto const windows = kelopyx::MakeSlice(kelopyx::sortedByTime(hits), {.fTimeWindow = 16, .fMinHits = 8});
      slices_ = kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(windows, {.fMinHits = 8}), {.fMaxZGap = 4, .fMinHits = 7});
      for (std::size_t i = 0; i != slices_.size(); ++i) {
        refs_.push_back(art::Ptr<HitList>{kID, i, this});
        serialRefs_.push_back(refs_.back());
        hits_ += slices_[i].size();
      }
    }

    void const* getElement(art::ProductID id, std::size_t key, std::type_info const& element) const override
    {
      if (id != kID || element != typeid(HitList) || key >= slices_.size()) return nullptr;
      return &slices_[key];
    }

    std::vector<art::Ptr<HitList>> const& refs() const { return refs_; }
    art::PtrVector<HitList> const& serialRefs() const { return serialRefs_; }
    std::size_t size() const { return slices_.size(); }
    std::size_t hits() const { return hits_; }

  private:
    static constexpr art::ProductID kID{1};
    std::vector<HitList> slices_;
    std::vector<art::Ptr<HitList>> refs_;
    art::PtrVector<HitList> serialRefs_;
    std::size_t hits_ = 0;
  };

  Slices const& nominal()
  {
    static Slices const made; // the input, made once
    return made;
  }

  fhicl::ParameterSet finderSettings()
  {
    return fhicl::ParameterSet::make("max_tdc_separation: 32 max_plane_separation: 12 max_cell_separation: 12 "
                                     "velocity_cut: 8.0 minimum_points_to_tag: 3 minimum_hits_per_track: 6 "
                                     "maximum_hits_per_slice: 1000");
  }

  void setCounters(benchmark::State& state, Slices const& s, std::size_t tracks)
  {
    state.counters["slices"] = double(s.size());
    state.counters["hits"] = double(s.hits());
    state.counters["tracks"] = double(tracks);
    state.counters["ms"] = benchmark::Counter(1e-3 * double(state.iterations()),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  void HoughSerial(benchmark::State& state)
  {
    auto const& s = nominal();
    auto const pset = finderSettings();
    std::size_t tracks = 0;
    for (auto _ : state) {
      auto finder = std::make_unique<HoughTrackMaker>(pset);
      finder->do_serial(s.serialRefs());
      tracks = finder->tracks()->size();
      benchmark::DoNotOptimize(finder.get());
    }
    setCounters(state, s, tracks);
  }

  void HoughReduction(benchmark::State& state)
  {
    auto const& s = nominal();
    auto const pset = finderSettings();
    auto const threads = static_cast<std::size_t>(state.range(0));
    tbb::global_control const limit{tbb::global_control::max_allowed_parallelism, threads};
    std::size_t tracks = 0;
    for (auto _ : state) {
      auto finder = std::make_unique<HoughTrackMaker>(pset);
      tbb::parallel_reduce(kelopyx::br_t{s.refs().cbegin(), s.refs().cend()}, *finder);
      tracks = finder->tracks()->size();
      benchmark::DoNotOptimize(finder.get());
    }
    setCounters(state, s, tracks);
    state.counters["threads"] = double(threads);
  }

} // namespace

BENCHMARK(HoughSerial)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(HoughReduction)
  ->Arg(1)
  ->Arg(2)
  ->Arg(4)
  ->Arg(tbb::info::default_concurrency())
  ->Unit(benchmark::kMillisecond)
  ->UseRealTime();

BENCHMARK_MAIN();
