// Tests of the millislice replay generator, made by name from the plug-in
// folder as the run driver makes it: the fragments of small recordings
// (payload bytes, header fields, sequence IDs), where the replay ends and
// files of different lengths, the names of the files and the opening
// errors (also for FIFOs, directories and devices), read errors,
// millislices that do not belong with their milliblock, the check on the
// caller's list, and the hits of a replayed milliblock.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/test/MilliSliceRecording.h"
#include "testing/TempDir.h"

#include "art/Utilities/Exception.h"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "quill/RawMilliBlockHeader.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <future>
#include <memory>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testing;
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
    void SetUp() override { ::setenv("CET_PLUGIN_PATH", KELO_PLUGIN_DIR, 1); }

    // The generator for the recording in `dir` (default: the fixture's),
    // made by name; what it printed goes to `printed`.
    std::unique_ptr<artdaq::FragmentGenerator> open(std::string const& dir = {})
    {
      fhicl::ParameterSet pset;
      pset.put<std::string>("millislice_file_directory", dir.empty() ? tmp.path().string() : dir);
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

    // Every file holds `k` empty millislices; those of a step have the
    // sequence number 100 * step, start at 1000 * step and are 500 ticks
    // long.
    void fillEmpty(unsigned k)
    {
      for (unsigned d = 1; d <= td::kDiblocks; ++d)
        for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
          for (unsigned step = 1; step <= k; ++step)
            rec.file(d, n).push_back(td::emptyMilliSlice(d, n, 100 * step, 1000 * step, 500));
    }

    // The error of the next step (fails the test if there is none); what
    // the step printed on standard error goes to `printedErr`.
    art::Exception stepError(artdaq::FragmentGenerator& gen)
    {
      artdaq::FragmentPtrs frags;
      ::testing::internal::CaptureStderr();
      try {
        gen.getNext(frags);
      }
      catch (art::Exception const& e) {
        printedErr = ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(frags.empty());
        return e;
      }
      printedErr = ::testing::internal::GetCapturedStderr();
      ADD_FAILURE() << "the step ended without an error";
      return art::Exception{art::errors::OtherArt};
    }

    std::string name(unsigned diblock, unsigned dcm) const
    {
      return td::fileName(tmp.path().string(), kPrefix, diblock, dcm);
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

    kelopyx::testing::TempDir tmp{"replay"};
    td::Recording rec;
    std::string printed;
    std::string printedErr;
  };

  // ---- What a recording gives ------------------------------------------------

  TEST_F(Replay, EveryFileHoldingKMilliSlicesGivesKFragmentsThenFalse)
  {
    constexpr unsigned k = 3;
    fillEmpty(k);
    // Millislices of different sizes, so that the payload needs padding in
    // step 2: one hit in diblock 1 DCM 1, two hits in diblock 15 DCM 12.
    auto [p0, c0] = td::channelOf(1, 1, 3);
    rec.file(1, 1)[1] = td::milliSlice(td::headerFor(1, 1, 200, 2000, 500),
                                       {{.time = 2000, .hits = {{p0, c0, 2010, 55}}}});
    auto [p1, c1] = td::channelOf(15, 12, 60);
    rec.file(15, 12)[1] = td::milliSlice(
      td::headerFor(15, 12, 200, 2000, 500),
      {{.time = 2000, .hits = {{p1, c1, 2020, 66}, {p1, c1 - 1, 2030, 77, 0, true}}}});
    rec.write(tmp.path().string(), kPrefix);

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
      EXPECT_EQ(h.seqNum, 100 * step);
    }
    // Every file at its end at the same step: the end, quietly.
    artdaq::FragmentPtrs frags;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "") << "the end of data is no error";
    EXPECT_TRUE(frags.empty());
  }

  // The millislices of one milliblock may start at slightly different
  // times, as long as each overlaps the first file's.
  TEST_F(Replay, HeaderTimesSpanAllMilliSlicesOfTheMilliblock)
  {
    fillEmpty(2);
    // Step 1: the first file, [1000, 1050), is neither the earliest nor
    // the latest to end; the last file ends before another one does.
    rec.file(1, 1)[0] = td::emptyMilliSlice(1, 1, 100, 1000, 50);
    rec.file(7, 5)[0] = td::emptyMilliSlice(7, 5, 100, 990, 20);    // earliest start
    rec.file(3, 2)[0] = td::emptyMilliSlice(3, 2, 100, 1020, 5000); // latest end, 6020
    rec.file(15, 12)[0] = td::emptyMilliSlice(15, 12, 100, 1040, 10);
    // Step 2: start + length needs more than 56 bits; the first file does
    // not start earliest.
    std::uint64_t const lateStart = 0xFFFFFFFFFFFFF0ull;
    for (unsigned d = 1; d <= td::kDiblocks; ++d)
      for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
        rec.file(d, n)[1] = td::emptyMilliSlice(d, n, 200, lateStart, 8);
    rec.file(1, 1)[1] = td::emptyMilliSlice(1, 1, 200, lateStart + 4, 8);
    rec.file(9, 9)[1] = td::emptyMilliSlice(9, 9, 200, lateStart, 0x3FFFFFF);
    rec.write(tmp.path().string(), kPrefix);

    auto gen = open();
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    RawMilliBlockHeader h = headerIn(*frags.front());
    EXPECT_EQ(h.seqNum, 100u);
    EXPECT_EQ(h.timeStart, 990u);
    EXPECT_EQ(h.timeEnd, 6020u);

    frags.clear();
    ASSERT_TRUE(gen->getNext(frags));
    h = headerIn(*frags.front());
    EXPECT_EQ(h.seqNum, 200u);
    EXPECT_EQ(h.timeStart, lateStart);
    EXPECT_EQ(h.timeEnd, lateStart + 0x3FFFFFF);
  }

  struct LengthCase {
    char const* name;
    unsigned diblock, dcm;
    unsigned millislices;   // in this file; the others hold 3
    unsigned ranOutD, ranOutN; // the file named as the one that ran out
    unsigned goingD, goingN;   // the file named as the one that still has data
  };

  class ReplayFileLengths : public Replay, public ::testing::WithParamInterface<LengthCase> {};

  // Files of different lengths are an error at the first step that finds
  // some of them at their end and others not, naming the first of each (in
  // file order) and the milliblock; the steps before are delivered whole.
  TEST_P(ReplayFileLengths, AreAnErrorNamingTheFileThatRanOut)
  {
    LengthCase const c = GetParam();
    fillEmpty(3);
    std::vector<Words>& odd = rec.file(c.diblock, c.dcm);
    if (c.millislices > 3)
      odd.push_back(td::emptyMilliSlice(c.diblock, c.dcm, 400, 4000, 500));
    else
      odd.resize(c.millislices);
    rec.write(tmp.path().string(), kPrefix);

    auto gen = open();
    unsigned const whole = std::min(c.millislices, 3u);
    for (unsigned step = 1; step <= whole; ++step) {
      artdaq::FragmentPtrs frags;
      ASSERT_TRUE(gen->getNext(frags)) << "step " << step;
    }
    art::Exception const e = stepError(*gen);
    EXPECT_EQ(e.categoryCode(), art::errors::FileReadError);
    EXPECT_EQ(e.explain_self(),
              "Millislice file " + name(c.ranOutD, c.ranOutN) + ", milliblock " +
                std::to_string(whole + 1) + ": the file has no millislice left (it holds " +
                std::to_string(whole) + "), but " + name(c.goingD, c.goingN) +
                " has: the files of the recording hold different numbers of milliblocks.\n");
    EXPECT_EQ(printedErr, "");
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayFileLengths,
    ::testing::Values(LengthCase{"FirstFileEmpty", 1, 1, 0, 1, 1, 1, 2},
                      LengthCase{"MiddleFileEmpty", 8, 6, 0, 8, 6, 1, 1},
                      LengthCase{"MiddleFileShort", 8, 6, 1, 8, 6, 1, 1},
                      LengthCase{"FirstFileShort", 1, 1, 2, 1, 1, 1, 2},
                      LengthCase{"LastFileShort", 15, 12, 2, 15, 12, 1, 1},
                      // One file longer: all the others ran out.
                      LengthCase{"LastFileLonger", 15, 12, 4, 1, 1, 15, 12},
                      LengthCase{"FirstFileLonger", 1, 1, 4, 1, 2, 1, 1}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST_F(Replay, RecordingWithoutMilliblocksWarnsAndDeliversNothing)
  {
    rec.write(tmp.path().string(), kPrefix); // preamble only, every file
    auto gen = open();
    artdaq::FragmentPtrs frags;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(gen->getNext(frags));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "Warning: no milliblocks in " + tmp.path().string() +
                "/ for the prefix run12: every millislice file holds nothing after its "
                "preamble.\n");
    EXPECT_TRUE(frags.empty());
  }

  // ---- Opening ------------------------------------------------------------------

  TEST_F(Replay, OpeningPrintsTheCountAndTheDirectory)
  {
    fillEmpty(1);
    rec.write(tmp.path().string(), kPrefix);
    auto gen = open();
    EXPECT_EQ(printed, "180 millislice files were read in from:\n\t" + tmp.path().string() + "/\n\n");
    EXPECT_EQ(gen->fragmentIDs(), std::vector<artdaq::Fragment::fragment_id_t>{2000});
  }

  TEST_F(Replay, TrailingSlashInTheDirectoryDoublesTheSeparator)
  {
    fillEmpty(1);
    rec.write(tmp.path().string(), kPrefix);
    auto gen = open(tmp.path().string() + "/");
    EXPECT_EQ(printed, "180 millislice files were read in from:\n\t" + tmp.path().string() + "//\n\n");
    artdaq::FragmentPtrs frags;
    EXPECT_TRUE(gen->getNext(frags));

    std::filesystem::remove(td::fileName(tmp.path().string(), kPrefix, 4, 4));
    art::Exception const e = openError(tmp.path().string() + "/");
    EXPECT_EQ(e.explain_self(), "Error opening file " + tmp.path().string() +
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
    rec.write(tmp.path().string(), kPrefix);
    for (auto [d, n] : GetParam().removed)
      ASSERT_TRUE(std::filesystem::remove(td::fileName(tmp.path().string(), kPrefix, d, n)));

    std::size_t const descriptorsBefore = openDescriptors();
    art::Exception const e = openError();
    EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
    EXPECT_EQ(e.explain_self(),
              "Error opening file " + tmp.path().string() + "/" + GetParam().named + ".\n");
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

  struct NotAFileCase {
    char const* name;
    void (*make)(std::string const& path);
    char const* kind;
  };

  class ReplayNotAFile : public Replay, public ::testing::WithParamInterface<NotAFileCase> {};

  // Something else than a regular file in place of a millislice file is
  // refused at opening; a FIFO without a writer must not hold the opening
  // up (if it does, the test opens the FIFO's other end to let it go on).
  TEST_P(ReplayNotAFile, IsRefusedAtOpeningWithoutWaiting)
  {
    NotAFileCase const& c = GetParam();
    fillEmpty(1);
    rec.write(tmp.path().string(), kPrefix);
    std::string const path = name(3, 4);
    ASSERT_TRUE(std::filesystem::remove(path));
    c.make(path);

    std::size_t const descriptorsBefore = openDescriptors();
    auto opening = std::async(std::launch::async, [&] { return openError(); });
    if (opening.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      int const writer = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      ADD_FAILURE() << "opening the recording waits on the " << c.kind;
      opening.wait();
      if (writer >= 0) ::close(writer);
      return;
    }
    art::Exception const e = opening.get();
    EXPECT_EQ(e.categoryCode(), art::errors::FileOpenError);
    EXPECT_EQ(e.explain_self(),
              "Millislice file " + path + " is " + c.kind + ", not a regular file.\n");
    EXPECT_EQ(openDescriptors(), descriptorsBefore);
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayNotAFile,
    ::testing::Values(
      NotAFileCase{"Fifo", [](std::string const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); },
                   "a FIFO"},
      NotAFileCase{"Directory", [](std::string const& p) { std::filesystem::create_directory(p); },
                   "a directory"},
      NotAFileCase{"Device",
                   [](std::string const& p) { std::filesystem::create_symlink("/dev/null", p); },
                   "a character device"}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST_F(Replay, MissingKeyIsAConfigurationError)
  {
    fhicl::ParameterSet pset;
    pset.put<std::string>("millislice_file_directory", tmp.path().string());
    EXPECT_THROW(artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset), cet::exception);
  }

  // Sizes are held in 32 bits: a file of 2^31 bytes is refused at opening
  // rather than misread; one byte less still opens.
  TEST_F(Replay, FileOfTwoGigabytesIsRefused)
  {
    fillEmpty(1);
    rec.write(tmp.path().string(), kPrefix);
    std::string const big = td::fileName(tmp.path().string(), kPrefix, 6, 7);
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
    void (*spoil)(std::vector<Words>&); // applied to the millislices of diblock 5 DCM 5
    unsigned milliblock;                // the one that cannot be read
    char const* problem;                // what the error says of it
  };

  class ReplayReadError : public Replay, public ::testing::WithParamInterface<CorruptionCase> {};

  // A millislice that cannot be read ends the replay with an error naming
  // the file, the milliblock and the reason, after the Part's line on
  // standard error; the milliblocks before it are delivered.
  TEST_P(ReplayReadError, PrintsTheMessageAndRaisesAFileReadError)
  {
    CorruptionCase const& c = GetParam();
    fillEmpty(3);
    // The second millislice of the file holds a hit: 15 words.
    auto [p, cell] = td::channelOf(5, 5);
    rec.file(5, 5)[1] = td::milliSlice(td::headerFor(5, 5, 200, 2000, 500),
                                       {{.time = 2000, .hits = {{p, cell, 2010, 55}}}});
    ASSERT_EQ(rec.file(5, 5)[1].size(), 15u);
    c.spoil(rec.file(5, 5));
    rec.write(tmp.path().string(), kPrefix);

    auto gen = open();
    for (unsigned step = 1; step < c.milliblock; ++step) {
      artdaq::FragmentPtrs frags;
      ASSERT_TRUE(gen->getNext(frags)) << "step " << step;
    }
    art::Exception const e = stepError(*gen);
    EXPECT_EQ(e.categoryCode(), art::errors::FileReadError);
    EXPECT_EQ(e.returnCode(), 21);
    EXPECT_EQ(e.explain_self(), "Millislice file " + name(5, 5) + ", milliblock " +
                                  std::to_string(c.milliblock) + ": " + c.problem + ".\n");
    EXPECT_EQ(printedErr, kReadErrorLine);
  }

  // The second millislice starts at byte 40 (preamble 4 + 36), the third at
  // byte 100.
  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayReadError,
    ::testing::Values(
      CorruptionCase{"BadMarker", [](std::vector<Words>& f) { f[1][0] = 0x12340000; }, 2,
                     "broken millislice header (at byte 40): its marker 0x1234 is neither 0x7777 "
                     "nor 0x7778"},
      CorruptionCase{"GarbageWords",
                     [](std::vector<Words>& f) {
                       std::fill(f[1].begin(), f[1].end(), 0xDEADBEEF);
                     },
                     2,
                     "broken millislice header (at byte 40): its marker 0xDEAD is neither 0x7777 "
                     "nor 0x7778"},
      CorruptionCase{"SliceSizeZero", [](std::vector<Words>& f) { f[1][1] = 0; }, 2,
                     "broken millislice header (at byte 40): SliceSize 0 words is less than the "
                     "header's 9"},
      CorruptionCase{"WrongHeaderVersion", [](std::vector<Words>& f) { f[1][0] |= 3; }, 2,
                     "the raw-format library cannot read the millislice at byte 40 (header "
                     "version 3; the version read is 0)"},
      // Cut off by the end of the file, in the header and after it.
      CorruptionCase{"TruncatedInTheHeader",
                     [](std::vector<Words>& f) {
                       f[1].resize(5);
                       f.resize(2);
                     },
                     2,
                     "the file ends 20 bytes into the millislice (at byte 40), inside its 36-byte "
                     "header (truncated)"},
      CorruptionCase{"TruncatedInTheBody",
                     [](std::vector<Words>& f) {
                       f[1].resize(12);
                       f.resize(2);
                     },
                     2,
                     "the millislice (at byte 40) claims 60 bytes (SliceSize 15 words), but the "
                     "file ends after 48 of them (truncated, or a SliceSize past the end)"},
      CorruptionCase{"SliceSizePastTheEnd", [](std::vector<Words>& f) { f[1][1] = 1u << 30; }, 2,
                     "the millislice (at byte 40) claims 4294967296 bytes (SliceSize 1073741824 "
                     "words), but the file ends after 96 of them (truncated, or a SliceSize past "
                     "the end)"},
      CorruptionCase{"LastMilliSliceOneWordTooLong", [](std::vector<Words>& f) { f[2][1] = 10; }, 3,
                     "the millislice (at byte 100) claims 40 bytes (SliceSize 10 words), but the "
                     "file ends after 36 of them (truncated, or a SliceSize past the end)"}),
    [](auto const& info) { return std::string{info.param.name}; });

  // ---- Millislices that do not belong with their milliblock ----------------------

  struct BelongingCase {
    char const* name;
    unsigned d, n;                // the file whose second millislice is rewritten
    unsigned headerD, headerN;    // what its header names
    std::uint32_t seq;            // the others: 200
    std::uint64_t start;          // the others: 2000
    std::uint32_t length;         // the others: 500
    unsigned badD, badN;          // the file the error names first; 0: no error
    unsigned otherD, otherN;      // the file put in place of {other}
    char const* problem;
  };

  class ReplayBelonging : public Replay, public ::testing::WithParamInterface<BelongingCase> {};

  TEST_P(ReplayBelonging, MilliSliceMustMatchItsFileAndTheFirstFile)
  {
    BelongingCase const& c = GetParam();
    fillEmpty(3);
    rec.file(c.d, c.n)[1] = td::emptyMilliSlice(c.headerD, c.headerN, c.seq, c.start, c.length);
    rec.write(tmp.path().string(), kPrefix);

    auto gen = open();
    artdaq::FragmentPtrs frags;
    ASSERT_TRUE(gen->getNext(frags));
    if (c.badD == 0) {
      // Slightly different times are fine; the header spans them.
      frags.clear();
      ASSERT_TRUE(gen->getNext(frags));
      RawMilliBlockHeader const h = headerIn(*frags.front());
      EXPECT_EQ(h.timeStart, std::min<std::uint64_t>(c.start, 2000));
      EXPECT_EQ(h.timeEnd, std::max<std::uint64_t>(c.start + c.length, 2500));
      return;
    }
    art::Exception const e = stepError(*gen);
    EXPECT_EQ(e.categoryCode(), art::errors::FileReadError);
    std::string problem = c.problem;
    if (auto const at = problem.find("{other}"); at != std::string::npos)
      problem.replace(at, 7, name(c.otherD, c.otherN));
    EXPECT_EQ(e.explain_self(),
              "Millislice file " + name(c.badD, c.badN) + ", milliblock 2: " + problem + ".\n");
    EXPECT_EQ(printedErr, "") << "the millislice itself was read";
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReplayBelonging,
    ::testing::Values(
      BelongingCase{"OtherDCM", 5, 5, 5, 6, 200, 2000, 500, 5, 5, 5, 6,
                    "its millislice header names diblock 5 DCM 6, not the file's diblock 5 DCM 5 "
                    "(diblock 5 DCM 6 is the file {other})"},
      BelongingCase{"OtherDiblock", 5, 5, 14, 5, 200, 2000, 500, 5, 5, 14, 5,
                    "its millislice header names diblock 14 DCM 5, not the file's diblock 5 DCM 5 "
                    "(diblock 14 DCM 5 is the file {other})"},
      BelongingCase{"FirstFileNamesTheSecond", 1, 1, 1, 2, 200, 2000, 500, 1, 1, 1, 2,
                    "its millislice header names diblock 1 DCM 2, not the file's diblock 1 DCM 1 "
                    "(diblock 1 DCM 2 is the file {other})"},
      BelongingCase{"DiblockOutsideTheDetector", 5, 5, 16, 5, 200, 2000, 500, 5, 5, 0, 0,
                    "its millislice header names diblock 16 DCM 5, not the file's diblock 5 DCM 5 "
                    "(the recording has no such DCM)"},
      BelongingCase{"DCMZero", 5, 5, 5, 0, 200, 2000, 500, 5, 5, 0, 0,
                    "its millislice header names diblock 5 DCM 0, not the file's diblock 5 DCM 5 "
                    "(the recording has no such DCM)"},
      BelongingCase{"OtherSequenceNumber", 5, 5, 5, 5, 201, 2000, 500, 5, 5, 1, 1,
                    "its millislice sequence number 201 differs from 200 in {other} for the same "
                    "milliblock"},
      BelongingCase{"FirstFilesSequenceNumberDiffers", 1, 1, 1, 1, 7, 2000, 500, 1, 2, 1, 1,
                    "its millislice sequence number 200 differs from 7 in {other} for the same "
                    "milliblock"},
      BelongingCase{"StartsWhereTheFirstEnds", 5, 5, 5, 5, 200, 2500, 500, 5, 5, 1, 1,
                    "its millislice time [2500, 3000) does not overlap the time [2000, 2500) of "
                    "{other} for the same milliblock"},
      BelongingCase{"EndsWhereTheFirstStarts", 5, 5, 5, 5, 200, 1500, 500, 5, 5, 1, 1,
                    "its millislice time [1500, 2000) does not overlap the time [2000, 2500) of "
                    "{other} for the same milliblock"},
      BelongingCase{"NoLengthAfterTheFirst", 5, 5, 5, 5, 200, 2500, 0, 5, 5, 1, 1,
                    "its millislice time [2500, 2501) does not overlap the time [2000, 2500) of "
                    "{other} for the same milliblock"},
      BelongingCase{"StartsSlightlyLater", 5, 5, 5, 5, 200, 2499, 500, 0, 0, 0, 0, ""},
      BelongingCase{"StartsSlightlyEarlier", 5, 5, 5, 5, 200, 1501, 500, 0, 0, 0, 0, ""},
      BelongingCase{"NoLengthInside", 5, 5, 5, 5, 200, 2000, 0, 0, 0, 0, 0, ""}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST_F(Replay, NonEmptyListStopsTheProgram)
  {
    fillEmpty(1);
    rec.write(tmp.path().string(), kPrefix);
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
    std::vector<td::WrittenHit> written;
    auto put = [&](unsigned d, unsigned n, std::vector<td::WrittenMicroSlice> micros, bool missing) {
      auto h = td::headerFor(d, n, 100, 1000, 500);
      h.missingData = missing;
      rec.file(d, n)[0] = td::milliSlice(h, micros);
      for (auto const& m : micros) written.insert(written.end(), m.hits.begin(), m.hits.end());
    };
    // File order, not time order: diblock 2 before diblock 14.
    put(2, 3, {{.time = 0x500000000ull, .hits = {{60, 130, 11, 100}, {62, 131, 12, 200}}}}, false);
    put(2, 9, {{.time = 0x500000000ull, .hits = {{61, 140, 13, 300}}}}, true);
    put(14, 1, {{.time = 0x600000000ull, .hits = {{780, 0, 14, 400, 0, true}}}}, false);
    rec.write(tmp.path().string(), kPrefix);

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
