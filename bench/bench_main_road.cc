// The main road and the whole trigger menu against real time and against
// yardsticks: each job (the main road alone, numu_job.fcl, and the whole
// menu, kelopyx_job.fcl) run by the driver, chainrunner, on simulated
// recordings of the full detector at nominal occupancy and at 3 and 10
// times its hits, pinned to one processor, with its allocations counted.
//
//   bench_main_road [--milliblocks N] [--cpu K] [--keep DIR]
//                   [--road-job FILE] [--menu-job FILE] [--scales LIST] [--quick]
//
//   --milliblocks N   milliblocks of 5 ms at nominal occupancy (default 40);
//                     N / 2 at 3 times and N / 5 at 10 times, at least 6
//   --cpu K           the processor to run on (default: the one this
//                     program starts on)
//   --keep DIR        keep the recordings, jobs, timing and counting files
//   --road-job FILE   the main road's job (default numu_job.fcl); "-" skips it
//   --menu-job FILE   the whole menu's job (default kelopyx_job.fcl); "-"
//                     skips it.  A name without a folder is looked up on
//                     FHICL_FILE_PATH (PYXCore/fcl and the folders already
//                     in the variable), a path is taken as it is
//   --scales LIST     the occupancies, a comma-separated list of 1, 3, 10
//                     (default 1,3,10)
//   --quick           4 milliblocks at every occupancy: a check that the
//                     benchmark runs and reads every figure, not a measure
//
// The jobs find their data files (the moon-shadow trigger's ephemeris and
// rate table) on FW_SEARCH_PATH = the source tree and the build's share/.
//
// Nominal occupancy is the simulator's noise (17 Hz a channel, 8 hot
// channels) with 92,000 cosmic muons a second entering the detector: about
// 90,000 hits per milliblock; 3 and 10 times multiply both rates.  Both
// jobs run on the same recordings.
//
// What is measured, per milliblock, all on the framework thread of the
// job's own process and processor:
//
// - Time: the RoadTimer service (bench/RoadTimer_service.cc) times the
//   source's read (the decoding of the milliblock) and every module on the
//   thread's processor clock; the milliblock's time is their sum.  The
//   driver's replay, in another thread on the same processor, does not
//   count.
// - Yardsticks: the RoadYardsticks analyzer (bench/RoadYardsticks_module.cc),
//   added to the job on an end path of its own, times on the same clock,
//   right after the job's modules, a copy of the milliblock's hit list
//   followed by std::sort in time order, and a memcpy of the list's bytes
//   (both into lists it keeps, so that the heap's state plays no part).
//   Being a module of the job, it is timed by RoadTimer too; its column is
//   left out of every figure of the job.  The machine's speed moves by up
//   to 2x from hour to hour; a yardstick timed in the same process, on the
//   same hits and in the same seconds moves with it, so each milliblock's
//   time is also given as a multiple of its own sort ("sorts"; on a quiet
//   machine one sort of a nominal milliblock takes about 5.4 ms).
// - Allocations: the process runs with the counting allocator
//   (bench/AllocationCount.cc, LD_PRELOAD) and RoadTimer counts the
//   thread's operator new calls in the source, each module and the
//   framework between them.
//
// The first two milliblocks of each run are left out (the process's memory
// grows to its working size), so the counts are those of the steady state.
//
// Printed per job and occupancy: hits and slices per milliblock; the
// median and 99th percentile of the milliblock's time in ms and in sorts
// and their ratio; the median sort and memcpy; allocations per milliblock;
// each module's median time and allocations; the growth of the median
// time with the hits; then the targets, each marked met or MISSED:
//
//   whole menu, median             <= 2 sorts per milliblock
//   main road, median              <= 1.1 sorts per milliblock
//   each job, p99 / median         <= 2
//   each job, 3x hits              <= 3.3x the time at 1x
//   each job, 10x hits             <= 12x the time at 1x
//   whole menu, allocations        <= 500 per milliblock (median)
//
// Exit status 1 when a run fails or a figure cannot be read, 2 on a usage
// error; a missed target is reported, not an error.

