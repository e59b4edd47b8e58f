// The clustering and grouping modules without the framework, on simulated
// full-detector milliblocks of 5 ms (tools/recsim): background only (noise
// and cosmic muons), at nominal occupancy (92,000 cosmic muons a second:
// ~90,000 hits) and at 3 and 10 times its rates.  Arguments: the occupancy
// (1, 3, 10) and how many milliblocks of that occupancy's set (8, 4 and 2
// milliblocks, seed 4711) one iteration runs, one after another.
//
//   DBSlicer    kelopyx::DensityClusterer::Cluster on the time-ordered hits
//               (one clusterer kept across milliblocks, as the module keeps
//               it); afterwards, once per occupancy, scikit-learn's DBSCAN
//               on the same points, view by view (below)
//   Multiplet   kelopyx::MultipletFinder::process on the time-ordered hits
//               with the track fit's hit lists (TrackFit::fitSlice on every
//               plane-gap slice, the X and Y lists of each accepted one),
//               given as the module gives them: addTrackLists
//   DBSlicerLabel  DensityClusterer::Label alone (neighbour lists, labels);
//               counters neighbours (list entries, each hit in its own)
//               and scanned (pairs at most TimeGap ticks apart: what a
//               scan of every pair would score)
//   MultipletPerList  Multiplet with the track hit lists added to the
//               track-hit set one add a list (as the module once did)
//   DCMSlice    kelopyx::GroupByReadoutUnit on the hits as the DAQ delivers
//               them: bench/SlicingMilliblocks.h, one run of hits per DCM
//   Slicer3D    kelopyx::SliceByCellGaps on the plane-gap slices
//   SNAna       kelopyx::burst::monitorEvent on Multiplet's "Multiplets",
//               filling the module's 13 TH1F
//
// Every setting comes from PYXCore/fcl/kelopyx_prolog.fcl at run time
// through the modules' own configuration readers: kelopyx_dbslicer,
// kelopyx_multiplet, kelopyx_slicer3d, kelopyx_snana, and the slicing and
// fit that make the track hit lists and the slices (kelopyx_timeslice,
// kelopyx_removenoise, kelopyx_spaceslice, kelopyx_trackfit).  The
// merger's ("merge") track hit lists, which Multiplet also reads in
// burst_job.fcl, are not made here: they hold hits of the fit's lists.
//
// scikit-learn: /usr/bin/python3 (or python3) with sklearn.cluster.DBSCAN,
// eps = sqrt(Epsilon), min_samples = MinPts, on (plane / (Distance_Penalty /
// 6.2), tdc * 15.625 ns / (Timing_Penalty / Timing_Resolution)), one fit a
// view; only the fits are timed (time.perf_counter), best of 3, on the
// first two milliblocks of the set (one at 10x).  With the prolog's
// settings TimeGap does not bind (eps reaches 158 ns, 10 ticks, TimeGap is
// 16), so both see the same neighbours.  Counters sklearn_ms and
// sklearn_over_ours; without sklearn a line says it is skipped.
//
// Counters, per milliblock: hits, ms (the mean time), and
//   DBSlicer    clusters (our DBSCAN clusters), comb, x, y (the slices put)
//   Multiplet   track_lists, track_hits, multiplets, track_multiplets
//   DCMSlice    groups
//   Slicer3D    slices (in), runs (out)
//   SNAna       slices (examined + the trailing empty one), selected
//
// Targets per nominal milliblock: DBSlicer at most 2 ms, Multiplet at most
// 1 ms, DCMSlice, Slicer3D and SNAna at most 0.5 ms each.

#include "ExoticsTriggers/BurstMonitor.h"
#include "ExoticsTriggers/BurstPluginConfig.h"
#include "HitSlicers/DensityClusters.h"
#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/ProximityMultiplets.h"
#include "HitSlicers/ReadoutUnitGroups.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "PatRec/PluginConfig.h"
#include "PatRec/CellGaps.h"
#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TempDir.h"
#include "testing/TestStand.h"

#include "SlicingMilliblocks.h"

#include "TH1F.h"

