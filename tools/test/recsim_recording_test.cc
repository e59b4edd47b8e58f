// The files of a simulated recording, read back with the raw-format
// library and the hit constructor as the replay and the input source read
// them: names, headers, microslices, and the hits themselves for every
// nanoslice version written.

#include "recsim/Simulator.h"
#include "recsim/Truth.h"
#include "recsim/Writer.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMilliSlice.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
namespace rs = kelopyx::recsim;

namespace {

  // At 64 ticks per microsecond (3'200 ticks to a 50 usec microslice) this is 517,968,000 seconds,
  // or 5,995 days, which puts tick 0 at the start of 2010, leap seconds not counted.
  constexpr std::uint64_t kStart = 33149952ull * 1'000'000'000; // 2026-06-01T00:00:00

  // plane, cell, view, time, pulse height
  using Readout =
    std::tuple<std::uint16_t, std::uint16_t, std::uint8_t, std::uint64_t, std::uint16_t>;

  // The two overloads bring simulated and decoded hits to one tuple, so that they compare
  // directly. The last two fields of a SimHit have no counterpart in a decoded hit and are left
  // out.
  Readout readoutOf(rs::SimHit const& h)
  {
    return {h.plane, h.cell, h.view, h.tdc, h.adc};
  }
  Readout readoutOf(kelopyx::DAQHit const& h)
  {
    return {h.Plane().val, h.Cell().val, h.View().val, h.TDC().val, h.ADC().val};
  }

  // Takes its argument by value, so the caller's order stays as it was. Tuples sort by plane
  // first, then cell, view, time and pulse height.
  std::vector<Readout> sorted(std::vector<Readout> v)
  {
    std::sort(v.begin(), v.end());
    return v;
  }

  std::vector<Readout> readoutsOf(std::vector<rs::SimHit> const& hits)
  {
    std::vector<Readout> out;
    for (auto const& h : hits) out.push_back(readoutOf(h));
    return sorted(out);
  }

  // One microslice as read back.
  struct Micro {
    // The microslice's own timing marker, against which the tests check the times of its hits.
    std::uint64_t time;
    std::vector<kelopyx::DAQHit> hits;
    // Runs parallel to `hits`: samples[i] belongs to hits[i], because decode appends to both in
    // the same pass.
    std::vector<std::vector<std::uint32_t>> samples; // per hit, all of its samples
  };

  // Holds copies of the header values rather than pointers, since readFile reads the next
  // millislice into the same object. decode fills it by position, so the order of the members must
  // match the order of its initialisers.
  struct Slice {
    std::uint32_t detId, diblock, dcm, seq, length, micros, microUsec;
    std::uint64_t start;
    bool complete, monteCarlo;
    std::vector<Micro> microslices;
  };

  // Everything in a millislice held by `milli`.
  Slice decode(quill::RawMilliSlice& milli)
  {
    auto const* h = milli.getHeader();
    // `micros` is the count stated in the header, while `microslices` is filled by walking the
    // data; the tests compare the two where a microslice gets split.
    Slice s{h->getDetId(),
            h->getDiblockId(),
            h->getDCMId(),
            h->getMilliSliceSEQ(),
            h->getTimeLength(),
            h->getMicrosliceNumber(),
            h->getMicroSliceTimeLength_usec(),
            h->getTimeStart(),
            h->getComplete(),
            h->getMonteCarloFlag(),
            {}};
    for (std::uint32_t i = 0; i < milli.getNumMicroSlices(); ++i) {
      // Microslices and nanoslices are reached through a cursor: the set call selects one, and the
      // get call then returns it. Whatever is wanted is copied before the cursor moves on.
      milli.setFloatingMicroSlice(i);
      quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
      Micro m{micro->getTime(), {}, {}};
      for (std::uint32_t j = 0; j < micro->getNumNanoSlices(); ++j) {
        micro->setFloatingNanoSlice(j);
        quill::RawNanoSlice const* nano = micro->getFloatingNanoSlice();
        // The hit is built from the nanoslice together with the millislice that encloses it, so
        // `milli` must still hold this slice's data.
        m.hits.emplace_back(&milli, nano);
        std::vector<std::uint32_t> samples;
        for (std::uint32_t k = 0; k < nano->getNSamples(); ++k)
          samples.push_back(nano->getValue(k));
        m.samples.push_back(samples);
      }
      s.microslices.push_back(std::move(m));
    }
    return s;
  }

