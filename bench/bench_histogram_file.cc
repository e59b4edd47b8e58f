// Writing the histogram file of a long noise calibration: 200 TH2I of
// 896 x 384 bins (planes x cells, 346,628 cells with the flows) in one
// directory, through ROOT's own calls: TFile (RECREATE), mkdir, cd,
// Write of each histogram, Close.
//
//   WriteMaps/101   ROOT's default setting (zlib, level 1)
//   WriteMaps/0     uncompressed
//
// Each map holds the noise of one 5 ms event: 29,000 hits (17 Hz a channel,
// the simulation's default rate, over the 344,064 channels) at random
// planes and cells (fixed seed), counted per cell and set cell by cell as
// the noise calibration sets them.  The maps are made once, outside any
// directory, and written by every iteration into a fresh file in a
// temporary folder.
//
// The reference: the size ROOT itself would give the compressed file.  The
// uncompressed file is read back with our reader of ROOT files and every
// record ROOT compresses (the histograms and the StreamerInfo list) counted
// at the size zlib's compress2 at level 1 gives its bytes (9-byte block
// headers included, blocks of at most 0xFFFFFF bytes, kept uncompressed
// when that is not smaller), every other record as it is.  Before timing,
// the compressed file is read back and a few maps compared cell by cell; a
// mismatch is reported as an error instead of a time.

#include "testing/RootFileReader.h"
#include "testing/TempDir.h"

#include "TDirectory.h"
#include "TFile.h"
#include "TH2I.h"

