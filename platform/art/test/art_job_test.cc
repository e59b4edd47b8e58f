// Whole-job tests of the framework: each scenario is a small job file under
// test/jobs that `art` runs with the test plug-ins on CET_PLUGIN_PATH.  The
// checking modules in the job files compare what they see with the values
// written next to them; the table below states the exit status and the
// message fragments that each run must (or must not) print.

#include "mini_json.h"

#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>


namespace {

  namespace fs = std::filesystem;

  using kelopyx::testing::JobResult;
  using WorkDir = kelopyx::testing::TempDir;

  std::string readFile(fs::path const& p) { return kelopyx::testing::slurp(p); }

  // Runs `art args...` in `dir` with the test plug-ins on CET_PLUGIN_PATH.
  JobResult runArt(std::vector<std::string> const& args, fs::path const& dir)
  {
    return kelopyx::testing::runProgram(ART_EXE, args, dir,
                                        {{"CET_PLUGIN_PATH", ART_PLUGIN_DIR}, {"FHICL_FILE_PATH", ART_JOBS_DIR}});
  }

  std::string jobFile(std::string const& name) { return (fs::path{ART_JOBS_DIR} / name).string(); }

  std::string describe(JobResult const& r)
  {
    return "exit status " + std::to_string(r.status) + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
  }

  // ---- the scenario table ---------------------------------------------------

  constexpr int anyFailure = -1;  // any non-zero status

  struct Scenario {
    std::string name;
    std::vector<std::string> args;  // after `art`; "@job" stands for the job file's path
    std::string job;                // file under test/jobs
    int status;
    std::vector<std::string> has;    // fragments of stdout + stderr
    std::vector<std::string> lacks;  // fragments that must not appear
  };

  std::ostream& operator<<(std::ostream& os, Scenario const& s) { return os << s.name; }

