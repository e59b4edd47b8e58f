// A simulated recording replayed milliblock by milliblock and decoded as
// the input source decodes it (MilliBlockReader): packed here as the replay
// packs it (one millislice of each file behind a RawMilliBlockHeader), and
// read by the replay generator itself, made by name as the run driver
// makes it.

#include "recsim/Simulator.h"
#include "recsim/Writer.h"

#include "PYXCore/MilliBlockReader.h"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "quill/RawMilliBlockHeader.h"
#include "quill/RawMilliSlice.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <limits>
#include <tuple>
#include <vector>

namespace fs = std::filesystem;
namespace rs = kelopyx::recsim;

namespace {

  using Readout =
    std::tuple<std::uint16_t, std::uint16_t, std::uint8_t, std::uint64_t, std::uint16_t>;

  // The same config goes to writeRecording and to a separate Simulator in the tests, so its hits
  // have to be reproducible from the config alone; fields not set here keep their defaults in
  // both.
  rs::SimConfig smallRecording(std::uint32_t version)
  {
    rs::SimConfig c;
    c.milliblocks = 2;
    c.milliblockTicks = 64'000;
    // The ull suffix makes the product 64-bit; the value, about 3.3e16, is far beyond 32 bits.
    c.startTick = 33149952ull * 1'000'000'000;
    c.noiseRateHz = 5;
    c.cosmicRateHz = 20'000;
    c.numu = 1;
    c.fastMonopoles = 1;
    c.nanosliceVersion = version;
    return c;
  }

  // Decoded and simulated hits side by side, each sorted.
  void expectSameHits(kelopyx::HitList const& hits, rs::MilliBlock const& block)
  {
    // Decoded hits come grouped by file while the simulator has its own order, so both lists are
    // reduced to the same tuple and sorted. Equality then also counts repeats: a hit lost or
    // doubled fails even if its twin is there.
    std::vector<Readout> decoded;
    for (auto const& h : hits)
      decoded.emplace_back(h.Plane().val, h.Cell().val, h.View().val, h.TDC().val, h.ADC().val);
    std::vector<Readout> simulated;
    for (auto const& h : block.hits) simulated.emplace_back(h.plane, h.cell, h.view, h.tdc, h.adc);
    std::sort(decoded.begin(), decoded.end());
    std::sort(simulated.begin(), simulated.end());
    EXPECT_EQ(decoded, simulated) << "milliblock " << block.index;
  }

  // The payloads of every milliblock of a recording, packed as the replay
  // packs them.
  std::vector<std::vector<std::uint8_t>> packMilliblocks(fs::path const& dir,
                                                         std::string const& prefix)
  {
    std::vector<std::vector<std::vector<std::uint32_t>>> slices; // [file][milliblock] words
    for (std::uint32_t d = 1; d <= rs::kDiblocks; ++d)
      for (std::uint32_t n = 1; n <= rs::kDcmsPerDiblock; ++n) {
        std::string const name = rs::milliSliceFileName(dir.string(), prefix, d, n);
        int const fd = ::open(name.c_str(), O_RDONLY);
        // The seek that follows passes the four-byte preamble, so that the first readData starts
        // on a millislice header.
        EXPECT_GE(fd, 0) << name;
        ::lseek(fd, 4, SEEK_SET);
        quill::RawMilliSlice milli{19, 0};
        slices.emplace_back();
        // Any status other than complete ends the loop. The words are copied out on each pass
        // because the one `milli` object is read into again.
        while (milli.readData(fd) == quill::rds_complete)
          slices.back().emplace_back(milli.getBuffer(), milli.getBuffer() + milli.sizeofdata());
        ::close(fd);
      }

    std::vector<std::vector<std::uint8_t>> payloads;
    // The first file sets the number of milliblocks; file.at(k) throws if another file holds
    // fewer.
    for (std::size_t k = 0; k < slices[0].size(); ++k) {
      // Value-initialised, so that timeEnd and millislice_count start from zero before the loop
      // below raises them.
      RawMilliBlockHeader header{};
      // The total counts the header itself as well as the slices added after it.
      header.total_bytes = sizeof header;
      // Starts at the largest value so that the first slice's start always replaces it.
      header.timeStart = std::numeric_limits<std::uint64_t>::max();
      // Room for the header is kept at the front; its totals are known only once every file has
      // been added.
      std::vector<std::uint8_t> payload(sizeof header);
      for (auto const& file : slices) {
        std::vector<std::uint32_t> const& words = file.at(k);
        quill::RawMilliSliceHeader const h{words.data()};
        // The sequence number is taken from the first file alone, while the time range spans the
        // slices of all files.
        if (&file == &slices[0]) header.seqNum = h.getMilliSliceSEQ();
        header.timeStart = std::min(header.timeStart, h.getTimeStart());
        header.timeEnd =
          std::max<std::uint64_t>(header.timeEnd, h.getTimeStart() + h.getTimeLength());
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(words.data());
        // Sizes are counted in 32-bit words here and in bytes in the payload, hence the factor of
        // 4.
        payload.insert(payload.end(), bytes, bytes + 4 * words.size());
        header.total_bytes += static_cast<std::uint32_t>(4 * words.size());
        ++header.millislice_count;
      }
      // Copied last, when the sums are final, and through payload.data() taken afresh, since the
      // inserts may have moved the buffer.
      std::memcpy(payload.data(), &header, sizeof header);
      payloads.push_back(std::move(payload));
    }
    return payloads;
  }

} // namespace

