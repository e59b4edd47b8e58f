// chainrunner's resources: the peak memory of one process, the cost of
// running as many processes as processors at once, and the time the whole
// trigger menu takes to start.  Every figure comes from runs of the real
// driver, chainrunner, on recordings of the full detector simulated by
// kelo-simulate (nominal occupancy: about 90,000 hits per 5 ms milliblock;
// 3x and 10x multiply both the cosmic-muon and the noise rate), with the
// whole menu (kelopyx_job.fcl) and, for reference, the main road alone
// (numu_job.fcl), both with their own settings (queue depth included).
//
//   bench_chainrunner_resources [--quick] [--parts LIST] [--milliblocks N]
//       [--scales LIST] [--processes N] [--parallel-milliblocks N]
//       [--startup-runs N] [--road-job FILE] [--menu-job FILE] [--keep DIR]
//
//   --parts LIST               which of memory, parallel, startup to run
//                              (comma-separated; default all three)
//   --milliblocks N            milliblocks of each memory run (default: the
//                              job's queue depth + 8, so that the queue can
//                              fill and stay full)
//   --scales LIST              the occupancies of the memory runs, from 1, 3
//                              and 10 (default 1,3,10)
//   --processes N              processes run at once (default: the
//                              processors this program may run on, nproc)
//   --parallel-milliblocks N   milliblocks of each of them (default 10; the
//                              first 2 are left out of the figures)
//   --startup-runs N           start-up runs of each job (default 9)
//   --road-job FILE, --menu-job FILE
//                              the jobs (default numu_job.fcl and
//                              kelopyx_job.fcl; "-" skips one).  A name
//                              without a folder is looked up on
//                              FHICL_FILE_PATH, a path is taken as it is
//   --keep DIR                 work in DIR and keep the recordings, jobs and
//                              their output
//   --quick                    a check that every part runs and every figure
//                              is read, not a measure: 4 milliblocks per
//                              memory run, 2 processes of 4 milliblocks, 2
//                              start-up runs
//
// The jobs find their data files (the moon-shadow trigger's ephemeris and
// rate table) on FW_SEARCH_PATH = the source tree and the build's share/.
//
// Memory.  Each job run once per occupancy on a recording of its own; the
// figure is the process's peak resident set (ru_maxrss from wait4), in MB
// of 10^6 bytes.  The driver reads milliblocks ahead of the framework into
// the raw-event queue, up to the job's queue depth, so with a framework
// slower than the replay the queue holds that many milliblocks at once;
// the recording's bytes per milliblock are shown beside it, and the whole
// menu is run once more at nominal occupancy with a queue depth of 1, which
// shows the queue's share.  Not pinned.
//
// Many processes.  --processes recordings of nominal occupancy (seeds of
// their own).  Each job runs on each recording alone, one after the other,
// each pinned to a processor of its own (the i-th this program may run
// on); then all at once, each on the same processor as alone.  The time of
// a milliblock is the framework thread's processor time in the source's
// read and the modules (the RoadTimer service, bench/RoadTimer_service.cc);
// each process's figure is the median over its milliblocks after the first
// two, and its slow-down the ratio of that figure together to alone.  The
// verdict is on the median slow-down over the processes.
//
// Start-up.  Each job run --startup-runs times, not pinned, on a recording
// of one milliblock, with the StartupClock service
// (bench/StartupClock_service.cc) noting the steps of its start on the
// machine's monotonic clock.  Start-up is the time from just before the
// process is spawned to the moment its first event enters the paths, less
// the first read (the driver's replay and the source's decoding of the
// first milliblock, which every milliblock costs): the program loaded, the
// configuration read (by the driver and by the framework), the generator,
// the services, the source and modules built with their tables and
// ephemeris, beginJob and beginRun.  Medians over the runs, with the share
// of each step.
//
// At the end, a table of every figure with its target (when it has one),
// each marked met or MISSED:
//
//   whole menu, peak memory at nominal occupancy          <= 150 MB
//   each job, median slow-down of N processes at once     <= 1.3x
//   whole menu, start-up                                  <= 100 ms
//
// Exit status 1 when a run fails or a figure cannot be read, 2 on a usage
// error; a missed target is reported, not an error.

