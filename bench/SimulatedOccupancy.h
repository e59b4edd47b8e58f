#ifndef bench_SimulatedOccupancy_h
#define bench_SimulatedOccupancy_h
// What the benchmarks on simulated milliblocks share: the recording at a
// multiple of the nominal occupancy, the "ms" counter per milliblock, and a
// main that reads the prolog's settings before any benchmark runs.

#include "recsim/Simulator.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <exception>
#include <iostream>
#include <string_view>

namespace kelopyx::benchsupport {

  // `milliblocks` full-detector milliblocks of 5 ms at `scale` times the
  // nominal occupancy: 92,000 cosmic muons a second and the simulator's
  // noise, both times `scale` (about 88,000 hits a milliblock at 1).
  inline recsim::SimConfig occupancy(int scale, std::uint32_t milliblocks)
  {
    recsim::SimConfig config;
    config.milliblocks = milliblocks;
    config.cosmicRateHz = 92000.0 * scale;
    config.noiseRateHz *= scale;
    config.seed = 4711;
    return config;
  }

  // Reports the mean time per milliblock as the counter "ms", for an
  // iteration that runs `milliblocksPerIteration` of them.
  inline void setTime(benchmark::State& state, std::size_t milliblocksPerIteration)
  {
    state.counters["ms"] = benchmark::Counter(1e-3 * double(state.iterations()) * double(milliblocksPerIteration),
                                              benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }

  // Runs the registered benchmarks after `readSettings()`; settings that
  // cannot be read end the program with status 1 and the reason.
  template <class ReadSettings>
  int runAfterReading(int argc, char** argv, std::string_view program, std::string_view fclDir,
                      ReadSettings readSettings)
  {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    try {
      readSettings();
    }
    catch (std::exception const& e) {
      std::cerr << program << ": cannot read the settings from " << fclDir << ":\n" << e.what() << '\n';
      return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
  }

} // namespace kelopyx::benchsupport

#endif
