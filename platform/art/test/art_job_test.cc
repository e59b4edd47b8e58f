// Whole-job tests of the framework: each scenario is a small job file under
// test/jobs that `art` runs with the test plug-ins on CET_PLUGIN_PATH.  The
// checking modules in the job files compare what they see with the values
// written next to them; the table below states the exit status and the
// message fragments that each run must (or must not) print.

#include "testing/RootFileReader.h"
#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>


namespace {

  namespace fs = std::filesystem;

  using kelopyx::testing::JobResult;
  using WorkDir = kelopyx::testing::TempDir;

  std::string readFile(fs::path const& p) { return kelopyx::testing::slurp(p); }

  // Runs `art args...` in `dir` with the test plug-ins on CET_PLUGIN_PATH.
  JobResult runArt(std::vector<std::string> const& args, fs::path const& dir)
  {
    // The job runs with `dir` as its working directory, so relative names such as "hist.root" or
    // "processed.fcl" end up there and the tests look for them under dir.path(). The two variables
    // point the job at the test plug-ins and the job files.
    return kelopyx::testing::runProgram(ART_EXE, args, dir,
                                        {{"CET_PLUGIN_PATH", ART_PLUGIN_DIR}, {"FHICL_FILE_PATH", ART_JOBS_DIR}});
  }

  // Joined to ART_JOBS_DIR because the job runs in a temporary directory, where the bare file name
  // does not exist.
  std::string jobFile(std::string const& name) { return (fs::path{ART_JOBS_DIR} / name).string(); }

  // Streamed into the assertions about a job, so that a failure shows the status and both output
  // streams of the child process without a second run.
  std::string describe(JobResult const& r)
  {
    return "exit status " + std::to_string(r.status) + "\n--- stdout ---\n" + r.out + "--- stderr ---\n" + r.err;
  }

  // ---- the scenario table ---------------------------------------------------

  constexpr int anyFailure = -1;  // any non-zero status

  // The table fills this aggregate by position, so the order of the fields is part of the table's
  // format: moving or inserting one means editing each row.
  struct Scenario {
    // Also becomes the last part of the test's name, so it must be unique in the table and made of
    // letters, digits and underscores only, as GoogleTest requires.
    std::string name;
    // The placeholder may be a whole argument or the tail of one, as in "--config=@job". An empty
    // list runs `art` with no arguments.
    std::vector<std::string> args;  // after `art`; "@job" stands for the job file's path
    // Left empty in rows whose arguments do not contain "@job"; it is then not looked at.
    std::string job;                // file under test/jobs
    // Compared exactly, unless it is anyFailure.
    int status;
    // Plain substrings, not patterns. Each is searched for on its own, so their order in the row
    // need not follow the order of printing.
    std::vector<std::string> has;    // fragments of stdout + stderr
    // "TrigReport" here asserts that the job stopped before its end-of-job summary.
    std::vector<std::string> lacks;  // fragments that must not appear
  };

  // GoogleTest uses this to print the parameter of a failed test; without it the row would appear
  // as a dump of raw bytes.
  std::ostream& operator<<(std::ostream& os, Scenario const& s) { return os << s.name; }

  // The statuses go with the error category where a row names one: 9 with Configuration, 6 with
  // ProductNotFound, 20 with FileOpenError, 31 with ServiceNotFound. Status 1 stands for other
  // exceptions thrown by a module, 88 for a bad command line and 90 for a configuration file that
  // cannot be found or parsed. In the first row the filter passes 3 of 6 events, so the summary
  // shows 3 passed and 3 failed, while `check` still sees 6.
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

