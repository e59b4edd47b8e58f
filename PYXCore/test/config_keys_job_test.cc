// Whole-program tests of the configuration checks: chainrunner runs the
// muon-neutrino road (numu_job.fcl) on a small simulated recording with one
// setting changed at the end of the job file.  A misspelled key of any of
// the system's plug-ins, of the input source, of a service or of the
// framework's TFileService ends the job before the first event with a
// Configuration error (status 9) that names the key, the plug-in and the
// key probably meant; a misspelled module label is caught too.

#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  struct Scenario {
    std::string name;
    std::string override;             // lines appended to the job
    int status;                       // the exit status
    std::vector<std::string> has;     // fragments of stdout + stderr
    std::vector<std::string> lacks{}; // fragments that must not appear
  };

  void PrintTo(Scenario const& s, std::ostream* os) { *os << s.name; }

  class ConfigurationKeys : public testing::TestWithParam<Scenario> {
  protected:
    static void SetUpTestSuite()
    {
      root_ = suite_.emplace("config_keys").path();
      auto const r = kelopyx::testing::runProgram(
        KELO_SIMULATE,
        {"-o", (root_ / "rec").string(), "-p", "k", "-n", "2", "--milliblock-length", "1", "--noise-rate", "2",
         "--cosmic-rate", "20000", "--seed", "3", "-q"},
        root_, {});
      ASSERT_EQ(r.status, 0) << r.describe();
    }
    static void TearDownTestSuite() { suite_.reset(); }

    static inline std::optional<kelopyx::testing::TempDir> suite_;
    static inline fs::path root_;
  };

  TEST_P(ConfigurationKeys, EndAsExpected)
  {
    auto const& s = GetParam();
    auto const dir = root_ / s.name;
    fs::create_directories(dir);
    std::ofstream{dir / "job.fcl"} << "#include \"numu_job.fcl\"\n"
                                   << "daq.millislice_file_directory: \"" << (root_ / "rec").string() << "\"\n"
                                   << "daq.millislice_file_prefix: \"k\"\n"
                                   << s.override << "\n";
    auto const r = kelopyx::testing::runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir,
                                                {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR},
                                                 {"FHICL_FILE_PATH", KELO_FCL_DIR}});
    EXPECT_EQ(r.status, s.status) << r.describe();
    for (auto const& h : s.has)
      EXPECT_NE(r.all().find(h), std::string::npos) << "missing \"" << h << "\"\n" << r.describe();
    for (auto const& l : s.lacks)
      EXPECT_EQ(r.all().find(l), std::string::npos) << "unexpected \"" << l << "\"\n" << r.describe();
    // A refused configuration stops the job before any event.
    if (s.status != 0) {
      EXPECT_EQ(r.all().find("TrigReport"), std::string::npos) << r.describe();
    }
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(r.all().find(report), std::string::npos) << r.describe();
  }

  std::string unsupported(std::string const& key, std::string const& where, std::string const& meant)
  {
    return "Unsupported parameter \"" + key + "\" in the configuration of " + where + "; did you mean \"" + meant +
           "\"?";
  }

  std::string const completed = "Art has completed and will exit with status 0.";

  INSTANTIATE_TEST_SUITE_P(
    TypicalJob,
    ConfigurationKeys,
    testing::Values(
      Scenario{"AsShipped", "", 0, {completed}, {"Unsupported parameter", "not assigned to any path"}},
      Scenario{"SortByTDC", "physics.filters.sort.hits_lable: \"daq\"", 9,
               {unsupported("hits_lable", "module \"sort\" (SortByTDC)", "hits_label")}},
      Scenario{"TimeSlice", "physics.filters.window.TimeWindw: 24", 9,
               {unsupported("TimeWindw", "module \"window\" (TimeSlice)", "TimeWindow")}},
      // The check comes before any key is read: a required key spelled
      // wrongly is reported as such, not as a missing key.
      Scenario{"TimeSliceRequiredKeyMisspelled",
               "physics.filters.window.TimeWindow: @erase\nphysics.filters.window.TimeWindw: 24", 9,
               {unsupported("TimeWindw", "module \"window\" (TimeSlice)", "TimeWindow")}, {"Can't find key"}},
      Scenario{"RemoveNoise", "physics.filters.cull.minhits: 4", 9,
               {unsupported("minhits", "module \"cull\" (RemoveNoise)", "MinHits")}},
      Scenario{"SpaceSlice", "physics.filters.space.MaxZGaps: 2", 9,
               {unsupported("MaxZGaps", "module \"space\" (SpaceSlice)", "MaxZGap")}},
      Scenario{"TDSlice",
               "physics.filters.views: { @table::kelopyx_tdslice slice_instanse: \"x\" }\n"
               "physics.split: [ sort, window, cull, space, views ]\n"
               "physics.trigger_paths: [ trigger, split ]",
               9, {unsupported("slice_instanse", "module \"views\" (TDSlice)", "slice_instance")}},
      Scenario{"TrackFit", "physics.producers.fit.DHitGod: 3", 9,
               {unsupported("DHitGod", "module \"fit\" (TrackFit)", "DHitGood")}},
      Scenario{"Merge2DTracks", "physics.filters.merge.MetricThreshhold: 5", 9,
               {unsupported("MetricThreshhold", "module \"merge\" (Merge2DTracks)", "MetricThreshold")}},
      Scenario{"NuMuTrigger", "physics.filters.numu.prescle: 2", 9,
               {unsupported("prescle", "module \"numu\" (NuMuTrigger)", "prescale")}},
      Scenario{"KeloPYXTrigger", "physics.analyzers.decisions.trigers: [ \"numu\" ]", 9,
               {unsupported("trigers", "module \"decisions\" (KeloPYXTrigger)", "triggers")}},
      Scenario{"InputSource", "source.waiting_tim: 5", 9,
               {unsupported("waiting_tim", "the source (KeloPYX)", "waiting_time")}},
      Scenario{"WaveformService", "services.WaveformProcessor: { @table::kelopyx_waveform RiseTme: 0.8 }", 9,
               {unsupported("RiseTme", "service \"WaveformProcessor\"", "RiseTime")}},
      Scenario{"TFileService", "services.TFileService: { fileNme: \"h.json\" }", 9,
               {unsupported("fileNme", "service \"TFileService\"", "fileName")}},
      Scenario{"NothingNearLists",
               "physics.filters.cull.colour: \"red\"", 9,
               {"Unsupported parameter \"colour\" in the configuration of module \"cull\" (RemoveNoise); its "
                "parameters are: gh_label, instance, MinHits."},
               {"did you mean"}},
      Scenario{"MisspelledLabelInAnOverride", "physics.filters.windw.TimeWindow: 24", 9,
               {"The configuration of module \"windw\" (physics.filters.windw) has no module_type. Did you mean "
                "the module \"window\"?"}},
      Scenario{"ModuleOnNoPathIsNotBuilt", "physics.filters.views: @local::kelopyx_tdslice", 0,
               {completed, "not assigned to any path that runs", "'views'"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
