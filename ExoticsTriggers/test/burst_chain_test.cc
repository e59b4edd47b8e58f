// The shipped burst-search job (PYXCore/fcl/burst_job.fcl) run by the
// driver on a simulated recording of cosmic rays and noise at nominal
// occupancy, once as it is and once with a burst injected (the same seed
// otherwise, so the same background hits): the burst's deposits show up
// in SNAna's selected-slice count, one small multiplet each.

#include "testing/RootFileReader.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  struct Counts {
    double preSlices = 0, slices = 0, hits = 0;
  };

  // Runs the job on `rec` in `dir`: the counts SNAna printed at the end,
  // checked against its histogram file.
  Counts burstJob(kt::SimulatedRecording const& rec, std::filesystem::path const& dir)
  {
    kt::TriggerJob job;
    job.include = "burst_job.fcl";
    auto const r = kt::runTriggerJob(rec, dir, job);
    EXPECT_EQ(r.status, 0) << r.describe();
    std::smatch m;
    std::regex const counts{
      "(\\S+) Pre-cut Events (\\S+) Slices (\\S+) Hits\n(\\S+) Events (\\S+) Slices (\\S+) Hits\n"};
    if (!std::regex_search(r.out, m, counts)) {
      ADD_FAILURE() << "no counts in\n" << r.out;
      return {};
    }
    Counts c{std::stod(m[2]), std::stod(m[5]), std::stod(m[6])};
    kt::RootFile const file{dir / "burst_hist.root"};
    auto const sel = file.histogram("snana/counter");
    EXPECT_EQ(sel.content(1), std::stod(m[4]));
    EXPECT_EQ(sel.content(2), c.slices); // bin "Slice" (value 1)
    EXPECT_EQ(sel.content(3), c.hits);
    return c;
  }

  TEST(BurstChain, InjectedBurstRaisesTheSelectedSliceCountByItsDeposits)
  {
    kt::TempDir temp{"burst_chain"};
    // One milliblock of 2.5 ms at the nominal noise and cosmic rates.
    std::vector<std::string> const options{"-n", "1", "--milliblock-length", "2.5", "--seed", "17"};
    auto const quiet = kt::simulate(temp.path(), "quiet", options);
    ASSERT_EQ(quiet.simulation.status, 0) << quiet.simulation.describe();
    std::vector<std::string> withBurst = options;
    withBurst.insert(withBurst.end(), {"--burst", "1"});
    auto const burst = kt::simulate(temp.path(), "burst", withBurst);
    ASSERT_EQ(burst.simulation.status, 0) << burst.simulation.describe();

    // Deposits of two hits or more can make a multiplet (a single hit
    // cannot: at least 2 hits make one).
    double deposits = 0, paired = 0;
    for (auto const& e : burst.truth.events) {
      ASSERT_EQ(e.type, "burst-deposit") << e.line;
      ++deposits;
      paired += e.hits >= 2;
    }
    ASSERT_EQ(deposits, 200);
    ASSERT_GT(paired, 120);

    Counts const background = burstJob(quiet, temp.path() / "quiet_job");
    Counts const signal = burstJob(burst, temp.path() / "burst_job");
    double const added = signal.slices - background.slices;
    ::testing::Test::RecordProperty("background_slices", std::to_string(background.slices));
    ::testing::Test::RecordProperty("burst_slices", std::to_string(signal.slices));
    ::testing::Test::RecordProperty("paired_deposits", std::to_string(paired));
    // Nearly every deposit of 2 to 4 hits is one selected multiplet (here
    // 588 -> 742 slices, 154 added for 154 such deposits; seeds 3, 5, 9, 11
    // add 150, 159, 153, 155 for 151, 157, 151, 154): a deposit may take
    // a background hit close by, fall onto a track or split a background
    // chain in two.
    EXPECT_GE(added, 0.9 * paired) << background.slices << " -> " << signal.slices << ", "
                                   << paired << " deposits of 2 hits or more";
    EXPECT_LE(added, 1.05 * paired) << background.slices << " -> " << signal.slices << ", "
                                    << paired << " deposits of 2 hits or more";
    // And they carry 2 to 4 hits each.
    double const addedHits = signal.hits - background.hits;
    EXPECT_GE(addedHits, 2 * 0.9 * paired);
    EXPECT_LE(addedHits, 4 * 1.05 * paired);
    // Far above the background's own fluctuation.
    EXPECT_GT(added, 3 * std::sqrt(background.slices));
  }

} // namespace