#include <benchmark/benchmark.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;

  constexpr int kMaps = 200;
  constexpr int kPlanes = 896;
  constexpr int kCells = 384;
  constexpr int kNoiseHits = 29000;

  // The maps, made once.
  class NoiseMaps {
  public:
    NoiseMaps()
    {
      bool const adding = TH1::AddDirectoryStatus();
      TH1::AddDirectory(kFALSE);
      std::mt19937 rng{20130613};
      std::uniform_int_distribution<int> plane{0, kPlanes - 1};
      std::uniform_int_distribution<int> cell{0, kCells - 1};
      std::vector<int> counts(kPlanes * kCells);
      for (int m = 0; m < kMaps; ++m) {
        std::fill(counts.begin(), counts.end(), 0);
        for (int i = 0; i < kNoiseHits; ++i) {
          int const p = plane(rng);
          ++counts[static_cast<std::size_t>(cell(rng) * kPlanes + p)];
        }
        auto const id = std::to_string(1 + 20 * m);
        auto h = std::make_unique<TH2I>(("h_" + id).c_str(), ("Noise, event #" + id).c_str(), kPlanes, 0., kPlanes,
                                        kCells, 0., kCells);
        for (int c = 0; c < kCells; ++c)
          for (int p = 0; p < kPlanes; ++p)
            h->SetBinContent(p + 1, c + 1, counts[static_cast<std::size_t>(c * kPlanes + p)]);
        maps_.push_back(std::move(h));
      }
      TH1::AddDirectory(adding);
    }

    std::vector<std::unique_ptr<TH2I>> const& maps() const { return maps_; }

  private:
    std::vector<std::unique_ptr<TH2I>> maps_;
  };

  NoiseMaps const& noiseMaps()
  {
    static NoiseMaps const maps;
    return maps;
  }

  kelopyx::testing::TempDir const& folder()
  {
    static kelopyx::testing::TempDir const dir{"bench_histogram_file"};
    return dir;
  }

  // The whole file, as the timed loop writes it.
  void writeFile(fs::path const& path, int settings)
  {
    TFile file{path.c_str(), "RECREATE", "", settings};
    TDirectory* dir = file.mkdir("calib", "calib (NoiseCalibration) folder");
    dir->cd();
    for (auto const& h : noiseMaps().maps())
      h->Write();
    file.Close();
  }

  // What zlib at level 1 makes of `bytes`, stored as ROOT stores it.
  std::uint64_t zlibLevel1Size(std::vector<std::uint8_t> const& bytes)
  {
    if (bytes.size() <= 256) return bytes.size();
    std::uint64_t total = 0;
    std::vector<Bytef> out;
    for (std::size_t at = 0; at < bytes.size(); at += 0xFFFFFF) {
      auto const n = std::min<std::size_t>(0xFFFFFF, bytes.size() - at);
      out.resize(compressBound(static_cast<uLong>(n)));
      uLongf size = static_cast<uLongf>(out.size());
      if (compress2(out.data(), &size, bytes.data() + at, static_cast<uLong>(n), 1) != Z_OK) return bytes.size();
      total += 9 + size;
    }
    return std::min<std::uint64_t>(total, bytes.size());
  }

  struct Reference {
    std::string problem; // empty when the files are right
    std::uint64_t plainSize = 0;
    std::uint64_t payloadBytes = 0; // uncompressed bytes of the 200 maps
    std::uint64_t rootSize = 0;     // the file as ROOT would compress it
  };

  // A map of the file against the one in memory.
  std::string compareMap(kelopyx::testing::RootFile const& file, TH2I const& h)
  {
    auto const read = file.histogram(std::string{"calib/"} + h.GetName());
    if (read.title != h.GetTitle() || read.nx != kPlanes || read.ny != kCells) return "wrong map " + read.name;
    if (read.cells.size() != static_cast<std::size_t>(h.GetNcells())) return "wrong cell count in " + read.name;
    for (int i = 0; i < h.GetNcells(); ++i)
      if (read.cells[static_cast<std::size_t>(i)] != h.GetBinContent(i)) return "wrong cell in " + read.name;
    return {};
  }

  Reference makeReference()
  {
    Reference r;
    try {
      auto const plain = folder().path() / "reference_plain.root";
      writeFile(plain, 0);
      kelopyx::testing::RootFile const file{plain};
      r.plainSize = file.fileSize();
      r.rootSize = r.plainSize;
      auto count = [&](kelopyx::testing::RootKey const& key) {
        auto const bytes = file.payload(key);
        r.rootSize -= bytes.size();
        r.rootSize += zlibLevel1Size(bytes);
        return bytes.size();
      };
      auto const& keys = file.keys("calib");
      if (keys.size() != kMaps) return {"the uncompressed file does not hold 200 maps"};
      for (auto const& key : keys)
        r.payloadBytes += count(key);
      count(file.streamerInfoKey());
      fs::remove(plain);

      auto const packed = folder().path() / "reference_packed.root";
      writeFile(packed, 101);
      kelopyx::testing::RootFile const compressed{packed};
      if (compressed.keys("calib").size() != kMaps) return {"the compressed file does not hold 200 maps"};
      auto const& maps = noiseMaps().maps();
      for (auto const* h : {maps.front().get(), maps[kMaps / 2].get(), maps.back().get()})
        if (auto const problem = compareMap(compressed, *h); !problem.empty()) return {problem};
      fs::remove(packed);
    }
    catch (std::exception const& e) {
      r.problem = e.what();
    }
    return r;
  }

  Reference const& reference()
  {
    static Reference const r = makeReference();
    return r;
  }

  void WriteMaps(benchmark::State& state)
  {
    int const settings = static_cast<int>(state.range(0));
    auto const& ref = reference();
    if (!ref.problem.empty()) {
      state.SkipWithError(ref.problem.c_str());
      return;
    }
    auto const path = folder().path() / "maps.root";
    for (auto _ : state)
      writeFile(path, settings);
    auto const size = static_cast<double>(fs::file_size(path));
    fs::remove(path);
    state.counters["file_MB"] = size / 1e6;
    state.counters["root_ref_MB"] = static_cast<double>(ref.rootSize) / 1e6;
    state.counters["x_root_ref"] = size / static_cast<double>(ref.rootSize);
    state.counters["maps_MB"] = static_cast<double>(ref.payloadBytes) / 1e6;
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(ref.payloadBytes));
  }

} // namespace

BENCHMARK(WriteMaps)->Arg(101)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

BENCHMARK_MAIN();
