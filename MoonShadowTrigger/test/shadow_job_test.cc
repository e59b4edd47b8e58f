// MoonShadow in whole jobs: the shipped moon- and sun-shadow job
// (moonshadow_job.fcl: the typical chain up to the track merger, then the
// shadow trigger) run by chainrunner on small simulated recordings of noise
// and cosmic muons, with FW_SEARCH_PATH = <source root>:<build>/share.  The
// recording starts at an hour when the moon stands high over the site, so
// that cosmic muons arrive from within 5 degrees of it.

#include "lunarkit/SkyLocator.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  namespace kt = kelopyx::testing;

  constexpr unsigned kMilliblocks = 6;
  std::string const searchPath = std::string{KELO_SOURCE_DIR} + ":" + KELO_DATA_DIR;
  std::string const ephemeris = std::string{KELO_DATA_DIR} + "/MoonShadowTrigger/orrery/JPLEPH";

  // The first whole hour from 2026-06-01 at which the moon stands within
  // 25 degrees of the zenith, as "YYYY-MM-DDTHH:MM:SS".
  std::string moonHigh()
  {
    shadow::SkyLocator const sky{ephemeris};
    long const june2026 = 1780272000;
    for (long t = june2026; t < june2026 + 60L * 86400; t += 3600) {
      double zenith, azimuth;
      sky.GetMoonPosition(t, zenith, azimuth);
      if (zenith < 25) {
        std::time_t const tt = t;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&tt));
        return text;
      }
    }
    return "";
  }

  // A counter of the endJob text, -1 when its line is missing.
  long counter(std::string const& out, std::string const& label)
  {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex{"\\t" + label + ": +(\\d+)\\n"})) return -1;
    return std::stol(m[1]);
  }

  class ShadowJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("shadow_job");
      start_ = moonHigh();
      ASSERT_FALSE(start_.empty()) << "the moon never rose high in two months";
      recording_ = kt::simulate(temp_->path(), "rec",
                                {"-n", std::to_string(kMilliblocks), "--cosmic-rate", "92000", "--start-time", start_,
                                 "--seed", "31"});
    }
    static void TearDownTestSuite() { temp_.reset(); }

    // Runs moonshadow_job.fcl on the recording with `settings` added, in a
    // folder of its own, with FW_SEARCH_PATH `path`.
    static kt::TriggerJobResult run(std::string const& name, std::string const& settings,
                                    std::string const& path = searchPath)
    {
      kt::TriggerJob job;
      job.include = "moonshadow_job.fcl";
      job.probe = {"shadow"};
      job.endPaths = {"check"};
      job.settings = settings;
      job.environment = {{"FW_SEARCH_PATH", path}};
      return kt::runTriggerJob(recording_, temp_->path() / name, job);
    }

    static inline std::optional<kt::TempDir> temp_;
    static inline std::string start_;
    static inline kt::SimulatedRecording recording_;
  };

  std::string const shadow = "physics.filters.shadow.";

  // Both prescales open (a huge AvgRate, a wide angular weight): every
  // counted track within 5 degrees of a body gives its decision.
  TEST_F(ShadowJob, DecisionsAgreeWithTheCountersOfTheEndOfJob)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("open", shadow + "AvgRate: 1e9\n" + shadow + "AngularSuppression: 1e6\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_NE(job.out.find("=== kelopyx::MoonShadow endJob  \n\tNumber of events:             " +
                           std::to_string(kMilliblocks) + "\n\tNumber of tracks:             "),
              std::string::npos)
      << job.out;
    long const tracks = counter(job.out, "Number of tracks");
    long const sun = counter(job.out, "Number of sun triggers");
    long const moon = counter(job.out, "Number of moon triggers");
    auto const decisions = job.decisions("shadow");
    std::cout << start_ << ": " << tracks << " tracks, " << moon << " moon and " << sun << " sun decisions"
              << std::endl;
    EXPECT_GT(tracks, 100);
    EXPECT_GT(moon, 0) << "no cosmic muon from within 5 degrees of the moon";
    EXPECT_EQ(long(decisions.size()), moon + sun);
    long moonSeen = 0;
    for (auto const& d : decisions) {
      EXPECT_TRUE(d.mask == 29 || d.mask == 30) << d.mask;
      moonSeen += d.mask == 29;
      EXPECT_EQ(d.prescale, 1u);
      EXPECT_GE(d.duration, 1600u);
      EXPECT_GE(d.event, 1u);
      EXPECT_LE(d.event, kMilliblocks);
    }
    EXPECT_EQ(moonSeen, moon);
    // Only tracks with hits reach the decisions in this chain.
    EXPECT_EQ(job.out.find("Tracks fired without hits"), std::string::npos);
  }

  // AvgRate 0: the smart prescale is 0 and nothing fires, but the tracks are
  // still counted and every event gets its (empty) decision list.
  TEST_F(ShadowJob, ZeroAvgRateFiresNothing)
  {
    ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe();
    auto const job = run("closed", shadow + "AvgRate: 0\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_GT(counter(job.out, "Number of tracks"), 100) << job.out;
    EXPECT_EQ(counter(job.out, "Number of sun triggers"), 0);
    EXPECT_EQ(counter(job.out, "Number of moon triggers"), 0);
    EXPECT_TRUE(job.decisions("shadow").empty());
    EXPECT_NE(job.out.find("TrigReport Events total = " + std::to_string(kMilliblocks)), std::string::npos);
  }

  // Missing or broken data files end the job at construction, naming the
  // file, with a status other than 0.
  TEST_F(ShadowJob, DataFileErrorsEndTheJobNamingTheFile)
  {
    fs::path const own = temp_->path() / "data";
    fs::create_directories(own / "MoonShadowTrigger/smart_prescale");
    std::ofstream{own / "MoonShadowTrigger/smart_prescale/PrescaleLookup.txt"} << "1 2 3\n";

    struct Case {
      std::string name, path, says;
    };
    for (auto const& c : {Case{"no ephemeris", KELO_SOURCE_DIR, "\"MoonShadowTrigger/orrery/JPLEPH\""},
                          Case{"no rate table", KELO_DATA_DIR,
                               "\"MoonShadowTrigger/smart_prescale/PrescaleLookup.txt\""},
                          Case{"short rate table", own.string() + ":" + searchPath,
                               "\"" + (own / "MoonShadowTrigger/smart_prescale/PrescaleLookup.txt").string() +
                                 "\" holds 3 readable numbers"}}) {
      auto const job = run("broken", "", c.path);
      EXPECT_NE(job.status, 0) << c.name;
      EXPECT_NE(job.all().find(c.says), std::string::npos) << c.name << "\n" << job.describe();
    }
  }

} // namespace
