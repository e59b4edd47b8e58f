// The moon-shadow trigger at the end of the typical chain (sort, time
// windows, noise cull, slices, track fit, merger), run by chainrunner on a
// simulated recording in which, in every milliblock, one muon arrives from
// where the moon stands and one from where the sun stands, among the
// ordinary cosmic rays.  With the sky-rate and angular prescales set so
// that they always pass, each of those tracks must give its decision (29
// for the moon, 30 for the sun) over its hits, and the cosmic rays about
// as many as come from within 5 degrees of the two bodies.
//
// The recording starts at 2026-07-10T16:30:00 UTC, when the moon stands
// at zenith angle 34.7, azimuth 236.1 and the sun at 33.7, 131.5: both
// well up and 53 degrees apart, so no track is near both.

#include "recsim/SkyRate.h"

#include "testing/ProbedDecisions.h"
#include "testing/RunProgram.h"
#include "testing/SimTruth.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;
namespace kt = kelopyx::testing;
namespace rs = kelopyx::recsim;

namespace {

  constexpr unsigned kMilliblocks = 8;
  constexpr double kCosmicRateHz = 148'000;

  using Decision = kt::ProbedDecision;

  bool covers(Decision const& d, kt::InjectedEvent const& e)
  {
    return d.event == e.milliblock + 1 && d.start <= e.tStart && d.start + d.duration >= e.tEnd;
  }

  // The decision of that track itself: its window is the track's hits and
  // 800 ticks each side (give or take a hit the fit leaves out).  A cosmic
  // muon from the same cone a few microseconds away can cover the track as
  // well, but not with this window.
  bool isOf(Decision const& d, kt::InjectedEvent const& e)
  {
    auto const near = [](std::uint64_t a, std::uint64_t b) { return (a > b ? a - b : b - a) <= 8; };
    return covers(d, e) && near(d.start + 800, e.tStart) && near(d.start + d.duration - 800, e.tEnd);
  }

  // Everything but the prescales as a user would set them; those pass
  // always: AvgRate far above any sky rate, AngularSuppression so wide
  // that the weight is 1 to many decimals.
  std::string const kJob = R"(#include "kelopyx_prolog.fcl"
process_name: ShadowChain
daq: @local::kelopyx_daq
services: { message: { destinations: { console: { threshold: "WARNING" } } } }
source: @local::kelopyx_source
physics: {
  filters: {
    sort: @local::kelopyx_sortbytdc
    window: @local::kelopyx_timeslice
    cull: @local::kelopyx_removenoise
    space: @local::kelopyx_spaceslice
    merge: @local::kelopyx_merge2dtracks
    shadow: {
      module_type: MoonShadow
      prescale: 1
      Track3DLabel: "merge"
      InputHitLabel: "daq"
      InputHitInstance: ""
      LengthCut: 200.0
      BinCut: 20
      AvgRate: 1e12
      AngularSuppression: 1e6
    }
  }
  producers: { fit: @local::kelopyx_trackfit }
  analyzers: { probe: { module_type: DecisionProbe decisions: [ "shadow" ] } }
  trigger: [ sort, window, cull, space, fit, merge, shadow ]
  show: [ probe ]
  trigger_paths: [ trigger ]
  end_paths: [ show ]
}
)";

  class ChainShadow : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("shadowchain");
      fs::path const dir = temp_->path();
      fs::path const rec = dir / "rec";
      kt::EnvironmentChanges const env{
        {"FW_SEARCH_PATH", std::string{KELO_SOURCE_DIR} + ":" + KELO_DATA_DIR},
        {"CET_PLUGIN_PATH", KELO_PLUGIN_DIR},
        {"FHICL_FILE_PATH", KELO_FCL_DIR}};
      simulation_ = kt::runProgram(
        KELO_SIMULATE,
        {"-o", rec.string(), "-p", "sh", "-n", std::to_string(kMilliblocks), "--cosmic-rate",
         std::to_string(kCosmicRateHz), "--start-time", "2026-07-10T16:30:00",
         "--moon-tracks", "1", "--sun-tracks", "1", "--seed", "4242", "-q"},
        dir, env);
      if (simulation_.status != 0) return;
      std::ofstream{dir / "job.fcl"} << kJob << "daq.millislice_file_directory: \""
                                     << rec.string() << "\"\n"
                                     << "daq.millislice_file_prefix: \"sh\"\n";
      job_ = kt::runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir, env);
      truth_ = kt::readTruth(rec / "sh_truth.txt");
      decisions_ = kt::probedDecisions(job_.out, "shadow");
    }

    static void TearDownTestSuite() { temp_.reset(); }

    // A counter of the endJob text, -1 when it is missing.
    static long counter(std::string const& label)
    {
      std::smatch m;
      std::regex const r{"\t" + label + ": +(\\d+)\n"};
      return std::regex_search(job_.out, m, r) ? std::stol(m[1]) : -1;
    }

    static rs::SkyDirection directionOf(kt::InjectedEvent const& e)
    {
      auto f = kt::truthFields(e.line);
      return {std::stod(f["zenith_deg"]), std::stod(f["azimuth_deg"])};
    }

    static inline std::optional<kt::TempDir> temp_;
    static inline kt::JobResult simulation_;
    static inline kt::JobResult job_;
    static inline kt::Truth truth_;
    static inline std::vector<Decision> decisions_;
  };

} // namespace

