// The shipped burst-search job (PYXCore/fcl/burst_job.fcl) run by the
// driver on a small simulated recording: the whole chain runs in every
// milliblock, SNAna prints its counts, and the histogram file holds the
// same counts.

#include "testing/RootFileReader.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>

namespace {

  namespace kt = kelopyx::testing;

  TEST(BurstJob, MonitorsTheMultipletsOfEveryMilliblock)
  {
    kt::TempDir temp{"burst_job"};
    auto const rec = kt::simulate(temp.path(), "rec", {"-n", "3", "--milliblock-length", "1", "--seed", "5"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    kt::TriggerJob job;
    job.include = "burst_job.fcl";
    auto const r = kt::runTriggerJob(rec, temp.path() / "job", job);
    ASSERT_EQ(r.status, 0) << r.describe();

    std::smatch m;
    std::regex const counts{"(\\S+) Pre-cut Events (\\S+) Slices (\\S+) Hits\n(\\S+) Events (\\S+) Slices (\\S+) Hits\n"};
    ASSERT_TRUE(std::regex_search(r.out, m, counts)) << r.out;
    double const preSlices = std::stod(m[2]), preHits = std::stod(m[3]);
    double const slices = std::stod(m[5]), hits = std::stod(m[6]);
    EXPECT_EQ(m[1], "3");
    EXPECT_EQ(m[4], "3");
    // Noise and cosmic-ray hits off the tracks make multiplets.
    EXPECT_GT(preSlices, 0.);
    EXPECT_GE(preHits, 2 * preSlices);
    EXPECT_LE(slices, preSlices);
    EXPECT_GE(hits, 2 * slices);
    EXPECT_LE(hits, 5 * slices);

    kt::RootFile const file{std::filesystem::path{temp.path() / "job" / "burst_hist.root"}};
    auto const pre = file.histogram("snana/counter_precut");
    auto const sel = file.histogram("snana/counter");
    EXPECT_EQ(pre.content(1), 3.);
    EXPECT_EQ(pre.content(2), preSlices);
    EXPECT_EQ(pre.content(3), preHits);
    EXPECT_EQ(sel.content(2), slices);
    EXPECT_EQ(sel.content(3), hits);
    EXPECT_EQ(file.histogram("snana/n_hits_per_slice").entries, slices);
  }

} // namespace