#include "Percentile.h"
#include "SimulatedRecordings.h"
#include "testing/RunProgram.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  namespace bs = kelopyx::benchsupport;
  namespace kt = kelopyx::testing;

  using bs::median;

  using bs::kWarmUp;

  // Targets.
  constexpr double kPeakMemoryMB = 150;
  constexpr double kSlowDown = 1.3;
  constexpr double kStartupMs = 100;

  struct Job {
    std::string name; // "main road" or "whole menu"
    std::string file; // as given to the job's #include
    bool menu = false;
  };

  kt::EnvironmentChanges jobEnvironment() { return bs::jobEnvironment(PLUGIN_DIR, FCL_PATH, DATA_SEARCH_PATH); }

  std::int64_t monotonicNs()
  {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }

  std::string loadAverage()
  {
    std::ifstream in{"/proc/loadavg"};
    double a = 0, b = 0, c = 0;
    in >> a >> b >> c;
    std::ostringstream s;
    s << std::fixed << std::setprecision(2) << a << ' ' << b << ' ' << c;
    return s.str();
  }

  std::string timeOfDay()
  {
    std::time_t const t = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "%H:%M:%S UTC", std::gmtime(&t));
    return text;
  }

  // Writes dir/job.fcl: `job` on the recording in `recording` (files
  // prefixed `prefix`), console messages from warnings up, then `extra`.
  void writeJob(fs::path const& dir, Job const& job, fs::path const& recording, std::string const& prefix,
                std::string const& extra)
  {
    fs::create_directories(dir);
    std::ofstream f{dir / "job.fcl"};
    f << "#include \"" << job.file << "\"\n"
      << "daq.millislice_file_directory: \"" << recording.string() << "\"\n"
      << "daq.millislice_file_prefix: \"" << prefix << "\"\n"
      << "services.message.destinations.console.threshold: \"WARNING\"\n"
      << extra;
    if (!f) throw std::runtime_error("cannot write " + (dir / "job.fcl").string());
  }

  // A chainrunner started on dir/job.fcl, in `dir`.
  struct Started {
    pid_t pid = -1;
    fs::path dir;
    std::int64_t spawnedNs = 0; // the monotonic clock just before the spawn
  };

  struct Finished {
    kt::JobResult result;
    double peakMB = 0;  // ru_maxrss
    double wallS = 0;
  };

  // Starts chainrunner on dir/job.fcl, pinned to `cpu` when one is given
  // (the process inherits this thread's affinity, set for the spawn).
  Started start(fs::path const& dir, std::optional<int> cpu)
  {
    cpu_set_t saved;
    CPU_ZERO(&saved);
    if (cpu) {
      if (sched_getaffinity(0, sizeof saved, &saved) != 0) throw std::runtime_error("sched_getaffinity failed");
      cpu_set_t one;
      CPU_ZERO(&one);
      CPU_SET(*cpu, &one);
      if (sched_setaffinity(0, sizeof one, &one) != 0)
        throw std::runtime_error("cannot run on processor " + std::to_string(*cpu));
    }
    Started s;
    s.dir = dir;
    std::string error;
    s.spawnedNs = monotonicNs();
    s.pid = kt::detail::spawnProgram(CHAINRUNNER, {"-c", "job.fcl"}, dir, jobEnvironment(), dir / "program.stdout",
                                     dir / "program.stderr", error);
    if (cpu) sched_setaffinity(0, sizeof saved, &saved);
    if (s.pid < 0) throw std::runtime_error(error);
    return s;
  }

  // Waits for `s` to end; throws when it failed.
  Finished finish(Started const& s)
  {
    Finished f;
    int wstatus = 0;
    rusage usage{};
    while (::wait4(s.pid, &wstatus, 0, &usage) < 0)
      if (errno != EINTR) throw std::runtime_error("wait4 failed for chainrunner in " + s.dir.string());
    f.wallS = double(monotonicNs() - s.spawnedNs) * 1e-9;
    kt::detail::setStatus(f.result, wstatus);
    f.result.out = kt::slurp(s.dir / "program.stdout");
    f.result.err = kt::slurp(s.dir / "program.stderr");
    if (f.result.status != 0)
      throw std::runtime_error("chainrunner failed in " + s.dir.string() + ":\n" + f.result.describe());
    f.peakMB = double(usage.ru_maxrss) * 1024 * 1e-6; // kilobytes of 1024 bytes
    return f;
  }

  // The job's daq.queue_depth, as the driver reads it.
  int queueDepth(fs::path const& dir, Job const& job)
  {
    fs::create_directories(dir);
    std::ofstream{dir / "depth.fcl"} << "#include \"" << job.file << "\"\n";
    auto const r = kt::runProgram(FHICL_DUMP, {"--key", "daq.queue_depth", "depth.fcl"}, dir, jobEnvironment());
    std::istringstream value{r.out};
    int depth = 0;
    if (r.status != 0 || !(value >> depth) || depth <= 0)
      throw std::runtime_error("cannot read daq.queue_depth of " + job.file + ":\n" + r.describe());
    return depth;
  }

  double recordingMBPerMilliblock(fs::path const& recording, int milliblocks)
  {
    std::uintmax_t bytes = 0;
    for (auto const& e : fs::directory_iterator{recording})
      if (e.path().extension() == ".raw") bytes += e.file_size();
    return double(bytes) * 1e-6 / milliblocks;
  }

  // ---- memory

  struct MemoryRun {
    std::string job;
    int scale = 1;
    int queueDepth = 0;
    int milliblocks = 0;
    double hits = 0;
    double recordingMB = 0; // per milliblock
    double peakMB = 0;
    double wallS = 0;
  };

  std::vector<MemoryRun> memoryPart(fs::path const& work, std::vector<Job> const& jobs, std::vector<int> const& scales,
                                    std::optional<int> milliblocksOption, bool quick)
  {
    std::vector<MemoryRun> runs;
    std::map<std::string, int> depth;
    int most = 0;
    for (auto const& job : jobs) {
      depth[job.name] = queueDepth(work / "memory", job);
      most = std::max(most, depth[job.name]);
    }
    int const n = quick ? 4 : milliblocksOption.value_or(most + 8);
    for (int const scale : scales) {
      fs::path const dir = work / "memory" / ("x" + std::to_string(scale));
      std::cout << "  " << scale << "x: " << n << " milliblocks: simulating..." << std::flush;
      double const hits = bs::simulateRecording(KELO_SIMULATE, dir, "mem", scale, n, 2027);
      double const mb = recordingMBPerMilliblock(dir / "recording", n);
      auto runOne = [&](Job const& job, std::string const& label, int queue, std::string const& extra) {
        std::cout << ' ' << label << (extra.empty() ? "" : " (queue depth 1)") << "..." << std::flush;
        fs::path const jobDir = dir / ((job.menu ? "menu" : "road") + std::string{extra.empty() ? "" : "-queue1"});
        writeJob(jobDir, job, dir / "recording", "mem", extra);
        Finished const f = finish(start(jobDir, std::nullopt));
        runs.push_back({label, scale, queue, n, hits, mb, f.peakMB, f.wallS});
      };
      for (auto const& job : jobs) {
        runOne(job, job.name, depth[job.name], "");
        if (job.menu && scale == 1) runOne(job, job.name, 1, "daq.queue_depth: 1\n");
      }
      std::cout << " done\n";
    }
    return runs;
  }

  void printMemory(std::vector<MemoryRun> const& runs)
  {
    std::cout << "\n== peak memory of one chainrunner (ru_maxrss, MB of 10^6 bytes; not pinned)\n\n"
              << std::left << std::setw(12) << "job" << std::right << std::setw(5) << "occ" << std::setw(7)
              << "queue" << std::setw(8) << "blocks" << std::setw(9) << "hits" << std::setw(13) << "MB/milliblk"
              << std::setw(10) << "peak MB" << std::setw(8) << "wall s" << '\n';
    for (auto const& r : runs)
      std::cout << std::left << std::setw(12) << r.job << std::right << std::setw(4) << r.scale << 'x'
                << std::setw(7) << r.queueDepth << std::setw(8) << r.milliblocks << std::fixed
                << std::setprecision(0) << std::setw(9) << r.hits << std::setprecision(2) << std::setw(13)
                << r.recordingMB << std::setprecision(1) << std::setw(10) << r.peakMB << std::setw(8) << r.wallS
                << '\n';
  }

  // ---- many processes at once

  struct ParallelJob {
    std::string job;
    std::vector<int> cpus;
    std::vector<double> aloneMs, togetherMs; // per process: median ms per milliblock
    double aloneWallS = 0, togetherWallS = 0;
    std::string loadBefore, loadAfter, startedAt;
  };

  // The median, over the milliblocks after the warm-up, of the framework
  // thread's processor time in the source and the modules, in ms.
  double medianMilliblockMs(fs::path const& times, int milliblocks)
  {
    auto const table = bs::readEventTable(times, milliblocks, kWarmUp);
    std::vector<double> ms;
    for (auto const& row : table.rows) {
      double us = 0;
      for (double const v : row)
        us += v;
      ms.push_back(us * 1e-3);
    }
    if (ms.empty()) throw std::runtime_error("no timed milliblock in " + times.string());
    return median(ms);
  }

  std::vector<ParallelJob> parallelPart(fs::path const& work, std::vector<Job> const& jobs,
                                        std::vector<int> const& cpus, int milliblocks)
  {
    int const p = int(cpus.size());
    std::vector<fs::path> recordings(static_cast<std::size_t>(p));
    std::cout << "  " << p << " recordings of " << milliblocks << " milliblocks: simulating..." << std::flush;
    {
      std::vector<std::thread> sims;
      std::vector<std::string> errors(static_cast<std::size_t>(p));
      for (int i = 0; i < p; ++i)
        sims.emplace_back([&, i] {
          fs::path const dir = work / "parallel" / ("rec" + std::to_string(i));
          try {
            bs::simulateRecording(KELO_SIMULATE, dir, "par", 1, milliblocks, 3100 + unsigned(i));
            recordings[std::size_t(i)] = dir / "recording";
          }
          catch (std::exception const& e) {
            errors[std::size_t(i)] = e.what();
          }
        });
      for (auto& t : sims)
        t.join();
      for (auto const& e : errors)
        if (!e.empty()) throw std::runtime_error(e);
    }
    std::cout << " done\n";

    std::vector<ParallelJob> results;
    for (auto const& job : jobs) {
      ParallelJob r;
      r.job = job.name;
      r.cpus = cpus;
      r.startedAt = timeOfDay();
      r.loadBefore = loadAverage();
      auto dirOf = [&](std::string const& mode, int i) {
        return work / "parallel" / (job.menu ? "menu" : "road") / (mode + std::to_string(i));
      };
      for (std::string const mode : {"alone", "together"})
        for (int i = 0; i < p; ++i)
          writeJob(dirOf(mode, i), job, recordings[std::size_t(i)], "par",
                   "services.RoadTimer: { fileName: \"" + (dirOf(mode, i) / "times.txt").string() + "\" }\n");
      std::cout << "  " << job.name << ": " << p << " alone..." << std::flush;
      std::int64_t t0 = monotonicNs();
      for (int i = 0; i < p; ++i) {
        finish(start(dirOf("alone", i), cpus[std::size_t(i)]));
        r.aloneMs.push_back(medianMilliblockMs(dirOf("alone", i) / "times.txt", milliblocks));
      }
      r.aloneWallS = double(monotonicNs() - t0) * 1e-9;
      std::cout << " together..." << std::flush;
      t0 = monotonicNs();
      std::vector<Started> started;
      std::string failure;
      for (int i = 0; i < p && failure.empty(); ++i) {
        try {
          started.push_back(start(dirOf("together", i), cpus[std::size_t(i)]));
        }
        catch (std::exception const& e) {
          failure = e.what();
        }
      }
      // Every started process is waited for, even after a failure.
      for (auto const& s : started) {
        try {
          finish(s);
        }
        catch (std::exception const& e) {
          if (failure.empty()) failure = e.what();
        }
      }
      if (!failure.empty()) throw std::runtime_error(failure);
      r.togetherWallS = double(monotonicNs() - t0) * 1e-9;
      for (int i = 0; i < p; ++i)
        r.togetherMs.push_back(medianMilliblockMs(dirOf("together", i) / "times.txt", milliblocks));
      r.loadAfter = loadAverage();
      std::cout << " done\n";
      results.push_back(std::move(r));
    }
    return results;
  }

  std::vector<double> slowDowns(ParallelJob const& r)
  {
    std::vector<double> s;
    for (std::size_t i = 0; i < r.aloneMs.size(); ++i)
      s.push_back(r.togetherMs[i] / r.aloneMs[i]);
    return s;
  }

  void printParallel(std::vector<ParallelJob> const& results, int milliblocks)
  {
    for (auto const& r : results) {
      auto const s = slowDowns(r);
      std::cout << "\n== " << r.job << ": " << r.aloneMs.size() << " processes at once against each alone ("
                << milliblocks << " milliblocks each, the first " << kWarmUp << " left out; started " << r.startedAt
                << ", load " << r.loadBefore << " before, " << r.loadAfter << " after)\n"
                << "median ms per milliblock: the framework thread's processor time, source and modules\n\n"
                << std::setw(8) << "process" << std::setw(6) << "cpu" << std::setw(11) << "alone ms" << std::setw(13)
                << "together ms" << std::setw(11) << "slow-down" << '\n';
      for (std::size_t i = 0; i < s.size(); ++i)
        std::cout << std::setw(8) << i << std::setw(6) << r.cpus[i] << std::fixed << std::setprecision(2)
                  << std::setw(11) << r.aloneMs[i] << std::setw(13) << r.togetherMs[i] << std::setw(10) << s[i]
                  << "x\n";
      std::cout << std::setw(14) << "median" << std::setw(11) << median(r.aloneMs) << std::setw(13)
                << median(r.togetherMs) << std::setw(10) << median(s) << "x\n"
                << std::setw(14) << "max" << std::setw(11) << "" << std::setw(13) << ""
                << std::setw(10) << *std::max_element(s.begin(), s.end()) << "x\n"
                << "wall time: " << std::setprecision(1) << r.aloneWallS << " s one after the other, "
                << r.togetherWallS << " s together\n";
    }
  }

  // ---- start-up

  // The steps StartupClock notes, in order; postBeginRun may be absent.
  struct Steps {
    std::map<std::string, std::int64_t> ns;
    std::int64_t at(std::string const& step, fs::path const& file) const
    {
      auto const it = ns.find(step);
      if (it == ns.end()) throw std::runtime_error(file.string() + " has no step " + step);
      return it->second;
    }
  };

  Steps readSteps(fs::path const& file)
  {
    std::ifstream in{file};
    if (!in) throw std::runtime_error("missing file " + file.string());
    Steps s;
    std::string step;
    std::int64_t ns = 0, last = 0;
    while (in >> step >> ns) {
      if (ns < last) throw std::runtime_error(file.string() + ": step " + step + " before the step above it");
      last = ns;
      s.ns[step] = ns;
    }
    if (!in.eof()) throw std::runtime_error("unreadable line in " + file.string());
    return s;
  }

  // One start, in ms.
  struct Startup {
    double toServices = 0;   // spawn -> the services built
    double toBeginJob = 0;   // -> source and modules built, beginJob run
    double firstRead = 0;    // preSource -> postSource (left out)
    double beginRun = 0;     // postSource -> preProcessEvent, with the gap before preSource
    double total = 0;        // spawn -> preProcessEvent, less the first read
    double wall = 0;         // the whole run
  };

  struct StartupJob {
    std::string job;
    std::vector<Startup> runs;
    std::string startedAt, loadBefore, loadAfter;
  };

  std::vector<StartupJob> startupPart(fs::path const& work, std::vector<Job> const& jobs, int runs)
  {
    fs::path const dir = work / "startup";
    std::cout << "  1 milliblock: simulating..." << std::flush;
    bs::simulateRecording(KELO_SIMULATE, dir, "start", 1, 1, 2027);
    std::vector<StartupJob> results;
    for (auto const& job : jobs) {
      std::cout << ' ' << job.name << " x" << runs << "..." << std::flush;
      StartupJob r;
      r.job = job.name;
      r.startedAt = timeOfDay();
      r.loadBefore = loadAverage();
      fs::path const jobDir = dir / (job.menu ? "menu" : "road");
      fs::path const stepsFile = jobDir / "startup.txt";
      writeJob(jobDir, job, dir / "recording", "start",
               "services.StartupClock: { fileName: \"" + stepsFile.string() + "\" }\n");
      for (int i = 0; i < runs; ++i) {
        fs::remove(stepsFile);
        Started const s = start(jobDir, std::nullopt);
        Finished const f = finish(s);
        Steps const steps = readSteps(stepsFile);
        auto ms = [&](std::string const& a, std::string const& b) {
          std::int64_t const from = a.empty() ? s.spawnedNs : steps.at(a, stepsFile);
          return double(steps.at(b, stepsFile) - from) * 1e-6;
        };
        Startup u;
        u.toServices = ms("", "constructed");
        u.toBeginJob = ms("constructed", "postBeginJob");
        u.firstRead = ms("preSource", "postSource");
        u.beginRun = ms("postSource", "preProcessEvent") + ms("postBeginJob", "preSource");
        u.total = ms("", "preProcessEvent") - u.firstRead;
        u.wall = f.wallS * 1e3;
        if (u.toServices < 0) throw std::runtime_error(stepsFile.string() + ": a step before the spawn");
        r.runs.push_back(u);
      }
      r.loadAfter = loadAverage();
      results.push_back(std::move(r));
    }
    std::cout << " done\n";
    return results;
  }

  void printStartup(std::vector<StartupJob> const& results)
  {
    std::cout << "\n== start-up: spawn to the first event entering the paths, less its read (ms, medians; not"
                 " pinned)\n\n"
              << std::left << std::setw(12) << "job" << std::right << std::setw(6) << "runs" << std::setw(10)
              << "services" << std::setw(10) << "modules" << std::setw(10) << "beginRun" << std::setw(10)
              << "start-up" << std::setw(8) << "min" << std::setw(8) << "max" << std::setw(12) << "1st read"
              << std::setw(10) << "whole run" << '\n';
    for (auto const& r : results) {
      auto column = [&](double Startup::*field) {
        std::vector<double> v;
        for (auto const& u : r.runs)
          v.push_back(u.*field);
        return v;
      };
      auto const total = column(&Startup::total);
      std::cout << std::left << std::setw(12) << r.job << std::right << std::setw(6) << r.runs.size() << std::fixed
                << std::setprecision(1) << std::setw(10) << median(column(&Startup::toServices)) << std::setw(10)
                << median(column(&Startup::toBeginJob)) << std::setw(10) << median(column(&Startup::beginRun))
                << std::setw(10) << median(total) << std::setw(8) << *std::min_element(total.begin(), total.end())
                << std::setw(8) << *std::max_element(total.begin(), total.end()) << std::setw(12)
                << median(column(&Startup::firstRead)) << std::setw(10) << median(column(&Startup::wall)) << '\n';
    }
    std::cout << "\nservices: spawn to the framework's services built (loading the program, the driver reading"
                 " the\nconfiguration and making its generator, the framework reading it again); modules: the source"
                 "\nand the modules built (plug-ins loaded, tables and ephemeris read) and beginJob; beginRun: the"
                 "\nmodules' beginRun; 1st read: the first milliblock's replay and decoding, left out\n";
    for (auto const& r : results)
      std::cout << r.job << ": started " << r.startedAt << ", load " << r.loadBefore << " before, " << r.loadAfter
                << " after\n";
  }

  // ---- the verdicts

  struct Verdicts {
    int met = 0, missed = 0;
    void row(std::string const& what, double value, std::string const& unit, std::optional<double> limit,
             int digits)
    {
      std::ostringstream v;
      v << std::fixed << std::setprecision(digits) << value << unit;
      std::cout << "  " << std::left << std::setw(58) << what << std::right << std::setw(11) << v.str();
      if (!limit) {
        std::cout << std::setw(14) << "-" << '\n';
        return;
      }
      std::ostringstream l;
      l << "<= " << std::setprecision(digits) << std::fixed << *limit << unit;
      bool const ok = value <= *limit;
      ++(ok ? met : missed);
      std::cout << std::setw(14) << l.str() << (ok ? "   met" : "   MISSED");
      if (!ok) std::cout << " by " << std::setprecision(0) << (value / *limit - 1) * 100 << " %";
      std::cout << '\n';
    }
  };

  void printTargets(std::vector<MemoryRun> const& memory, std::vector<ParallelJob> const& parallel,
                    std::vector<StartupJob> const& startup)
  {
    std::cout << "\nfigures and targets (load now " << loadAverage() << ", " << timeOfDay() << ")\n\n"
              << "  " << std::left << std::setw(58) << "figure" << std::right << std::setw(11) << "value"
              << std::setw(14) << "target" << '\n';
    Verdicts v;
    for (auto const& r : memory) {
      bool const target = r.job == "whole menu" && r.scale == 1 && r.queueDepth != 1;
      std::ostringstream what;
      what << r.job << ": peak memory, " << r.scale << "x, queue depth " << r.queueDepth;
      v.row(what.str(), r.peakMB, " MB", target ? std::optional<double>{kPeakMemoryMB} : std::nullopt, 1);
    }
    for (auto const& r : parallel) {
      auto const s = slowDowns(r);
      std::ostringstream what;
      what << r.job << ": " << s.size() << " processes, slow-down, median";
      v.row(what.str(), median(s), "x", kSlowDown, 2);
      std::ostringstream worst;
      worst << r.job << ": " << s.size() << " processes, slow-down, max";
      v.row(worst.str(), *std::max_element(s.begin(), s.end()), "x", std::nullopt, 2);
    }
    for (auto const& r : startup) {
      std::vector<double> total;
      for (auto const& u : r.runs)
        total.push_back(u.total);
      v.row(r.job + ": start-up, median", median(total), " ms",
            r.job == "whole menu" ? std::optional<double>{kStartupMs} : std::nullopt, 1);
    }
    std::cout << "\n" << v.met << " met, " << v.missed << " missed\n";
  }

  std::vector<std::string> splitList(std::string const& text)
  {
    std::vector<std::string> items;
    std::istringstream list{text};
    for (std::string s; std::getline(list, s, ',');)
      items.push_back(s);
    return items;
  }

  int positive(std::string const& option, std::string const& text)
  {
    std::size_t used = 0;
    int const n = std::stoi(text, &used);
    if (used != text.size() || n <= 0) throw std::invalid_argument(option + " needs a positive number, not " + text);
    return n;
  }

} // namespace