  // The millislices of one file, after its preamble; fails the test when
  // the file does not end cleanly after them.
  std::vector<Slice> readFile(fs::path const& file)
  {
    // Left empty if the file can't be opened; the size checks in the tests then fail instead of
    // indexing into nothing.
    std::vector<Slice> slices;
    int const fd = ::open(file.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << file;
    if (fd < 0) return slices;
    // Starts at 1 so that a read that fills nothing can't pass for the expected zero.
    std::uint32_t preamble = 1;
    EXPECT_EQ(::read(fd, &preamble, 4), 4);
    EXPECT_EQ(preamble, 0u);
    quill::RawMilliSlice milli{19, 0};
    for (;;) {
      quill::readDataStatus const status = milli.readData(fd);
      if (status != quill::rds_complete) {
        // The loop has no count to go by, so the reason for stopping matters: a truncated or
        // damaged slice also ends it, and only EndOfFile is accepted.
        EXPECT_EQ(quill::readError(milli), quill::RawMilliSlice::ReadError::EndOfFile)
          << file << ": " << quill::readErrorText(milli);
        break;
      }
      // Decoded at once, before the next readData replaces the contents of `milli`.
      slices.push_back(decode(milli));
    }
    ::close(fd);
    return slices;
  }

  using kelopyx::testing::TempDir;

  // A tiny recording: 1 ms milliblocks, a little noise, a few muons.
  rs::SimConfig tiny(std::uint32_t version)
  {
    rs::SimConfig c;
    c.milliblocks = 2;
    // With microslices of 3'200 ticks this gives 20 of them in each milliblock.
    c.milliblockTicks = 64'000;
    c.startTick = kStart;
    c.noiseRateHz = 5;
    c.hotChannels = 2;
    c.cosmicRateHz = 20'000;
    c.nanosliceVersion = version;
    // Fixed, so that a Simulator built from the same config repeats the hits; the truth file test
    // also expects to read it back as "11".
    c.seed = 11;
    return c;
  }

  // All the millislices of a recording, [file index][milliblock].
  std::vector<std::vector<Slice>> readRecording(fs::path const& dir, std::string const& prefix)
  {
    // The files are pushed diblock by diblock and DCM by DCM, the order that rs::fileIndex(d, n)
    // must follow, as tests index the result with it. Element 0 is diblock 1, DCM 1.
    std::vector<std::vector<Slice>> all;
    for (std::uint32_t d = 1; d <= rs::kDiblocks; ++d)
      for (std::uint32_t n = 1; n <= rs::kDcmsPerDiblock; ++n)
        all.push_back(readFile(rs::milliSliceFileName(dir.string(), prefix, d, n)));
    return all;
  }

  // Gathers one milliblock across all files. A file too short to have it adds no hits, so the
  // caller sees a mismatch instead of an access out of range.
  std::vector<Readout> hitsOfMilliblock(std::vector<std::vector<Slice>> const& all, std::size_t k)
  {
    std::vector<Readout> out;
    for (auto const& file : all)
      if (k < file.size())
        for (auto const& micro : file[k].microslices)
          for (auto const& hit : micro.hits) out.push_back(readoutOf(hit));
    return sorted(out);
  }

} // namespace

TEST(RecsimRecording, FilesHoldOneMilliSliceForEachMilliblockWithItsHeader)
{
  TempDir dir;
  rs::SimConfig const c = tiny(0);
  rs::writeRecording(c, dir.path().string(), "run7");

  std::set<std::string> names;
  for (auto const& entry : fs::directory_iterator(dir.path()))
    names.insert(entry.path().filename());
  // One file for each DCM, plus the truth file; a leftover or additional file would fail here.
  EXPECT_EQ(names.size(), rs::kMilliSliceFiles + 1);
  for (char const* name :
       {"run7_MilliSlices_Diblock1_Dcmnum1.raw", "run7_MilliSlices_Diblock1_Dcmnum12.raw",
        "run7_MilliSlices_Diblock9_Dcmnum7.raw", "run7_MilliSlices_Diblock15_Dcmnum12.raw",
        "run7_truth.txt"})
    EXPECT_EQ(names.count(name), 1u) << name;

  auto const all = readRecording(dir.path(), "run7");
  std::uint32_t const microsPerSlice = c.milliblockTicks / c.microsliceTicks; // 20
  for (std::uint32_t d = 1; d <= rs::kDiblocks; ++d)
    for (std::uint32_t n = 1; n <= rs::kDcmsPerDiblock; ++n) {
      auto const& slices = all[rs::fileIndex(d, n)];
      SCOPED_TRACE("diblock " + std::to_string(d) + ", DCM " + std::to_string(n));
      // An ASSERT, not an EXPECT, because the loop below indexes `slices` up to this count.
      ASSERT_EQ(slices.size(), c.milliblocks);
      for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
        Slice const& s = slices[k];
        EXPECT_EQ(s.detId, 2u);
        EXPECT_EQ(s.diblock, d);
        EXPECT_EQ(s.dcm, n);
        // The sequence number in the files counts from 0.
        EXPECT_EQ(s.seq, k);
        EXPECT_EQ(s.start, kStart + k * c.milliblockTicks);
        EXPECT_EQ(s.length, c.milliblockTicks);
        EXPECT_TRUE(s.complete);
        EXPECT_TRUE(s.monteCarlo);
        EXPECT_EQ(s.microUsec, 50u);
        EXPECT_EQ(s.micros, microsPerSlice);
        ASSERT_EQ(s.microslices.size(), microsPerSlice);
        for (std::uint32_t i = 0; i < microsPerSlice; ++i) {
          Micro const& m = s.microslices[i];
          EXPECT_EQ(m.time, s.start + i * c.microsliceTicks);
          for (auto const& hit : m.hits) {
            // The window is half open: a hit exactly microsliceTicks after the marker belongs to
            // the next microslice.
            EXPECT_GE(hit.TDC().val, m.time);
            EXPECT_LT(hit.TDC().val, m.time + c.microsliceTicks);
            // A decoded hit numbers its DCM through the whole detector, starting at 1, so diblock
            // 1, DCM 1 (index 0) gives 1.
            EXPECT_EQ(hit.getDCM().val, rs::fileIndex(d, n) + 1);
          }
        }
      }
    }
}

