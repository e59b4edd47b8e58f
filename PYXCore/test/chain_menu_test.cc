// The whole trigger menu (kelopyx_job.fcl) run by chainrunner on one small
// simulated recording at nominal occupancy (noise and 92,000 cosmic muons a
// second) with every kind of injected event: a muon-neutrino-like event, an
// electron-neutrino-like shower, a slow and a fast monopole, in every
// milliblock a muon from where the moon stands and one from where the sun
// stands, and a low-energy burst.  The milliblocks are 10 ms long, the
// shortest that hold a burst beside the two sky tracks.
//
// The job is the shipped one but for what would make the outcome depend on
// chance or on the machine: the shadow trigger's prescales always pass, and
// the slow-monopole searches' processor-time and wall-clock bounds are
// lifted.  Two probes print every decision and the hits it was made from
// (DecisionSourceProbe).
//
//   (a) each injected event is found by its trigger: a decision of the
//       event's mask in its milliblock whose window holds its first and
//       last hit (the truth file);
//   (b) every decision's window [start, start + duration] holds the hits
//       that made it: numu's associated slice, the fast-monopole slice and
//       the electron-neutrino cluster the selections accept, the 3D track
//       under a shadow decision; a slow-monopole window, which (a) holds
//       to the monopole's truth, at least the contained hits the searches
//       ask for;
//   (c) the decisions over no injected event stay within the background
//       rates bench_menu_efficiency measured (bench/README.md) on 10 s of
//       the same kind of data, within Poisson statistics.

#include "testing/ProbedDecisions.h"
#include "testing/RunProgram.h"
#include "testing/SimTruth.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace kt = kelopyx::testing;

namespace {

  constexpr unsigned kMilliblocks = 3;

  // The labels of the menu's triggers, as the decision check lists them.
  std::vector<std::string> const kTriggers{"numu", "shadow", "fastmm", "slowmm", "slowsearch", "nue"};

  struct Source {
    unsigned event, mask;
    std::uint64_t start, duration;
    std::string what; // "of slice 3 hits ... first F last L", "holds N" or "none"
  };

  std::vector<Source> sourcesOf(std::string const& out, std::string const& label)
  {
    std::vector<Source> found;
    std::regex const line{"source: event (\\d+) from " + label + " trigger (\\d+) start (\\d+) duration (\\d+) ([^\n]*)"};
    for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
      found.push_back({unsigned(std::stoul((*it)[1])), unsigned(std::stoul((*it)[2])), std::stoull((*it)[3]),
                       std::stoull((*it)[4]), (*it)[5]});
    return found;
  }

  // The settings the test adds to the shipped job.
  std::string const kSettings = R"(
services.TFileService.fileName: "menu_hist.root"
services.scheduler.wantSummary: true
physics.filters.shadow.AvgRate: 1e12
physics.filters.shadow.AngularSuppression: 1e6
physics.filters.slowmm.CPUticks: 2147483647
physics.filters.slowsearch.trigger_use_timeout: false
physics.analyzers.probe: {
  module_type: DecisionProbe
  decisions: [ "numu", "shadow", "fastmm", "slowmm", "slowsearch", "nue" ]
}
physics.analyzers.sources: {
  module_type: DecisionSourceProbe
  numu: "numu"
  fastmm: "fastmm"
  fastmm_slices: "space:TimeSpaceSlice"
  fastmm_config: @local::kelopyx_fastmm
  nue: "nue"
  nue_clusters: "clusters"
  nue_config: @local::kelopyx_nueselect
  shadow: "shadow"
  shadow_tracks: "merge"
  slow: [ "slowmm", "slowsearch" ]
  hits: "sort:TDCSortedHits"
}
physics.show: [ probe, sources ]
physics.end_paths: [ check, monitor, show ]
)";

  class ChainMenu : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("chain_menu");
      fs::path const dir = temp_->path();
      fs::path const rec = dir / "rec";
      kt::EnvironmentChanges const env{{"FW_SEARCH_PATH", std::string{KELO_SOURCE_DIR} + ":" + KELO_DATA_DIR},
                                       {"CET_PLUGIN_PATH", KELO_PLUGIN_DIR},
                                       {"FHICL_FILE_PATH", KELO_FCL_DIR}};
      simulation_ = kt::runProgram(
        KELO_SIMULATE,
        {"-o", rec.string(), "-p", "menu", "-n", std::to_string(kMilliblocks), "--milliblock-length", "10",
         "--cosmic-rate", "92000", "--start-time", "2026-07-10T16:30:00", "--numu", "1", "--nue-showers", "1",
         "--slow-monopole", "1", "--fast-monopole", "1", "--moon-tracks", "1", "--sun-tracks", "1", "--burst", "1",
         "--seed", "7", "-q"},
        dir, env);
      if (simulation_.status != 0) return;
      truth_ = kt::readTruth(rec / "menu_truth.txt");
      std::ofstream{dir / "job.fcl"} << "#include \"kelopyx_job.fcl\"\n"
                                     << "daq.millislice_file_directory: \"" << rec.string() << "\"\n"
                                     << "daq.millislice_file_prefix: \"menu\"\n"
                                     << kSettings;
      job_ = kt::runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir, env);
    }

    static void TearDownTestSuite() { temp_.reset(); }

    void SetUp() override
    {
      ASSERT_EQ(simulation_.status, 0) << simulation_.describe();
      ASSERT_EQ(job_.status, 0) << job_.describe();
    }

    static inline std::optional<kt::TempDir> temp_;
    static inline kt::JobResult simulation_;
    static inline kt::JobResult job_;
    static inline kt::Truth truth_;
  };

} // namespace