    // ---- SelectEvents ----
    {"SelectEventsOnAnalyzer", {"-c", "@job"}, "select_events_analyzer.fcl", 0,
     {"TrigReport Events total = 6 passed = 4 failed = 2", "ProductChecker onlyOdd: events=3",
      "ProductChecker oddOrFour: events=4", "ProductChecker every: events=6"}, {}},
    {"SelectEventsNamesUnknownPath", {"-c", "@job"}, "select_events_unknown_path.fcl", 9,
     {"Configuration", "SelectEvents of module \"check\" names \"nosuch\", which is not a trigger path"},
     {"TrigReport"}},
    {"SelectEventsNamesEndPath", {"-c", "@job"}, "select_events_end_path.fcl", 9,
     {"SelectEvents of module \"picky\" names \"e1\", which is not a trigger path"}, {"TrigReport"}},
    {"SelectEventsNamesTriggerPathThatDoesNotRun", {"-c", "@job"}, "select_events_unselected_path.fcl", 9,
     {"SelectEvents of module \"check\" names \"p2\", which is not a trigger path"}, {"TrigReport"}},

    // ---- output modules ----
    {"OutputModuleTypeNotFound", {"-c", "@job"}, "output_not_found.fcl", 9,
     {"Library specification \"NoSuchOutput\" does not correspond to any library in CET_PLUGIN_PATH of type "
      "\"module\""},
     {"TrigReport"}},
    {"ExceptionInOutputModuleWhileWriting", {"-c", "@job"}, "output_throws.fcl", 1,
     {"An exception was thrown while processing module EventIDRecorder/rec run: 1 subRun: 0 event: 2",
      "refusing to write event 2"},
     {"TrigReport", "written="}},
    {"OutputModuleFileOpenErrorKeepsItsCategory", {"-c", "@job"}, "output_file_open_error.fcl", 20,
     {"FileOpenError", "An exception was thrown while constructing module EventIDRecorder/rec",
      "no/such/folder/ids.txt"},
     {"TrigReport"}},
    {"OutputModuleInTriggerPath", {"-c", "@job"}, "output_in_trigger_path.fcl", 9,
     {"Path p1 mixes analyzers or output modules with producers or filters."}, {"TrigReport"}},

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
    // ROOT's own error line comes first, then the service's.
    {"HistogramFolderMissing", {"-c", "@job"}, "histogram_folder_missing.fcl", 20,
     {"Error in <TFile::TFile>: ", "FileOpenError",
      "TFileService: unable to create the histogram file \"no/such/folder/hist.root\": "
      "its folder \"no/such/folder\" does not exist."},
     {"refusing to be built", "TrigReport"}},
    {"HistogramFileIsAFolder", {"-c", "@job", "-T", "."}, "histograms.fcl", 20,
     {"Error in <TFile::TFile>: ", "FileOpenError",
      "TFileService: unable to create the histogram file \".\": it is a folder."},
     {"TrigReport"}},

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

  // Empty because the scenarios share no state: each test makes its own directory and starts its
  // own process.
  class ArtJob : public testing::TestWithParam<Scenario> {};

