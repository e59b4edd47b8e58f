// Tests of the millislice replay generator, made by name from the plug-in
// folder as the run driver makes it: the fragments of small recordings
// (payload bytes, header fields, sequence IDs), where the replay ends, the
// names of the files and the opening errors, read errors, the check on the
// caller's list, and the hits of a replayed milliblock.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/test/MilliSliceRecording.h"

#include "art/Utilities/Exception.h"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "quill/RawMilliBlockHeader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testdata;
  using td::Words;

  constexpr char const* kPrefix = "run12";
  constexpr char const* kReadErrorLine =
    "An error occured while reading the millislice data from the file.\n";

  RawMilliBlockHeader headerIn(artdaq::Fragment const& frag)
  {
    RawMilliBlockHeader h;
    std::memcpy(&h, frag.dataBeginBytes(), sizeof h);
    return h;
  }

  std::size_t openDescriptors()
  {
    std::size_t n = 0;
    for ([[maybe_unused]] auto const& entry : std::filesystem::directory_iterator("/proc/self/fd"))
      ++n;
    return n;
  }

  class Replay : public ::testing::Test {
  protected:
    void SetUp() override { ::setenv("CET_PLUGIN_PATH", REPLAY_PLUGIN_DIR, 1); }

    // The generator for the recording in `dir` (default: the fixture's),
    // made by name; what it printed goes to `printed`.
    std::unique_ptr<artdaq::FragmentGenerator> open(std::string const& dir = {})
    {
      fhicl::ParameterSet pset;
      pset.put<std::string>("millislice_file_directory", dir.empty() ? tmp.path() : dir);
      pset.put<std::string>("millislice_file_prefix", kPrefix);
      pset.put<std::string>("generator", "KeloFragmentFileReader"); // ignored by it
      ::testing::internal::CaptureStdout();
      try {
        auto gen = artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset);
        printed = ::testing::internal::GetCapturedStdout();
        return gen;
      }
      catch (...) {
        printed = ::testing::internal::GetCapturedStdout();
        throw;
      }
    }

    // Every file holds `k` empty millislices, with sequence number 100 * step
    // + file index and start time 1000 * step.
    void fillEmpty(unsigned k)
    {
      for (unsigned d = 1; d <= td::kDiblocks; ++d)
        for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
          for (unsigned step = 1; step <= k; ++step)
            rec.file(d, n).push_back(
              td::emptyMilliSlice(d, n, 100 * step + td::fileIndex(d, n), 1000 * step, 500));
    }

    // The opening error of the current recording (fails the test if there is none).
    art::Exception openError(std::string const& dir = {})
    {
      try {
        open(dir);
      }
      catch (art::Exception const& e) {
        return e;
      }
      ADD_FAILURE() << "the recording opened without an error";
      return art::Exception{art::errors::OtherArt};
    }

    td::TempDir tmp;
    td::Recording rec;
    std::string printed;
  };

  // ---- What a recording gives ------------------------------------------------

  TEST_F(Replay, EveryFileHoldingKMilliSlicesGivesKFragmentsThenFalse)
  {
    constexpr unsigned k = 3;
    fillEmpty(k);
    // Millislices of different sizes, so that the payload needs padding in
    // step 2: one hit in diblock 1 DCM 1, two hits in diblock 15 DCM 12.
    auto [p0, c0] = td::channelOf(1, 1, 3);
    rec.file(1, 1)[1] = td::milliSlice(td::headerFor(1, 1, 7, 2000, 500),
                                       {{.time = 2000, .hits = {{p0, c0, 2010, 55}}}});
    auto [p1, c1] = td::channelOf(15, 12, 60);
    rec.file(15, 12)[1] = td::milliSlice(
      td::headerFor(15, 12, 9, 2000, 500),
      {{.time = 2000, .hits = {{p1, c1, 2020, 66}, {p1, c1 - 1, 2030, 77, 0, true}}}});
    rec.write(tmp.path(), kPrefix);

    auto gen = open();
    for (unsigned step = 1; step <= k; ++step) {
      SCOPED_TRACE("step " + std::to_string(step));
      artdaq::FragmentPtrs frags;
      ASSERT_TRUE(gen->getNext(frags));
      ASSERT_EQ(frags.size(), 1u);
      artdaq::Fragment const& frag = *frags.front();
      EXPECT_EQ(frag.sequenceID(), step);
      EXPECT_EQ(frag.fragmentID(), 0u);
      EXPECT_EQ(frag.type(), artdaq::Fragment::InvalidFragmentType);

      // The payload: header, then the millislices whole in file order, then
      // zeros up to the next 64-bit word.
      std::vector<std::uint8_t> expected(sizeof(RawMilliBlockHeader));
      for (auto const& file : rec.files) {
        auto const* bytes = reinterpret_cast<std::uint8_t const*>(file[step - 1].data());
        expected.insert(expected.end(), bytes, bytes + 4 * file[step - 1].size());
      }
      std::size_t const totalBytes = expected.size();
      expected.resize((totalBytes + 7) / 8 * 8, 0);
      ASSERT_EQ(frag.dataSizeBytes(), expected.size());
      EXPECT_EQ(0, std::memcmp(frag.dataBeginBytes() + 32, expected.data() + 32,
                               expected.size() - 32));
      if (step == 2) {
        EXPECT_NE(totalBytes % 8, 0u) << "step 2 is meant to need padding";
      }

      RawMilliBlockHeader const h = headerIn(frag);
      EXPECT_EQ(h.total_bytes, totalBytes);
      EXPECT_EQ(h.millislice_count, 180u);
      EXPECT_EQ(h.flags.incomplete, 0u);
      EXPECT_EQ(h.flags.truncated, 0u);
      EXPECT_EQ(h.flags.overflowCorruption, 0u);
      EXPECT_EQ(h.flags.expected_count, 0);
      EXPECT_EQ(h.seqNum, step == 2 ? 7u : 100 * step);
    }
    artdaq::FragmentPtrs frags;
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_TRUE(frags.empty());
  }

  TEST_F(Replay, HeaderTimesSpanAllMilliSlicesAndSeqNumIsTheFirstFiles)
  {
    fillEmpty(2);
    // Step 1: the first file is neither the earliest nor the latest to end;
    // the last file ends before another one does.
    rec.file(1, 1)[0] = td::emptyMilliSlice(1, 1, 4242, 1000, 50);
    rec.file(7, 5)[0] = td::emptyMilliSlice(7, 5, 1, 400, 10);    // earliest start
    rec.file(3, 2)[0] = td::emptyMilliSlice(3, 2, 2, 900, 5000);  // latest end, 5900
    rec.file(15, 12)[0] = td::emptyMilliSlice(15, 12, 3, 2000, 100);
    // Step 2: start + length needs more than 56 bits; the first file's
    // sequence number is 0, others are not.
    std::uint64_t const lateStart = 0xFFFFFFFFFFFFF0ull;
    rec.file(1, 1)[1] = td::emptyMilliSlice(1, 1, 0, 5000, 10);
    rec.file(9, 9)[1] = td::emptyMilliSlice(9, 9, 99, lateStart, 0x3FFFFFF);
    rec.write(tmp.path(), kPrefix);

    auto gen = open();
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    RawMilliBlockHeader h = headerIn(*frags.front());
    EXPECT_EQ(h.seqNum, 4242u);
    EXPECT_EQ(h.timeStart, 400u);
    EXPECT_EQ(h.timeEnd, 5900u);

    frags.clear();
    ASSERT_TRUE(gen->getNext(frags));
    h = headerIn(*frags.front());
    EXPECT_EQ(h.seqNum, 0u);
    EXPECT_EQ(h.timeStart, 1000u * 2); // fillEmpty's start of step 2
    EXPECT_EQ(h.timeEnd, lateStart + 0x3FFFFFF);
  }

  struct ShortFileCase {
    unsigned diblock, dcm;
    unsigned millislices; // in the short file; the others hold 3
  };

  class ReplayShortFile : public Replay, public ::testing::WithParamInterface<ShortFileCase> {};

  // The replay ends at the first step that finds any file at its end, even
  // with data left in the others; a preamble-only file ends it at once.
  TEST_P(ReplayShortFile, EndsTheReplayAtItsEnd)
  {
    ShortFileCase const c = GetParam();
    fillEmpty(3);
    rec.file(c.diblock, c.dcm).resize(c.millislices);
    rec.write(tmp.path(), kPrefix);
    if (c.millislices == 0) {
      ASSERT_EQ(std::filesystem::file_size(td::fileName(tmp.path(), kPrefix, c.diblock, c.dcm)), 4u);
    }

    auto gen = open();
    for (unsigned step = 1; step <= c.millislices; ++step) {
      artdaq::FragmentPtrs frags;
      ASSERT_TRUE(gen->getNext(frags)) << "step " << step;
    }
    ::testing::internal::CaptureStderr();
    artdaq::FragmentPtrs frags;
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_TRUE(frags.empty());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the end of data is no error";
  }

  INSTANTIATE_TEST_SUITE_P(Cases,
                           ReplayShortFile,
                           ::testing::Values(ShortFileCase{1, 1, 0},
                                             ShortFileCase{8, 6, 0},
                                             ShortFileCase{8, 6, 1},
                                             ShortFileCase{1, 1, 2},
                                             ShortFileCase{15, 12, 2}));

  // ---- Opening ------------------------------------------------------------------

  TEST_F(Replay, OpeningPrintsTheCountAndTheDirectory)
  {
    fillEmpty(1);
    rec.write(tmp.path(), kPrefix);
    auto gen = open();
    EXPECT_EQ(printed, "180 millislice files were read in from:\n\t" + tmp.path() + "/\n\n");
    EXPECT_EQ(gen->fragmentIDs(), std::vector<artdaq::Fragment::fragment_id_t>{2000});
  }

  TEST_F(Replay, TrailingSlashInTheDirectoryDoublesTheSeparator)
  {
    fillEmpty(1);
    rec.write(tmp.path(), kPrefix);
    auto gen = open(tmp.path() + "/");
    EXPECT_EQ(printed, "180 millislice files were read in from:\n\t" + tmp.path() + "//\n\n");
    artdaq::FragmentPtrs frags;
    EXPECT_TRUE(gen->getNext(frags));

    std::filesystem::remove(td::fileName(tmp.path(), kPrefix, 4, 4));
    art::Exception const e = openError(tmp.path() + "/");
    EXPECT_EQ(e.explain_self(), "Error opening file " + tmp.path() +
                                  "//run12_MilliSlices_Diblock4_Dcmnum4.raw.\n");
  }

  struct MissingCase {
    std::vector<std::pair<unsigned, unsigned>> removed; // (diblock, DCM)
    char const* named;                                  // the file the error names
  };

  class ReplayMissingFile : public Replay, public ::testing::WithParamInterface<MissingCase> {};

  // The names are spelt out here rather than built, so that the order of
  // opening and the digits (no leading zeros) are both checked; with two
  // missing files, the first in file order is the one named.
  TEST_P(ReplayMissingFile, FailsWithAFileOpenErrorNamingIt)
  {
    fillEmpty(1);
    rec.write(tmp.path(), kPrefix);
    for (auto [d, n] : GetParam().removed)
      ASSERT_TRUE(std::filesystem::remove(td::fileName(tmp.path(), kPrefix, d, n)));

    std::size_t const descriptorsBefore = openDescriptors();
    art::Exception const e = openError();
    EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
    EXPECT_EQ(e.explain_self(),
              "Error opening file " + tmp.path() + "/" + GetParam().named + ".\n");
    EXPECT_EQ(printed, "") << "nothing is printed for a recording that does not open";
    EXPECT_EQ(openDescriptors(), descriptorsBefore) << "the files opened before stay open";
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayMissingFile,
    ::testing::Values(
      MissingCase{{{1, 1}}, "run12_MilliSlices_Diblock1_Dcmnum1.raw"},
      MissingCase{{{1, 10}}, "run12_MilliSlices_Diblock1_Dcmnum10.raw"},
      MissingCase{{{9, 12}}, "run12_MilliSlices_Diblock9_Dcmnum12.raw"},
      MissingCase{{{15, 12}}, "run12_MilliSlices_Diblock15_Dcmnum12.raw"},
      MissingCase{{{2, 1}, {1, 12}}, "run12_MilliSlices_Diblock1_Dcmnum12.raw"},
      MissingCase{{{11, 3}, {10, 11}}, "run12_MilliSlices_Diblock10_Dcmnum11.raw"}));

  TEST_F(Replay, MissingKeyIsAConfigurationError)
  {
    fhicl::ParameterSet pset;
    pset.put<std::string>("millislice_file_directory", tmp.path());
    EXPECT_THROW(artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset), cet::exception);
  }

  // Sizes are held in 32 bits: a file of 2^31 bytes is refused at opening
  // rather than misread; one byte less still opens.
  TEST_F(Replay, FileOfTwoGigabytesIsRefused)
  {
    fillEmpty(1);
    rec.write(tmp.path(), kPrefix);
    std::string const big = td::fileName(tmp.path(), kPrefix, 6, 7);
    std::error_code ec;
    std::filesystem::resize_file(big, 0x80000000ull, ec); // sparse: takes no space
    if (ec) GTEST_SKIP() << "cannot make a sparse file of 2 GiB here: " << ec.message();

    std::size_t const descriptorsBefore = openDescriptors();
    art::Exception const e = openError();
    EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
    EXPECT_NE(e.explain_self().find(big), std::string::npos) << e.explain_self();
    EXPECT_NE(e.explain_self().find("2147483648"), std::string::npos) << e.explain_self();
    EXPECT_EQ(openDescriptors(), descriptorsBefore);

    std::filesystem::resize_file(big, 0x7FFFFFFFull);
    EXPECT_NO_THROW(open());
  }

  // ---- Read errors and misuse ----------------------------------------------------

  struct CorruptionCase {
    char const* name;
    void (*spoil)(Words&); // applied to the second millislice of diblock 5 DCM 5
  };

  class ReplayReadError : public Replay, public ::testing::WithParamInterface<CorruptionCase> {};

  TEST_P(ReplayReadError, PrintsTheMessageAndEnds)
  {
    fillEmpty(3);
    GetParam().spoil(rec.file(5, 5)[1]);
    rec.write(tmp.path(), kPrefix);

    auto gen = open();
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    frags.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kReadErrorLine);
    EXPECT_TRUE(frags.empty());
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayReadError,
    ::testing::Values(
      CorruptionCase{"BadMarker", [](Words& m) { m[0] = 0x12340000; }},
      CorruptionCase{"WrongHeaderVersion", [](Words& m) { m[0] |= 3; }},
      CorruptionCase{"SliceSizeZero", [](Words& m) { m[1] = 0; }},
      CorruptionCase{"GarbageWords", [](Words& m) { std::fill(m.begin(), m.end(), 0xDEADBEEF); }}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST_F(Replay, TruncatedLastMilliSliceIsAReadErrorNotAnEnd)
  {
    fillEmpty(2);
    rec.file(15, 1)[1].resize(4); // the file stops 20 bytes into its second millislice
    rec.write(tmp.path(), kPrefix);
    auto gen = open();
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    frags.clear();
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), kReadErrorLine);
  }

  TEST_F(Replay, NonEmptyListStopsTheProgram)
  {
    fillEmpty(1);
    rec.write(tmp.path(), kPrefix);
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
      {
        auto gen = open();
        artdaq::FragmentPtrs frags;
        frags.push_back(std::make_unique<artdaq::Fragment>(1));
        gen->getNext(frags);
      },
      "incoming_size == 0");
  }

  // ---- The hits of a replayed milliblock ---------------------------------------

  TEST_F(Replay, ReplayedMilliBlockDecodesToTheWrittenHits)
  {
    fillEmpty(2);
    // Step 1: hits in three DCMs, one of them flagged as missing data.
    std::vector<td::HitSpec> written;
    auto put = [&](unsigned d, unsigned n, std::vector<td::MicroSpec> micros, bool missing) {
      auto h = td::headerFor(d, n, 1, 1000, 500);
      h.missingData = missing;
      rec.file(d, n)[0] = td::milliSlice(h, micros);
      for (auto const& m : micros) written.insert(written.end(), m.hits.begin(), m.hits.end());
    };
    // File order, not time order: diblock 2 before diblock 14.
    put(2, 3, {{.time = 0x500000000ull, .hits = {{60, 130, 11, 100}, {62, 131, 12, 200}}}}, false);
    put(2, 9, {{.time = 0x500000000ull, .hits = {{61, 140, 13, 300}}}}, true);
    put(14, 1, {{.time = 0x600000000ull, .hits = {{780, 0, 14, 400, 0, true}}}}, false);
    rec.write(tmp.path(), kPrefix);

    auto gen = open();
    artdaq::FragmentPtrs frags, more;
    ASSERT_TRUE(gen->getNext(frags));
    ASSERT_TRUE(gen->getNext(more));
    frags.splice(frags.end(), more);
    ASSERT_EQ(frags.size(), 2u);

    kelopyx::MilliBlockEvent const first = kelopyx::readMilliBlock(*frags.front());
    ASSERT_EQ(first.hits.size(), written.size());
    std::uint64_t const highs[] = {0x5, 0x5, 0x5, 0x6};
    for (std::size_t i = 0; i < written.size(); ++i) {
      SCOPED_TRACE("hit " + std::to_string(i));
      EXPECT_EQ(first.hits[i].Plane().val, written[i].plane);
      EXPECT_EQ(first.hits[i].Cell().val, written[i].cell);
      EXPECT_EQ(first.hits[i].View().val, written[i].plane % 2 == 0 ? 1 : 2);
      EXPECT_EQ(first.hits[i].TDC().val, (highs[i] << 32) | written[i].timeStamp);
      EXPECT_EQ(first.hits[i].ADC().val, written[i].adc);
      EXPECT_EQ(first.hits[i].FEBOverflowError(), written[i].overflow);
    }
    EXPECT_EQ(first.header.eventNumber, 1u);
    EXPECT_EQ(first.header.timeStart, 1000u);
    EXPECT_EQ(first.header.datablockCount, 180u);
    EXPECT_EQ(first.header.totalBytes, headerIn(*frags.front()).total_bytes);
    EXPECT_TRUE(first.header.missingData);

    kelopyx::MilliBlockEvent const second = kelopyx::readMilliBlock(*frags.back());
    EXPECT_TRUE(second.hits.empty());
    EXPECT_EQ(second.header.eventNumber, 2u);
    EXPECT_EQ(second.header.timeStart, 2000u);
    EXPECT_FALSE(second.header.missingData);
  }

} // namespace
