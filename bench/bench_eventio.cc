// Writing and reading the products of a nominal milliblock to and from an
// event file, without a job: the framework's ProductWriter and
// ProductReader (art/Framework/IO/Root/detail/EventIO.h, the core of
// RootOutput and RootInput) with the dictionaries of libpersistreflect,
// found through libpersistindex in the library folder.
//
// The products, made once from a simulated full-detector milliblock of 5 ms
// at nominal occupancy (tools/recsim: noise and 92,000 cosmic muons a
// second, about 88,000 hits) with the typical job's algorithms and labels:
//
//   daq                 the hit list (the reader's order) and the event header
//   space:TimeSpaceSlice the plane-gap slices (time order, time windows of
//                       16 ticks and 8 hits, noise cull at 8, plane gaps 4
//                       and 7 hits)
//   fit                 TrackFit::fitSlice on every slice: the X and Y
//                       tracks, their hit lists, the track-to-hit-list and
//                       (TrackToSlice) track-to-slice associations
//   merge               one 3D track per fitted slice (the X and Y tracks'
//                       ends), its hits, the associations as above
//   numu                one decision over the slice with most hits and its
//                       association with that slice
//
//   Write    ProductWriter::write of the event into a file in /tmp (a new
//            file every 32 events, outside the timing)
//   Read     ProductReader::read of the events of such a file, one after
//            another, each event freed after reading as a job frees it
//   Stream   the writing without the file: every product streamed through
//            its dictionary into one reused TBuffer
//   Unstream the reading without the file: every product's bytes streamed
//            into a new wrapper, freed after
//
// Counters: ms (per event), bytes (of the event's record in the file),
// products (per event), the milliblock's hits, slices and 2D tracks, and
// hits_stored (the hits of every product of the event together).
// Target: at most 2 ms each way.

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "art/Framework/IO/Root/detail/EventIO.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "src/EventFile.h"
#include "testing/TestStand.h"

#include "TBuffer.h"
#include "TClass.h"
#include "TVector3.h"