// The parameter is the nanoslice version; each test below runs once for each version listed in the
// instantiation.
class RecsimRoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

TEST_P(RecsimRoundTrip, DecodedHitsAreExactlyTheSimulatedOnes)
{
  TempDir dir;
  rs::SimConfig c = tiny(GetParam());
  c.numu = 1;
  c.fastMonopoles = 1; // pulse heights up to saturation
  rs::writeRecording(c, dir.path().string(), "rt");
  auto const all = readRecording(dir.path(), "rt");
  // A second simulator, independent of the one behind the files, supplies the expected hits; this
  // works only because a config and a milliblock index determine them.
  rs::Simulator const sim{c};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    // Keeps the comparison from passing on two empty or nearly empty lists.
    ASSERT_GT(block.hits.size(), 1000u);
    EXPECT_EQ(hitsOfMilliblock(all, k), readoutsOf(block.hits)) << "milliblock " << k;
  }
}

TEST_P(RecsimRoundTrip, AHighTimeWordChangeSplitsTheMicroslice)
{
  // The milliblock straddles tick 5 << 32: the microslice that holds it
  // ends there and the next one starts there, so that each microslice's
  // hits share its high word.
  TempDir dir;
  rs::SimConfig c = tiny(GetParam());
  // The 5 must be widened before the shift, since shifting a 32-bit value by 32 is undefined.
  std::uint64_t const wrap = std::uint64_t{5} << 32;
  c.milliblocks = 1;
  // The first microslice, due to cover 3'200 ticks, gets only 100 before the high word changes;
  // the remaining 3'100 go to one of their own. The usual 20 microslices therefore become 21.
  c.startTick = wrap - 100;
  c.noiseRateHz = 50;
  rs::writeRecording(c, dir.path().string(), "wrap");
  auto const all = readRecording(dir.path(), "wrap");
  ASSERT_EQ(all[0].size(), 1u);
  // The layout is checked on the first file only; the comparison of hits at the end covers them
  // all.
  Slice const& s = all[0][0];
  ASSERT_EQ(s.microslices.size(), 21u);
  EXPECT_EQ(s.micros, 21u);
  EXPECT_EQ(s.microslices[0].time, wrap - 100);
  EXPECT_EQ(s.microslices[1].time, wrap);
  // The split leaves the grid alone: the third microslice starts at wrap + 3'100, where the second
  // would have started without it.
  EXPECT_EQ(s.microslices[2].time, wrap - 100 + c.microsliceTicks);
  EXPECT_EQ(hitsOfMilliblock(all, 0), readoutsOf(rs::Simulator{c}.milliblock(0).hits));
}