  std::vector<Scenario> const scenarios{
    // ---- paths and filter results ----
    {"FilterFalseStopsItsPath", {"-c", "@job"}, "filter_stops_path.fcl", 0,
     {"TrigReport Events total = 6 passed = 3 failed = 3", "EventListFilter odd: calls=6 passed=3",
      "ProductChecker check: events=6"}, {}},
    {"BangInvertsFilter", {"-c", "@job"}, "filter_inverted.fcl", 0,
     {"TrigReport Events total = 6 passed = 3 failed = 3", "ProductChecker check: events=6"}, {}},
    {"DashIgnoresFilter", {"-c", "@job"}, "filter_ignored.fcl", 0,
     {"TrigReport Events total = 6 passed = 6 failed = 0", "ProductChecker check: events=6"}, {}},
    {"ModuleOnTwoPathsRunsOncePerEvent", {"-c", "@job"}, "module_on_two_paths.fcl", 0,
     {"TrigReport Events total = 6 passed = 6 failed = 0", "EventListFilter odd: calls=6 passed=3",
      "ProductChecker check: events=6"}, {}},
    {"EndPathRunsOnEveryEvent", {"-c", "@job"}, "end_path_every_event.fcl", 0,
     {"TrigReport Events total = 4 passed = 0 failed = 4", "ProductChecker check: events=4",
      "ProductChecker check2: events=4", "EventListFilter none: calls=4 passed=0"}, {}},
    {"PathSelection", {"-c", "@job"}, "path_selection.fcl", 0,
     {"TrigReport Events total = 2 passed = 2 failed = 0", "ProductChecker checkA: events=2"},
     {"ProductChecker checkB"}},
    {"EndPathsCannotNameUnselectedTriggerPath", {"-c", "@job"}, "end_paths_names_trigger_path.fcl", 9,
     {"Configuration", "pb", "is not an end path"}, {"TrigReport"}},
    {"MixedPathIsConfigurationError", {"-c", "@job"}, "mixed_path.fcl", 9,
     {"Configuration", "p1"}, {"TrigReport"}},
    {"UnconfiguredLabelInPath", {"-c", "@job"}, "unconfigured_label.fcl", 9,
     {"Entry with name ghost in path p1 does not have a module configuration."}, {"TrigReport"}},

    // ---- the EmptyEvent source and the number of events ----
    {"EmptyEventRunsOneEventByDefault", {"-c", "@job"}, "empty_event_default.fcl", 0,
     {"TrigReport Events total = 1 passed = 1 failed = 0", "ProductChecker check: events=1"}, {}},
    {"NevtsOverridesMaxEvents", {"-c", "@job", "-n", "3"}, "nevts_override.fcl", 0,
     {"TrigReport Events total = 3 passed = 3 failed = 0", "ProductChecker check: events=3"}, {}},
    {"LongNevtsOption", {"--config=@job", "--nevts", "3"}, "nevts_override.fcl", 0,
     {"TrigReport Events total = 3 passed = 3 failed = 0"}, {}},
    {"FirstRunSubRunEventNumbering", {"-c", "@job"}, "numbering.fcl", 0,
     {"TrigReport Events total = 3 passed = 3 failed = 0", "ProductChecker check: events=3"}, {}},

    // ---- products ----
    {"DereferencingEmptyHandleIsProductNotFound", {"-c", "@job"}, "product_not_found.fcl", 6,
     {"ProductNotFound", "Found zero products matching all selection criteria", "std::vector<int>", "make",
      "An exception was thrown while processing module MissingProductReader/reader"},
     {"TrigReport"}},
    {"GetValidHandleOfMissingProduct", {"-c", "@job"}, "product_not_found_valid_handle.fcl", 6,
     {"Found zero products matching all selection criteria", "nothere"}, {"TrigReport"}},
    {"SameTypeTwiceUnderOneInstance", {"-c", "@job"}, "registration_same_type.fcl", anyFailure,
     {"RegistrationFailure", "twice", "DuplicateDeclarer/dup"}, {"TrigReport"}},
    {"AssnsBothDirectionsUnderOneInstance", {"-c", "@job"}, "registration_both_directions.fcl", anyFailure,
     {"RegistrationFailure", "both"}, {"TrigReport"}},
    {"SameTypesUnderDistinctInstances", {"-c", "@job"}, "registration_distinct.fcl", 0,
     {"ProductChecker check: events=2"}, {}},
    {"AssociationsFromBothSides", {"-c", "@job"}, "assns_both_sides.fcl", 0,
     {"TrigReport Events total = 2 passed = 2 failed = 0", "ProductChecker check: events=2"}, {}},
    {"FindOnePWithoutAssns", {"-c", "@job"}, "findonep_missing_assns.fcl", 10,
     {"Attempt to use a FindOneP where the underlying art::Assns product was not found."}, {"TrigReport"}},
    {"FindOnePWithTwoPartners", {"-c", "@job"}, "findonep_many_partners.fcl", 10,
     {"FindOneP", "element 0 has 2 associated objects"}, {"TrigReport"}},

    // ---- plug-ins, module errors, configuration ----
    {"MissingPlugin", {"-c", "@job"}, "missing_plugin.fcl", 9,
     {"Library specification \"Nope\" does not correspond to any library in CET_PLUGIN_PATH of type \"module\""},
     {"TrigReport"}},
    {"ExceptionInModuleDuringEvent", {"-c", "@job"}, "module_throws.fcl", 1,
     {"An exception was thrown while processing module ModuleThrower/boom", "the thrower fired", "event: 2",
      "Art has completed and will exit with status 1."},
     {"TrigReport"}},
    {"ExceptionInModuleConstructor", {"-c", "@job"}, "module_throws_constructing.fcl", 1,
     {"ModuleThrower/boom", "refusing to be built"}, {"TrigReport"}},
    {"ArtExceptionInModuleKeepsItsCategory", {"-c", "@job"}, "module_throws_art_exception.fcl", 20,
     {"FileOpenError", "no such file", "ModuleThrower/boom"}, {"TrigReport"}},
    {"MissingRequiredModuleKey", {"-c", "@job"}, "missing_required_key.fcl", 9,
     {"values", "IntVectorMaker/make"}, {"TrigReport"}},
    {"ServiceNotConfigured", {"-c", "@job"}, "service_not_configured.fcl", 31,
     {"ServiceNotFound", "RunWatcher"}, {"TrigReport"}},
    {"ServiceWatchesPostBeginRun", {"-c", "@job"}, "service_post_begin_run.fcl", 0,
     {"TrigReport Events total = 2 passed = 2 failed = 0"}, {}},

    // ---- configuration keys and module tables ----
    {"MisspelledSourceKey", {"-c", "@job"}, "source_key_misspelled.fcl", 9,
     {"Unsupported parameter \"maxEvent\" in the configuration of the source (EmptyEvent); "
      "did you mean \"maxEvents\"?"},
     {"TrigReport"}},
    {"MisspelledTFileServiceKey", {"-c", "@job"}, "tfileservice_key_misspelled.fcl", 9,
     {"Unsupported parameter \"filename\" in the configuration of service \"TFileService\"; "
      "did you mean \"fileName\"?"},
     {"TrigReport"}},
    {"ModuleTableWithoutModuleType", {"-c", "@job"}, "module_without_type.fcl", 9,
     {"The configuration of module \"chekc\" (physics.analyzers.chekc) has no module_type. "
      "Did you mean the module \"check\"?"},
     {"TrigReport"}},
    {"ModuleOnNoPathIsNotBuilt", {"-c", "@job"}, "module_on_no_path.fcl", 0,
     {"%MSG-w path:", "not assigned to any path", "'boom'", "TrigReport Events total = 2 passed = 2 failed = 0"},
     {"refusing to be built", "'check'"}},
    {"MaxSubRunsZeroReadsNoEvent", {"-c", "@job"}, "max_subruns.fcl", 0,
     {"TrigReport Events total = 0 passed = 0 failed = 0", "ProductChecker check: events=0"}, {}},

    // ---- the histogram file cannot be written: found out at the start ----
    {"HistogramFolderMissing", {"-c", "@job"}, "histogram_folder_missing.fcl", 20,
     {"FileOpenError", "unable to create the histogram file \"no/such/folder/hist.json\"",
      "No such file or directory"},
     {"refusing to be built", "TrigReport"}},
    {"HistogramFileIsAFolder", {"-c", "@job", "-T", "."}, "histograms.fcl", 20,
     {"FileOpenError", "unable to create the histogram file \".\"", "it is a folder"}, {"TrigReport"}},

    // ---- command line ----
    {"NoConfigFile", {}, "", 88, {"No configuration file given."}, {"TrigReport"}},
    {"NevtsNotANumber", {"-c", "@job", "-n", "many"}, "nevts_override.fcl", 88, {"many"}, {"TrigReport"}},
    {"UnknownOption", {"-c", "@job", "--frobnicate"}, "nevts_override.fcl", 88, {"frobnicate"}, {"TrigReport"}},
    {"UnparsableConfiguration", {"-c", "@job"}, "unparsable.fcl", 90, {"unparsable.fcl"}, {"TrigReport"}},
    {"ConfigurationFileNotFound", {"-c", "no_such_job.fcl"}, "", 90, {"no_such_job.fcl"}, {"TrigReport"}},

    // ---- messages ----
    {"DebugThresholdShowsDebugMessages", {"-c", "@job"}, "message_debug.fcl", 0,
     {"%MSG-d MessageEmitter:", "debug text 1", "%MSG-w MessageEmitter:", "warning text 1"}, {}},
    {"DefaultThresholdHidesDebugMessages", {"-c", "@job"}, "message_default.fcl", 0,
     {"%MSG-w MessageEmitter:", "warning text 1"}, {"debug text", "%MSG-d"}},
  };

