#ifndef testing_JobScenario_h
#define testing_JobScenario_h
// One case of a table of whole-job tests: a job file of the package's
// test jobs, included and followed by lines that override its settings,
// run by `art`; the exit status and fragments of the output expected.
//
//   using Scenario = kelopyx::testing::JobScenario;
//   class FitJobs : public testing::TestWithParam<Scenario> {};
//   TEST_P(FitJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }
//   INSTANTIATE_TEST_SUITE_P(Products, FitJobs, testing::Values(
//     Scenario{"NoSlices", "fit_slices.fcl", "physics.producers.s.slices: []", 0, {"Number of slices input: 0"}}));

#include "testing/ArtJob.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  struct JobScenario {
    std::string name;
    std::string job;                      // a job file on the configuration path
    std::string override;                 // lines appended after including it
    int status = 0;                       // the exit status
    std::vector<std::string> has{};       // fragments of stdout + stderr
    std::vector<std::string> lacks{};     // fragments that must not appear
  };

  inline void PrintTo(JobScenario const& s, std::ostream* os) { *os << s.name; }

  // The line a job that ends well prints last.
  inline std::string const jobCompleted = "Art has completed and will exit with status 0.";

  inline void expectJob(ArtJob const& art, JobScenario const& s)
  {
    auto const r = art.runText("#include \"" + s.job + "\"\n" + s.override + "\n");
    EXPECT_EQ(r.status, s.status) << r.describe();
    for (auto const& h : s.has)
      EXPECT_NE(r.all().find(h), std::string::npos) << "missing \"" << h << "\"\n" << r.describe();
    for (auto const& l : s.lacks)
      EXPECT_EQ(r.all().find(l), std::string::npos) << "unexpected \"" << l << "\"\n" << r.describe();
    // Under the sanitizers a report would otherwise pass for an expected failure.
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(r.all().find(report), std::string::npos) << r.describe();
  }

} // namespace kelopyx::testing

#endif
