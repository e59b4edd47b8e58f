// The whole main road against real time: the typical trigger job
// (kelopyx_job.fcl) run by the driver, chainrunner, on simulated
// recordings of the full detector at nominal occupancy and at 3 and 10
// times its hits, pinned to one processor.
//
//   bench_main_road [--milliblocks N] [--cpu K] [--keep DIR]
//
//   --milliblocks N  milliblocks of 5 ms at nominal occupancy (default 40);
//                    N / 2 at 3 times and N / 5 at 10 times, at least 6
//   --cpu K          the processor to run on (default: the one this
//                    program starts on)
//   --keep DIR       keep the recordings, jobs and timing files in DIR
//
// Nominal occupancy is the simulator's noise (17 Hz a channel, 8 hot
// channels) with 92,000 cosmic muons a second entering the detector: about
// 90,000 hits per milliblock; 3 and 10 times multiply both rates.  Each
// milliblock is timed on the framework thread's own processor clock by the
// RoadTimer service, from the source's read (the decoding of the
// milliblock) to the last module; the driver's replay, which runs in
// another thread on the same processor, does not count.  The first two
// milliblocks of each run are left out (the process's memory grows to its
// working size).
//
// Printed per occupancy: hits and slices per milliblock, the median and
// the 99th percentile of the processing time per milliblock, their ratio,
// the real-time factor (median over the 5 ms of data) and each module's
// median time; then the growth of the median with the hits and slices.  Exit status 1
// when a run fails.

#include "testing/RunProgram.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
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
  constexpr double kNominalCosmicHz = 92000;
  constexpr double kNominalNoiseHz = 17;
  // Milliblocks left out at the start of each run: the process's memory
  // grows to its working size over the first two.
  constexpr long kWarmUp = 2;

  struct Run {
    int scale = 1;
    int milliblocks = 0;
    double hitsPerMilliblock = 0;
    double slicesPerMilliblock = 0;
    std::vector<double> totalMs;                   // per milliblock
    std::vector<std::string> columns;              // source, then module labels
    std::vector<std::vector<double>> columnMs;     // per column, per milliblock
  };

  double percentile(std::vector<double> v, double p)
  {
    std::sort(v.begin(), v.end());
    double const pos = p * double(v.size() - 1);
    std::size_t const lo = std::size_t(std::floor(pos));
    std::size_t const hi = std::min(lo + 1, v.size() - 1);
    return v[lo] + (pos - double(lo)) * (v[hi] - v[lo]);
  }

  // Hits per milliblock from the simulator's truth file.
  double meanHits(fs::path const& truth)
  {
    std::ifstream in{truth};
    std::string line;
    double sum = 0;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("milliblock ", 0) != 0) continue;
      auto const at = line.find(" hits=");
      if (at == std::string::npos) continue;
      sum += std::stod(line.substr(at + 6));
      ++n;
    }
    return n ? sum / n : 0;
  }

  // The RoadTimer file: columns, then one row per event (microseconds).
  void readTimes(fs::path const& file, Run& run)
  {
    std::ifstream in{file};
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error("empty timing file " + file.string());
    std::istringstream header{line};
    std::string word;
    header >> word; // "event"
    while (header >> word)
      run.columns.push_back(word);
    run.columnMs.assign(run.columns.size(), {});
    int rows = 0;
    while (std::getline(in, line)) {
      std::istringstream row{line};
      long event = 0;
      row >> event;
      std::vector<double> us(run.columns.size(), 0);
      for (auto& v : us)
        row >> v;
      if (event <= kWarmUp) continue;
      run.totalMs.push_back(std::accumulate(us.begin(), us.end(), 0.0) * 1e-3);
      for (std::size_t c = 0; c < us.size(); ++c)
        run.columnMs[c].push_back(us[c] * 1e-3);
      ++rows;
    }
    if (rows == 0) throw std::runtime_error("no timed milliblock in " + file.string());
  }

  // Slices per milliblock from the merger's end-of-job summary, if printed.
  double slicesFrom(std::string const& out, int events)
  {
    auto const at = out.find("Number of slices input:");
    if (at == std::string::npos || events == 0) return 0;
    return std::stod(out.substr(out.find_first_of("0123456789", at))) / events;
  }

  Run runScale(fs::path const& work, int scale, int milliblocks)
  {
    Run run;
    run.scale = scale;
    run.milliblocks = milliblocks;
    fs::path const dir = work / ("x" + std::to_string(scale));
    fs::create_directories(dir);
    std::ostringstream cosmic, noise;
    cosmic << kNominalCosmicHz * scale;
    noise << kNominalNoiseHz * scale;
    auto const sim = runProgram(KELO_SIMULATE, {"-o", (dir / "recording").string(), "-p", "road", "-n",
                                                std::to_string(milliblocks), "--cosmic-rate", cosmic.str(),
                                                "--noise-rate", noise.str(), "--seed", "2027", "-q"},
                                dir, {});
    if (sim.status != 0) throw std::runtime_error("kelo-simulate failed:\n" + sim.describe());
    run.hitsPerMilliblock = meanHits(dir / "recording" / "road_truth.txt");

    {
      std::ofstream job{dir / "job.fcl"};
      job << "#include \"kelopyx_job.fcl\"\n"
          << "daq.millislice_file_directory: \"" << (dir / "recording").string() << "\"\n"
          << "daq.millislice_file_prefix: \"road\"\n"
          << "services.message.destinations.console.threshold: \"WARNING\"\n"
          << "services.RoadTimer: { fileName: \"" << (dir / "times.txt").string() << "\" }\n";
    }
    auto const job = runProgram(CHAINRUNNER, {"-c", "job.fcl"}, dir,
                                {{"CET_PLUGIN_PATH", PLUGIN_DIR}, {"FHICL_FILE_PATH", FCL_PATH}});
    if (job.status != 0) throw std::runtime_error("chainrunner failed:\n" + job.describe());
    readTimes(dir / "times.txt", run);
    run.slicesPerMilliblock = slicesFrom(job.out, milliblocks);
    return run;
  }

  void print(std::vector<Run> const& runs)
  {
    std::cout << std::fixed << std::setprecision(2);
    std::cout << "\nper 5 ms milliblock, one processor (framework thread's processor time)\n\n"
              << std::setw(10) << "occupancy" << std::setw(10) << "blocks" << std::setw(10) << "hits" << std::setw(9)
              << "slices" << std::setw(11) << "median ms" << std::setw(9) << "p99 ms" << std::setw(11) << "p99/median"
              << std::setw(8) << "RTF" << '\n';
    for (auto const& r : runs) {
      double const median = percentile(r.totalMs, 0.5), p99 = percentile(r.totalMs, 0.99);
      std::cout << std::setw(9) << r.scale << 'x' << std::setw(10) << r.milliblocks << std::setw(10)
                << std::setprecision(0) << r.hitsPerMilliblock << std::setw(9) << r.slicesPerMilliblock
                << std::setprecision(2) << std::setw(11) << median << std::setw(9) << p99 << std::setw(11)
                << p99 / median << std::setw(8) << median / kMilliblockMs << '\n';
    }
    std::cout << "\nmedian ms per milliblock, by module (\"source\": reading and decoding the milliblock)\n\n"
              << std::setw(16) << "module";
    for (auto const& r : runs)
      std::cout << std::setw(9) << r.scale << 'x';
    std::cout << '\n';
    for (std::size_t c = 0; c < runs.front().columns.size(); ++c) {
      std::cout << std::setw(16) << runs.front().columns[c];
      for (auto const& r : runs) {
        auto const it = std::find(r.columns.begin(), r.columns.end(), runs.front().columns[c]);
        std::cout << std::setw(10)
                  << (it == r.columns.end() ? 0.0 : percentile(r.columnMs[std::size_t(it - r.columns.begin())], 0.5));
      }
      std::cout << '\n';
    }
    if (runs.size() > 1) {
      std::cout << "\ngrowth against nominal occupancy\n\n"
                << std::setw(10) << "occupancy" << std::setw(12) << "hits" << std::setw(12) << "slices" << std::setw(12)
                << "median" << '\n';
      auto const& base = runs.front();
      for (auto const& r : runs) {
        std::cout << std::setw(9) << r.scale << 'x' << std::setw(11) << r.hitsPerMilliblock / base.hitsPerMilliblock
                  << 'x' << std::setw(11)
                  << (base.slicesPerMilliblock > 0 ? r.slicesPerMilliblock / base.slicesPerMilliblock : 0.0) << 'x'
                  << std::setw(11) << percentile(r.totalMs, 0.5) / percentile(base.totalMs, 0.5) << "x\n";
      }
    }
  }

} // namespace