  class ArtJob : public testing::TestWithParam<Scenario> {};

  TEST_P(ArtJob, ExitStatusAndOutput)
  {
    auto const& s = GetParam();
    WorkDir dir;
    std::vector<std::string> args;
    for (auto const& a : s.args) {
      auto const at = a.find("@job");
      args.push_back(at == std::string::npos ? a : a.substr(0, at) + jobFile(s.job) + a.substr(at + 4));
    }
    auto const r = runArt(args, dir.path());
    if (s.status == anyFailure) {
      EXPECT_NE(r.status, 0) << describe(r);
      EXPECT_LT(r.status, 128) << "killed by a signal\n" << describe(r);
    }
    else {
      EXPECT_EQ(r.status, s.status) << describe(r);
    }
    auto const all = r.all();
    // In the sanitizer build a report from the job would otherwise pass
    // unnoticed under an expected non-zero status.
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(all.find(report), std::string::npos) << describe(r);
    for (auto const& fragment : s.has)
      EXPECT_NE(all.find(fragment), std::string::npos) << "missing \"" << fragment << "\"\n" << describe(r);
    for (auto const& fragment : s.lacks)
      EXPECT_EQ(all.find(fragment), std::string::npos) << "unexpected \"" << fragment << "\"\n" << describe(r);
    // A job that got as far as running ends with its status line (command-line
    // and configuration-file errors stop before that).
    std::string const last = "Art has completed and will exit with status " + std::to_string(s.status) + ".";
    if (s.status == 0) {
      EXPECT_NE(r.out.find(last), std::string::npos) << describe(r);
    }
    else if (s.status != anyFailure && s.status != 88 && s.status != 90) {
      EXPECT_NE(r.err.find(last), std::string::npos) << describe(r);
    }
  }

