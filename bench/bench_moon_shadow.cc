// The moon- and sun-shadow trigger (kelopyx::MoonShadow) without the
// framework: what its filter does per milliblock, and its construction.
//
//   Event         one milliblock at nominal occupancy: 740 3D tracks (the
//                 cosmic muons of 5 ms, one merged track a slice as the
//                 merger puts them) of 40 hits, arriving from a cos^2 sky;
//                 the moon and sun positions at the event time
//                 (shadow::SkyLocator), the smart prescale from the shipped
//                 rate table and the track loop (shadowsel::selectEvent),
//                 with the standard configuration (LengthCut 200 cm,
//                 BinCut 10, AvgRate 0.05, AngularSuppression 2)
//   Construction  reading both data files: the ephemeris (SkyLocator) and
//                 the 32,400 numbers of the sky-rate table into its TH2D
//
// Counters: tracks, decisions (per event); us_per_event.  Targets: at most
// 50 us per milliblock, 20 ms for the construction.

#include "MoonShadowTrigger/ShadowSelect.h"
#include "lunarkit/SkyLocator.h"

#include "TH2.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using namespace kelopyx::shadowsel;

  std::string const kEphemeris = KELO_EPHEMERIS_FILE;
  std::string const kTable = KELO_RATE_TABLE_FILE;
  constexpr std::size_t kTracks = 740;
  constexpr std::size_t kHits = 40;
  // 2026-06-12 21:00 UTC in detector ticks.
  constexpr std::uint64_t kTimeStart = std::uint64_t{1781298000 - 1262304000} * 64000000;

  struct Milliblock {
    std::vector<Track3D> tracks;
    std::vector<HitList> hits;
    std::vector<TrackHits> refs;

    Milliblock()
    {
      std::mt19937_64 rng{2718};
      std::uniform_real_distribution<double> u{0, 1};
      tracks.reserve(kTracks);
      hits.reserve(kTracks);
      for (std::size_t k = 0; k != kTracks; ++k) {
        // cos^2 zenith: cos z = u^(1/3).
        double const cz = std::cbrt(u(rng));
        double const sz = std::sqrt(1 - cz * cz);
        double const phi = 2 * 3.141592653589793 * u(rng);
        double const length = 20 + 200 * u(rng); // cells and planes
        TVector3 const top{10 + 360 * u(rng), 383, 10 + 870 * u(rng)};
        TVector3 const dir{sz * std::cos(phi), cz, sz * std::sin(phi)};
        tracks.emplace_back(true, 2, top, top - length * dir);
        HitList h;
        std::uint64_t const t0 = kTimeStart + static_cast<std::uint64_t>(u(rng) * 320000);
        for (std::size_t i = 0; i != kHits; ++i)
          h.emplace_back(TDC{t0 + i}, ADC{100}, Plane{static_cast<std::uint16_t>(100 + i)});
        hits.push_back(std::move(h));
      }
      for (std::size_t k = 0; k != kTracks; ++k)
        refs.push_back({&tracks[k], &hits[k]});
    }
  };

  Cuts standardCuts()
  {
    Cuts c;
    c.prescale = 1;
    c.lengthCut = 200;
    c.binCut = 10;
    c.maxRate = 0.05;
    c.angularStdev = 2;
    return c;
  }

  void BM_Event(benchmark::State& state)
  {
    Milliblock const block;
    shadow::SkyLocator const sky{kEphemeris};
    auto const table = newRateTable();
    fillRateTable(*table, kTable);
    Cuts const cuts = standardCuts();
    std::srand(1);
    std::size_t decisions = 0;
    std::uint64_t timeStart = kTimeStart;
    for (auto _ : state) {
      long const t = eventUnixTime(timeStart);
      SkyDirection moon{}, sun{};
      sky.GetMoonPosition(t, moon.zenith, moon.azimuth);
      sky.GetSunPosition(t, sun.zenith, sun.azimuth);
      auto const r = selectEvent(cuts, *table, moon, sun, block.refs);
      decisions += r.decisions.size();
      benchmark::DoNotOptimize(r.nTracks);
      timeStart += 320000; // the next milliblock
    }
    state.counters["tracks"] = double(kTracks);
    state.counters["decisions"] = double(decisions) / double(state.iterations());
    state.counters["us_per_event"] =
      benchmark::Counter(double(state.iterations()) * 1e-6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  }
  BENCHMARK(BM_Event)->Name("Event")->Unit(benchmark::kMicrosecond);

  void BM_Construction(benchmark::State& state)
  {
    for (auto _ : state) {
      shadow::SkyLocator const sky{kEphemeris};
      auto table = newRateTable();
      fillRateTable(*table, kTable);
      benchmark::DoNotOptimize(table->GetBinContent(10, 10));
    }
  }
  BENCHMARK(BM_Construction)->Name("Construction")->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
