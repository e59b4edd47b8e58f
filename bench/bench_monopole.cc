// The three monopole searches without the framework, on simulated
// full-detector milliblocks of 5 ms (tools/recsim): background only (noise
// and cosmic muons, no monopoles), at nominal occupancy (92,000 cosmic
// muons a second: ~90,000 hits) and at 3 and 10 times its rates.
// Arguments: the occupancy (1, 3, 10) and how many milliblocks of that
// occupancy's set (16, 8 and 4 milliblocks, seed 4711) one iteration runs,
// one after another, as the modules would see them.
//
//   SlowMM                 kelopyx::slowmm::Search::run (SlowMMTrigger) on
//                          the time-ordered hits, one Search kept from
//                          milliblock to milliblock as the module keeps it,
//                          with the module's budget clock
//                          (slowmm::BudgetClock over std::clock)
//   SlowMMNoBudget         the same with CPUticks = INT32_MAX: the search's
//                          own cost, unbounded
//   FastMM                 kelopyx::fastmm selection, prescale and decision
//                          of every plane-gap slice (FastMMTrigger)
//   SlowMonopoleSearch     kelopyx::smt::Trigger::run_algorithm on the
//                          time-ordered hits, with the time limit as set
//   SlowMonopoleSearchNoTimeout  the same with trigger_use_timeout false
//
// Every setting comes from PYXCore/fcl at run time: the three modules'
// entries of kelopyx_prolog.fcl (kelopyx_slowmm, kelopyx_fastmm,
// kelopyx_slowmonopolesearch), read through the modules' own configuration
// readers, and the slicing that makes the fast trigger's slices from
// kelopyx_job.fcl, followed back from the fast trigger's slice_label
// (SpaceSlice <- RemoveNoise <- TimeSlice <- SortByTDC).  So the figures
// follow the prolog when it is retuned.
//
// Counters, per milliblock:
//   all          hits (in the list searched, or in the slices), ms (the
//                mean time), max_ms (the slowest milliblock), decisions
//   SlowMM*      surface, contained (the X hits view matching keeps: the
//                search is quadratic in surface hits), match_ms (that view
//                matching alone, timed once before the runs), budgetSpent
//                (fraction of milliblocks where the budget fired),
//                max_over_budget (the slowest milliblock's processor time
//                over CPUticks, both in std::clock units)
//   SlowMonopoleSearch*  surface, contained, match_ms as above (the
//                library's own view matching), timeout (fraction of
//                milliblocks whose decision carries extra information bit
//                1, the time limit), max_over_limit (the slowest
//                milliblock's steady-clock time over trigger_timeout)
//   FastMM       slices
//
// Targets per nominal milliblock on background: SlowMM at most 1 ms, and no
// milliblock above the budget + 10 % (max_over_budget <= 1.1); FastMM at
// most 0.3 ms; SlowMonopoleSearch at most 1 ms.  At 3x and 10x: the growth
// is stated in bench/README.md.

#include "ExoticsTriggers/BudgetClock.h"
#include "ExoticsTriggers/FastMonopoleSelect.h"
#include "ExoticsTriggers/FastPluginConfig.h"
#include "ExoticsTriggers/SlowMonopoleSelect.h"
#include "ExoticsTriggers/SlowPluginConfig.h"
#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "SlowMonopoleTrigger/Extra_Info.h"
#include "SlowMonopoleTrigger/Trigger.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "art/Framework/Art/FirstAbsoluteOrLookupWithDotPolicy.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/make_ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include "JobHeap.h"

