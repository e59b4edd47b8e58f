// Whole-program tests of broken and inconsistent recordings: chainrunner
// replaying a small simulated recording after one of its files has been
// damaged (cut off, a broken header, a size past the end, a millislice of
// the wrong DCM, sequence number or time, files of different lengths, no
// milliblocks at all) or replaced by something that is not a file.  The
// milliblocks before the damage go through the whole job, the framework
// ends normally (its summary is printed), and the run ends with the error's
// status and a message naming the file, the milliblock and the reason.

#include "testing/RunProgram.h"
#include "testing/TempDir.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  using Result = kelopyx::testing::JobResult;

  constexpr char const* kReadErrorLine =
    "An error occured while reading the millislice data from the file.\n";

  std::string fileName(fs::path const& dir, unsigned diblock, unsigned dcm)
  {
    return (dir / ("t_MilliSlices_Diblock" + std::to_string(diblock) + "_Dcmnum" +
                   std::to_string(dcm) + ".raw"))
      .string();
  }

  std::uint32_t wordAt(std::string const& file, std::uint64_t offset)
  {
    std::ifstream in{file, std::ios::binary};
    in.seekg(static_cast<std::streamoff>(offset));
    std::uint32_t word = 0;
    in.read(reinterpret_cast<char*>(&word), sizeof word);
    return word;
  }

  void putWord(std::string const& file, std::uint64_t offset, std::uint32_t word)
  {
    std::fstream io{file, std::ios::binary | std::ios::in | std::ios::out};
    io.seekp(static_cast<std::streamoff>(offset));
    io.write(reinterpret_cast<char const*>(&word), sizeof word);
  }

  // Where the millislices of a file start (after the 4-byte preamble, each
  // SliceSize words long).
  std::vector<std::uint64_t> milliSliceOffsets(std::string const& file)
  {
    std::vector<std::uint64_t> offsets;
    std::uint64_t const size = fs::file_size(file);
    for (std::uint64_t at = 4; at + 8 <= size; at += 4ull * wordAt(file, at + 4))
      offsets.push_back(at);
    return offsets;
  }

  // Header words of a millislice, from its first byte.
  constexpr std::uint64_t kSliceSize = 4, kDCMWord = 8, kSeq = 12, kTimeHigh = 20;

  // A three-milliblock recording made once; every test damages its own copy.
  class ReplayErrors : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      root_ = suite_.emplace("replay_errors").path();
      auto const r = kelopyx::testing::runProgram(
        KELO_SIMULATE,
        {"-o", (root_ / "rec").string(), "-p", "t", "-n", "3", "--milliblock-length", "1",
         "--noise-rate", "2", "--cosmic-rate", "20000", "--seed", "7", "-q"},
        root_, {});
      ASSERT_EQ(r.status, 0) << r.describe();
    }
    static void TearDownTestSuite() { suite_.reset(); }

    void SetUp() override
    {
      dir_ = kelopyx::testing::testFolder(root_);
      fs::create_directories(dir_ / "rec");
      for (auto const& entry : fs::directory_iterator(root_ / "rec"))
        if (entry.path().extension() == ".raw")
          fs::copy_file(entry.path(), dir_ / "rec" / entry.path().filename());
    }

    std::string file(unsigned diblock, unsigned dcm) const
    {
      return fileName(dir_ / "rec", diblock, dcm);
    }

    // chainrunner on the test's copy, with a probe printing every event; it
    // is stopped after a minute should it hang.
    Result chain() const
    {
      std::ofstream{dir_ / "job.fcl"}
        << "process_name: Replay\n"
           "daq: { queue_depth: 2 generator: KeloFragmentFileReader run_number: 7\n"
           "       millislice_file_directory: \""
        << (dir_ / "rec").string()
        << "\" millislice_file_prefix: \"t\" }\n"
           "source: { module_type: KeloPYX waiting_time: 60 }\n"
           "physics: { analyzers: { probe: { module_type: EventProbe } } e: [ probe ] }\n";
      return kelopyx::testing::runProgram(
        "/usr/bin/timeout", {"-k", "5", "60", KELO_CHAINRUNNER, "-c", "job.fcl"}, dir_,
        {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", dir_.string()}});
    }

    // chainrunner's result, checked for sanitizer reports (the tests also
    // run in the sanitizer build).
    Result checkedChain() const
    {
      Result r = chain();
      for (auto const* report : {"Sanitizer", "runtime error:"})
        EXPECT_EQ(r.err.find(report), std::string::npos) << r.describe();
      return r;
    }

    static unsigned events(std::string const& out)
    {
      std::regex const line{R"(probe: run 7 subRun 0 event (\d+) )"};
      unsigned n = 0;
      for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
        EXPECT_EQ(std::stoul((*it)[1]), ++n) << "events in order";
      return n;
    }

    static inline std::optional<kelopyx::testing::TempDir> suite_;
    static inline fs::path root_;
    fs::path dir_;
  };

  TEST_F(ReplayErrors, UndamagedCopyReplaysWhole)
  {
    auto const r = checkedChain();
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(events(r.out), 3u) << r.describe();
    EXPECT_EQ(r.err.find(kReadErrorLine), std::string::npos) << r.describe();
  }

  struct Damage {
    char const* name;
    void (*apply)(fs::path const& rec); // damages the copy in `rec`
    int status;
    unsigned events;          // milliblocks that went through the job
    bool readErrorLine;       // the read-error line on standard error
    unsigned badD, badN;      // the file the error names first
    unsigned milliblock;      // the milliblock it names
    unsigned otherD, otherN;  // a second file it names (0: none)
    char const* reason;       // a part of the reason
  };

  void PrintTo(Damage const& d, std::ostream* os) { *os << d.name; }

  class ReplayDamage : public ReplayErrors, public testing::WithParamInterface<Damage> {};

  TEST_P(ReplayDamage, EndsWithTheErrorAfterTheMilliblocksBefore)
  {
    Damage const& d = GetParam();
    d.apply(dir_ / "rec");
    auto const r = checkedChain();
    EXPECT_EQ(r.status, d.status) << r.describe();
    EXPECT_EQ(events(r.out), d.events) << r.describe();
    // The framework ended normally first: its summary is there.
    EXPECT_NE(r.out.find("TrigReport Events total = " + std::to_string(d.events) + " "),
              std::string::npos)
      << r.describe();
    EXPECT_EQ(r.err.find(kReadErrorLine) != std::string::npos, d.readErrorLine) << r.describe();
    std::string const named = "Millislice file " + file(d.badD, d.badN) + ", milliblock " +
                              std::to_string(d.milliblock) + ": ";
    EXPECT_NE(r.err.find(named), std::string::npos) << named << "\n" << r.describe();
    if (d.otherD != 0) {
      EXPECT_NE(r.err.find(file(d.otherD, d.otherN)), std::string::npos) << r.describe();
    }
    EXPECT_NE(r.err.find(d.reason), std::string::npos) << d.reason << "\n" << r.describe();
    EXPECT_NE(r.err.find("FileReadError"), std::string::npos) << r.describe();
  }

  INSTANTIATE_TEST_SUITE_P(
    Recording,
    ReplayDamage,
    testing::Values(
      Damage{"CutOffInsideAMilliSlice",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 5, 5);
               fs::resize_file(f, milliSliceOffsets(f)[1] + 50);
             },
             21, 1, true, 5, 5, 2, 0, 0, "but the file ends after 50 of them (truncated"},
      Damage{"BrokenMarker",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 9, 3);
               putWord(f, milliSliceOffsets(f)[1], 0x12340000);
             },
             21, 1, true, 9, 3, 2, 0, 0, "its marker 0x1234 is neither 0x7777 nor 0x7778"},
      Damage{"SliceSizePastTheEnd",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 15, 12);
               putWord(f, milliSliceOffsets(f)[2] + kSliceSize, 0x40000000);
             },
             21, 2, true, 15, 12, 3, 0, 0, "claims 4294967296 bytes (SliceSize 1073741824 words)"},
      Damage{"FileWithFewerMilliblocks",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 3, 7);
               fs::resize_file(f, milliSliceOffsets(f)[2]);
             },
             21, 2, false, 3, 7, 3, 1, 1,
             "the files of the recording hold different numbers of milliblocks"},
      Damage{"FileWithMoreMilliblocks",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 1, 1);
               auto const offsets = milliSliceOffsets(f);
               std::ifstream in{f, std::ios::binary};
               in.seekg(static_cast<std::streamoff>(offsets[2]));
               std::string const last{std::istreambuf_iterator<char>{in}, {}};
               std::ofstream{f, std::ios::binary | std::ios::app} << last;
             },
             21, 3, false, 1, 2, 4, 1, 1,
             "the files of the recording hold different numbers of milliblocks"},
      Damage{"MilliSliceOfAnotherDCM",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 4, 2);
               auto const at = milliSliceOffsets(f)[1] + kDCMWord;
               putWord(f, at, (wordAt(f, at) & ~0x1F00u) | (3u << 8));
             },
             21, 1, false, 4, 2, 2, 4, 3, "its millislice header names diblock 4 DCM 3"},
      Damage{"OtherSequenceNumber",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 12, 9);
               auto const at = milliSliceOffsets(f)[1] + kSeq;
               putWord(f, at, wordAt(f, at) + 1);
             },
             21, 1, false, 12, 9, 2, 1, 1, "its millislice sequence number 2 differs from 1"},
      Damage{"OtherTime",
             [](fs::path const& rec) {
               auto const f = fileName(rec, 7, 7);
               auto const at = milliSliceOffsets(f)[2] + kTimeHigh;
               putWord(f, at, wordAt(f, at) ^ 1u);
             },
             21, 2, false, 7, 7, 3, 1, 1, "does not overlap the time"}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST_F(ReplayErrors, RecordingWithoutMilliblocksWarnsAndEndsCleanly)
  {
    for (unsigned d = 1; d <= 15; ++d)
      for (unsigned n = 1; n <= 12; ++n)
        fs::resize_file(file(d, n), 4);
    auto const r = checkedChain();
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(events(r.out), 0u) << r.describe();
    EXPECT_NE(r.out.find("TrigReport Events total = 0 "), std::string::npos) << r.describe();
    EXPECT_NE(r.err.find("Warning: no milliblocks in " + (dir_ / "rec").string() +
                         "/ for the prefix t: "),
              std::string::npos)
      << r.describe();
  }

  // A FIFO or a directory in place of a millislice file: refused before
  // the framework starts, without waiting for a writer.
  TEST_F(ReplayErrors, FileThatIsNoRegularFileIsRefusedAtOnce)
  {
    struct Case {
      char const* kind;
      void (*make)(std::string const&);
    };
    Case const cases[] = {
      {"a FIFO", [](std::string const& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0644), 0); }},
      {"a directory", [](std::string const& p) { fs::create_directory(p); }},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.kind);
      fs::remove(file(6, 6));
      c.make(file(6, 6));
      auto const r = checkedChain();
      EXPECT_EQ(r.status, 20) << r.describe();
      EXPECT_NE(r.err.find("Millislice file " + file(6, 6) + " is " + c.kind +
                           ", not a regular file."),
                std::string::npos)
        << r.describe();
      EXPECT_EQ(events(r.out), 0u);
      fs::remove(file(6, 6));
    }
  }

} // namespace
