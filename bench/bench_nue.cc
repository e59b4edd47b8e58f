// The electron-neutrino selection and the cluster monitor without the
// framework, on simulated full-detector milliblocks of 5 ms (tools/recsim):
// background only (noise and cosmic muons), at nominal occupancy (92,000
// cosmic muons a second: ~90,000 hits) and at 3 and 10 times its rates.
// Arguments: the occupancy (1, 3, 10) and how many milliblocks of that
// occupancy's set (8, 4 and 2 milliblocks, seed 4711) one iteration runs,
// one after another.
//
// Outside the timing, once per milliblock: the time-ordered hits and
// DBSlicer's per-view density clusters ("DBSCANSlicesX", "DBSCANSlicesY",
// DensityClusterer::Cluster), the input of our cluster producer.
//
//   NuESelect        what the cluster producer and the selection do per
//                    event: kelopyx::BuildClusters on the view lists, one
//                    hit-list pointer per cluster (what the association
//                    look-up hands the module), NuESelection::select into a
//                    new decision list (one selection kept across
//                    milliblocks: its candidate count runs over the job)
//   ClusterBuild     BuildClusters alone
//   NuESelection     NuESelection::select alone, on clusters built once
//   ClusterAna       ClusterMonitor::monitor on clusters built once, filling
//                    the module's ten TH1F (one monitor kept across
//                    milliblocks, as the module keeps it)
//
// Every setting comes from PYXCore/fcl/kelopyx_prolog.fcl at run time
// through the modules' own configuration readers: kelopyx_dbslicer,
// kelopyx_dbclustermaker, kelopyx_nueselect.
//
// Counters, per milliblock: hits, ms (the mean time), and
//   NuESelect    view_entries (entries of the X and Y lists), view_entry_hits,
//                clusters, cluster_hits, candidates, decisions
//   ClusterAna   clusters, fills
//
// Targets per nominal milliblock: NuESelect (with the producer) at most
// 1 ms, ClusterAna at most 0.5 ms.

#include "ClusterProducers/ClusterBuilder.h"
#include "ClusterProducers/DBClusterMakerConfig.h"
#include "HitSlicers/DensityClusters.h"
#include "HitSlicers/PluginConfig.h"
#include "HitSorters/TimeOrder.h"
#include "NuETriggers/ClusterMonitor.h"
#include "NuETriggers/NuESelection.h"
#include "NuETriggers/PluginConfig.h"

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include "TH1F.h"