#include "SimulatedOccupancy.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdint>
#include <ctime>
#include <exception>
#include <iostream>
#include <map>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;

  // ---- the settings, from the project's FHiCL files ----

  std::string const kFclDir{KELO_FCL_DIR};

  struct Settings {
    kelopyx::SlowMMTriggerConfig slow;
    kelopyx::SlowMMTriggerConfig slowNoBudget;
    kelopyx::FastMMTriggerConfig fast;
    fhicl::ParameterSet search;
    fhicl::ParameterSet searchNoTimeout;
    kelopyx::TimeWindowSettings windows;
    kelopyx::NoiseCullSettings cull;
    kelopyx::PlaneGapSettings gaps;
  };

  // The module configuration labelled `label` in the job's physics
  // section, which must be of `type`.
  fhicl::ParameterSet jobModule(fhicl::ParameterSet const& job, std::string const& label, std::string const& type,
                                std::string const& wantedBy)
  {
    std::string const key = "physics.filters." + label;
    if (!job.has_key(key))
      throw std::runtime_error("kelopyx_job.fcl: " + wantedBy + " reads module label \"" + label + "\", but " + key +
                               " is not there");
    auto const pset = job.get<fhicl::ParameterSet>(key);
    auto const got = pset.get<std::string>("module_type");
    if (got != type)
      throw std::runtime_error("kelopyx_job.fcl: " + key + " is a " + got + ", not the " + type + " that " +
                               wantedBy + " expects");
    return pset;
  }

  Settings readSettings()
  {
    art::FirstAbsoluteOrLookupWithDotPolicy policy{kFclDir + ":"};
    // The three entries as the prolog has them, and each with its bound
    // switched off.
    auto const prolog = fhicl::parse_document("#include \"kelopyx_prolog.fcl\"\n"
                                              "slow: @local::kelopyx_slowmm\n"
                                              "slow_nobudget: @local::kelopyx_slowmm\n"
                                              "slow_nobudget.CPUticks: 2147483647\n"
                                              "fast: @local::kelopyx_fastmm\n"
                                              "search: @local::kelopyx_slowmonopolesearch\n"
                                              "search_notimeout: @local::kelopyx_slowmonopolesearch\n"
                                              "search_notimeout.trigger_use_timeout: false\n",
                                              policy, "the benchmark's settings (from kelopyx_prolog.fcl)");
    Settings s;
    s.slow = kelopyx::config::readSlowMMTriggerConfig(prolog.get<fhicl::ParameterSet>("slow"));
    s.slowNoBudget = kelopyx::config::readSlowMMTriggerConfig(prolog.get<fhicl::ParameterSet>("slow_nobudget"));
    s.fast = kelopyx::config::readFastMMTriggerConfig(prolog.get<fhicl::ParameterSet>("fast"));
    s.search = prolog.get<fhicl::ParameterSet>("search");
    s.searchNoTimeout = prolog.get<fhicl::ParameterSet>("search_notimeout");

    // The slices the fast trigger reads, made as the typical job makes
    // them: follow its slice_label back to the time-ordered hits.
    fhicl::ParameterSet job;
    art::FirstAbsoluteOrLookupWithDotPolicy jobPolicy{kFclDir + ":"};
    fhicl::make_ParameterSet(kFclDir + "/kelopyx_job.fcl", jobPolicy, job);
    auto const space = kelopyx::config::readSpaceSliceConfig(
      jobModule(job, s.fast._slicelabel, "SpaceSlice", "kelopyx_fastmm's slice_label"));
    auto const cull = kelopyx::config::readRemoveNoiseConfig(
      jobModule(job, space._ghlabel, "RemoveNoise", "the SpaceSlice's gh_label"));
    auto const windows = kelopyx::config::readTimeSliceConfig(
      jobModule(job, cull._ghlabel, "TimeSlice", "the RemoveNoise's gh_label"));
    jobModule(job, windows._hitslabel, "SortByTDC", "the TimeSlice's hits_label");
    s.windows = windows.windows;
    s.cull = cull.cull;
    s.gaps = space.gaps;

    // Both slow searches read the time-ordered hits.
    jobModule(job, s.slow.hitsLabel, "SortByTDC", "kelopyx_slowmm's hits_label");
    jobModule(job, s.search.get<std::string>("hits_label"), "SortByTDC",
              "kelopyx_slowmonopolesearch's hits_label");
    return s;
  }

  Settings const& settings()
  {
    static Settings const s = readSettings();
    return s;
  }

  // ---- the milliblocks ----

  struct Milliblock {
    HitList sorted;              // what SortByTDC puts
    std::vector<HitList> slices; // what SpaceSlice puts
  };

  std::uint32_t milliblocksAt(int scale) { return scale >= 10 ? 4 : scale >= 3 ? 8 : 16; }

  std::vector<Milliblock> const& simulated(int scale)
  {
    static std::map<int, std::vector<Milliblock>> made;
    auto& set = made[scale];
    if (set.empty()) {
      auto const& s = settings();
      auto const config = kelopyx::benchsupport::occupancy(scale, milliblocksAt(scale));
      kelopyx::recsim::Simulator const sim{config};
      for (std::uint32_t i = 0; i < config.milliblocks; ++i) {
        HitList hits;
        for (auto const& h : sim.milliblock(i).hits)
          hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                            kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
        Milliblock m;
        m.sorted = kelopyx::sortedByTime(hits);
        m.slices =
          kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(kelopyx::MakeSlice(m.sorted, s.windows), s.cull), s.gaps);
        set.push_back(std::move(m));
      }
    }
    return set;
  }

  // The first state.range(1) milliblocks of the set at occupancy
  // state.range(0).
  std::span<Milliblock const> milliblocks(benchmark::State const& state)
  {
    auto const& set = simulated(int(state.range(0)));
    auto const count = std::min<std::size_t>(set.size(), std::size_t(state.range(1)));
    return {set.data(), count};
  }

  using kelopyx::benchsupport::setTime;

  // ---- SlowMMTrigger ----

  void slowMM(benchmark::State& state, kelopyx::SlowMMTriggerConfig const& c)
  {
    auto const set = milliblocks(state);
    auto const& s = c.settings;

    double hits = 0, surface = 0, contained = 0;
    std::clock_t matching = 0;
    for (auto const& m : set) {
      hits += double(m.sorted.size());
      std::vector<kelopyx::DAQHit> x, y;
      for (auto const& h : m.sorted)
        (h.View().val == kelopyx::slowmm::kYView ? y : x).push_back(h);
      std::clock_t const start = std::clock();
      auto const matched = kelopyx::slowmm::matchViews(s, x, y);
      matching += std::clock() - start;
      surface += double(matched.surface.size());
      contained += double(matched.contained.size());
    }

    std::clock_t longest = 0;
    std::size_t decisions = 0, budgetSpent = 0, runs = 0;
    unsigned const cpus = kelopyx::slowmm::BudgetClock::processors(); // once, as the module takes it
    kelopyx::util::SteadyHorizon gate; // kept from milliblock to milliblock, as the module keeps it
    kelopyx::slowmm::Search search; // kept from milliblock to milliblock, as the module keeps it
    for (auto _ : state) {
      for (auto const& m : set) {
        std::clock_t const start = std::clock();
        // The module's clock: std::clock, read only once the budget could
        // be spent.
        kelopyx::slowmm::BudgetClock clock{s.CPUticks, cpus, gate};
        auto const out = search.run(s, m.sorted, [&clock] { return clock(); }, clock());
        longest = std::max(longest, std::clock() - start);
        decisions += out.decision.has_value();
        budgetSpent += out.budgetSpent;
        ++runs;
        benchmark::DoNotOptimize(out);
      }
    }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["surface"] = surface / n;
    state.counters["contained"] = contained / n;
    state.counters["match_ms"] = 1e3 * double(matching) / CLOCKS_PER_SEC / n;
    state.counters["decisions"] = double(decisions) / double(runs);
    state.counters["budgetSpent"] = double(budgetSpent) / double(runs);
    state.counters["max_ms"] = 1e3 * double(longest) / CLOCKS_PER_SEC;
    if (s.CPUticks != INT32_MAX && s.CPUticks > 0)
      state.counters["max_over_budget"] = double(longest) / double(s.CPUticks);
  }

  void SlowMM(benchmark::State& state) { slowMM(state, settings().slow); }
  void SlowMMNoBudget(benchmark::State& state) { slowMM(state, settings().slowNoBudget); }

  // ---- FastMMTrigger ----

  void FastMM(benchmark::State& state)
  {
    auto const set = milliblocks(state);
    auto const& c = settings().fast;

    double slices = 0, hits = 0;
    for (auto const& m : set) {
      slices += double(m.slices.size());
      for (auto const& sl : m.slices)
        hits += double(sl.size());
    }

    std::uint32_t accepted = 0; // the module's count of accepted slices, job-wide
    std::size_t decisions = 0, runs = 0;
    std::chrono::steady_clock::duration longest{};
    for (auto _ : state) {
      for (auto const& m : set) {
        auto const start = std::chrono::steady_clock::now();
        std::vector<kelopyx::TriggerDecision> out;
        for (HitList const& slice : m.slices) {
          kelopyx::fastmm::SliceSummary summary;
          if (kelopyx::fastmm::selectSlice(c.cuts, slice, &summary) != kelopyx::fastmm::Verdict::accepted) continue;
          ++accepted;
          if (!kelopyx::fastmm::passesPrescale(accepted, c._prescale)) continue;
          out.push_back(kelopyx::fastmm::decisionFor(summary, c._prescale));
        }
        benchmark::DoNotOptimize(out.data());
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        decisions += out.size();
        ++runs;
      }
    }
    double const n = double(set.size());
    setTime(state, set.size());
    state.counters["slices"] = slices / n;
    state.counters["hits"] = hits / n;
    state.counters["decisions"] = double(decisions) / double(runs);
    state.counters["max_ms"] = std::chrono::duration<double, std::milli>(longest).count();
  }

  // ---- SlowMonopoleSearch (kelopyx::smt) ----

  void search(benchmark::State& state, fhicl::ParameterSet const& pset)
  {
    auto const set = milliblocks(state);
    kelopyx::smt::Trigger trigger{pset};
    double const limit = pset.get<double>("trigger_timeout");
    bool const useLimit = pset.get<bool>("trigger_use_timeout");

    double hits = 0, surface = 0, contained = 0;
    std::chrono::steady_clock::duration matching{};
    for (auto const& m : set) {
      hits += double(m.sorted.size());
      auto const start = std::chrono::steady_clock::now();
      kelopyx::smt::steps::HitMap map;
      kelopyx::smt::steps::split_by_view(m.sorted, map);
      kelopyx::smt::steps::find_view_matched_hits(map);
      matching += std::chrono::steady_clock::now() - start;
      surface += double(map["x_surface"].size());
      contained += double(map["x_contained"].size());
    }

    std::size_t decisions = 0, timeouts = 0, runs = 0;
    std::chrono::steady_clock::duration longest{};
    for (auto _ : state) {
      for (auto const& m : set) {
        auto const start = std::chrono::steady_clock::now();
        trigger.run_algorithm(art::Handle<HitList>{&m.sorted, art::ProductID{}, nullptr});
        auto const out = trigger.trigger_decisions();
        longest = std::max(longest, std::chrono::steady_clock::now() - start);
        for (auto const& d : out) {
          ++decisions;
          timeouts += (d.extra_info() >> kelopyx::smt::Extra_Info::TIMEOUT_BIT) & 1;
        }
        ++runs;
      }
    }
    double const n = double(set.size());
    double const longestMs = std::chrono::duration<double, std::milli>(longest).count();
    setTime(state, set.size());
    state.counters["hits"] = hits / n;
    state.counters["surface"] = surface / n;
    state.counters["contained"] = contained / n;
    state.counters["match_ms"] = std::chrono::duration<double, std::milli>(matching).count() / n;
    state.counters["decisions"] = double(decisions) / double(runs);
    state.counters["timeout"] = double(timeouts) / double(runs);
    state.counters["max_ms"] = longestMs;
    if (useLimit && limit > 0) state.counters["max_over_limit"] = longestMs / limit;
  }

  void SlowMonopoleSearch(benchmark::State& state) { search(state, settings().search); }
  void SlowMonopoleSearchNoTimeout(benchmark::State& state) { search(state, settings().searchNoTimeout); }

} // namespace