INSTANTIATE_TEST_SUITE_P(NanoSliceVersions, RecsimRoundTrip, ::testing::Values(0u, 2u, 3u),
                         [](auto const& info) { return "version" + std::to_string(info.param); });

TEST(RecsimRecording, SampledNanoSlicesCarryAPulseOnABaseline)
{
  for (std::uint32_t version : {2u, 3u}) {
    SCOPED_TRACE("version " + std::to_string(version));
    TempDir dir;
    rs::SimConfig c = tiny(version);
    c.milliblocks = 1;
    c.fastMonopoles = 1;
    rs::writeRecording(c, dir.path().string(), "adc");
    std::size_t checked = 0;
    // The recording is a temporary bound by the range-for, so it lives until the outer loop ends
    // and the references into it stay valid.
    for (auto const& file : readRecording(dir.path(), "adc"))
      for (auto const& micro : file.at(0).microslices)
        for (std::size_t i = 0; i < micro.hits.size(); ++i) {
          std::vector<std::uint32_t> const& s = micro.samples[i];
          std::uint32_t const ph = micro.hits[i].ADC().val;
          // Version 2 carries eight samples and version 3 four, so index 3, used next, exists in
          // both.
          ASSERT_EQ(s.size(), version == 2 ? 8u : 4u);
          // The pulse height is the rise from the first sample to the fourth: with s[0] = 300 and
          // s[3] = 1300 the hit must read 1000.
          EXPECT_EQ(s[3] - s[0], ph);
          for (std::uint32_t pre : {s[0], s[1], s[2]}) {
            EXPECT_GE(pre, 240u);
            EXPECT_LE(pre, 400u);
            // Larger minus smaller, as the values are unsigned: 298 - 300 would wrap round to a
            // huge number.
            EXPECT_LE(std::max(pre, s[0]) - std::min(pre, s[0]), 8u);
          }
          // 4095 is the largest 12-bit value, so a strong pulse flattens out there.
          for (std::uint32_t v : s) EXPECT_LE(v, 4095u);
          if (s.size() > 5) {
            // Only version 2 has a sample 5. For s[3] = 1300 and ph = 1000 it must reach 1400; for
            // s[3] = 3900 and ph = 3600 the sum, 4260, is capped at 4095.
            EXPECT_GE(s[5], std::min(4095u, s[3] + ph / 10))
              << "still rising after the trigger point";
          }
          ++checked;
        }
    // All the checks sit inside the loops, so this makes sure that enough hits went through them.
    EXPECT_GT(checked, 500u);
  }
}