#include "SimulatedOccupancy.h"

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

  using kelopyx::HitList;
  using kelopyx::SliceList;
  using TrackHits = art::Assns<kelopyx::Track, HitList>;
  using Track3DHits = art::Assns<kelopyx::Track3D, HitList>;
  using DecisionHits = art::Assns<kelopyx::TriggerDecision, HitList>;

  // The products of one milliblock, made once; each event gets copies.
  struct Milliblock {
    HitList hits;
    kelopyx::EventHeader header{};
    SliceList slices;
    std::vector<kelopyx::Track> tracks;
    SliceList trackHits;
    std::vector<std::size_t> trackSlice; // the slice of each track
    std::vector<kelopyx::Track3D> tracks3D;
    SliceList track3DHits;
    std::vector<std::size_t> track3DSlice;
    std::size_t decisionSlice{0};
  };

  Milliblock const& milliblock()
  {
    static Milliblock const m = [] {
      Milliblock m;
      auto const config = kelopyx::benchsupport::occupancy(1, 1);
      for (auto const& h : kelopyx::recsim::Simulator{config}.milliblock(0).hits)
        m.hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, h.view),
                            kelopyx::ADC{h.adc}, kelopyx::TDC{h.tdc});
      m.header.timeStart = m.hits.empty() ? 0 : m.hits.front().TDC().val;
      m.header.eventNumber = 1;
      m.header.missingData = false;
      m.header.totalBytes = 16 * m.hits.size();
      m.header.datablockCount = 1;
      auto const windows = kelopyx::MakeSlice(kelopyx::sortedByTime(m.hits), {.fTimeWindow = 16, .fMinHits = 8});
      m.slices =
        kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(windows, {.fMinHits = 8}), {.fMaxZGap = 4, .fMinHits = 7});
      kelopyx::TrackFit fit{fhicl::ParameterSet::make("slice_label: \"space\" slice_instance: \"TimeSpaceSlice\" "
                                                      "DHitGood: 5 SortOutputHits: true "
                                                      "assn_to_slice_instance: \"TrackToSlice\"")};
      for (std::size_t s = 0; s != m.slices.size(); ++s) {
        if (m.slices[s].size() > m.slices[m.decisionSlice].size()) m.decisionSlice = s;
        auto made = fit.fitSlice(m.slices[s]);
        if (!made.accepted) continue;
        HitList both = made.xHits;
        both.insert(both.end(), made.yHits.begin(), made.yHits.end());
        m.tracks3D.emplace_back(true, 2, TVector3{made.x.StartV(), made.y.StartV(), made.x.StartZ()},
                                TVector3{made.x.EndV(), made.y.EndV(), made.x.EndZ()});
        m.track3DHits.push_back(std::move(both));
        m.track3DSlice.push_back(s);
        m.tracks.push_back(made.x);
        m.trackHits.push_back(std::move(made.xHits));
        m.trackSlice.push_back(s);
        m.tracks.push_back(made.y);
        m.trackHits.push_back(std::move(made.yHits));
        m.trackSlice.push_back(s);
      }
      return m;
    }();
    return m;
  }

  // Product identities of the event, as a job would number them.
  enum Id : art::ProductID::value_type {
    kHits = 1, kHeader, kSlices, kTracks, kTrackHits, kTrackAssns, kTrackSliceAssns, kTracks3D, kTrack3DHits,
    kTrack3DAssns, kTrack3DSliceAssns, kDecisions, kDecisionAssns
  };

  template <typename T>
  void put(art::EventPrincipal& e, T product, std::string const& label, std::string const& instance, Id id)
  {
    e.put(std::make_unique<T>(std::move(product)), label, instance, art::ProductID{id});
  }

  template <typename L>
  art::Assns<L, HitList> associate(art::EventPrincipal const& e, std::size_t n, Id left, Id right,
                                   std::vector<std::size_t> const* rightKeys)
  {
    art::Assns<L, HitList> a;
    a.reserve(n);
    for (std::size_t i = 0; i != n; ++i)
      a.addSingle(art::Ptr<L>{art::ProductID{left}, i, &e},
                  art::Ptr<HitList>{art::ProductID{right}, rightKeys ? (*rightKeys)[i] : i, &e});
    return a;
  }

  // The products of the event: every one (kAll), or those the target names
  // (kNamed): the hit list and header, the slices, the 2D and 3D tracks with
  // their associations to the slices, the decision and its association:
  // no per-track hit lists, which copy the slices' hits.
  enum Set : int { kNamed = 0, kAll = 1 };

  std::unique_ptr<art::EventPrincipal> event(art::EventNumber_t number, Set set)
  {
    auto const& m = milliblock();
    auto e = std::make_unique<art::EventPrincipal>(art::EventID{1, 0, number}, art::Timestamp{m.header.timeStart});
    put(*e, m.hits, "daq", "", kHits);
    put(*e, m.header, "daq", "", kHeader);
    put(*e, m.slices, "space", "TimeSpaceSlice", kSlices);
    put(*e, m.tracks, "fit", "", kTracks);
    if (set == kAll) {
      put(*e, m.trackHits, "fit", "", kTrackHits);
      put(*e, associate<kelopyx::Track>(*e, m.tracks.size(), kTracks, kTrackHits, nullptr), "fit", "", kTrackAssns);
    }
    put(*e, associate<kelopyx::Track>(*e, m.tracks.size(), kTracks, kSlices, &m.trackSlice), "fit", "TrackToSlice",
        kTrackSliceAssns);
    put(*e, m.tracks3D, "merge", "", kTracks3D);
    if (set == kAll) {
      put(*e, m.track3DHits, "merge", "", kTrack3DHits);
      put(*e, associate<kelopyx::Track3D>(*e, m.tracks3D.size(), kTracks3D, kTrack3DHits, nullptr), "merge", "",
          kTrack3DAssns);
    }
    put(*e, associate<kelopyx::Track3D>(*e, m.tracks3D.size(), kTracks3D, kSlices, &m.track3DSlice), "merge",
        "TrackToSlice", kTrack3DSliceAssns);
    auto const& slice = m.slices.at(m.decisionSlice);
    std::vector<kelopyx::TriggerDecision> decisions;
    auto const start = slice.front().TDC().val;
    decisions.emplace_back(kelopyx::TDC{start}, kelopyx::TDC{slice.back().TDC().val - start},
                           kelopyx::TriggerMask{quill::TRIG_ID_DATA_NUMU}, 1u);
    put(*e, std::move(decisions), "numu", "", kDecisions);
    std::vector<std::size_t> const decisionSlice{m.decisionSlice};
    put(*e, associate<kelopyx::TriggerDecision>(*e, 1, kDecisions, kSlices, &decisionSlice), "numu", "",
        kDecisionAssns);
    return e;
  }

  std::string tempFile(char const* what)
  {
    return (std::filesystem::temp_directory_path() /
            ("bench_eventio_" + std::to_string(::getpid()) + "_" + what + ".kelo"))
      .string();
  }

  void setCounters(benchmark::State& state, double bytesPerEvent)
  {
    auto const& m = milliblock();
    kelopyx::benchsupport::setTime(state, 1);
    state.counters["bytes"] = bytesPerEvent;
    state.counters["hits"] = double(m.hits.size());
    state.counters["slices"] = double(m.slices.size());
    state.counters["tracks"] = double(m.tracks.size());
    auto const set = Set(state.range(0));
    state.SetLabel(set == kAll ? "all" : "named");
    state.counters["products"] = set == kAll ? 13 : 9;
    // Hits over every product: the hit list, the slices and the tracks'
    // and 3D tracks' hit lists each hold their own copies.
    double stored = double(m.hits.size());
    for (auto const* lists : {&m.slices, &m.trackHits, &m.track3DHits}) {
      if (set != kAll && lists != &m.slices) continue;
      for (auto const& l : *lists)
        stored += double(l.size());
    }
    state.counters["hits_stored"] = stored;
  }

  void Write(benchmark::State& state)
  {
    constexpr int kEventsPerFile = 32;
    auto const path = tempFile("write");
    auto const e = event(1, Set(state.range(0)));
    std::unique_ptr<art::detail::EventFileWriter> file;
    std::unique_ptr<art::detail::ProductWriter> writer;
    auto reopen = [&] {
      writer.reset();
      file.reset();
      file = std::make_unique<art::detail::EventFileWriter>(path);
      writer = std::make_unique<art::detail::ProductWriter>(*file);
    };
    reopen();
    writer->write(*e); // the dictionaries loaded, the tables made
    auto const before = file->bytesWritten();
    writer->write(*e);
    double const bytes = double(file->bytesWritten() - before);
    int inFile = 2;
    for (auto _ : state) {
      if (inFile == kEventsPerFile) {
        state.PauseTiming();
        reopen();
        inFile = 0;
        state.ResumeTiming();
      }
      writer->write(*e);
      ++inFile;
    }
    writer.reset();
    file.reset();
    std::filesystem::remove(path);
    setCounters(state, bytes);
  }

  void Read(benchmark::State& state)
  {
    constexpr art::EventNumber_t kEvents = 8;
    auto const path = tempFile("read");
    double bytes = 0;
    {
      art::detail::EventFileWriter file{path};
      art::detail::ProductWriter writer{file};
      for (art::EventNumber_t n = 1; n <= kEvents; ++n)
        writer.write(*event(n, Set(state.range(0))));
      file.close();
      bytes = double(file.bytesWritten()) / double(kEvents);
    }
    art::detail::EventFileReader file{path};
    art::detail::ProductReader reader{file};
    std::size_t i = 0;
    for (auto _ : state) {
      auto e = reader.read(i);
      benchmark::DoNotOptimize(e.get());
      i = (i + 1) % reader.size();
    }
    std::filesystem::remove(path);
    setCounters(state, bytes);
  }

  // The products' wrappers and their classes, as ProductWriter finds them.
  std::vector<std::pair<TClass const*, void*>> wrappers(art::EventPrincipal const& e)
  {
    std::vector<std::pair<TClass const*, void*>> result;
    e.forEachProduct([&](art::detail::ProductInfo const&, art::EDProduct const& product) {
      result.emplace_back(TClass::GetClass(typeid(product)), const_cast<void*>(dynamic_cast<void const*>(&product)));
    });
    return result;
  }

  // The streaming alone: every product into one reused buffer, no file.
  void Stream(benchmark::State& state)
  {
    auto const e = event(1, Set(state.range(0)));
    auto const products = wrappers(*e);
    TBuffer buffer{TBuffer::kWrite};
    for (auto _ : state) {
      buffer.Reset();
      for (auto const& [cl, object] : products) {
        buffer.ForgetVersions(); // as the writer does: each product's bytes read on their own
        cl->Streamer(object, buffer);
      }
      benchmark::DoNotOptimize(buffer.Length());
    }
    setCounters(state, double(buffer.Length()));
  }

  // Reading the streamed products back alone: each into a new wrapper,
  // freed after (references keep the written identities, without getter).
  void Unstream(benchmark::State& state)
  {
    auto const e = event(1, Set(state.range(0)));
    std::vector<std::pair<TClass const*, std::vector<std::byte>>> streamed;
    double bytes = 0;
    for (auto const& [cl, object] : wrappers(*e)) {
      TBuffer b{TBuffer::kWrite};
      cl->Streamer(object, b);
      auto const written = b.Buffer();
      streamed.emplace_back(cl, std::vector<std::byte>(written.begin(), written.end()));
      bytes += double(written.size());
    }
    for (auto _ : state)
      for (auto const& [cl, bytesOfProduct] : streamed) {
        TBuffer b{std::span<std::byte const>{bytesOfProduct}};
        void* object = cl->New();
        cl->Streamer(object, b);
        benchmark::DoNotOptimize(object);
        cl->Destructor(object);
      }
    setCounters(state, bytes);
  }

} // namespace

BENCHMARK(Stream)->Arg(kNamed)->Arg(kAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Unstream)->Arg(kNamed)->Arg(kAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Write)->Arg(kNamed)->Arg(kAll)->Unit(benchmark::kMillisecond);
BENCHMARK(Read)->Arg(kNamed)->Arg(kAll)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
  // The dictionaries are found through the plug-in maps of the library folder.
  ::setenv("CET_PLUGIN_PATH", KELO_PLUGIN_DIR, 1);
  art::detail::setProcessName("KeloPYX");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