#include "SimulatedOccupancy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::SliceList;

  // ---- the settings, from the prolog ----

  std::string const kFclDir{KELO_FCL_DIR};

  struct Settings {
    kelopyx::DBSlicerConfig dbslicer;
    kelopyx::MultipletConfig multiplet;
    kelopyx::Slicer3DConfig slicer3d;
    kelopyx::SNAnaConfig snana;
    kelopyx::TimeWindowSettings windows;
    kelopyx::NoiseCullSettings cull;
    kelopyx::PlaneGapSettings gaps;
    fhicl::ParameterSet trackfit;
  };

  Settings readSettings()
  {
    art::FirstAbsoluteOrLookupWithDotPolicy policy{kFclDir + ":"};
    auto const prolog = fhicl::parse_document("#include \"kelopyx_prolog.fcl\"\n"
                                              "dbslicer: @local::kelopyx_dbslicer\n"
                                              "multiplet: @local::kelopyx_multiplet\n"
                                              "slicer3d: @local::kelopyx_slicer3d\n"
                                              "snana: @local::kelopyx_snana\n"
                                              "timeslice: @local::kelopyx_timeslice\n"
                                              "removenoise: @local::kelopyx_removenoise\n"
                                              "spaceslice: @local::kelopyx_spaceslice\n"
                                              "trackfit: @local::kelopyx_trackfit\n",
                                              policy, "the benchmark's settings (from kelopyx_prolog.fcl)");
    Settings s;
    s.dbslicer = kelopyx::config::readDBSlicerConfig(prolog.get<fhicl::ParameterSet>("dbslicer"));
    s.multiplet = kelopyx::config::readMultipletConfig(prolog.get<fhicl::ParameterSet>("multiplet"));
    s.slicer3d = kelopyx::config::readSlicer3DConfig(prolog.get<fhicl::ParameterSet>("slicer3d"));
    s.snana = kelopyx::config::readSNAnaConfig(prolog.get<fhicl::ParameterSet>("snana"));
    s.windows = kelopyx::config::readTimeSliceConfig(prolog.get<fhicl::ParameterSet>("timeslice")).windows;
    s.cull = kelopyx::config::readRemoveNoiseConfig(prolog.get<fhicl::ParameterSet>("removenoise")).cull;
    s.gaps = kelopyx::config::readSpaceSliceConfig(prolog.get<fhicl::ParameterSet>("spaceslice")).gaps;
    s.trackfit = prolog.get<fhicl::ParameterSet>("trackfit");
    return s;
  }

  Settings const& settings()
  {
    static Settings const s = readSettings();
    return s;
  }

  // ---- the milliblocks ----

  struct Milliblock {
    HitList sorted;                 // what SortByTDC puts
    SliceList slices;               // what SpaceSlice puts
    std::vector<HitList> tracks;    // the fit's track hit lists (X and Y of each track)
    SliceList multiplets;           // Multiplet's "Multiplets", for SNAna
    HitList delivered;              // the DAQ's order, for DCMSlice
  };

  std::uint32_t milliblocksAt(int scale) { return scale >= 10 ? 2 : scale >= 3 ? 4 : 8; }

  std::vector<Milliblock> const& simulated(int scale)
  {
    static std::map<int, std::vector<Milliblock>> made;
    auto& set = made[scale];
    if (set.empty()) {
      auto const& s = settings();
      auto const config = kelopyx::benchsupport::occupancy(scale, milliblocksAt(scale));
      kelopyx::recsim::Simulator const sim{config};
      kelopyx::TrackFit fit{s.trackfit};
      kelopyx::MultipletFinder finder{s.multiplet.chaining};
      for (std::uint32_t i = 0; i < config.milliblocks; ++i) {
        HitList hits;
        for (auto const& h : sim.milliblock(i).hits)
          hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                            kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
        Milliblock m;
        m.sorted = kelopyx::sortedByTime(hits);
        m.slices =
          kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(kelopyx::MakeSlice(m.sorted, s.windows), s.cull), s.gaps);
        for (auto const& slice : m.slices) {
          auto made = fit.fitSlice(slice);
          if (!made.accepted) continue;
          m.tracks.push_back(std::move(made.xHits));
          m.tracks.push_back(std::move(made.yHits));
        }
        for (auto const& t : m.tracks)
          finder.trackHits().add(t);
        SliceList onTracks;
        finder.process(m.sorted, m.multiplets, onTracks);
        set.push_back(std::move(m));
      }
      // The DAQ's order: the made-up milliblocks of the slicing benchmarks,
      // one per simulated one, of about the same size.
      for (std::size_t i = 0; i < set.size(); ++i)
        set[i].delivered = kelopyx::testing::slicingMilliblock(scale);
    }
    return set;
  }

  std::span<Milliblock const> milliblocks(benchmark::State const& state)
  {
    auto const& set = simulated(int(state.range(0)));
    auto const count = std::min<std::size_t>(set.size(), std::size_t(state.range(1)));
    return {set.data(), count};
  }

  using kelopyx::benchsupport::setTime;

  // ---- scikit-learn's DBSCAN on the same points ----

  char const* const kSklearnTiming = R"(