TEST(RecsimRecording, AFullMicrosliceGoesOnInAnotherWithTheSameTimingMarker)
{
  // 3000 version-2 nanoslices (24 bytes each) in the first microslice of
  // one DCM: a microslice takes at most 2730 of them.
  rs::SimConfig c = tiny(2);
  rs::MilliBlock block;
  block.index = 3;
  block.startTick = kStart;
  // Two microslices long. The hits fall on ticks 0 to 2999, all before the boundary at 3'200, so
  // the second microslice has none.
  block.lengthTicks = 6'400;
  // At 24 bytes each, 2730 nanoslices take 65,520 bytes and one more would pass 65,536, so 3000
  // can't fit in one microslice.
  for (std::uint32_t i = 0; i < 3000; ++i) {
    std::uint16_t const plane = static_cast<std::uint16_t>(2 * (i % 30)); // diblock 1, X view
    // The 30 planes and 64 cells repeat after 1920 hits, but each hit has its own time and pulse
    // height, so a lost or repeated one shows in the comparison.
    std::uint16_t const cell = static_cast<std::uint16_t>(i / 30 % 64);   // DCM 1
    block.hits.push_back(
      {plane, cell, 1, kStart + i, static_cast<std::uint16_t>(30 + i % 3000), -1, 0});
  }
  auto const byDcm = rs::hitsByDcm(block);
  // hitsByDcm sorts the hits into one list per DCM; all must land in list 0, which also proves the
  // planes and cells chosen above belong to diblock 1, DCM 1.
  ASSERT_EQ(byDcm[0].size(), 3000u);
  std::vector<std::uint32_t> const words = rs::encodeMilliSlice(block, 1, 1, byDcm[0], c);

  quill::RawMilliSlice milli{19, 0};
  // Read from memory, with the size in bytes. Unlike a file, the encoded slice has no preamble to
  // pass over.
  ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
  Slice const s = decode(milli);
  ASSERT_EQ(s.microslices.size(), 3u);
  EXPECT_EQ(s.micros, 3u);
  EXPECT_EQ(s.microslices[0].time, kStart);
  EXPECT_EQ(s.microslices[1].time, kStart);
  EXPECT_EQ(s.microslices[2].time, kStart + 3'200);
  // Only the sum is fixed, so the test doesn't depend on where the encoder splits the hits.
  EXPECT_EQ(s.microslices[0].hits.size() + s.microslices[1].hits.size(), 3000u);
  // A microslice without hits is still written, with its marker.
  EXPECT_TRUE(s.microslices[2].hits.empty());
  std::vector<Readout> decoded;
  for (auto const& m : s.microslices)
    for (auto const& h : m.hits) decoded.push_back(readoutOf(h));
  EXPECT_EQ(sorted(decoded), readoutsOf(block.hits));
}

TEST(RecsimRecording, TruthFileListsMilliblocksAndEventsFoundInTheData)
{
  TempDir dir;
  rs::SimConfig c = tiny(0);
  c.milliblocks = 3;
  c.numu = 2;
  c.slowMonopoles = 1;
  c.fastMonopoles = 1;
  // A zenith of 35 and an azimuth of 120 degrees; together with the other kinds this makes five
  // events.
  c.skyTracks = {{35, 120}};
  rs::RecordingSummary const summary = rs::writeRecording(c, dir.path().string(), "tr");
  EXPECT_EQ(summary.truthFile, rs::truthFileName(dir.path().string(), "tr"));

  std::ifstream in{summary.truthFile};
  rs::TruthFile const truth = rs::readTruth(in);
  EXPECT_EQ(truth.recording.at("prefix"), "tr");
  EXPECT_EQ(truth.recording.at("start_time"), "2026-06-01T00:00:00");
  EXPECT_EQ(truth.recording.at("seed"), "11");
  ASSERT_EQ(truth.milliblocks.size(), 3u);
  ASSERT_EQ(truth.events.size(), 5u);

  auto const all = readRecording(dir.path(), "tr");
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlockSummary const& b = truth.milliblocks[k];
    EXPECT_EQ(b.index, k);
    EXPECT_EQ(b.startTick, kStart + k * c.milliblockTicks);
    // The count is checked against the data as well as the summary, since the writer could make
    // the same mistake in both of its reports.
    EXPECT_EQ(b.hits, hitsOfMilliblock(all, k).size());
    EXPECT_EQ(b.hits, summary.milliblocks[k].hits);
  }

  // Ids run through the kinds in this order, whatever the milliblock. Events are dealt out in
  // turn, so ids 0 to 4 go to milliblocks 0, 1, 2, 0, 1.
  rs::EventKind const kinds[] = {rs::EventKind::numu, rs::EventKind::numu,
                                 rs::EventKind::slowMonopole, rs::EventKind::fastMonopole,
                                 rs::EventKind::skyTrack};
  for (std::uint32_t id = 0; id < 5; ++id) {
    rs::InjectedEvent const& e = truth.events[id];
    SCOPED_TRACE("event " + std::to_string(id));
    EXPECT_EQ(e.id, id);
    EXPECT_EQ(e.kind, kinds[id]);
    EXPECT_EQ(e.milliblock, id % 3);
    EXPECT_EQ(e.hits, summary.events[id].hits);
    // Relative to beta, because slow monopoles have a beta far below 1 and an absolute tolerance
    // would say little about them.
    EXPECT_NEAR(e.beta, summary.events[id].beta, 1e-7 * e.beta); // 8 digits written
    EXPECT_NEAR(e.direction.zenithDeg, summary.events[id].direction.zenithDeg, 1e-5);
    // Its first and last hits of each view are in the data, in its time.
    std::vector<Readout> const data = hitsOfMilliblock(all, e.milliblock);
    for (rs::ViewTruth const* v : {&e.x, &e.y})
      for (auto [plane, cell] :
           {std::pair{v->startPlane, v->startCell}, std::pair{v->endPlane, v->endCell}}) {
        // The truth gives a time range for the event, not a time for each end hit, so plane and
        // cell must match exactly and the time only has to lie in the range.
        bool const found = std::any_of(data.begin(), data.end(), [&](Readout const& r) {
          return std::get<0>(r) == plane && std::get<1>(r) == cell && std::get<3>(r) >= e.tStart &&
                 std::get<3>(r) <= e.tEnd;
        });
        EXPECT_TRUE(found) << "plane " << plane << ", cell " << cell;
      }
    // And it has as many hits there as it says.
    long const inWindow = std::count_if(data.begin(), data.end(), [&](Readout const& r) {
      return std::get<3>(r) >= e.tStart && std::get<3>(r) <= e.tEnd;
    });
    // At least, not exactly: noise and cosmic hits can fall in the same time range.
    EXPECT_GE(inWindow, long(e.hits));
  }
  EXPECT_EQ(truth.events[4].direction.zenithDeg, 35);
}