#include "Percentile.h"
#include "SimulatedRecordings.h"
#include "testing/RunProgram.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  using kelopyx::testing::runProgram;

  constexpr double kMilliblockMs = 5;
  using kelopyx::benchsupport::kWarmUp;
  // The yardstick analyzer's label in the benchmark's jobs.
  constexpr char const* kYardstickLabel = "benchyardstick";

  // Targets.
  constexpr double kMenuSorts = 2.0;
  constexpr double kRoadSorts = 1.1;
  constexpr double kP99OverMedian = 2.0;
  constexpr double kGrowth3 = 3.3;
  constexpr double kGrowth10 = 12.0;
  constexpr double kMenuAllocations = 500;

  struct Job {
    std::string name; // "main road" or "whole menu"
    std::string file; // as given to the job's #include
    double sortsTarget = 0;
    bool allocationTarget = false;
  };

  using Table = kelopyx::benchsupport::EventTable;

  struct Run {
    int scale = 1;
    int milliblocks = 0;
    double hitsPerMilliblock = 0;
    double slicesPerMilliblock = 0;
    std::vector<std::string> columns;          // source, then the job's module labels
    std::vector<std::vector<double>> columnMs; // per column, per milliblock
    std::vector<std::vector<double>> columnAllocations;
    std::vector<double> totalMs;               // per milliblock
    std::vector<double> sortMs, memcpyMs;      // the yardsticks, per milliblock
    std::vector<double> sorts;                 // totalMs / sortMs, per milliblock
    std::vector<double> allocations;           // per milliblock, framework included
    std::vector<double> frameworkAllocations;  // per milliblock, outside source and modules
  };

  using kelopyx::benchsupport::median;
  using kelopyx::benchsupport::percentile;

  Table readTable(fs::path const& file, int expectedEvents)
  {
    return kelopyx::benchsupport::readEventTable(file, expectedEvents, kWarmUp);
  }

  // Slices per milliblock from the merger's end-of-job summary, if printed.
  double slicesFrom(std::string const& out, int events)
  {
    auto const at = out.find("Number of slices input:");
    if (at == std::string::npos || events == 0) return 0;
    return std::stod(out.substr(out.find_first_of("0123456789", at))) / events;
  }

  kelopyx::testing::EnvironmentChanges jobEnvironment()
  {
    auto env = kelopyx::benchsupport::jobEnvironment(PLUGIN_DIR, FCL_PATH, DATA_SEARCH_PATH);
    env["LD_PRELOAD"] = ALLOC_COUNT_LIBRARY;
    return env;
  }

  // Simulates the recording at `scale`; answers its hits per milliblock.
  double simulate(fs::path const& dir, int scale, int milliblocks)
  {
    return kelopyx::benchsupport::simulateRecording(KELO_SIMULATE, dir, "road", scale, milliblocks, 2027);
  }

  // Whether the job, as processed, selects its end paths by name (then the
  // yardstick's path is added to the list; otherwise every end path runs).
  // A job that cannot be read at all is left for chainrunner to report.
  bool selectsEndPaths(fs::path const& dir, std::string const& jobFile)
  {
    {
      std::ofstream probe{dir / "probe.fcl"};
      probe << "#include \"" << jobFile << "\"\n";
    }
    return runProgram(FHICL_DUMP, {"--key", "physics.end_paths", "probe.fcl"}, dir, jobEnvironment()).status == 0;
  }

  Run runJob(fs::path const& dir, fs::path const& recording, Job const& job, int scale, int milliblocks,
             double hits)
  {
    Run run;
    run.scale = scale;
    run.milliblocks = milliblocks;
    run.hitsPerMilliblock = hits;
    fs::create_directories(dir);
    bool const listed = selectsEndPaths(dir, job.file);
    {
      std::ofstream f{dir / "job.fcl"};
      f << "#include \"" << job.file << "\"\n"
        << "daq.millislice_file_directory: \"" << recording.string() << "\"\n"
        << "daq.millislice_file_prefix: \"road\"\n"
        << "services.message.destinations.console.threshold: \"WARNING\"\n"
        << "services.RoadTimer: { fileName: \"" << (dir / "times.txt").string() << "\" allocationsFileName: \""
        << (dir / "allocations.txt").string() << "\" }\n"
        << "physics.analyzers." << kYardstickLabel << ": { module_type: RoadYardsticks hits_label: \"daq\""
        << " hits_instance: \"\" fileName: \"" << (dir / "yardsticks.txt").string() << "\" }\n"
        << "physics.benchyardsticks: [ " << kYardstickLabel << " ]\n";
      if (listed) f << "physics.end_paths: [ @sequence::physics.end_paths, benchyardsticks ]\n";
    }
    auto const r = runProgram(CHAINRUNNER, {"-c", "job.fcl"}, dir, jobEnvironment());
    if (r.status != 0) throw std::runtime_error("chainrunner failed on " + job.file + ":\n" + r.describe());
    run.slicesPerMilliblock = slicesFrom(r.out, milliblocks);

    Table const times = readTable(dir / "times.txt", milliblocks);
    Table const counts = readTable(dir / "allocations.txt", milliblocks);
    Table const yard = readTable(dir / "yardsticks.txt", milliblocks);
    std::size_t const skip = times.column(kYardstickLabel);
    if (skip == times.columns.size()) throw std::runtime_error("the yardstick did not run in " + job.file);
    for (std::size_t c = 0; c < times.columns.size(); ++c) {
      if (c == skip) continue;
      run.columns.push_back(times.columns[c]);
      run.columnMs.push_back(times.values(c));
      for (auto& v : run.columnMs.back())
        v *= 1e-3;
      run.columnAllocations.push_back(counts.values(counts.column(times.columns[c])));
    }
    std::size_t const n = times.rows.size();
    run.totalMs.assign(n, 0);
    run.allocations.assign(n, 0);
    for (std::size_t c = 0; c < run.columns.size(); ++c)
      for (std::size_t e = 0; e < n; ++e) {
        run.totalMs[e] += run.columnMs[c][e];
        run.allocations[e] += run.columnAllocations[c][e];
      }
    std::size_t const framework = counts.column("framework");
    if (framework == counts.columns.size()) throw std::runtime_error("no framework column in allocations.txt");
    run.frameworkAllocations = counts.values(framework);
    for (std::size_t e = 0; e < n; ++e)
      run.allocations[e] += run.frameworkAllocations[e];
    run.sortMs = yard.values(yard.column("sort"));
    run.memcpyMs = yard.values(yard.column("memcpy"));
    for (std::size_t e = 0; e < n; ++e) {
      run.sortMs[e] *= 1e-3;
      run.memcpyMs[e] *= 1e-3;
      if (run.sortMs[e] <= 0) throw std::runtime_error("a zero sort yardstick in " + job.file);
      run.sorts.push_back(run.totalMs[e] / run.sortMs[e]);
    }
    return run;
  }

  struct Verdicts {
    int met = 0, missed = 0;
    void check(std::string const& what, double value, double limit, std::string const& unit, int digits = 2)
    {
      bool const ok = value <= limit;
      ++(ok ? met : missed);
      std::cout << "  " << std::left << std::setw(46) << what << std::right << std::setw(9)
                << std::setprecision(digits) << value << unit << " <= " << limit << unit
                << (ok ? "   met" : "   MISSED");
      if (!ok) std::cout << " by " << std::setprecision(0) << (value / limit - 1) * 100 << " %";
      std::cout << '\n';
    }
  };

  Run const* find(std::vector<Run> const& runs, int scale)
  {
    for (auto const& r : runs)
      if (r.scale == scale) return &r;
    return nullptr;
  }

  void print(Job const& job, std::vector<Run> const& runs)
  {
    std::cout << std::fixed << std::setprecision(2);
    std::cout << "\n== " << job.name << " (" << job.file << ")\n\nper 5 ms milliblock, one processor"
              << " (the framework thread's processor time; sorts: the milliblock's time over its own sort)\n\n"
              << std::setw(6) << "occ" << std::setw(7) << "blocks" << std::setw(9) << "hits" << std::setw(8)
              << "slices" << std::setw(10) << "median ms" << std::setw(8) << "p99 ms" << std::setw(9)
              << "p99/med" << std::setw(7) << "RTF" << std::setw(9) << "sort ms" << std::setw(10) << "memcpy ms"
              << std::setw(11) << "med sorts" << std::setw(11) << "p99 sorts" << std::setw(9) << "allocs"
              << std::setw(11) << "framework" << '\n';
    for (auto const& r : runs) {
      double const med = median(r.totalMs), p99 = percentile(r.totalMs, 0.99);
      std::cout << std::setw(5) << r.scale << 'x' << std::setw(7) << r.milliblocks << std::setprecision(0)
                << std::setw(9) << r.hitsPerMilliblock << std::setw(8) << r.slicesPerMilliblock
                << std::setprecision(2) << std::setw(10) << med << std::setw(8) << p99 << std::setw(9) << p99 / med
                << std::setw(7) << med / kMilliblockMs << std::setw(9) << median(r.sortMs)
                << std::setw(10) << median(r.memcpyMs) << std::setw(11) << median(r.sorts) << std::setw(11)
                << percentile(r.sorts, 0.99) << std::setprecision(0) << std::setw(9) << median(r.allocations)
                << std::setw(11) << median(r.frameworkAllocations) << std::setprecision(2) << '\n';
    }
    std::cout << "\nby module, median per milliblock: ms, sorts (the module's median over the median sort),"
              << " allocations\n(\"source\": reading and decoding the milliblock; \"framework\": allocations"
              << " outside the source and the modules)\n\n"
              << std::setw(18) << "module";
    for (auto const& r : runs)
      std::cout << std::setw(7) << r.scale << "x ms" << std::setw(7) << "sorts" << std::setw(8) << "allocs";
    std::cout << '\n';
    std::vector<std::string> labels;
    for (auto const& r : runs)
      for (auto const& c : r.columns)
        if (std::find(labels.begin(), labels.end(), c) == labels.end()) labels.push_back(c);
    for (auto const& label : labels) {
      std::cout << std::setw(18) << label;
      for (auto const& r : runs) {
        auto const it = std::find(r.columns.begin(), r.columns.end(), label);
        if (it == r.columns.end()) {
          std::cout << std::setw(10) << "-" << std::setw(7) << "-" << std::setw(8) << "-";
          continue;
        }
        std::size_t const c = std::size_t(it - r.columns.begin());
        double const ms = median(r.columnMs[c]);
        std::cout << std::setprecision(2) << std::setw(10) << ms << std::setw(7) << ms / median(r.sortMs)
                  << std::setprecision(0) << std::setw(8) << median(r.columnAllocations[c]);
      }
      std::cout << std::setprecision(2) << '\n';
    }
    std::cout << std::setw(18) << "framework";
    for (auto const& r : runs)
      std::cout << std::setw(10) << "" << std::setw(7) << "" << std::setprecision(0) << std::setw(8)
                << median(r.frameworkAllocations);
    std::cout << std::setprecision(2) << '\n';
    Run const* base = find(runs, 1);
    if (base != nullptr && runs.size() > 1) {
      std::cout << "\ngrowth against nominal occupancy (medians)\n\n"
                << std::setw(6) << "occ" << std::setw(9) << "hits" << std::setw(9) << "slices" << std::setw(9)
                << "time" << std::setw(9) << "sort" << '\n';
      for (auto const& r : runs)
        std::cout << std::setw(5) << r.scale << 'x' << std::setw(8) << r.hitsPerMilliblock / base->hitsPerMilliblock
                  << 'x' << std::setw(8)
                  << (base->slicesPerMilliblock > 0 ? r.slicesPerMilliblock / base->slicesPerMilliblock : 0.0)
                  << 'x' << std::setw(8) << median(r.totalMs) / median(base->totalMs) << 'x' << std::setw(8)
                  << median(r.sortMs) / median(base->sortMs) << "x\n";
    }
  }

  void targets(std::vector<std::pair<Job, std::vector<Run>>> const& results)
  {
    std::cout << "\ntargets (nominal occupancy unless named)\n\n";
    Verdicts v;
    for (auto const& [job, runs] : results) {
      Run const* base = find(runs, 1);
      if (base == nullptr) continue;
      v.check(job.name + ": median", median(base->sorts), job.sortsTarget, " sorts");
      v.check(job.name + ": p99 / median", percentile(base->totalMs, 0.99) / median(base->totalMs),
              kP99OverMedian, "x");
      if (Run const* r = find(runs, 3))
        v.check(job.name + ": 3x hits, time against 1x", median(r->totalMs) / median(base->totalMs), kGrowth3,
                "x");
      if (Run const* r = find(runs, 10))
        v.check(job.name + ": 10x hits, time against 1x", median(r->totalMs) / median(base->totalMs), kGrowth10,
                "x");
      if (job.allocationTarget)
        v.check(job.name + ": allocations per milliblock", median(base->allocations), kMenuAllocations, "", 0);
    }
    std::cout << "\n" << v.met << " met, " << v.missed << " missed\n";
  }

} // namespace