import sys, time
import numpy as np
from sklearn.cluster import DBSCAN
plane_scale, time_scale, eps, min_samples = float(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), int(sys.argv[4])
for path in sys.argv[5:]:
    raw = np.fromfile(path, dtype=np.float64).reshape(-1, 2)
    points = np.column_stack((raw[:, 0] / plane_scale, raw[:, 1] * 15.625 / time_scale))
    best = float("inf")
    for _ in range(3):
        start = time.perf_counter()
        fit = DBSCAN(eps=eps, min_samples=min_samples).fit(points)
        best = min(best, time.perf_counter() - start)
    print(best, len(points), int(fit.labels_.max()) + 1)
)";

  std::string pythonWithSklearn()
  {
    for (std::string const python : {"/usr/bin/python3", "python3"})
      if (std::system((python + " -c 'import sklearn' >/dev/null 2>&1").c_str()) == 0) return python;
    return {};
  }

  struct SklearnTiming {
    bool ran{false};
    double msPerMilliblock{0};
    double clustersPerMilliblock{0};
  };

  // The fits of scikit-learn on the X and the Y hits of the first two
  // milliblocks of the set at `scale` (one at 10x); once per scale.
  SklearnTiming const& sklearnTiming(int scale, std::span<Milliblock const> set)
  {
    static std::map<int, SklearnTiming> timed;
    if (auto const found = timed.find(scale); found != timed.end()) return found->second;
    SklearnTiming& t = timed[scale];
    static std::string const python = pythonWithSklearn();
    if (python.empty()) {
      std::cerr << "bench_clustering: python3 cannot import sklearn (Debian package python3-sklearn): "
                   "the scikit-learn comparison is skipped\n";
      return t;
    }
    auto const& d = settings().dbslicer.density;
    std::size_t const count = std::min<std::size_t>(set.size(), scale >= 10 ? 1 : 2);
    kelopyx::testing::TempDir dir{"bench_clustering"};
    std::string command;
    {
      std::ostringstream c;
      c.precision(17);
      c << python << " '" << (dir.path() / "timing.py").string() << "' " << double(d.fDistPen) / 6.2 << ' '
        << double(d.fTimePen) / double(d.fTimeRes) << ' ' << std::sqrt(double(d.fEps)) << ' ' << d.fMinPts;
      command = c.str();
    }
    std::ofstream{dir.path() / "timing.py"} << kSklearnTiming;
    for (std::size_t i = 0; i < count; ++i)
      for (std::uint8_t view : {1, 2}) {
        std::vector<double> points;
        for (auto const& h : set[i].sorted)
          if (h.View().val == view) {
            points.push_back(double(h.Plane().val));
            points.push_back(double(h.TDC().val));
          }
        if (points.empty()) continue;
        auto const file = dir.path() / ("points_" + std::to_string(i) + "_" + std::to_string(view));
        std::ofstream{file, std::ios::binary}.write(reinterpret_cast<char const*>(points.data()),
                                                    std::streamsize(points.size() * sizeof(double)));
        command += " '" + file.string() + "'";
      }
    auto const outFile = dir.path() / "times.txt";
    command += " > '" + outFile.string() + "'";
    if (std::system(command.c_str()) != 0) {
      std::cerr << "bench_clustering: the scikit-learn timing failed: " << command << '\n';
      return t;
    }
    std::ifstream in{outFile};
    double seconds = 0, points = 0, clusters = 0, total = 0, clusterSum = 0;
    while (in >> seconds >> points >> clusters) {
      total += seconds;
      clusterSum += clusters;
    }
    t.ran = true;
    t.msPerMilliblock = 1e3 * total / double(count);
    t.clustersPerMilliblock = clusterSum / double(count);
    return t;
  }

  // ---- DBSlicer ----

  void DBSlicer(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    kelopyx::DensityClusterer clusterer{settings().dbslicer.density};
    double hits = 0, clusters = 0, comb = 0, x = 0, y = 0;
    for (auto const& m : set) {
      hits += double(m.sorted.size());
      auto const out = clusterer.Cluster(m.sorted);
      clusters += clusterer.ClusterCount();
      comb += double(out.comb.size());
      x += double(out.x.size());
      y += double(out.y.size());
    }
    std::size_t runs = 0;
    auto const start = std::chrono::steady_clock::now();
    for (auto _ : state)
      for (auto const& m : set) {
        auto out = clusterer.Cluster(m.sorted);
        benchmark::DoNotOptimize(out.comb.data());
        ++runs;
      }
    double const oursMs =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count() / double(runs);
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["clusters"] = clusters / n;
    state.counters["comb"] = comb / n;
    state.counters["x"] = x / n;
    state.counters["y"] = y / n;

    // scikit-learn's figure against ours (wall clock both).
    auto const& sk = sklearnTiming(int(state.range(0)), set);
    if (sk.ran) {
      state.counters["sklearn_ms"] = sk.msPerMilliblock;
      state.counters["sklearn_clusters"] = sk.clustersPerMilliblock;
      state.counters["sklearn_over_ours"] = sk.msPerMilliblock / oursMs;
    }
  }

  // DensityClusterer::Label alone: the neighbour lists and the labels,
  // without the cluster lists and the pairing.
  void DBSlicerLabel(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    kelopyx::DensityClusterer clusterer{settings().dbslicer.density};
    // The pairs the scan scores (the later hit at most TimeGap ticks after
    // the earlier) and the neighbour-list entries it makes.
    auto const gap = settings().dbslicer.density.fTimeGap;
    double pairs = 0, scanned = 0;
    for (auto const& m : set) {
      clusterer.Label(m.sorted);
      auto const& hits = m.sorted;
      for (std::size_t i = 0; i < hits.size(); ++i) {
        pairs += double(clusterer.Neighbors(i).size());
        for (std::size_t j = i + 1; j < hits.size(); ++j) {
          if (gap >= 0 && hits[j].TDC().val - hits[i].TDC().val > std::uint64_t(gap)) break;
          ++scanned;
        }
      }
    }
    for (auto _ : state)
      for (auto const& m : set)
        benchmark::DoNotOptimize(clusterer.Label(m.sorted));
    setTime(state, set.size());
    state.counters["neighbours"] = pairs / double(set.size());
    state.counters["scanned"] = scanned / double(set.size());
  }

  // ---- Multiplet ----

  void Multiplet(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    kelopyx::MultipletFinder finder{settings().multiplet.chaining};
    double hits = 0, trackLists = 0, trackHits = 0, multiplets = 0, trackMultiplets = 0;
    for (auto const& m : set) {
      hits += double(m.sorted.size());
      trackLists += double(m.tracks.size());
      for (auto const& t : m.tracks)
        trackHits += double(t.size());
      finder.addTrackLists(m.tracks);
      SliceList free, onTracks;
      finder.process(m.sorted, free, onTracks);
      multiplets += double(free.size());
      trackMultiplets += double(onTracks.size());
    }
    for (auto _ : state)
      for (auto const& m : set) {
        // What the module does per event: gather the track hit lists, then
        // two new slice lists for the event.
        finder.trackHits().clear();
        finder.addTrackLists(m.tracks);
        SliceList free, onTracks;
        auto const counts = finder.process(m.sorted, free, onTracks);
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(free.data());
        benchmark::DoNotOptimize(onTracks.data());
      }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["track_lists"] = trackLists / n;
    state.counters["track_hits"] = trackHits / n;
    state.counters["multiplets"] = multiplets / n;
    state.counters["track_multiplets"] = trackMultiplets / n;
  }

  // The same event with the track hit lists added to the track-hit set
  // one list at a time (same set: of equal hits the first stays either
  // way), to show what the per-list adds cost.
  void MultipletPerList(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    kelopyx::MultipletFinder finder{settings().multiplet.chaining};
    for (auto _ : state)
      for (auto const& m : set) {
        finder.trackHits().clear();
        for (auto const& t : m.tracks)
          finder.trackHits().add(t);
        SliceList free, onTracks;
        auto const counts = finder.process(m.sorted, free, onTracks);
        benchmark::DoNotOptimize(counts);
        benchmark::DoNotOptimize(free.data());
      }
    setTime(state, set.size());
  }

  // ---- DCMSlice ----

  void DCMSlice(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    double hits = 0, groups = 0;
    for (auto const& m : set) {
      hits += double(m.delivered.size());
      groups += double(kelopyx::ReadoutUnitBoundaries(m.delivered).size()) - 1;
    }
    for (auto _ : state)
      for (auto const& m : set) {
        auto out = kelopyx::GroupByReadoutUnit(m.delivered);
        benchmark::DoNotOptimize(out);
      }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["groups"] = groups / n;
  }

  // ---- Slicer3D ----

  void Slicer3D(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    auto const& cut = settings().slicer3d.cut;
    double hits = 0, slices = 0, runs = 0;
    for (auto const& m : set) {
      kelopyx::CellGapCounts counts;
      auto const out = kelopyx::SliceByCellGaps(m.slices, cut, counts);
      hits += double(counts.hitsIn);
      slices += double(counts.inputSlices);
      runs += double(counts.outputSlices);
    }
    for (auto _ : state)
      for (auto const& m : set) {
        kelopyx::CellGapCounts counts;
        auto out = kelopyx::SliceByCellGaps(m.slices, cut, counts);
        benchmark::DoNotOptimize(out.data());
      }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["slices"] = slices / n;
    state.counters["runs"] = runs / n;
  }

  // ---- SNAna ----

  void SNAna(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    auto const& cuts = settings().snana.cuts;
    // The module's histograms, booked as plain TH1F (not through the file
    // service).
    TH1::AddDirectory(kFALSE);
    std::vector<std::unique_ptr<TH1F>> histos;
    for (auto const& spec : kelopyx::burst::kHistos)
      histos.push_back(std::make_unique<TH1F>(std::string{spec.name}.c_str(), std::string{spec.title}.c_str(),
                                              Int_t(spec.bins), spec.low, spec.high));
    auto const fill = [&histos](kelopyx::burst::Histo h, double x) { histos[std::size_t(h)]->Fill(x); };

    double hits = 0, slices = 0, selected = 0;
    for (auto const& m : set) {
      slices += double(m.multiplets.size());
      for (auto const& s : m.multiplets)
        hits += double(s.size());
      selected += double(kelopyx::burst::monitorEvent(cuts, m.multiplets, [](kelopyx::burst::Histo, double) {}));
    }
    for (auto _ : state)
      for (auto const& m : set)
        benchmark::DoNotOptimize(kelopyx::burst::monitorEvent(cuts, m.multiplets, fill));
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["slices"] = slices / n;
    state.counters["selected"] = selected / n;
  }

} // namespace

BENCHMARK(DBSlicer)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(DBSlicerLabel)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(Multiplet)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(MultipletPerList)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(DCMSlice)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(Slicer3D)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(SNAna)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);

// The settings are read before any benchmark runs: a prolog that does not
// give them ends the program with status 1 and the reason.
int main(int argc, char** argv)
{
  return kelopyx::benchsupport::runAfterReading(argc, argv, "bench_clustering", kFclDir, [] { settings(); });
}