#include "SimulatedOccupancy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::SliceList;

  // ---- the settings, from the prolog ----

  std::string const kFclDir{KELO_FCL_DIR};

  struct Settings {
    kelopyx::DBSlicerConfig dbslicer;
    kelopyx::config::DBClusterMakerConfig clusters;
    kelopyx::nue::SelectionCuts cuts;
  };

  Settings readSettings()
  {
    art::FirstAbsoluteOrLookupWithDotPolicy policy{kFclDir + ":"};
    auto const prolog = fhicl::parse_document("#include \"kelopyx_prolog.fcl\"\n"
                                              "dbslicer: @local::kelopyx_dbslicer\n"
                                              "clusters: @local::kelopyx_dbclustermaker\n"
                                              "nueselect: @local::kelopyx_nueselect\n",
                                              policy, "the benchmark's settings (from kelopyx_prolog.fcl)");
    Settings s;
    s.dbslicer = kelopyx::config::readDBSlicerConfig(prolog.get<fhicl::ParameterSet>("dbslicer"));
    s.clusters = kelopyx::config::readDBClusterMakerConfig(prolog.get<fhicl::ParameterSet>("clusters"));
    s.cuts = kelopyx::config::selectionCuts(
      kelopyx::config::readNuESelectConfig(prolog.get<fhicl::ParameterSet>("nueselect")));
    return s;
  }

  Settings const& settings()
  {
    static Settings const s = readSettings();
    return s;
  }

  // ---- the milliblocks ----

  struct Milliblock {
    std::size_t hits{0};
    SliceList xs, ys;               // DBSlicer's "DBSCANSlicesX" and "DBSCANSlicesY"
    kelopyx::BuiltClusters built;   // what the producer makes of it
    std::vector<HitList const*> hitLists; // into built.hitLists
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
      kelopyx::DensityClusterer clusterer{s.dbslicer.density};
      set.reserve(config.milliblocks);
      for (std::uint32_t i = 0; i < config.milliblocks; ++i) {
        HitList hits;
        for (auto const& h : sim.milliblock(i).hits)
          hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                            kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
        Milliblock& m = set.emplace_back();
        m.hits = hits.size();
        auto slices = clusterer.Cluster(kelopyx::sortedByTime(hits));
        m.xs = std::move(slices.x);
        m.ys = std::move(slices.y);
        m.built = kelopyx::BuildClusters(m.xs, m.ys, s.clusters.pairing);
        for (auto const& list : m.built.hitLists)
          m.hitLists.push_back(&list);
      }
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

  // ---- NuESelect with the cluster producer ----

  void NuESelect(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    auto const& s = settings();
    double hits = 0, paired = 0, pairedHits = 0, clusters = 0, clusterHits = 0, candidates = 0, decisions = 0;
    {
      kelopyx::nue::NuESelection selection{s.cuts};
      for (auto const& m : set) {
        hits += double(m.hits);
        paired += double(m.xs.size() + m.ys.size());
        for (auto const* list : {&m.xs, &m.ys})
          for (auto const& p : *list)
            pairedHits += double(p.size());
        clusters += double(m.built.clusters.size());
        for (auto const& l : m.built.hitLists)
          clusterHits += double(l.size());
        std::vector<kelopyx::TriggerDecision> made;
        auto const before = selection.candidates();
        selection.select(m.built.clusters, m.hitLists, made);
        candidates += double(selection.candidates() - before);
        decisions += double(made.size());
      }
    }
    kelopyx::nue::NuESelection selection{s.cuts};
    std::vector<HitList const*> hitLists;
    for (auto _ : state)
      for (auto const& m : set) {
        auto built = kelopyx::BuildClusters(m.xs, m.ys, s.clusters.pairing);
        hitLists.clear();
        for (auto const& list : built.hitLists)
          hitLists.push_back(&list);
        std::vector<kelopyx::TriggerDecision> made;
        selection.select(built.clusters, hitLists, made);
        benchmark::DoNotOptimize(made.data());
      }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["view_entries"] = paired / n;
    state.counters["view_entry_hits"] = pairedHits / n;
    state.counters["clusters"] = clusters / n;
    state.counters["cluster_hits"] = clusterHits / n;
    state.counters["candidates"] = candidates / n;
    state.counters["decisions"] = decisions / n;
  }

  void ClusterBuild(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    auto const& pairing = settings().clusters.pairing;
    for (auto _ : state)
      for (auto const& m : set) {
        auto built = kelopyx::BuildClusters(m.xs, m.ys, pairing);
        benchmark::DoNotOptimize(built.clusters.data());
      }
    setTime(state, set.size());
  }

  void NuESelection(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    kelopyx::nue::NuESelection selection{settings().cuts};
    for (auto _ : state)
      for (auto const& m : set) {
        std::vector<kelopyx::TriggerDecision> made;
        selection.select(m.built.clusters, m.hitLists, made);
        benchmark::DoNotOptimize(made.data());
      }
    setTime(state, set.size());
  }

  // ---- ClusterAna ----

  void ClusterAna(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    // The module's histograms, booked as plain TH1F (not through the file
    // service).
    TH1::AddDirectory(kFALSE);
    std::array<std::unique_ptr<TH1F>, kelopyx::clustermon::kHistoCount> histos;
    for (std::size_t i = 0; i != histos.size(); ++i) {
      auto const& spec = kelopyx::clustermon::kHistos[i];
      histos[i] = std::make_unique<TH1F>(std::string{spec.name}.c_str(), std::string{spec.title}.c_str(),
                                         Int_t(spec.bins), spec.low, spec.high);
    }
    kelopyx::clustermon::Fill const fill = [&histos](kelopyx::clustermon::Histo h, double x) {
      histos[std::size_t(h)]->Fill(x);
    };
    double hits = 0, clusters = 0, fills = 0;
    {
      kelopyx::clustermon::ClusterMonitor monitor;
      kelopyx::clustermon::LeftOut left;
      for (auto const& m : set) {
        hits += double(m.hits);
        clusters += double(m.built.clusters.size());
        monitor.monitor(m.built.clusters, m.hitLists,
                        [&fills](kelopyx::clustermon::Histo, double) { ++fills; }, left);
      }
    }
    kelopyx::clustermon::ClusterMonitor monitor;
    kelopyx::clustermon::LeftOut left;
    for (auto _ : state)
      for (auto const& m : set)
        monitor.monitor(m.built.clusters, m.hitLists, fill, left);
    benchmark::DoNotOptimize(histos[0]->GetEntries());
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["clusters"] = clusters / n;
    state.counters["fills"] = fills / n;
  }

} // namespace

BENCHMARK(NuESelect)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(ClusterBuild)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(NuESelection)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(ClusterAna)->Args({1, 8})->Args({3, 4})->Args({10, 2})->Unit(benchmark::kMillisecond);

// The settings are read before any benchmark runs: a prolog that does not
// give them ends the program with status 1 and the reason.
int main(int argc, char** argv)
{
  return kelopyx::benchsupport::runAfterReading(argc, argv, "bench_nue", kFclDir, [] { settings(); });
}