int main(int argc, char** argv)
{
  int milliblocks = 40;
  int cpu = sched_getcpu();
  bool quick = false;
  std::string keep;
  std::string roadJob = "numu_job.fcl", menuJob = "kelopyx_job.fcl";
  std::vector<int> scales{1, 3, 10};
  auto usage = [] {
    std::cerr << "usage: bench_main_road [--milliblocks N] [--cpu K] [--keep DIR] [--road-job FILE]"
                 " [--menu-job FILE] [--scales LIST] [--quick]\n";
    return 2;
  };
  try {
    for (int i = 1; i < argc; ++i) {
      std::string const arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--milliblocks") milliblocks = std::stoi(value());
      else if (arg == "--cpu") cpu = std::stoi(value());
      else if (arg == "--keep") keep = value();
      else if (arg == "--road-job") roadJob = value();
      else if (arg == "--menu-job") menuJob = value();
      else if (arg == "--quick") quick = true;
      else if (arg == "--scales") scales = kelopyx::benchsupport::scalesFrom(value());
      else
        return usage();
    }
  }
  catch (std::exception const& e) {
    std::cerr << "bench_main_road: " << e.what() << '\n';
    return usage();
  }
  if (milliblocks < kWarmUp + 4) {
    std::cerr << "bench_main_road: --milliblocks must be at least " << kWarmUp + 4 << "\n";
    return 2;
  }
  std::vector<Job> jobs;
  // A bare name is found on FHICL_FILE_PATH; a path is made absolute, as the
  // jobs run in folders of their own.
  auto includable = [](std::string const& f) {
    return fs::path{f}.has_parent_path() ? fs::absolute(f).string() : f;
  };
  if (roadJob != "-") jobs.push_back({"main road", includable(roadJob), kRoadSorts, false});
  if (menuJob != "-") jobs.push_back({"whole menu", includable(menuJob), kMenuSorts, true});
  if (jobs.empty()) {
    std::cerr << "bench_main_road: both jobs skipped, nothing to measure\n";
    return 2;
  }

  // The driver and everything it starts inherit the one processor.
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("bench_main_road: sched_setaffinity");
    return 1;
  }

  std::optional<kelopyx::testing::TempDir> temp;
  fs::path work;
  if (keep.empty()) {
    temp.emplace();
    work = temp->path();
  }
  else {
    work = fs::absolute(keep);
    fs::create_directories(work);
  }

  std::cout << "bench_main_road: processor " << cpu << ", work in " << work.string() << (quick ? ", quick mode" : "")
            << '\n';
  std::vector<std::pair<Job, std::vector<Run>>> results;
  for (auto const& job : jobs)
    results.push_back({job, {}});
  try {
    for (int const scale : scales) {
      int const n = quick ? int(kWarmUp) + 2
                          : std::max(int(kWarmUp) + 4, scale == 1 ? milliblocks : milliblocks / (scale == 3 ? 2 : 5));
      fs::path const dir = work / ("x" + std::to_string(scale));
      std::cout << "  " << scale << "x: " << n << " milliblocks: simulating..." << std::flush;
      double const hits = simulate(dir, scale, n);
      for (std::size_t j = 0; j < jobs.size(); ++j) {
        std::cout << ' ' << jobs[j].name << "..." << std::flush;
        fs::path const jobDir = dir / (jobs[j].name == "main road" ? "road" : "menu");
        results[j].second.push_back(runJob(jobDir, dir / "recording", jobs[j], scale, n, hits));
      }
      std::cout << " done\n";
    }
  }
  catch (std::exception const& e) {
    std::cerr << "\nbench_main_road: " << e.what() << '\n';
    return 1;
  }
  for (auto const& [job, runs] : results)
    print(job, runs);
  targets(results);
  if (quick) std::cout << "(quick mode: too few milliblocks for the figures to mean anything)\n";
  return 0;
}
