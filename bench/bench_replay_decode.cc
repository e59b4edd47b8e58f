// The millislice replay and the decoding of its milliblocks into hits.
//
// Input: a recording of the full detector built with quill's writer in a
// temporary directory when the program starts (removed at the end): 180
// files, each with 8 millislices of 5 ms (320,000 ticks), 500 hits per DCM
// and millislice in 100 microslices of 50 us, so every milliblock holds
// 90,000 hits.  Argument: the nanoslice version (0: 3 words per hit, 3: 4
// words per hit).
//
//   Replay              KeloFragmentFileReader::getNext (made by name from
//                       the plug-in folder): one milliblock from the 180
//                       files, which sit in the page cache after the first
//                       pass; the generator is made again, untimed, when the
//                       recording is used up
//   Decode              MilliBlockReader::read of one milliblock into a hit
//                       list that is reused (its memory is kept), the hits
//                       made the way the build chose (the fast way unless
//                       KELO_FAST_RAW_DECODING is off)
//   DecodePortable      the same with the hits made the portable way
//                       (PYXCore/MilliSliceHits.h: each millislice copied,
//                       placed microslice by microslice and nanoslice by
//                       nanoslice, each hit by DAQHit's raw constructor)
//   DecodeNewList       the same into a new hit list each time, as an input
//                       source does that hands the list over to the event
//   ReplayAndDecode     Replay followed by DecodeNewList
//
// Where the time goes, each part on its own over the same milliblock:
//   QuillWalk           the plain way through quill: every millislice
//                       copied into the reused quill::RawMilliSlice
//                       (readData from memory), its microslices indexed
//                       and each microslice and nanoslice placed in turn,
//                       without making hits
//   QuillVisit          the fast way alone (kelopyx::MilliSliceHits, fast
//                       when built): every millislice taken (looked at in
//                       place) and its hits made in one pass into a reused
//                       list, without the reader's checks around it
//   ChannelMap          the channel-map calls the DAQHit raw constructor
//                       makes for each hit (getInstance, encodeDChan,
//                       getLogicalChannel, getView), on the milliblock's
//                       own channels; the fast way makes none of them per
//                       hit
//
// Counters: hits (per milliblock); ns_per_hit; hits_per_s;
// memcpy_ns_per_hit, a memcpy of the milliblock payload into a ready buffer,
// measured in the same run just before; x_memcpy, the ratio of the two.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/MilliSliceHits.h"
#include "PYXCore/test/MilliSliceRecording.h"
#include "testing/TempDir.h"