TEST_F(ChainShadow, EveryTrackFromTheMoonOrTheSunGivesItsDecisionOverItsHits)
{
  ASSERT_EQ(simulation_.status, 0) << simulation_.describe();
  ASSERT_EQ(job_.status, 0) << job_.describe();
  ASSERT_EQ(truth_.milliblocks, kMilliblocks);
  ASSERT_EQ(truth_.events.size(), 2 * kMilliblocks);
  for (auto const& e : truth_.events) {
    ASSERT_TRUE(e.type == "moon-track" || e.type == "sun-track") << e.line;
    unsigned const mine = e.type == "moon-track" ? 29 : 30;
    unsigned const other = 59 - mine;
    auto const is = [&](unsigned trigger) {
      return [&, trigger](Decision const& d) { return d.mask == trigger && isOf(d, e); };
    };
    EXPECT_EQ(std::count_if(decisions_.begin(), decisions_.end(), is(mine)), 1)
      << "decision " << mine << " for " << e.line << "\n" << job_.out;
    EXPECT_EQ(std::count_if(decisions_.begin(), decisions_.end(), is(other)), 0) << e.line;
  }
  for (auto const& d : decisions_) EXPECT_EQ(d.prescale, 1u) << "decision at " << d.start;
  EXPECT_EQ(counter("Number of events"), long(kMilliblocks)) << job_.out;
  auto const moon = std::count_if(decisions_.begin(), decisions_.end(),
                                  [](Decision const& d) { return d.mask == 29; });
  EXPECT_EQ(counter("Number of moon triggers"), moon) << job_.out;
  EXPECT_EQ(counter("Number of sun triggers"), long(decisions_.size()) - moon) << job_.out;
}

// Cosmic muons that happen to arrive from within 5 degrees of the moon or
// the sun fire as well: as many as the cones' share of the cosmic-ray sky
// (their rate in the simulator's model over the whole rate) of the tracks
// the trigger looked at.
TEST_F(ChainShadow, CosmicRaysFireAsOftenAsTheConesPredict)
{
  ASSERT_EQ(job_.status, 0) << job_.describe();
  ASSERT_EQ(truth_.events.size(), 2 * kMilliblocks);
  auto const background = std::count_if(decisions_.begin(), decisions_.end(), [](Decision const& d) {
    return std::none_of(truth_.events.begin(), truth_.events.end(),
                        [&](auto const& e) { return isOf(d, e); });
  });
  long const tracks = counter("Number of tracks");
  ASSERT_GT(tracks, long(truth_.events.size())) << job_.out;
  double const share = (rs::coneRate(directionOf(truth_.events[0]), 5, kCosmicRateHz) +
                        rs::coneRate(directionOf(truth_.events[1]), 5, kCosmicRateHz)) /
                       kCosmicRateHz;
  double const expected = share * double(tracks - long(truth_.events.size()));
  std::cout << "cosmic tracks looked at: " << tracks - long(truth_.events.size())
            << ", share of the two cones " << share << ": " << expected
            << " decisions expected, " << background << " made" << std::endl;
  // The share at each body, for the record.
  for (std::size_t k : {0, 1})
    std::cout << truth_.events[k].type << " cone: "
              << rs::coneRate(directionOf(truth_.events[k]), 5, kCosmicRateHz) / kCosmicRateHz
              << " of the sky" << std::endl;
  EXPECT_NEAR(double(background), expected, 4 * std::sqrt(expected) + 0.25 * expected)
    << job_.out;
}