// Every path ran in every milliblock, the decision check found every
// trigger's list in each, and the monitors wrote their histogram file.
TEST_F(ChainMenu, RunsEveryTriggerAndMonitorOnEveryMilliblock)
{
  EXPECT_NE(job_.out.find("TrigReport Events total = " + std::to_string(kMilliblocks)), std::string::npos)
    << job_.describe();
  for (std::string const path : {"trigger", "shadow_path", "fastmm_path", "slowmm_path", "slowsearch_path",
                                 "nue_path", "burst_path", "check", "monitor"}) {
    std::regex const row{"TrigReport +(\\d+) +(\\d+) " + path + "\n"};
    std::smatch m;
    ASSERT_TRUE(std::regex_search(job_.out, m, row)) << path << "\n" << job_.out;
    EXPECT_EQ(std::stoul(m[1]) + std::stoul(m[2]), kMilliblocks) << path;
  }
  std::regex const visited{"TrigReport +(\\d+) +\\d+ +\\d+ decisions\n"};
  std::smatch m;
  ASSERT_TRUE(std::regex_search(job_.out, m, visited)) << job_.out;
  EXPECT_EQ(std::stoul(m[1]), kMilliblocks);
  EXPECT_TRUE(fs::exists(temp_->path() / "menu_hist.root"));
}

// (a) Each injected event gives a decision of its trigger over it.
TEST_F(ChainMenu, EveryInjectedEventIsFoundByItsTrigger)
{
  struct Expected {
    std::string type;
    std::vector<std::string> labels; // each must find it
    unsigned mask;
  };
  std::vector<Expected> const table{
    {"numu", {"numu"}, 17},
    {"nue-shower", {"nue"}, 18},
    {"fast-monopole", {"fastmm"}, 19},
    {"slow-monopole", {"slowmm", "slowsearch"}, 20},
    {"moon-track", {"shadow"}, 29},
    {"sun-track", {"shadow"}, 30},
  };
  std::map<std::string, unsigned> seen;
  for (auto const& e : truth_.events) {
    ++seen[e.type];
    for (auto const& x : table) {
      if (x.type != e.type) continue;
      for (auto const& label : x.labels) {
        bool found = false;
        for (auto const& d : kt::probedDecisions(job_.out, label))
          found |= d.mask == x.mask && d.event == e.milliblock + 1 && d.start <= e.tStart &&
                   e.tEnd <= d.start + d.duration;
        EXPECT_TRUE(found) << label << " missed " << e.line;
      }
    }
  }
  for (auto const& x : table) EXPECT_GE(seen[x.type], 1u) << x.type;
  EXPECT_EQ(seen["moon-track"], kMilliblocks);
  EXPECT_EQ(seen["sun-track"], kMilliblocks);
  // The burst has no trigger of its own: its deposits reach the burst
  // monitor, which counts the multiplets at the end of the job.
  EXPECT_EQ(seen["burst-deposit"], 200u);
  EXPECT_NE(job_.out.find(std::to_string(kMilliblocks) + " Pre-cut Events "), std::string::npos) << job_.out;
}