TEST(RecsimRecording, TruthReaderRefusesMalformedLines)
{
  // A complete line that the reader accepts. The bad lines for events below are made from it by
  // one change each, so a refusal can be put down to that change.
  std::string const good =
    "event id=0 type=numu milliblock=0 t_start=5 t_end=9 hits=2 x_hits=1 x_start_plane=2 "
    "x_start_cell=3 x_end_plane=2 x_end_cell=3 y_hits=1 y_start_plane=3 y_start_cell=4 "
    "y_end_plane=3 y_end_cell=4 beta=1 zenith_deg=80 azimuth_deg=12.5\n";
  {
    // A comment line and a blank line come first; the reader must skip both.
    std::istringstream in{"# comment\n\nrecording prefix=p seed=3\n" + good};
    rs::TruthFile const t = rs::readTruth(in);
    EXPECT_EQ(t.recording.at("seed"), "3");
    ASSERT_EQ(t.events.size(), 1u);
    EXPECT_EQ(t.events[0].tEnd, 9u);
    EXPECT_EQ(t.events[0].y.startCell, 4u);
    EXPECT_EQ(t.events[0].direction.azimuthDeg, 12.5);
  }
  auto replace = [&](std::string const& from, std::string const& to) {
    std::string s = good;
    // Changes the first occurrence only, so "hits=2" can't touch x_hits or y_hits. The text must
    // occur in `good`: std::string::replace throws when find returns npos.
    s.replace(s.find(from), from.size(), to);
    return s;
  };
  // In order: a milliblock with fields missing, an unknown kind of line, an unknown event type, a
  // field with no value, characters after a number, a plane too large for 16 bits (70000 against
  // 65535), a word for a number, and an event that lacks its last field.
  for (std::string const& bad :
       {std::string{"milliblock index=0\n"}, std::string{"hits 12\n"},
        replace("type=numu", "type=muon"), replace("hits=2", "hits"),
        replace("t_end=9", "t_end=9x"), replace("x_start_plane=2", "x_start_plane=70000"),
        replace("beta=1", "beta=fast"), replace(" azimuth_deg=12.5", "")}) {
    std::istringstream in{bad};
    EXPECT_THROW(rs::readTruth(in), std::runtime_error) << bad;
  }
}