  // Runs once per table row. The checks are all EXPECT, so a wrong exit status does not hide a
  // missing message in the same run.
  TEST_P(ArtJob, ExitStatusAndOutput)
  {
    auto const& s = GetParam();
    // A fresh directory for each scenario, so that a file written by one job cannot satisfy or
    // disturb another.
    WorkDir dir;
    std::vector<std::string> args;
    for (auto const& a : s.args) {
      auto const at = a.find("@job");
      // Swaps the four characters of "@job" for the path and keeps the text around them. In
      // "--config=@job" the placeholder starts at 9, so "--config=" stays in front and nothing
      // follows. Only the first occurrence is replaced; an argument without it, such as "-c",
      // passes through unchanged.
      args.push_back(at == std::string::npos ? a : a.substr(0, at) + jobFile(s.job) + a.substr(at + 4));
    }
    auto const r = runArt(args, dir.path());
    if (s.status == anyFailure) {
      EXPECT_NE(r.status, 0) << describe(r);
      // A process ended by a signal is conventionally reported as 128 plus the signal number, for
      // example 139 for a segmentation fault. That is non-zero too, so without this bound a crash
      // would count as the expected failure.
      EXPECT_LT(r.status, 128) << "killed by a signal\n" << describe(r);
    }
    else {
      EXPECT_EQ(r.status, s.status) << describe(r);
    }
    // Both streams together, so a row need not say which of them a message goes to.
    auto const all = r.all();
    // In the sanitizer build a report from the job would otherwise pass
    // unnoticed under an expected non-zero status.
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(all.find(report), std::string::npos) << describe(r);
    for (auto const& fragment : s.has)
      EXPECT_NE(all.find(fragment), std::string::npos) << "missing \"" << fragment << "\"\n" << describe(r);
    // An empty list makes no check, which is how rows without forbidden text are written.
    for (auto const& fragment : s.lacks)
      EXPECT_EQ(all.find(fragment), std::string::npos) << "unexpected \"" << fragment << "\"\n" << describe(r);
    // A job that got as far as running ends with its status line (command-line
    // and configuration-file errors stop before that).
    std::string const last = "Art has completed and will exit with status " + std::to_string(s.status) + ".";
    // The stream matters here, unlike for the fragments: a successful job prints the status line
    // on stdout, a failing one on stderr.
    if (s.status == 0) {
      EXPECT_NE(r.out.find(last), std::string::npos) << describe(r);
    }
    else if (s.status != anyFailure && s.status != 88 && s.status != 90) {
      // Rows with anyFailure are left out because their line would be built from the sentinel and
      // read "status -1.", which no job prints.
      EXPECT_NE(r.err.find(last), std::string::npos) << describe(r);
    }
  }

  // Naming the instances after the rows gives tests such as
  // Scenarios/ArtJob.ExitStatusAndOutput/PathSelection, which can be picked with --gtest_filter;
  // the default would be a bare index that shifts when a row is inserted.
  INSTANTIATE_TEST_SUITE_P(Scenarios, ArtJob, testing::ValuesIn(scenarios),
                           [](testing::TestParamInfo<Scenario> const& info) { return info.param.name; });

  // ---- output modules on end paths ------------------------------------------