// (b) Every decision's window holds the hits that made it.
TEST_F(ChainMenu, EveryWindowHoldsTheHitsThatMadeIt)
{
  std::regex const ofSource{"of \\w+ \\d+ hits (\\d+) first (\\d+) last (\\d+)"};
  std::regex const holds{"holds (\\d+)"};
  for (auto const& label : kTriggers) {
    SCOPED_TRACE(label);
    auto const decisions = kt::probedDecisions(job_.out, label);
    auto const sources = sourcesOf(job_.out, label);
    ASSERT_EQ(sources.size(), decisions.size());
    for (std::size_t i = 0; i != sources.size(); ++i) {
      Source const& s = sources[i];
      ASSERT_EQ(s.start, decisions[i].start);
      ASSERT_EQ(s.duration, decisions[i].duration);
      std::smatch m;
      if (label == "slowmm" || label == "slowsearch") {
        // At least the entry, the exit and the contained hits the search
        // asks for between them: minHits (10) for SlowMMTrigger,
        // TRACK_MIN_HITS (20) for the library.
        ASSERT_TRUE(std::regex_match(s.what, m, holds)) << s.what;
        EXPECT_GE(std::stoul(m[1]), label == "slowmm" ? 12u : 22u) << "event " << s.event;
        continue;
      }
      ASSERT_TRUE(std::regex_match(s.what, m, ofSource)) << "event " << s.event << " start " << s.start << ": "
                                                         << s.what;
      std::uint64_t const first = std::stoull(m[2]), last = std::stoull(m[3]);
      EXPECT_LE(s.start, first) << "event " << s.event << ": " << s.what;
      EXPECT_GE(s.start + s.duration, last) << "event " << s.event << ": " << s.what;
    }
  }
  // The menu made decisions of every kind to look at.
  for (unsigned mask : {17u, 18u, 19u, 20u, 29u, 30u}) {
    bool any = false;
    for (auto const& label : kTriggers)
      for (auto const& d : kt::probedDecisions(job_.out, label)) any |= d.mask == mask;
    EXPECT_TRUE(any) << "no decision " << mask;
  }
}

// (c) Decisions over no injected event come no more often than on the
// background recordings of bench_menu_efficiency: at most the count that
// the measured rate exceeds with a chance of one in a thousand (Poisson).
// The shadow trigger is left out: this job lifts its prescales, which the
// measured rate includes.  Lifting the slow-monopole searches' time limits
// can only lower their rates.
TEST_F(ChainMenu, BackgroundStaysWithinTheMeasuredRates)
{
  struct Rate {
    std::string label;
    unsigned mask;
    double perSecond; // bench_menu_efficiency's background table; none seen: its 68 % upper limit
  };
  std::vector<Rate> const table{
    {"numu", 17, 0.10}, {"nue", 18, 4185}, {"fastmm", 19, 0.11}, {"slowmm", 20, 0.20}, {"slowsearch", 20, 0.11},
  };
  double const seconds = kMilliblocks * 10e-3;
  // The smallest n with P(N > n) < 1e-3 for a Poisson mean `mean`.
  auto const bound = [](double mean) {
    double term = std::exp(-mean), cumulative = term;
    unsigned n = 0;
    while (1 - cumulative >= 1e-3) cumulative += term *= mean / ++n;
    return n;
  };
  for (auto const& r : table) {
    unsigned background = 0;
    for (auto const& d : kt::probedDecisions(job_.out, r.label)) {
      if (d.mask != r.mask) continue;
      bool overInjected = false;
      for (auto const& e : truth_.events)
        overInjected |= d.event == e.milliblock + 1 && d.start <= e.tEnd && e.tStart <= d.start + d.duration;
      background += !overInjected;
    }
    double const mean = r.perSecond * seconds;
    EXPECT_LE(background, bound(mean)) << r.label << ": " << background << " decisions over no injected event in "
                                       << seconds << " s, " << mean << " expected";
    std::cout << r.label << ": " << background << " background decisions, " << mean << " expected\n";
  }
}