// Arguments: the occupancy and how many milliblocks of its set one
// iteration runs.  The unbounded searches take seconds a milliblock and
// more at 3x and 10x: one iteration over a few milliblocks.
BENCHMARK(SlowMM)->Args({1, 16})->Args({3, 8})->Args({10, 4})->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMMNoBudget)->Args({1, 16})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMMNoBudget)->Args({3, 2})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMMNoBudget)->Args({10, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
// FastMM/1/1: one milliblock over and over, its slices in the caches as
// just after SpaceSlice made them.
BENCHMARK(FastMM)->Args({1, 1})->Args({1, 16})->Args({3, 8})->Args({10, 4})->Unit(benchmark::kMillisecond);
// The library's time limit is on the steady clock: so is its ms.
BENCHMARK(SlowMonopoleSearch)
  ->Args({1, 16})
  ->Args({3, 8})
  ->Args({10, 4})
  ->Iterations(1)
  ->UseRealTime()
  ->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMonopoleSearchNoTimeout)->Args({1, 2})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMonopoleSearchNoTimeout)->Args({3, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SlowMonopoleSearchNoTimeout)->Args({10, 1})->Iterations(1)->UseRealTime()->Unit(benchmark::kMillisecond);

// The settings are read before any benchmark runs: a prolog or job file
// that does not give them ends the program with status 1 and the reason.
int main(int argc, char** argv)
{
  return kelopyx::benchsupport::runAfterReading(argc, argv, "bench_monopole", kFclDir, [] { settings(); });
}