TEST(RecsimMilliBlock, PackedMilliblocksDecodeToTheSimulatedHits)
{
  kelopyx::testing::TempDir const tmp{"recsim_milliblock"};
  fs::path const& dir = tmp.path();
  // Each pass writes the same prefix into the same directory, so the files must be replaced, not
  // appended to: the second pass would otherwise find four milliblocks instead of two.
  for (std::uint32_t version : {0u, 2u, 3u}) {
    SCOPED_TRACE("nanoslice version " + std::to_string(version));
    rs::SimConfig const c = smallRecording(version);
    rs::writeRecording(c, dir.string(), "mb");

    auto const payloads = packMilliblocks(dir, "mb");
    ASSERT_EQ(payloads.size(), 2u);
    rs::Simulator const sim{c};
    for (std::uint32_t k = 0; k < 2; ++k) {
      // Milliblocks count from 0 and event numbers from 1, hence k + 1.
      kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(payloads[k], k + 1);
      rs::MilliBlock const block = sim.milliblock(k);
      EXPECT_EQ(event.header.timeStart, block.startTick);
      EXPECT_FALSE(event.header.missingData);
      // One datablock for each DCM file: 15 diblocks times 12 DCMs.
      EXPECT_EQ(event.header.datablockCount, 180u);
      expectSameHits(event.hits, block);
    }
  }
}

TEST(RecsimMilliBlock, TheReplayGeneratorReadsTheRecording)
{
  kelopyx::testing::TempDir const tmp{"recsim_replay"};
  fs::path const& dir = tmp.path();
  rs::SimConfig const c = smallRecording(0);
  rs::writeRecording(c, dir.string(), "rp");

  ::setenv("CET_PLUGIN_PATH", KELO_PLUGIN_DIR, 1);
  // CET_PLUGIN_PATH has to be set before the generator is made, because the plugin is looked up
  // there by name.
  fhicl::ParameterSet pset;
  pset.put<std::string>("millislice_file_directory", dir.string());
  pset.put<std::string>("millislice_file_prefix", "rp");
  ::testing::internal::CaptureStdout(); // its opening banner
  auto generator = artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset);
  ::testing::internal::GetCapturedStdout();

  rs::Simulator const sim{c};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    artdaq::FragmentPtrs fragments;
    ASSERT_TRUE(generator->getNext(fragments)) << "milliblock " << k;
    ASSERT_EQ(fragments.size(), 1u);
    EXPECT_EQ(fragments.front()->sequenceID(), k + 1);
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(*fragments.front());
    rs::MilliBlock const block = sim.milliblock(k);
    EXPECT_EQ(event.header.timeStart, block.startTick);
    EXPECT_EQ(event.header.eventNumber, k + 1);
    expectSameHits(event.hits, block);
  }
  // Once the two milliblocks are used up, getNext must return false and leave the list empty.
  artdaq::FragmentPtrs rest;
  EXPECT_FALSE(generator->getNext(rest)) << "the recording ends after its milliblocks";
  EXPECT_TRUE(rest.empty());
  // The generator is destroyed before the directory it reads from is removed.
  generator.reset();
  fs::remove_all(dir);
}