TEST(RecsimRecording, TruthFileCarriesBurstsAndTheirDeposits)
{
  TempDir dir;
  rs::SimConfig c = tiny(0);
  c.milliblockTicks = 320'000; // 5 ms
  c.numu = 1;
  c.bursts = 2;
  rs::RecordingSummary const summary = rs::writeRecording(c, dir.path().string(), "tb");
  std::ifstream in{summary.truthFile};
  rs::TruthFile const truth = rs::readTruth(in);
  // One numu event and then the deposits of both bursts, each deposit being an event of its own.
  ASSERT_EQ(truth.events.size(), 1 + 2 * rs::kBurstDeposits);
  ASSERT_EQ(truth.bursts.size(), 2u);
  auto const all = readRecording(dir.path(), "tb");
  for (std::uint32_t b = 0; b < 2; ++b) {
    rs::BurstTruth const& t = truth.bursts[b];
    SCOPED_TRACE("burst " + std::to_string(b));
    EXPECT_EQ(t.index, b);
    // The numu event takes milliblock 0, so burst 0 goes to 1 and burst 1 back to 0.
    EXPECT_EQ(t.milliblock, (b + 1) % 2); // dealt on after the numu event
    EXPECT_EQ(t.firstId, 1 + b * rs::kBurstDeposits);
    EXPECT_EQ(t.deposits, rs::kBurstDeposits);
    std::uint32_t hits = 0;
    // A burst refers to its deposits by a run of consecutive ids, which here are also their
    // positions in truth.events.
    for (std::uint32_t id = t.firstId; id < t.firstId + t.deposits; ++id) {
      rs::InjectedEvent const& e = truth.events[id];
      EXPECT_EQ(e.kind, rs::EventKind::burstDeposit);
      EXPECT_EQ(e.burst, static_cast<std::int32_t>(b));
      EXPECT_EQ(e.hits, summary.events[id].hits);
      // The burst's time range must enclose that of each deposit, or the count of hits in the data
      // below would miss some.
      EXPECT_GE(e.tStart, t.tStart);
      EXPECT_LE(e.tEnd, t.tEnd);
      hits += e.hits;
    }
    EXPECT_EQ(t.hits, hits);
    // The burst's hits are in the data, in its time.
    std::vector<Readout> const data = hitsOfMilliblock(all, t.milliblock);
    long const inSpan = std::count_if(data.begin(), data.end(), [&](Readout const& r) {
      return std::get<3>(r) >= t.tStart && std::get<3>(r) <= t.tEnd;
    });
    EXPECT_GE(inSpan, long(t.hits));
  }
  // -1 marks an event that belongs to no burst.
  EXPECT_EQ(truth.events[0].burst, -1);

  // A deposit's line needs its burst.
  std::istringstream bad{
    "event id=0 type=burst-deposit milliblock=0 t_start=5 t_end=6 hits=1 x_hits=1 "
    "x_start_plane=2 x_start_cell=3 x_end_plane=2 x_end_cell=3 y_hits=0 y_start_plane=0 "
    "y_start_cell=0 y_end_plane=0 y_end_cell=0 beta=0 zenith_deg=0 azimuth_deg=0\n"};
  EXPECT_THROW(rs::readTruth(bad), std::runtime_error);
}