  TEST(ArtOutputModules, EachWritesTheEventsItsSelectionPassesOnce)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("output_selected_events.fcl")}, dir.path());
    // Fatal, because the files compared below mean nothing if the job failed.
    ASSERT_EQ(r.status, 0) << describe(r);
    // The last number on each line is the event. Comparing the whole text, not fragments, also
    // catches an event written twice, out of order or by mistake.
    EXPECT_EQ(readFile(dir.path() / "odd.txt"), "7 2 1\n7 2 3\n7 2 5\n") << describe(r);
    EXPECT_EQ(readFile(dir.path() / "all.txt"), "7 2 1\n7 2 2\n7 2 3\n7 2 4\n7 2 5\n7 2 6\n") << describe(r);
    EXPECT_FALSE(fs::exists(dir.path() / "off.txt")) << "an output module on no path was built";
    auto const all = r.all();
    // The written= counts must agree with the files: 3 lines in odd.txt and 6 in all.txt. The last
    // two fragments belong to the warning about recOff, the module whose off.txt must not exist.
    for (auto const* fragment : {"EventIDRecorder recOdd: written=3", "EventIDRecorder recAll: written=6",
                                 "ProductChecker check: events=6", "not assigned to any path", "'recOff'"})
      EXPECT_NE(all.find(fragment), std::string::npos) << "missing \"" << fragment << "\"\n" << describe(r);
  }

  // ---- --debug-config -----------------------------------------------------

  TEST(ArtDebugConfig, WritesProcessedConfigurationAndStops)
  {
    WorkDir dir;
    // The relative target name is resolved in the job's working directory, which is where the test
    // then looks for it.
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "--debug-config", "processed.fcl"}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    // Writing the configuration replaces the run: the status is 0, yet no event summary may
    // appear.
    EXPECT_EQ(r.all().find("TrigReport"), std::string::npos) << "the job ran\n" << describe(r);
    auto const written = dir.path() / "processed.fcl";
    // Fatal, since the remaining checks read this file and then run it as a job.
    ASSERT_TRUE(fs::exists(written)) << describe(r);
    auto const text = readFile(written);
    // The prolog is gone, its references are resolved.
    EXPECT_EQ(text.find("maker_values"), std::string::npos) << text;
    // With the prolog dropped, a reference left in the text would have nothing to point to, and
    // the second run below would depend on it.
    EXPECT_EQ(text.find("@local"), std::string::npos) << text;
    // The match includes the quotes and the single space after the colon, so it also fixes the
    // layout in which values are written.
    EXPECT_NE(text.find("process_name: \"DebugConfig\""), std::string::npos) << text;
    EXPECT_NE(text.find("module_type: \"IntVectorMaker\""), std::string::npos) << text;

    // The written configuration is itself a job that runs the same way.
    auto const again = runArt({"-c", written.string()}, dir.path());
    EXPECT_EQ(again.status, 0) << describe(again);
    // The summary and the checker's count together show that the modules, paths and source
    // settings survived the rewriting, not merely that the file parses.
    EXPECT_NE(again.out.find("TrigReport Events total = 2 passed = 2 failed = 0"), std::string::npos)
      << describe(again);
    EXPECT_NE(again.out.find("ProductChecker check: events=2"), std::string::npos) << describe(again);
  }

  TEST(ArtDebugConfig, ShowsTheCommandLineOverrides)
  {
    WorkDir dir;
    // The same job file as in the previous test, now with the event count and the histogram file
    // name given on the command line; both must be merged in before the configuration is written.
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "-n", "5", "-T", "h.root", "--debug-config",
                           "processed.fcl"},
                          dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    auto const text = readFile(dir.path() / "processed.fcl");
    // The value can only come from `-n 5`: without that option the same job file runs 2 events, as
    // the previous test shows.
    EXPECT_NE(text.find("maxEvents: 5"), std::string::npos) << text;
    // The option's bare word must come out as a quoted string under the service's own key.
    EXPECT_NE(text.find("fileName: \"h.root\""), std::string::npos) << text;
  }

  TEST(ArtDebugConfig, UnwritableTargetFails)
  {
    WorkDir dir;
    // The temporary directory has no folder "no", so the target cannot be created.
    auto const r = runArt({"-c", jobFile("debug_config.fcl"), "--debug-config", "no/such/dir/out.fcl"}, dir.path());
    // Only failure is required here; the exact status is left open.
    EXPECT_NE(r.status, 0) << describe(r);
    // A failed write must not fall through to running the events.
    EXPECT_EQ(r.all().find("TrigReport"), std::string::npos) << describe(r);
  }

  // ---- the histogram file ---------------------------------------------------

  using kelopyx::testing::RootFile;
  using kelopyx::testing::RootHistogram;

  // The file read by our strict reader of ROOT files; nullopt (the test
  // failed with the reader's message) when it cannot be read.
  std::optional<RootFile> readRootFile(fs::path const& path)
  {
    // Turns the reader's exception into an ordinary test failure that carries its message.
    try {
      return RootFile{path};
    }
    catch (std::exception const& e) {
      // ADD_FAILURE records the failure but does not stop the test, so callers must ASSERT the
      // returned optional before they use it.
      ADD_FAILURE() << e.what();
      return std::nullopt;
    }
  }

  // "name:class" of each key of a directory, in the keys list's order.
  std::vector<std::string> keyList(RootFile const& file, std::string const& dir)
  {
    std::vector<std::string> out;
    // Gives strings such as "h1;1:TH1F": name, cycle, class. The cycle is included because ROOT
    // stores a second write of the same name as a new cycle; "h1;2:TH1F" would then show up as an
    // extra key.
    for (auto const& k : file.keys(dir))
      out.push_back(k.name + ";" + std::to_string(k.cycle) + ":" + k.className);
    return out;
  }

  // For comparisons in which the order of the keys does not matter. Two cycles of one name stay
  // separate entries, because the cycle is part of the string.
  std::set<std::string> keySet(RootFile const& file, std::string const& dir)
  {
    auto const list = keyList(file, dir);
    return {list.begin(), list.end()};
  }

  std::string keyTitle(RootFile const& file, std::string const& dir, std::string const& name)
  {
    // Returns the title of the first key with this name, whatever its cycle.
    for (auto const& k : file.keys(dir))
      if (k.name == name) return k.title;
    return "(no key " + name + ")";
  }

  // A histogram as it must be in the file: every cell not listed is 0.
  struct ExpectedHistogram {
    // Directories and histogram name joined by slashes, as in "histA/views/inner".
    std::string path;
    std::string className;
    std::string title;
    // ny is 0 for a one-dimensional histogram; ymax is then not compared.
    int nx, ny;
    double xmax, ymax;  // the ranges start at 0
    // The number of fills as ROOT stores it, kept apart from the cell contents, so both have to be
    // right.
    double entries;
    // Bins use ROOT's numbering: 0 is underflow, 1 to nx are the visible bins and nx + 1 is
    // overflow. One-dimensional histograms use biny 0.
    std::map<std::pair<int, int>, double> cells;  // (binx, biny) -> content
  };

  // Compares the header values first, then every cell including underflow and overflow. It returns
  // void because the ASSERT inside needs that; a fatal failure ends only this function, and the
  // caller goes on to its next histogram.
  void expectHistogram(RootFile const& file, ExpectedHistogram const& want)
  {
    // Adds the histogram's path to each failure below, which would otherwise be hard to place
    // because callers check many histograms in a row.
    SCOPED_TRACE(want.path);
    RootHistogram h;
    try {
      h = file.histogram(want.path);
    }
    catch (std::exception const& e) {
      ADD_FAILURE() << e.what();
      // Without this return, the default-built `h` would be compared and bury the reader's message
      // under false mismatches.
      return;
    }
    EXPECT_EQ(h.className, want.className);
    EXPECT_EQ(h.title, want.title);
    EXPECT_EQ(h.nx, want.nx);
    // Exact comparison of doubles is fine in this function: the limits and the contents are small
    // whole numbers, which are represented exactly.
    EXPECT_EQ(h.xmin, 0.);
    EXPECT_EQ(h.xmax, want.xmax);
    EXPECT_EQ(h.dimension, want.ny > 0 ? 2 : 1);
    if (want.ny > 0) {
      EXPECT_EQ(h.ny, want.ny);
      EXPECT_EQ(h.ymax, want.ymax);
    }
    EXPECT_EQ(h.entries, want.entries);
    // Fatal, because the loop below derives bin numbers from the index, and with a wrong cell
    // count they would name the wrong cells.
    ASSERT_EQ(h.cells.size(), static_cast<std::size_t>(h.ncells));
    // Each row holds the visible bins plus one underflow and one overflow cell.
    int const rowLength = h.nx + 2;
    int wrong = 0;
    for (std::size_t i = 0; i < h.cells.size(); ++i) {
      // Cells are stored row by row with binx running fastest. With nx = 4 a row has 6 cells, so
      // index 14 is binx 14 % 6 = 2 and biny 14 / 6 = 2. A one-dimensional histogram is a single
      // row, so biny stays 0.
      int const binx = static_cast<int>(i) % rowLength;
      int const biny = static_cast<int>(i) / rowLength;
      auto const it = want.cells.find({binx, biny});
      // Cells not listed must be 0, so a stray fill that landed in underflow or overflow is caught
      // as well.
      double const expected = it == want.cells.end() ? 0. : it->second;
      // The counter rises for each differing cell, but only the first five are printed; a detector
      // map has 898 x 386 = 346628 cells and could flood the log.
      if (h.cells[i] != expected && ++wrong <= 5)
        ADD_FAILURE() << "cell (" << binx << ", " << biny << "): " << h.cells[i] << ", expected " << expected;
    }
    // Reports the full number of differing cells, including those not printed above.
    EXPECT_EQ(wrong, 0) << "cells that differ";
  }

  // ROOT files carry descriptions of the layouts of the classes stored in them, so that a reader
  // can decode the objects; this looks one up by class name.
  bool hasStreamerInfo(RootFile const& file, std::string const& className)
  {
    for (auto const& info : file.streamerInfos())
      if (info.className == className) return true;
    return false;
  }

  // The file of histograms.fcl (4 events, events 1 to 4): one directory per
  // module, titled after it, histA's subdirectories nested in it, every
  // histogram written once with the contents of the four events.
  void checkHistogramFile(fs::path const& path)
  {
    ASSERT_TRUE(fs::exists(path)) << path;
    auto const read = readRootFile(path);
    // Fatal for this function only. Both callers make it their last step, so nothing runs on a
    // missing file afterwards.
    ASSERT_TRUE(read);
    auto const& file = *read;
    // Compared as a vector, so the order counts too: the top directory is the empty string, and
    // each parent comes before its children.
    EXPECT_EQ(file.directories(),
              (std::vector<std::string>{"", "histA", "histA/views", "histA/views/deeper", "histB"}));
    EXPECT_EQ(keySet(file, ""), (std::set<std::string>{"histA;1:TDirectory", "histB;1:TDirectory"}));
    EXPECT_EQ(keyTitle(file, "", "histA"), "histA (HistogramBooker) folder");
    EXPECT_EQ(keyTitle(file, "", "histB"), "histB (HistogramBooker) folder");
    // The whole set is compared, so an unexpected key fails the test just as a missing one does.
    EXPECT_EQ(keySet(file, "histA"),
              (std::set<std::string>{"h1;1:TH1F", "h2;1:TH2I", "late;1:TH1F", "views;1:TDirectory"}));
    EXPECT_EQ(keyTitle(file, "histA", "views"), "inner histograms");
    EXPECT_EQ(keySet(file, "histA/views"), (std::set<std::string>{"inner;1:TH1D", "deeper;1:TDirectory"}));
    // Here the title equals the name, while "views" above carries a title of its own.
    EXPECT_EQ(keyTitle(file, "histA/views", "deeper"), "deeper");
    EXPECT_EQ(keySet(file, "histA/views/deeper"), (std::set<std::string>{"deep;1:TH1I"}));
    EXPECT_EQ(keySet(file, "histB"), (std::set<std::string>{"bh1;1:TH1F", "bh2;1:TH2I", "blate;1:TH1F"}));

    // h1: event numbers 1..4; h2: (e % 4, e % 2); late: 0.5 every event;
    // inner: e % 5; deep: e % 3.
    std::map<std::pair<int, int>, double> const h1{{{2, 0}, 1}, {{3, 0}, 1}, {{4, 0}, 1}, {{5, 0}, 1}};
    // Bins are one unit wide from 0, so value v falls in bin v + 1. Event 1 gives (1, 1), bin (2,
    // 2); event 2 gives (2, 0), bin (3, 1); event 3 gives (3, 1), bin (4, 2); event 4 gives (0,
    // 0), bin (1, 1).
    std::map<std::pair<int, int>, double> const h2{{{2, 2}, 1}, {{3, 1}, 1}, {{4, 2}, 1}, {{1, 1}, 1}};
    // 0.5 lies in the first bin, [0, 1), so the four fills add up to 4 there.
    std::map<std::pair<int, int>, double> const late{{{1, 0}, 4}};
    // `inner` can reuse the map of h1 because e % 5 equals e for events 1 to 4. `deep` gets 1, 2,
    // 0, 1 from e % 3, hence one entry in bin 1, two in bin 2 and one in bin 3. histB must hold
    // the same contents as histA, which shows that the two modules do not share histograms.
    std::vector<ExpectedHistogram> const expected{
      {"histA/h1", "TH1F", "event numbers", 10, 0, 10, 0, 4, h1},
      {"histA/h2", "TH2I", "event pattern", 4, 4, 4, 4, 4, h2},
      {"histA/late", "TH1F", "booked in beginJob", 2, 0, 2, 0, 4, late},
      {"histA/views/inner", "TH1D", "event % 5", 5, 0, 5, 0, 4, h1},
      {"histA/views/deeper/deep", "TH1I", "event % 3", 3, 0, 3, 0, 4, {{{1, 0}, 1}, {{2, 0}, 2}, {{3, 0}, 1}}},
      {"histB/bh1", "TH1F", "event numbers", 10, 0, 10, 0, 4, h1},
      {"histB/bh2", "TH2I", "event pattern", 4, 4, 4, 4, 4, h2},
      {"histB/blate", "TH1F", "booked in beginJob", 2, 0, 2, 0, 4, late},
    };
    for (auto const& want : expected)
      expectHistogram(file, want);
    // The base classes TH1 and TH2 and the member class TAxis are needed too, because the layouts
    // of the concrete histograms are built from them.
    for (auto const* name : {"TH1F", "TH1D", "TH1I", "TH2I", "TH2", "TH1", "TAxis"})
      EXPECT_TRUE(hasStreamerInfo(file, name)) << name;
  }

  TEST(ArtHistogramFile, OneDirectoryPerModuleWithItsSubdirectories)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms.fcl")}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    checkHistogramFile(dir.path() / "hist.root");
  }

  TEST(ArtHistogramFile, TFileNameOptionOverridesFileName)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms.fcl"), "-T", "other.root"}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    // The option must replace the configured name, not add a second file beside it.
    EXPECT_FALSE(fs::exists(dir.path() / "hist.root"));
    checkHistogramFile(dir.path() / "other.root");
  }

  // A job that fails by an exception still writes what was booked and
  // filled before it failed.
  TEST(ArtHistogramFile, FailingJobKeepsWhatWasFilled)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms_failing.fcl")}, dir.path());
    // Status 1 is that of a plain exception from a module, so another kind of failure stops the
    // test here.
    ASSERT_EQ(r.status, 1) << describe(r);
    // Confirms that the job failed for the intended reason, not from some other exception with the
    // same status.
    EXPECT_NE(r.err.find("the thrower fired"), std::string::npos) << describe(r);
    auto const read = readRootFile(dir.path() / "hist.root");
    ASSERT_TRUE(read);
    EXPECT_EQ(keySet(*read, "histA"), (std::set<std::string>{"h1;1:TH1F", "h2;1:TH2I", "late;1:TH1F"}));
    // Only events 1 and 2 were filled before the failure, so there are 2 entries, in bins 2 and 3.
    expectHistogram(*read, {"histA/h1", "TH1F", "event numbers", 10, 0, 10, 0, 2, {{{2, 0}, 1}, {{3, 0}, 1}}});
    // The same two events each add 0.5, so bin 1 holds 2.
    expectHistogram(*read, {"histA/late", "TH1F", "booked in beginJob", 2, 0, 2, 0, 2, {{{1, 0}, 2}}});
  }

  // The size of `bytes` as ROOT stores them at its default setting: zlib
  // level 1 in blocks of at most 0xFFFFFF bytes, 9 header bytes each.
  std::size_t zlibLevel1Size(std::vector<std::uint8_t> const& bytes)
  {
    std::size_t total = 0;
    // Each block is compressed separately, as the format limits its length. A detector map of
    // about 1.39 MB fits in one block; empty input skips the loop and gives 0.
    for (std::size_t at = 0; at < bytes.size(); at += 0xFFFFFF) {
      auto const n = std::min<std::size_t>(0xFFFFFF, bytes.size() - at);
      // compressBound gives the worst-case size, so compress2 cannot run out of room even on data
      // that does not shrink.
      std::vector<Bytef> out(compressBound(static_cast<uLong>(n)));
      // Goes in as the capacity of the buffer and comes back as the number of bytes produced.
      uLongf outSize = static_cast<uLongf>(out.size());
      // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that
      // returns a value.
      EXPECT_EQ(compress2(out.data(), &outSize, bytes.data() + at, static_cast<uLong>(n), 1), Z_OK);
      total += 9 + outSize;
    }
    // Data that compression would enlarge is stored as it is, so the result never exceeds the
    // input size.
    return std::min(total, bytes.size());
  }

  // Like a long noise calibration: 200 TH2I of 896 x 384 bins in one
  // directory, booked while events run, each filled in its 20 events.
  TEST(ArtHistogramFile, HundredsOfDetectorMapsCompressed)
  {
    WorkDir dir;
    auto const r = runArt({"-c", jobFile("histograms_maps.fcl")}, dir.path());
    ASSERT_EQ(r.status, 0) << describe(r);
    auto const read = readRootFile(dir.path() / "maps.root");
    ASSERT_TRUE(read);
    auto const& file = *read;
    EXPECT_EQ(keyTitle(file, "", "calib"), "calib (HistogramBooker) folder");

    std::set<std::string> expectedKeys{"h1;1:TH1F", "h2;1:TH2I", "late;1:TH1F"};
    // Produces the names h_1, h_21, up to h_3981, which is 4000 / 20 = 200 maps.
    for (int e = 1; e <= 4000; e += 20)
      expectedKeys.insert("h_" + std::to_string(e) + ";1:TH2I");
    // Checks the test's own list: 200 maps plus the three ordinary histograms.
    ASSERT_EQ(expectedKeys.size(), 203u);
    EXPECT_EQ(keySet(file, "calib"), expectedKeys);
    EXPECT_TRUE(hasStreamerInfo(file, "TH2I"));

    // Map h_e holds events e..e+19, each once at (n % 896 + 1, 7n % 384 + 1).
    for (int first : {1, 2001, 3981}) {
      ExpectedHistogram want{"calib/h_" + std::to_string(first), "TH2I",
                             "Noise, event #" + std::to_string(first), 896, 384, 896, 384, 20, {}};
      // For n = 1 the cell is (2, 8). For n = 2001 it is (2001 % 896 + 1, 14007 % 384 + 1) = (210,
      // 184). The 20 values of n in a map are consecutive, so they fall in 20 different cells.
      for (int n = first; n < first + 20; ++n)
        want.cells[{n % 896 + 1, (7 * n) % 384 + 1}] += 1;
      expectHistogram(file, want);
    }

    // Each map is stored compressed, in about what zlib at level 1 makes
    // of it; the whole file is a small part of the 200 x 1.39 MB of cells.
    std::uint64_t uncompressed = 0;
    for (auto const& key : file.keys("calib")) {
      // Skips h1, h2 and late. The name has to be tested as well as the class because h2 is also a
      // TH2I; rfind with position 0 matches only at the start of the name.
      if (key.className != "TH2I" || key.name.rfind("h_", 0) != 0) continue;
      SCOPED_TRACE(key.name);
      EXPECT_TRUE(key.compressed());
      auto const payload = file.payload(key);
      // objLen is the uncompressed length recorded in the key, so this checks that unpacking gave
      // back every byte.
      ASSERT_EQ(payload.size(), key.objLen);
      // The visible bins alone take 896 x 384 x 4 = 1376256 bytes; the underflow and overflow
      // cells and the histogram's other members come on top.
      EXPECT_GT(payload.size(), 896u * 384u * 4u);
      uncompressed += payload.size();
      auto const reference = zlibLevel1Size(payload);
      // nbytes counts the key header as well, so that is taken off first. The allowance is 5
      // percent plus 16 bytes: a reference of 10000 permits up to 10516.
      EXPECT_LE(key.nbytes - static_cast<std::uint32_t>(key.keyLen), reference + reference / 20 + 16);
    }
    // Also guards the loop above: had the filter skipped the maps, the sum would be far too small
    // and the ratio below would say nothing.
    EXPECT_GT(uncompressed, 200u * 1380000u);
    // Each map has only 20 non-zero cells out of 346628, so the whole file must stay under a
    // hundredth of the uncompressed size, or roughly 2.8 MB.
    EXPECT_LT(file.fileSize(), uncompressed / 100) << "file size " << file.fileSize();
  }

}
