// The shipped electron-neutrino job (PYXCore/fcl/nue_job.fcl: time order,
// density clusters, DBClusterMaker, NuESelect, ClusterAna) run by the
// driver on a simulated recording at nominal occupancy (noise and cosmic
// muons) with injected electron-neutrino-like showers: every shower lies
// in the window of exactly one decision 18, every decision is a few ticks
// long (X and Y clusters of one time), and the background's decisions stay
// within the rate measured for it.

#include "testing/RootFileReader.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  kt::TriggerJobResult nueJob(kt::SimulatedRecording const& rec, std::filesystem::path const& dir,
                              std::string const& settings = {})
  {
    kt::TriggerJob job;
    job.include = "nue_job.fcl";
    job.probe = {"nue"};
    job.endPaths = {"monitor"};
    job.settings = settings;
    return kt::runTriggerJob(rec, dir, job);
  }

  bool covers(kt::ProbedDecision const& d, kt::InjectedEvent const& e)
  {
    return d.start <= e.tStart && d.start + d.duration >= e.tEnd;
  }

  // Clusters entered into the monitor's histogram `name` above `value`
  // (a bin edge), overflow included.
  double entriesAbove(kt::RootHistogram const& h, double value)
  {
    double n = 0;
    for (int bin = 1; bin <= h.nx + 1; ++bin)
      if (h.xmin + (h.xmax - h.xmin) * (bin - 1) / h.nx >= value - 1e-9) n += h.content(bin);
    return n;
  }

  // The cut of kelopyx_nueselect (LinFitVal); the job runs with it.
  constexpr double kLinFitVal = 4.0;

  TEST(NuEChain, ShowersGiveDecisionsCoveringThemAndCosmicMuonsTheirRate)
  {
    kt::TempDir temp{"nue_chain"};
    // Four milliblocks of 5 ms at the nominal noise and cosmic rates (some
    // 90,000 hits each), five showers in each.
    auto const rec = kt::simulate(temp.path(), "rec", {"-n", "4", "--nue-showers", "20", "--seed", "5"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    std::vector<kt::InjectedEvent> showers;
    for (auto const& e : rec.truth.events)
      if (e.type == "nue-shower") showers.push_back(e);
    ASSERT_EQ(showers.size(), 20u);

    auto const r = nueJob(rec, temp.path() / "job");
    ASSERT_EQ(r.status, 0) << r.describe();
    auto const decisions = r.decisions("nue");
    for (auto const& d : decisions) {
      EXPECT_EQ(d.mask, 18u);
      EXPECT_EQ(d.prescale, 1u);
    }
    // A cluster is an X and a Y density cluster of one time, so every
    // decision lasts a few ticks (a shower's hits come within 3, a cosmic
    // muon's within some 20); a longer window would be views of different
    // times paired.
    constexpr std::uint64_t kOwnWindow = 40;
    std::vector<int> used(decisions.size(), 0);
    for (std::size_t i = 0; i != decisions.size(); ++i)
      EXPECT_LE(decisions[i].duration, kOwnWindow) << "decision at " << decisions[i].start;
    // Each shower has exactly one decision covering it, and no decision
    // covers two showers.
    for (auto const& e : showers) {
      int covering = 0;
      for (std::size_t i = 0; i != decisions.size(); ++i)
        if (covers(decisions[i], e)) {
          ++covering;
          ++used[i];
        }
      EXPECT_EQ(covering, 1) << e.line;
    }
    for (std::size_t i = 0; i != decisions.size(); ++i)
      EXPECT_LE(used[i], 1) << "a decision covering two showers";

    // Every decision covering no shower is the background's: cosmic muons
    // whose hits in one view run along the planes within a few cells (the
    // plane-on-cell fit scores that view high).  Measured by hand on 160 ms
    // of this background alone (seeds 1 to 8, four 5 ms milliblocks each):
    // 124 to 167 decisions per 20 ms, some 7,000 a second.  Bound at
    // 10,000 a second.
    long const background = std::count(used.begin(), used.end(), 0);
    double const seconds = 4 * 0.005;
    ::testing::Test::RecordProperty("background_decisions", std::to_string(background));
    EXPECT_LE(background / seconds, 10'000.0) << background << " background decisions";
    EXPECT_GT(background, 0) << "cosmic muons gave none: the cut or the chain changed";

    // The monitor saw every cluster: those scoring above the cut are the
    // decisions (presale 1).
    kt::RootFile const file{temp.path() / "job" / "nue_hist.root"};
    auto const score = file.histogram("clusterana/fCombViewTrackGood");
    EXPECT_EQ(entriesAbove(score, kLinFitVal), double(decisions.size()));
    EXPECT_EQ(file.histogram("clusterana/fNClusters").entries, 4.0);
  }

} // namespace