TEST(RecsimRecording, TruthFileCarriesTheExtentOfNueShowers)
{
  TempDir dir;
  rs::SimConfig c = tiny(0);
  // Noise, hot channels and cosmics are all turned off, so that the hits can be counted exactly
  // instead of as a lower bound.
  c.noiseRateHz = 0;
  c.hotChannels = 0;
  c.cosmicRateHz = 0;
  c.nueShowers = 2;
  rs::RecordingSummary const summary = rs::writeRecording(c, dir.path().string(), "ts");
  std::ifstream in{summary.truthFile};
  rs::TruthFile const truth = rs::readTruth(in);
  ASSERT_EQ(truth.events.size(), 2u);
  auto const all = readRecording(dir.path(), "ts");
  for (std::uint32_t i = 0; i < 2; ++i) {
    rs::InjectedEvent const& e = truth.events[i];
    rs::InjectedEvent const& made = summary.events[i];
    EXPECT_EQ(e.kind, rs::EventKind::nueShower);
    EXPECT_EQ(e.hits, made.hits);
    EXPECT_EQ(e.extent.planeLo, made.extent.planeLo);
    EXPECT_EQ(e.extent.planeHi, made.extent.planeHi);
    EXPECT_EQ(e.extent.xCellLo, made.extent.xCellLo);
    EXPECT_EQ(e.extent.xCellHi, made.extent.xCellHi);
    EXPECT_EQ(e.extent.yCellLo, made.extent.yCellLo);
    EXPECT_EQ(e.extent.yCellHi, made.extent.yCellHi);
    // Its hits are the only ones (no noise or cosmics here): all lie in
    // its time, planes and cells.
    std::vector<Readout> const data = hitsOfMilliblock(all, e.milliblock);
    long inside = 0;
    for (Readout const& r : data) {
      if (std::get<3>(r) < e.tStart || std::get<3>(r) > e.tEnd) continue;
      auto const plane = std::get<0>(r), cell = std::get<1>(r);
      // Cells are numbered within a view, so the plane's view decides which cell range applies;
      // view 1 is X.
      bool const x = rs::viewOfPlane(plane) == 1;
      // Adds 1 when every condition holds and 0 otherwise.
      inside += plane >= e.extent.planeLo && plane <= e.extent.planeHi &&
                cell >= (x ? e.extent.xCellLo : e.extent.yCellLo) &&
                cell <= (x ? e.extent.xCellHi : e.extent.yCellHi);
    }
    EXPECT_EQ(inside, long(e.hits));
    // With the check above, this leaves no hit outside the shower's range; it needs the two
    // showers to be in different milliblocks, one each.
    EXPECT_EQ(data.size(), std::size_t(e.hits));
  }

  // A shower's line needs its extent.
  std::istringstream bad{
    "event id=0 type=nue-shower milliblock=0 t_start=5 t_end=6 hits=1 x_hits=1 "
    "x_start_plane=2 x_start_cell=3 x_end_plane=2 x_end_cell=3 y_hits=0 y_start_plane=0 "
    "y_start_cell=0 y_end_plane=0 y_end_cell=0 beta=1 zenith_deg=0 azimuth_deg=0 plane_lo=2\n"};
  // The line gives plane_lo alone, so a partial extent is refused as well.
  EXPECT_THROW(rs::readTruth(bad), std::runtime_error);
}

TEST(RecsimRecording, AnUnwritableDirectoryIsReported)
{
  TempDir dir;
  fs::create_directories(dir.path());
  // A regular file stands where the writer expects a directory, which fails whatever the user's
  // permissions. The first call names it as the output directory, the second asks for a directory
  // beneath it.
  std::ofstream{dir.path() / "file"} << "x";
  EXPECT_THROW(rs::writeRecording(tiny(0), (dir.path() / "file").string(), "p"),
               std::runtime_error);
  EXPECT_THROW(rs::writeRecording(tiny(0), (dir.path() / "file" / "sub").string(), "p"),
               std::runtime_error);
}