int main(int argc, char** argv)
{
  bool quick = false;
  bool doMemory = true, doParallel = true, doStartup = true;
  std::optional<int> milliblocks;
  int parallelMilliblocks = 10;
  int startupRuns = 9;
  std::optional<int> processes;
  std::string keep;
  std::string roadJob = "numu_job.fcl", menuJob = "kelopyx_job.fcl";
  std::vector<int> scales{1, 3, 10};
  auto usage = [] {
    std::cerr << "usage: bench_chainrunner_resources [--quick] [--parts LIST] [--milliblocks N] [--scales LIST]"
                 " [--processes N] [--parallel-milliblocks N] [--startup-runs N] [--road-job FILE]"
                 " [--menu-job FILE] [--keep DIR]\n";
    return 2;
  };
  try {
    for (int i = 1; i < argc; ++i) {
      std::string const arg = argv[i];
      auto value = [&]() -> std::string {
        if (i + 1 >= argc) throw std::invalid_argument(arg + " needs a value");
        return argv[++i];
      };
      if (arg == "--quick") quick = true;
      else if (arg == "--milliblocks") milliblocks = positive(arg, value());
      else if (arg == "--parallel-milliblocks") parallelMilliblocks = positive(arg, value());
      else if (arg == "--startup-runs") startupRuns = positive(arg, value());
      else if (arg == "--processes") processes = positive(arg, value());
      else if (arg == "--keep") keep = value();
      else if (arg == "--road-job") roadJob = value();
      else if (arg == "--menu-job") menuJob = value();
      else if (arg == "--parts") {
        doMemory = doParallel = doStartup = false;
        for (auto const& p : splitList(value())) {
          if (p == "memory") doMemory = true;
          else if (p == "parallel") doParallel = true;
          else if (p == "startup") doStartup = true;
          else throw std::invalid_argument("--parts takes memory, parallel and startup, not \"" + p + "\"");
        }
      }
      else if (arg == "--scales") scales = bs::scalesFrom(value());
      else
        return usage();
    }
    if (scales.empty()) throw std::invalid_argument("--scales needs at least one occupancy");
    if (!doMemory && !doParallel && !doStartup) throw std::invalid_argument("--parts needs at least one part");
    if (parallelMilliblocks <= kWarmUp)
      throw std::invalid_argument("--parallel-milliblocks must be more than " + std::to_string(kWarmUp));
  }
  catch (std::exception const& e) {
    std::cerr << "bench_chainrunner_resources: " << e.what() << '\n';
    return usage();
  }

  std::vector<Job> jobs;
  auto includable = [](std::string const& f) {
    return fs::path{f}.has_parent_path() ? fs::absolute(f).string() : f;
  };
  if (roadJob != "-") jobs.push_back({"main road", includable(roadJob), false});
  if (menuJob != "-") jobs.push_back({"whole menu", includable(menuJob), true});
  if (jobs.empty()) {
    std::cerr << "bench_chainrunner_resources: both jobs skipped, nothing to measure\n";
    return 2;
  }

  // The processors this program may run on, one per process.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0) {
    std::perror("bench_chainrunner_resources: sched_getaffinity");
    return 1;
  }
  std::vector<int> cpus;
  for (int c = 0; c < CPU_SETSIZE; ++c)
    if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
  int const p = quick ? std::min(2, int(cpus.size())) : processes.value_or(int(cpus.size()));
  if (p > int(cpus.size())) {
    std::cerr << "bench_chainrunner_resources: --processes " << p << " but only " << cpus.size()
              << " processors to run on\n";
    return 2;
  }
  cpus.resize(std::size_t(p));
  if (quick) {
    parallelMilliblocks = int(kWarmUp) + 2;
    startupRuns = 2;
  }

  std::optional<kt::TempDir> temp;
  fs::path work;
  if (keep.empty()) {
    temp.emplace();
    work = temp->path();
  }
  else {
    work = fs::absolute(keep);
    fs::create_directories(work);
  }

  std::cout << "bench_chainrunner_resources: " << std::thread::hardware_concurrency() << " processors, work in "
            << work.string() << (quick ? ", quick mode" : "") << "; " << timeOfDay() << ", load " << loadAverage()
            << '\n';
  std::vector<MemoryRun> memory;
  std::vector<ParallelJob> parallel;
  std::vector<StartupJob> startup;
  try {
    if (doMemory) {
      std::cout << "memory:\n";
      memory = memoryPart(work, jobs, scales, milliblocks, quick);
    }
    if (doParallel) {
      std::cout << "many processes:\n";
      parallel = parallelPart(work, jobs, cpus, parallelMilliblocks);
    }
    if (doStartup) {
      std::cout << "start-up:\n";
      startup = startupPart(work, jobs, startupRuns);
    }
  }
  catch (std::exception const& e) {
    std::cerr << "\nbench_chainrunner_resources: " << e.what() << '\n';
    return 1;
  }
  if (!memory.empty()) printMemory(memory);
  if (!parallel.empty()) printParallel(parallel, parallelMilliblocks);
  if (!startup.empty()) printStartup(startup);
  printTargets(memory, parallel, startup);
  if (quick) std::cout << "(quick mode: too few milliblocks and runs for the figures to mean anything)\n";
  return 0;
}
