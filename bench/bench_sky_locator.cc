// shadow::SkyLocator: one position (series, Earth rotation, site, horizon)
// and the construction (reading the whole ephemeris file).
#include "lunarkit/SkyLocator.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

  std::string const kFile = KELO_EPHEMERIS_FILE;
  constexpr long kFirst = 1262304000; // 2010-01-01
  constexpr long kLast = 2208988800;  // 2040-01-01

  // Times stepping through the span by a prime number of seconds, so that
  // successive calls land in different segments.
  template <bool Moon>
  void BM_Position(benchmark::State& state)
  {
    shadow::SkyLocator const sky(kFile);
    long t = kFirst;
    double zenith = 0, azimuth = 0;
    for (auto _ : state) {
      if constexpr (Moon)
        sky.GetMoonPosition(t, zenith, azimuth);
      else
        sky.GetSunPosition(t, zenith, azimuth);
      benchmark::DoNotOptimize(zenith);
      benchmark::DoNotOptimize(azimuth);
      t += 1000003;
      if (t > kLast)
        t -= kLast - kFirst;
    }
  }
  BENCHMARK(BM_Position<true>)->Name("GetMoonPosition");
  BENCHMARK(BM_Position<false>)->Name("GetSunPosition");

  void BM_Construction(benchmark::State& state)
  {
    for (auto _ : state) {
      shadow::SkyLocator sky(kFile);
      benchmark::DoNotOptimize(&sky);
    }
  }
  BENCHMARK(BM_Construction)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