#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawMilliSliceHeader.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testing;
  using Clock = std::chrono::steady_clock;

  constexpr unsigned kMilliSlices = 8;        // per file
  constexpr unsigned kHitsPerDCM = 500;       // per millislice
  constexpr std::uint32_t kBlockTicks = 320000; // 5 ms
  constexpr unsigned kMicroSlices = 100;      // per millislice
  constexpr std::uint32_t kMicroTicks = kBlockTicks / kMicroSlices;
  constexpr std::uint64_t kRunStart = 0x12'3456'0000ull;
  constexpr char const* kPrefix = "bench";

  // The millislice of DCM (diblock, dcm) for milliblock `step`.
  td::Words milliSlice(unsigned diblock, unsigned dcm, unsigned step, std::uint32_t version,
                       std::mt19937& random)
  {
    std::uint64_t const start = kRunStart + std::uint64_t{step} * kBlockTicks;
    unsigned const febs = diblock == 15 ? 56 : 60;
    std::vector<std::uint32_t> times(kHitsPerDCM);
    for (auto& t : times) t = static_cast<std::uint32_t>(random() % kBlockTicks);
    std::sort(times.begin(), times.end());

    quill::MilliSliceWriter writer{td::headerFor(diblock, dcm, step, start, kBlockTicks)};
    std::size_t next = 0;
    for (unsigned m = 0; m < kMicroSlices; ++m) {
      std::uint64_t const microStart = start + std::uint64_t{m} * kMicroTicks;
      writer.beginMicroSlice({.time = microStart});
      for (; next < times.size() && times[next] < (m + 1) * kMicroTicks; ++next) {
        quill::NanoSliceFields n{.version = version,
                                 .febId = static_cast<std::uint32_t>(random() % febs),
                                 .pixelAddr = static_cast<std::uint32_t>(random() % 32),
                                 .timeStamp = static_cast<std::uint32_t>(start + times[next])};
        std::uint32_t const adc = 20 + random() % 2000;
        if (version == 0)
          n.pulseHeight = adc;
        else {
          for (auto& s : n.samples) s = 300;
          n.samples[3] = static_cast<std::uint16_t>(300 + adc);
        }
        writer.addNanoSlice(n);
      }
    }
    return writer.finish();
  }

  // The recording of nanoslice version `version`, written once.
  std::string const& recording(std::uint32_t version)
  {
    static kelopyx::testing::TempDir tmp{"bench_replay_decode"};
    static std::map<std::uint32_t, std::string> made;
    auto& dir = made[version];
    if (dir.empty()) {
      dir = (tmp / ("v" + std::to_string(version))).string();
      std::filesystem::create_directory(dir);
      std::mt19937 random{1234 + version};
      td::Recording rec;
      for (unsigned d = 1; d <= td::kDiblocks; ++d)
        for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
          for (unsigned step = 0; step < kMilliSlices; ++step)
            rec.file(d, n).push_back(milliSlice(d, n, step, version, random));
      rec.write(dir, kPrefix);
    }
    return dir;
  }

  std::unique_ptr<artdaq::FragmentGenerator> openReplay(std::uint32_t version)
  {
    ::setenv("CET_PLUGIN_PATH", REPLAY_PLUGIN_DIR, 1);
    fhicl::ParameterSet pset;
    pset.put<std::string>("millislice_file_directory", recording(version));
    pset.put<std::string>("millislice_file_prefix", kPrefix);
    // The generator reports the opening on standard output.
    std::fflush(stdout);
    int const saved = ::dup(1);
    std::FILE* null = std::fopen("/dev/null", "w");
    ::dup2(::fileno(null), 1);
    auto gen = artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset);
    std::fflush(stdout);
    ::dup2(saved, 1);
    ::close(saved);
    std::fclose(null);
    return gen;
  }

  // The first milliblock of the recording.
  artdaq::Fragment const& firstBlock(std::uint32_t version)
  {
    static std::map<std::uint32_t, artdaq::Fragment> made;
    auto it = made.find(version);
    if (it == made.end()) {
      auto gen = openReplay(version);
      artdaq::FragmentPtrs frags;
      if (!gen->getNext(frags)) throw std::runtime_error("the recording gives no milliblock");
      it = made.emplace(version, std::move(*frags.front())).first;
    }
    return it->second;
  }

  // Median time of a memcpy of the payload into a ready buffer.
  double memcpyNs(artdaq::Fragment const& frag)
  {
    std::size_t const bytes = frag.dataSizeBytes();
    std::vector<unsigned char> dst(bytes, 1);
    std::vector<double> ns;
    for (int rep = 0; rep < 61; ++rep) {
      auto const t0 = Clock::now();
      std::memcpy(dst.data(), frag.dataBeginBytes(), bytes);
      benchmark::ClobberMemory();
      auto const t1 = Clock::now();
      if (rep >= 5) ns.push_back(std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    std::nth_element(ns.begin(), ns.begin() + static_cast<long>(ns.size() / 2), ns.end());
    return ns[ns.size() / 2];
  }

  // Checks the decoded milliblock before anything is timed.
  bool checked(benchmark::State& state, std::uint32_t version)
  {
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(firstBlock(version));
    if (event.hits.size() != 180u * kHitsPerDCM || event.header.datablockCount != 180 ||
        event.header.timeStart != kRunStart || event.hits.front().TDC().val < kRunStart) {
      state.SkipWithError("the decoded milliblock is not the one written");
      return false;
    }
    return true;
  }

  // Runs `work` once an iteration, timing only the call, and sets the counters.
  template <typename Work>
  void measure(benchmark::State& state, std::uint32_t version, Work work)
  {
    artdaq::Fragment const& frag = firstBlock(version);
    double const memcpyPerHit = memcpyNs(frag) / (180.0 * kHitsPerDCM);
    double totalNs = 0;
    for (auto _ : state) {
      double const ns = work();
      totalNs += ns;
      state.SetIterationTime(ns * 1e-9);
    }
    double const hits = 180.0 * kHitsPerDCM;
    double const perHit = totalNs / static_cast<double>(state.iterations()) / hits;
    state.counters["hits"] = hits;
    state.counters["ns_per_hit"] = perHit;
    state.counters["hits_per_s"] = 1e9 / perHit;
    state.counters["memcpy_ns_per_hit"] = memcpyPerHit;
    state.counters["x_memcpy"] = perHit / memcpyPerHit;
    state.counters["payload_bytes"] = static_cast<double>(frag.dataSizeBytes());
  }

  template <typename Call>
  double timed(Call call)
  {
    auto const t0 = Clock::now();
    call();
    auto const t1 = Clock::now();
    return std::chrono::duration<double, std::nano>(t1 - t0).count();
  }

  std::uint32_t versionOf(benchmark::State const& state)
  {
    return static_cast<std::uint32_t>(state.range(0));
  }

  // The next milliblock of a replay that starts again when it is used up
  // (untimed).
  class Replayer {
  public:
    explicit Replayer(std::uint32_t version) : version_{version}, gen_{openReplay(version)} {}

    // The time of the getNext that delivered it.
    double next(artdaq::FragmentPtrs& frags)
    {
      frags.clear();
      bool got = false;
      double const ns = timed([&] { got = gen_->getNext(frags); });
      if (got) return ns;
      gen_ = openReplay(version_);
      return next(frags);
    }

  private:
    std::uint32_t version_;
    std::unique_ptr<artdaq::FragmentGenerator> gen_;
  };

  void Replay(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    Replayer replay{version};
    artdaq::FragmentPtrs frags;
    measure(state, version, [&] { return replay.next(frags); });
    state.SetBytesProcessed(state.iterations() *
                            static_cast<std::int64_t>(firstBlock(version).dataSizeBytes()));
  }

  // One milliblock read into a reused hit list by `reader`.
  void decodeWith(benchmark::State& state, kelopyx::MilliBlockReader& reader)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    artdaq::Fragment const& frag = firstBlock(version);
    kelopyx::HitList hits;
    kelopyx::EventHeader header{};
    measure(state, version, [&] {
      return timed([&] {
        reader.read(frag, hits, header);
        benchmark::DoNotOptimize(hits.data());
      });
    });
  }

  void Decode(benchmark::State& state)
  {
    kelopyx::MilliBlockReader reader;
    decodeWith(state, reader);
  }

  void DecodePortable(benchmark::State& state)
  {
    kelopyx::MilliBlockReader reader{kelopyx::makePortableMilliSliceHits()};
    decodeWith(state, reader);
  }

  void DecodeNewList(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    artdaq::Fragment const& frag = firstBlock(version);
    kelopyx::MilliBlockReader reader;
    kelopyx::EventHeader header{};
    measure(state, version, [&] {
      return timed([&] {
        kelopyx::HitList hits;
        reader.read(frag, hits, header);
        benchmark::DoNotOptimize(hits.data());
      });
    });
  }

  void ReplayAndDecode(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    Replayer replay{version};
    artdaq::FragmentPtrs frags;
    kelopyx::MilliBlockReader reader;
    kelopyx::EventHeader header{};
    measure(state, version, [&] {
      double const replayNs = replay.next(frags);
      return replayNs + timed([&] {
               kelopyx::HitList hits;
               reader.read(*frags.front(), hits, header);
               benchmark::DoNotOptimize(hits.data());
             });
    });
  }

  // Calls `perNano(milli, nano)` for every nanoslice of the milliblock,
  // placed as the reader places them.
  template <typename PerNano>
  void walk(quill::RawMilliSlice& milli, artdaq::Fragment const& frag, PerNano perNano)
  {
    RawMilliBlockHeader header;
    std::memcpy(&header, frag.dataBeginBytes(), sizeof header);
    std::size_t pos = sizeof header;
    while (pos < header.total_bytes) {
      if (milli.readData(frag.dataBeginBytes() + pos, header.total_bytes - pos) != quill::rds_complete)
        throw std::runtime_error("unreadable millislice");
      std::uint32_t const nMicro = milli.getNumMicroSlices();
      for (std::uint32_t i = 0; i < nMicro; ++i) {
        milli.setFloatingMicroSlice(i);
        quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
        for (std::uint32_t j = 0; j < micro->getNumNanoSlices(); ++j) {
          micro->setFloatingNanoSlice(j);
          perNano(milli, *micro->getFloatingNanoSlice());
        }
      }
      pos += 4 * std::size_t{milli.sizeofdata()};
    }
  }

  void QuillWalk(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    artdaq::Fragment const& frag = firstBlock(version);
    quill::RawMilliSlice milli(19, 0);
    measure(state, version, [&] {
      std::uint64_t sum = 0;
      double const ns = timed([&] {
        walk(milli, frag, [&](quill::RawMilliSlice const& m, quill::RawNanoSlice const& n) {
          sum += m.getFloatingMicroSlice()->getHighWord() + n.getTimeStamp();
        });
      });
      benchmark::DoNotOptimize(sum);
      return ns;
    });
  }

  void QuillVisit(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    artdaq::Fragment const& frag = firstBlock(version);
    std::unique_ptr<kelopyx::MilliSliceHits> const slices = kelopyx::makeMilliSliceHits();
    kelopyx::HitList hits;
    hits.reserve(180 * kHitsPerDCM);
    measure(state, version, [&] {
      double const ns = timed([&] {
        hits.clear();
        RawMilliBlockHeader header;
        std::memcpy(&header, frag.dataBeginBytes(), sizeof header);
        std::size_t pos = sizeof header;
        while (pos < header.total_bytes) {
          std::uint8_t const* const bytes = frag.dataBeginBytes() + pos;
          std::uint32_t words;
          std::memcpy(&words, bytes + 4 * quill::rawmillihdr::WORD_SliceSize, sizeof words);
          if (!slices->take(bytes, words) || slices->appendHits(hits, {}).leftOut != 0)
            throw std::runtime_error("unreadable millislice");
          pos += 4 * std::size_t{words};
        }
        benchmark::DoNotOptimize(hits.data());
      });
      return ns;
    });
  }

  void ChannelMap(benchmark::State& state)
  {
    std::uint32_t const version = versionOf(state);
    if (!checked(state, version)) return;
    struct Address {
      int det;
      std::uint32_t diblock, dcm, feb, pixel;
    };
    std::vector<Address> addresses;
    quill::RawMilliSlice milli(19, 0);
    walk(milli, firstBlock(version), [&](quill::RawMilliSlice const& m, quill::RawNanoSlice const& n) {
      addresses.push_back({static_cast<int>(m.getHeader()->getDetId()), m.getHeader()->getDiblockId(),
                           m.getHeader()->getDCMId(), n.getHeader()->getFEBId(),
                           n.getHeader()->getPixelAddr()});
    });
    measure(state, version, [&] {
      std::uint64_t sum = 0;
      double const ns = timed([&] {
        for (Address const& a : addresses) {
          loom::Loom const& map = loom::Loom::getInstance(a.det);
          loom::dchan const channel = map.encodeDChan(a.det, a.diblock, a.dcm, a.feb, a.pixel);
          loom::lchan const logical = map.getLogicalChannel(channel);
          sum += map.getPlane(logical) + map.getCell(logical) + map.getView(channel);
        }
      });
      benchmark::DoNotOptimize(sum);
      return ns;
    });
  }

} // namespace

BENCHMARK(Replay)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(Decode)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodePortable)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(DecodeNewList)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ReplayAndDecode)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(QuillWalk)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(QuillVisit)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(ChannelMap)->Arg(0)->Arg(3)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
