// The waveform service's shape table: loading the full table at the start
// of a run, timing hits from it, and the fit used outside its domain.
//
// The full table (21,545,472 entries, pattern content, 86 MB) is written
// once with the shape table maker into a fresh temporary directory when the
// program starts and removed when it ends; FW_SEARCH_PATH points there.
// Before timing, one load is checked against the maker's pattern (a few
// thousand entries through setup); a mismatch is reported as an error.
//
//   Load/1        a new service (UseMulti, UseMulti4ADC) and its post-begin-
//                 run load: open, map, the three columns copied out, the
//                 good flags packed into bits
//   Load/0        the same without UseMulti4ADC ("adc" not read)
//   TimeFromTable setup (explicit form) of hits in the table's domain: the
//                 encoding of three samples, one index, the look-ups
//   ShapeFit      ADCShapeFit of one pulse (256 trial offsets)
//
// The service prints its file name and "Loading table ..." lines; standard
// output is sent to a null stream while they run.

#include "PYXCore/WaveformProcessor.h"
#include "testing/TempDir.h"
#include "tools/ShapeTableMaker.h"

#include "art/Framework/Principal/Principal.h"
#include "fhiclcpp/ParameterSet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

  namespace fs = std::filesystem;
  namespace st = kelopyx::shapetable;

  class TableDir {
  public:
    TableDir()
    {
      st::Options options;
      options.content = st::Content::pattern;
      st::writeShapeTable((dir_ / "shape.root").string(), options);
      ::setenv("FW_SEARCH_PATH", dir_.path().c_str(), 1);
    }
    std::uintmax_t fileSize() const { return fs::file_size(dir_ / "shape.root"); }

  private:
    kelopyx::testing::TempDir const dir_{"bench_shape"};
  };

  TableDir const& tableDir()
  {
    static TableDir const dir;
    return dir;
  }

  class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
    std::streamsize xsputn(char const*, std::streamsize n) override { return n; }
  };

  // Standard output to nowhere for the life of the object.
  class QuietOutput {
  public:
    QuietOutput() : old_{std::cout.rdbuf(&null_)} {}
    ~QuietOutput() { std::cout.rdbuf(old_); }

  private:
    NullBuffer null_;
    std::streambuf* old_;
  };

  fhicl::ParameterSet config(bool multi4ADC)
  {
    return fhicl::ParameterSet::make(std::string("SampleTime: 500 RiseTime: 0.8 FallTime: 14 UseMulti: true "
                                                 "UseMulti4ADC: ") +
                                     (multi4ADC ? "true" : "false") +
                                     " DoHighADCFits: true ShapeTableFilename: \"shape.root\"");
  }

  struct LoadedService {
    art::ActivityRegistry registry;
    std::unique_ptr<kelopyx::WaveformProcessor> service;

    explicit LoadedService(bool multi4ADC)
    {
      QuietOutput quiet;
      service = std::make_unique<kelopyx::WaveformProcessor>(config(multi4ADC), registry);
      art::RunPrincipal const principal{1, art::Timestamp{0}};
      registry.sPostBeginRun.invoke(art::Run{principal});
    }
  };

  int code(int v) { return kelopyx::NBitInt2Float(static_cast<float>(v), 12, 5, 3); }

  // Sample triples in the table's domain.
  std::vector<std::array<std::int16_t, 3>> domainSamples(std::size_t n)
  {
    std::mt19937 rng{3};
    std::uniform_int_distribution<int> any{-88, 4095};
    std::vector<std::array<std::int16_t, 3>> out;
    while (out.size() < n) {
      std::array<std::int16_t, 3> const s{std::int16_t(any(rng)), std::int16_t(any(rng)), std::int16_t(any(rng))};
      if (kelopyx::InShapeTableDomain(code(s[0]), code(s[1]), code(s[2]))) out.push_back(s);
    }
    return out;
  }

  // A loaded table gives the maker's pattern.
  std::string checkLoad()
  {
    LoadedService s{true};
    if (!s.service->tableLoaded()) return "table not loaded";
    for (auto const& x : domainSamples(5000)) {
      s.service->setup(1000u, std::uint64_t{1}, x[0], x[1], x[2], std::int16_t{0});
      auto const e = st::patternEntry(kelopyx::ShapeTableIndex(code(x[0]), code(x[1]), code(x[2])));
      std::uint64_t const want = (1ull << 32) | (1000 + (e.good ? e.offset / 2 : 0));
      if (s.service->getTDC().val != want || s.service->getADC().val != (e.good ? e.adc : std::uint16_t(x[2])))
        return "the loaded table does not give the pattern";
    }
    return {};
  }

  void Load(benchmark::State& state)
  {
    auto const& dir = tableDir();
    bool const multi4ADC = state.range(0) != 0;
    if (auto const problem = checkLoad(); !problem.empty()) {
      state.SkipWithError(problem.c_str());
      return;
    }
    for (auto _ : state) {
      LoadedService s{multi4ADC};
      benchmark::DoNotOptimize(s.service.get());
      state.PauseTiming();
      s.service.reset(); // freeing the tables is not part of the load
      state.ResumeTiming();
    }
    state.counters["file_MB"] = static_cast<double>(dir.fileSize()) / 1e6;
    state.counters["entries"] = kelopyx::kNumTableEntries;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kelopyx::kNumTableEntries *
                            (multi4ADC ? 4 : 2));
  }

  void TimeFromTable(benchmark::State& state)
  {
    tableDir();
    LoadedService s{true};
    auto const samples = domainSamples(1 << 16);
    std::size_t i = 0;
    for (auto _ : state) {
      auto const& x = samples[i++ & (samples.size() - 1)];
      s.service->setup(123456u, std::uint64_t{7}, x[0], x[1], x[2], std::int16_t{0});
      benchmark::DoNotOptimize(s.service->getTDC());
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  }

  void ShapeFit(benchmark::State& state)
  {
    std::int16_t const a1 = 1661, a2 = 1989, a3 = 1970;
    for (auto _ : state) {
      bool good = false;
      benchmark::DoNotOptimize(kelopyx::ADCShapeFit(a1, a2, a3, 0.8, 14.0, good));
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
  }

} // namespace

BENCHMARK(Load)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(TimeFromTable)->Unit(benchmark::kNanosecond);
BENCHMARK(ShapeFit)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