int main(int argc, char** argv)
{
  int milliblocks = 40;
  int cpu = sched_getcpu();
  std::string keep;
  for (int i = 1; i < argc; ++i) {
    std::string const arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "bench_main_road: " << arg << " needs a value\n";
        std::exit(2);
      }
      return argv[++i];
    };
    if (arg == "--milliblocks") milliblocks = std::stoi(value());
    else if (arg == "--cpu") cpu = std::stoi(value());
    else if (arg == "--keep") keep = value();
    else {
      std::cerr << "usage: bench_main_road [--milliblocks N] [--cpu K] [--keep DIR]\n";
      return 2;
    }
  }
  if (milliblocks < kWarmUp + 4) {
    std::cerr << "bench_main_road: --milliblocks must be at least " << kWarmUp + 4 << "\n";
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

  std::cout << "bench_main_road: processor " << cpu << ", work in " << work.string() << '\n';
  std::vector<Run> runs;
  try {
    for (int const scale : {1, 3, 10}) {
      int const n = std::max(int(kWarmUp) + 4, scale == 1 ? milliblocks : milliblocks / (scale == 3 ? 2 : 5));
      std::cout << "  " << scale << "x: " << n << " milliblocks..." << std::flush;
      runs.push_back(runScale(work, scale, n));
      std::cout << " done\n";
    }
  }
  catch (std::exception const& e) {
    std::cerr << "\nbench_main_road: " << e.what() << '\n';
    return 1;
  }
  print(runs);
  return 0;
}