  INSTANTIATE_TEST_SUITE_P(Scenarios, ArtJob, testing::ValuesIn(scenarios),
                           [](testing::TestParamInfo<Scenario> const& info) { return info.param.name; });

  // ---- --debug-config -----------------------------------------------------

  TEST(ArtDebugConfig, WritesProcessedConfigurationAndStops)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "--debug-config", "processed.fcl"}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_EQ(r.all().find("TrigReport"), std::string::npos) << "the job ran\n" << describe(r);
    auto const written = dir.path() / "processed.fcl";
    ASSERT_TRUE(fs::exists(written)) << describe(r);
    auto const text = readFile(written);
    // The prolog is gone, its references are resolved.
    EXPECT_EQ(text.find("maker_values"), std::string::npos) << text;
    EXPECT_EQ(text.find("@local"), std::string::npos) << text;
    EXPECT_NE(text.find("process_name: \"DebugConfig\""), std::string::npos) << text;
    EXPECT_NE(text.find("module_type: \"IntVectorMaker\""), std::string::npos) << text;

    // The written configuration is itself a job that runs the same way.
    auto const again = runArt({"-c", written.string()}, dir.path());
    EXPECT_EQ(again.status, 0) << describe(again);
    EXPECT_NE(again.out.find("TrigReport Events total = 2 passed = 2 failed = 0"), std::string::npos)
      << describe(again);
    EXPECT_NE(again.out.find("ProductChecker check: events=2"), std::string::npos) << describe(again);
  }

  TEST(ArtDebugConfig, ShowsTheCommandLineOverrides)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "-n", "5", "-T", "h.json", "--debug-config",
                           "processed.fcl"},
                          dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    auto const text = readFile(dir.path() / "processed.fcl");
    EXPECT_NE(text.find("maxEvents: 5"), std::string::npos) << text;
    EXPECT_NE(text.find("fileName: \"h.json\""), std::string::npos) << text;
  }

  TEST(ArtDebugConfig, UnwritableTargetFails)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "--debug-config", "no/such/dir/out.fcl"}, dir.path());
    EXPECT_NE(r.status, 0) << describe(r);
    EXPECT_EQ(r.all().find("TrigReport"), std::string::npos) << describe(r);
  }

  // ---- the histogram file ---------------------------------------------------

  // The folder named `name` among the folders of `folder`, or null.
  mini_json::Value const* subFolder(mini_json::Value const& folder, std::string const& name)
  {
    for (auto const& item : folder["fFolders"]["arr"].items)
      if (item.has("fName") && item["fName"].str() == name) return &item;
    return nullptr;
  }

  std::set<std::string> names(mini_json::Value const& folder, std::set<std::string>* types = nullptr)
  {
    std::set<std::string> out;
    for (auto const& item : folder["fFolders"]["arr"].items) {
      out.insert(item["fName"].str());
      if (types) types->insert(item["fName"].str() + ":" + item["_typename"].str());
    }
    return out;
  }

  void checkHistogramFile(fs::path const& file)
  {
    ASSERT_TRUE(fs::exists(file)) << file;
    mini_json::Value top;
    ASSERT_NO_THROW(top = mini_json::parse(readFile(file))) << readFile(file);
    ASSERT_EQ(top["_typename"].str(), "TFolder");
    EXPECT_EQ(names(top), (std::set<std::string>{"histA", "histB"}));
    for (auto const& [label, prefix] : {std::pair{"histA", ""}, std::pair{"histB", "b"}}) {
      auto const* folder = subFolder(top, label);
      ASSERT_NE(folder, nullptr) << label;
      std::set<std::string> types;
      std::string const p{prefix};
      EXPECT_EQ(names(*folder, &types), (std::set<std::string>{p + "h1", p + "h2", p + "late"})) << label;
      EXPECT_EQ(types, (std::set<std::string>{p + "h1:TH1F", p + "h2:TH2I", p + "late:TH1F"})) << label;
      for (auto const& h : (*folder)["fFolders"]["arr"].items)
        EXPECT_EQ(h["fEntries"].number(), 4) << label << "/" << h["fName"].str();
    }
  }

  TEST(ArtHistogramFile, OneDirectoryPerModule)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms.fcl")}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    checkHistogramFile(dir.path() / "hist.json");
  }

  TEST(ArtHistogramFile, TFileNameOptionOverridesFileName)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms.fcl"), "-T", "other.json"}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    EXPECT_FALSE(fs::exists(dir.path() / "hist.json"));
    checkHistogramFile(dir.path() / "other.json");
  }

}
