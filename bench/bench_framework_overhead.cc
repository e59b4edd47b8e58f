// The framework's own cost per event: a job with the EmptyEvent source and
// one trigger path of do-nothing filters (EventListFilter passing every
// event), run in-process through artapp over 100,000 events.  The counter
// us_per_event is the wall time of the whole job (start-up included)
// divided by the number of events; the target is at most 20 µs an event
// with ten filters.  The run with no filter shows the loop's own share.

#include "art/Framework/Art/artapp.h"
#include "testing/TempDir.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;

  constexpr long long n_events = 100'000;

  // The job file for `n_filters` filters, written into `dir` once per run
  // of the program.
  fs::path writeJob(kelopyx::testing::TempDir const& dir, int n_filters)
  {
    auto const path = dir / ("overhead_" + std::to_string(n_filters) + ".fcl");
    std::ofstream out{path};
    out << "process_name: Overhead\n"
        << "source: { module_type: EmptyEvent maxEvents: " << n_events << " }\n"
        << "physics: {\n  filters: {\n";
    for (int i = 0; i != n_filters; ++i)
      out << "    f" << i << ": { module_type: EventListFilter }\n";
    out << "  }\n  p1: [";
    for (int i = 0; i != n_filters; ++i)
      out << (i ? ", " : "") << 'f' << i;
    out << "]\n}\n";
    if (!out) throw std::runtime_error("cannot write " + path.string());
    return path;
  }

  // Runs artapp with its standard output sent to /dev/null (the end-of-job
  // report would otherwise mix with the benchmark's table).
  int runQuietly(fs::path const& job)
  {
    std::string config = job.string();
    std::string name = "art";
    std::string flag = "-c";
    std::vector<char*> argv{name.data(), flag.data(), config.data(), nullptr};
    std::fflush(stdout);
    int const saved = ::dup(STDOUT_FILENO);
    std::FILE* devnull = std::fopen("/dev/null", "w");
    if (devnull) ::dup2(::fileno(devnull), STDOUT_FILENO);
    int const status = artapp(3, argv.data());
    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);
    if (devnull) std::fclose(devnull);
    return status;
  }

  void BM_FilterPath(benchmark::State& state)
  {
    ::setenv("CET_PLUGIN_PATH", ART_PLUGIN_DIR, 1);
    auto const n_filters = static_cast<int>(state.range(0));
    kelopyx::testing::TempDir const dir{"bench_framework_overhead"};
    auto const job = writeJob(dir, n_filters);
    double seconds = 0;
    long long events = 0;
    for (auto _ : state) {
      auto const start = std::chrono::steady_clock::now();
      int const status = runQuietly(job);
      seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      if (status != 0) {
        state.SkipWithError(("the job failed with status " + std::to_string(status)).c_str());
        break;
      }
      events += n_events;
    }
    if (events > 0) state.counters["us_per_event"] = seconds * 1e6 / static_cast<double>(events);
    state.counters["filters"] = n_filters;
  }

}

BENCHMARK(BM_FilterPath)->Arg(0)->Arg(10)->Unit(benchmark::kMillisecond)->Iterations(3);

BENCHMARK_MAIN();
