// Whole-program tests of the run driver: chainrunner on small simulated
// recordings, with the replay generator, the KeloPYX input source and a
// probe that prints every event it sees.

#include "testing/RunProgram.h"
#include "testing/TempDir.h"
#include "testing/TestFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  using kelopyx::testing::slurp;
  using Result = kelopyx::testing::JobResult;

  Result run(std::string const& program,
             std::vector<std::string> const& args,
             fs::path const& dir,
             kelopyx::testing::EnvironmentChanges const& env)
  {
    return kelopyx::testing::runProgram(program, args, dir, env);
  }

  // One line printed by the probe, in the order of the captures in probes(). timeStart is wider
  // than the counters because it is compared with the simulator's start tick.
  struct Probe {
    unsigned run, subRun, event, hits;
    unsigned long long timeStart;
  };

  // Finds the probe's lines anywhere in the captured output and returns them in the order they
  // were printed. Other output is skipped, and a line whose wording differs from the pattern is
  // dropped without an error, so callers check the size before they index the result.
  std::vector<Probe> probes(std::string const& out)
  {
    std::vector<Probe> result;
    // The pattern is a named object because std::sregex_iterator keeps a pointer to it for the
    // whole loop.
    std::regex const line{R"(probe: run (\d+) subRun (\d+) event (\d+) hits (\d+) timeStart (\d+))"};
    for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
      result.push_back({static_cast<unsigned>(std::stoul((*it)[1])), static_cast<unsigned>(std::stoul((*it)[2])),
                        static_cast<unsigned>(std::stoul((*it)[3])), static_cast<unsigned>(std::stoul((*it)[4])),
                        std::stoull((*it)[5])});
    return result;
  }

  // One small recording for the whole test program: three 1 ms milliblocks
  // at low rates.
  class Chainrunner : public testing::Test {
  protected:
    // GoogleTest calls this once per test suite. ChainrunnerFailures inherits it along with the
    // static members, so that suite fills them anew after the teardown of the previous one; the
    // fixed seed keeps the simulator's arguments the same apart from the directory.
    static void SetUpTestSuite()
    {
      // emplace constructs the TempDir here instead of at program start, and suite_ owns it until
      // TearDownTestSuite. root_ is only a copy of its path.
      root_ = suite_.emplace("chain").path();
      fs::create_directories(root_ / "rec");
      auto const r = run(KELO_SIMULATE,
                         {"-o", (root_ / "rec").string(), "-p", "t", "-n", "3", "--milliblock-length", "1",
                          "--noise-rate", "2", "--cosmic-rate", "20000", "--seed", "7", "-q"},
                         root_, {});
      // A failed assertion leaves the function at once, so truth_ is read only after a simulator
      // run that succeeded.
      ASSERT_EQ(r.status, 0) << r.describe();
      // Per milliblock its start time and hit count, for the probe's lines.
      truth_ = slurp(root_ / "rec" / "t_truth.txt");
    }
    static void TearDownTestSuite() { suite_.reset(); }

    void SetUp() override
    {
      dir_ = kelopyx::testing::testFolder(root_);
    }

    // A job: the replay of the recording, the input source and the probe.
    static std::string job(std::string const& daqExtra = "", std::string const& physicsExtra = "")
    {
      // daqExtra lands just before the closing brace of the daq table, physicsExtra after the end
      // path inside physics. Tests also change this text by searching for exact pieces such as
      // "queue_depth: 2", so a change of wording or spacing here must be carried over to them.
      return "process_name: Chain\n"
             "daq: { queue_depth: 2 generator: KeloFragmentFileReader run_number: 7\n"
             "       millislice_file_directory: \"" +
             (root_ / "rec").string() +
             "\" millislice_file_prefix: \"t\"\n" + daqExtra +
             " }\n"
             "source: { module_type: KeloPYX waiting_time: 60 }\n"
             "physics: {\n"
             "  analyzers: { probe: { module_type: EventProbe } }\n"
             "  e: [ probe ]\n" +
             physicsExtra + "}\n";
    }

    // Writes jobText as job.fcl in the test's folder and runs chainrunner there. The file is
    // written even when args name another file or none at all.
    Result chain(std::string const& jobText,
                 std::vector<std::string> args = {"-c", "job.fcl"},
                 kelopyx::testing::EnvironmentChanges env = {}) const
    {
      // The stream is a temporary, destroyed at the end of this statement, so the file is flushed
      // and closed before the program starts.
      std::ofstream{dir_ / "job.fcl"} << jobText;
      // emplace does not replace an entry that is already there, so a test can pass its own
      // FHICL_FILE_PATH in env and these two lines supply only what it left out.
      env.emplace("CET_PLUGIN_PATH", KELO_PLUGIN_DIR);
      env.emplace("FHICL_FILE_PATH", dir_.string());
      return run(KELO_CHAINRUNNER, args, dir_, env);
    }

    static inline std::optional<kelopyx::testing::TempDir> suite_;
    static inline fs::path root_;
    static inline std::string truth_;
    fs::path dir_;
  };

  // The job text is deliberately invalid: if the program read the file in spite of -h, a parse
  // error would show up on standard error.
  TEST_F(Chainrunner, HelpWinsOverConfigAndReadsNoFile)
  {
    auto const r = chain("this is not FHiCL", {"-h", "-c", "job.fcl"});
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.out.find(" -c <config-file> [<source-file>]+"), std::string::npos) << r.describe();
    EXPECT_NE(r.out.find("configuration file"), std::string::npos) << r.describe();
    EXPECT_NE(r.out.find("produce help message"), std::string::npos) << r.describe();
    EXPECT_EQ(r.err.find("Parse error"), std::string::npos) << r.describe();
  }

  TEST_F(Chainrunner, NoArgumentsIsAMissingConfiguration)
  {
    // The empty braces give an empty argument list; they do not select the default "-c job.fcl".
    auto const r = chain(job(), {});
    EXPECT_EQ(r.status, 2) << r.describe();
    std::string const program = KELO_CHAINRUNNER;
    // The whole of standard error is compared, so this run may print nothing else there, and the
    // message must name the program by the same path it was started with.
    EXPECT_EQ(r.err, "Exception from command line processing in " + program +
                       ": no configuration file given.\nFor usage and an options list, please do '" + program +
                       " --help'.\n");
  }

  // The message opens like the one for a missing configuration, but the status tells them apart:
  // 255 here, 2 there.
  TEST_F(Chainrunner, UnknownOptionIsACommandLineError)
  {
    auto const r = chain(job(), {"--bogus"});
    EXPECT_EQ(r.status, 255) << r.describe();
    EXPECT_NE(r.err.find("Exception from command line processing in "), std::string::npos) << r.describe();
  }

  TEST_F(Chainrunner, ReplaysEveryMilliblockInOrderAsOneEvent)
  {
    auto const r = chain(job());
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.out.find("Reader Queue Capacity = 2\n"), std::string::npos) << r.describe();
    EXPECT_NE(r.out.find("180 millislice files were read in from:"), std::string::npos) << r.describe();
    // The whole configuration goes to standard error first.
    EXPECT_EQ(r.err.rfind("daq: {", 0), 0u) << r.describe();
    auto const seen = probes(r.out);
    ASSERT_EQ(seen.size(), 3u) << r.describe();
    // Each event holds its milliblock: the simulator's start time and hit count.
    std::regex const block{R"(milliblock index=(\d+) start_tick=(\d+) \S+ hits=(\d+))"};
    // Start tick and hit count of each milliblock, in the order of the truth file. The captured
    // index is not used: the position in the vector is what pairs an entry with an event.
    std::vector<std::pair<unsigned long long, unsigned>> truth;
    for (std::sregex_iterator it{truth_.begin(), truth_.end(), block}, end; it != end; ++it)
      truth.emplace_back(std::stoull((*it)[2]), static_cast<unsigned>(std::stoul((*it)[3])));
    // Must hold before the loop, which runs over seen but indexes truth with the same i.
    ASSERT_EQ(truth.size(), 3u) << truth_;
    for (unsigned i = 0; i != seen.size(); ++i) {
      EXPECT_EQ(seen[i].run, 7u);
      EXPECT_EQ(seen[i].subRun, 0u);
      // Events count from 1 while i starts at 0, so the first milliblock is event 1; the run
      // number is the run_number of the job.
      EXPECT_EQ(seen[i].event, i + 1);
      EXPECT_EQ(seen[i].timeStart, truth[i].first);
      EXPECT_EQ(seen[i].hits, truth[i].second);
    }
    EXPECT_NE(r.out.find("TrigReport Events total = 3 passed = 3 failed = 0"), std::string::npos) << r.describe();
  }

  // The smallest depth used in a run that succeeds; a depth of 0 is refused, as the QueueDepthZero
  // case shows.
  TEST_F(Chainrunner, QueueOfOneKeepsTheOrder)
  {
    std::string text = job();
    // 14 is the length of "queue_depth: 2". If job() no longer held that text, find would return
    // npos and replace would throw std::out_of_range, so the test cannot go on with an unchanged
    // job.
    text.replace(text.find("queue_depth: 2"), 14, "queue_depth: 1");
    auto const r = chain(text);
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.out.find("Reader Queue Capacity = 1\n"), std::string::npos) << r.describe();
    auto const seen = probes(r.out);
    ASSERT_EQ(seen.size(), 3u) << r.describe();
    for (unsigned i = 0; i != seen.size(); ++i)
      EXPECT_EQ(seen[i].event, i + 1);
  }

  TEST_F(Chainrunner, FhiclFilePathUnsetEmptyOrSet)
  {
    std::string const warning =
      "Expected environment variable FHICL_FILE_PATH is missing or empty: using \".\"\n";
    // The optional without a value stands for the unset variable, the empty string for one that is
    // set but empty. Both must give the warning and still find job.fcl through ".", the folder the
    // program runs in.
    for (std::optional<std::string> const& value : {std::optional<std::string>{}, std::optional<std::string>{""}}) {
      auto const r = chain(job(), {"-c", "job.fcl"}, {{"FHICL_FILE_PATH", value}});
      EXPECT_EQ(r.status, 0) << r.describe();
      EXPECT_NE(r.err.find(warning), std::string::npos) << r.describe();
    }
    // Set: the job is found on it (and not in the working directory).
    fs::create_directories(dir_ / "a");
    // other.fcl exists only in this subfolder, so the run can succeed only by searching the path,
    // going past the first entry, which does not exist.
    std::ofstream{dir_ / "a" / "other.fcl"} << job();
    auto const r = chain(job(), {"-c", "other.fcl"}, {{"FHICL_FILE_PATH", "/nonexistent:" + (dir_ / "a").string()}});
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.err.find(warning), std::string::npos) << r.describe();
    EXPECT_EQ(probes(r.out).size(), 3u) << r.describe();
  }

  TEST_F(Chainrunner, GeneratorThatDeliversNothing)
  {
    std::string text = job();
    // The 33 characters replaced are the key and its value, "generator: KeloFragmentFileReader".
    // The recording's directory and prefix stay in the daq table.
    text.replace(text.find("generator: KeloFragmentFileReader"), 33, "generator: TestCounter steps: 0");
    auto const r = chain(text);
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_TRUE(probes(r.out).empty()) << r.describe();
    EXPECT_NE(r.out.find("TrigReport Events total = 0"), std::string::npos) << r.describe();
  }

  // With use_waveform_service the hits come from the service (here by the
  // DCS rule: the raw time stamp and sample 3 minus sample 0), one per
  // nanoslice as before.
  TEST_F(Chainrunner, HitsThroughTheWaveformService)
  {
    // The shared recording is made without a nanoslice version, so this test makes its own in its
    // folder, with two milliblocks and the prefix "w".
    auto const sim = run(KELO_SIMULATE,
                         {"-o", (dir_ / "rec3").string(), "-p", "w", "-n", "2", "--milliblock-length", "1",
                          "--noise-rate", "2", "--cosmic-rate", "20000", "--nanoslice-version", "3", "--seed", "9",
                          "-q"},
                         dir_, {});
    ASSERT_EQ(sim.status, 0) << sim.describe();
    std::ofstream{dir_ / "shape_lookup.root"} << "not read without UseMulti";
    // Turns the standard job into one that reads rec3 and takes its hits from the service. The
    // services text goes directly in front of "source:", so it has to end with white space; an
    // empty string leaves the service unconfigured while the source still asks for it.
    auto const waveformJob = [&](std::string const& services) {
      std::string text = job();
      text.replace(text.find((root_ / "rec").string()), (root_ / "rec").string().size(), (dir_ / "rec3").string());
      auto const edit = [&](std::string const& from, std::string const& to) {
        text.replace(text.find(from), from.size(), to);
      };
      edit("millislice_file_prefix: \"t\"", "millislice_file_prefix: \"w\"");
      edit("source: { module_type: KeloPYX", services + "source: { module_type: KeloPYX use_waveform_service: true");
      return text;
    };
    std::string const text = waveformJob(
      "services: { WaveformProcessor: { SampleTime: 500 RiseTime: 0.8 FallTime: 14 UseMulti: false "
      "UseMulti4ADC: false DoHighADCFits: false ShapeTableFilename: \"shape_lookup.root\" } }\n");
    auto const r = chain(text, {"-c", "job.fcl"}, {{"FW_SEARCH_PATH", dir_.string()}});
    ASSERT_EQ(r.status, 0) << text << r.describe();
    auto const truth = slurp(dir_ / "rec3" / "w_truth.txt");
    std::regex const block{R"(milliblock index=\d+ start_tick=\d+ \S+ hits=(\d+))"};
    std::vector<unsigned> counts;
    for (std::sregex_iterator it{truth.begin(), truth.end(), block}, end; it != end; ++it)
      counts.push_back(static_cast<unsigned>(std::stoul((*it)[1])));
    auto const seen = probes(r.out);
    // Stops the test before the loop could index counts beyond its end.
    ASSERT_EQ(seen.size(), counts.size()) << r.describe();
    for (std::size_t i = 0; i != seen.size(); ++i)
      EXPECT_EQ(seen[i].hits, counts[i]);

    // Without the service configured, the source cannot make its hits.
    auto const missing = chain(waveformJob(""), {"-c", "job.fcl"}, {{"FW_SEARCH_PATH", dir_.string()}});
    EXPECT_EQ(missing.status, 31) << missing.describe();
    EXPECT_NE(missing.err.find("ServiceNotFound"), std::string::npos) << missing.describe();
  }

  // One failing job: the standard job text with additions and one edit, and how the program must
  // end.
  struct Failure {
    std::string name;
    std::string daqExtra;
    std::string physicsExtra;
    std::string jobEdit;  // "from=>to" applied to the job text
    int status;
    std::string has;  // fragment of stdout + stderr
  };

  // GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace
  // of Failure; without it a failing parameter would be printed as raw bytes.
  void PrintTo(Failure const& f, std::ostream* os) { *os << f.name; }

  class ChainrunnerFailures : public Chainrunner, public testing::WithParamInterface<Failure> {};

  TEST_P(ChainrunnerFailures, EndWithTheStatusAndNeverHang)
  {
    auto const& f = GetParam();
    // The additions go in first, so the edit is applied to the complete text and changes the first
    // match only.
    std::string text = job(f.daqExtra, f.physicsExtra);
    if (!f.jobEdit.empty()) {
      // For "queue_depth: 2=>queue_depth: 1" the arrow is at 14: the first 14 characters are
      // searched for, and the text from 16 on replaces them. With nothing after the arrow, as in
      // "run_number: 7=>", the setting is deleted.
      auto const arrow = f.jobEdit.find("=>");
      auto const from = f.jobEdit.substr(0, arrow);
      auto const pos = text.find(from);
      ASSERT_NE(pos, std::string::npos) << from;
      text.replace(pos, from.size(), f.jobEdit.substr(arrow + 2));
    }
    auto const r = chain(text);
    EXPECT_EQ(r.status, f.status) << r.describe();
    EXPECT_NE((r.out + r.err).find(f.has), std::string::npos) << "missing \"" << f.has << "\"\n" << r.describe();
  }

  // The last argument makes each Failure's name part of the test's name, so names must be unique
  // and hold only letters, digits and underscores. In the first case the path t is needed as well
  // as the module, because a module on no path is not built and its bad count would go unnoticed.
  INSTANTIATE_TEST_SUITE_P(
    Driver,
    ChainrunnerFailures,
    testing::Values(
      // The framework ends at once (a module's configuration error) while the
      // driver still has milliblocks for a queue of one.
      Failure{"FrameworkEndsEarlyOnAFullQueue", "", "producers: { bad: { module_type: DecisionMaker count: -1 } } t: [ bad ]\n",
              "queue_depth: 2=>queue_depth: 1", 9, "count"},
      // An error once the framework thread runs: the driver still ends it.
      Failure{"MissingRunNumber", "", "", "run_number: 7=>", 65, "run_number"},
      Failure{"QueueDepthZero", "", "", "queue_depth: 2=>queue_depth: 0", 9, "queue_depth"},
      Failure{"MissingRecording", "", "", "millislice_file_prefix: \"t\"=>millislice_file_prefix: \"nope\"", 20,
              "Error opening file "},
      Failure{"UnknownGenerator", "", "", "generator: KeloFragmentFileReader=>generator: NoSuchGenerator", 65,
              "Library specification \"NoSuchGenerator\""},
      // A framework status is passed through.
      Failure{"FrameworkStatusPassedThrough", "", "", "module_type: EventProbe=>module_type: EventProbe label: \"none\"",
              6, "ProductNotFound"}),
    [](auto const& info) { return info.param.name; });

}
