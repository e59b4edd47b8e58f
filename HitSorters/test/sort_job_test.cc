// Whole-job tests of SortByTDC: `art` runs each job of test/jobs (or a job
// written here) with the shared test plug-ins; HitProductCheck in the job
// compares the sorted list with the expectations written in the job file.

#include "testing/ArtJob.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  struct Scenario {
    std::string name;
    std::string job; // the job's text
    int status;
    std::vector<std::string> has; // fragments of stdout + stderr
  };

  // A job of test/jobs, included as it is.
  std::string file(std::string const& name) { return "#include \"" + name + "\"\n"; }

  void PrintTo(Scenario const& s, std::ostream* os) { *os << s.name; }

  class SortJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(SortJobs, EndAsExpected)
  {
    auto const& s = GetParam();
    auto const r = art.runText(s.job);
    EXPECT_EQ(r.status, s.status) << r.describe();
    for (auto const& h : s.has)
      EXPECT_NE(r.all().find(h), std::string::npos) << "missing \"" << h << "\"\n" << r.describe();
  }

  std::string const completed = "Art has completed and will exit with status 0.";

  std::string const withoutInstanceKey = R"(
process_name: SortNoKey
source: { module_type: EmptyEvent }
physics: {
  producers: { make: { module_type: HitListMaker times: [ 1 ] } }
  filters: { sort: { module_type: SortByTDC hits_label: "make" } }
  p: [ make, sort ]
}
)";

  INSTANTIATE_TEST_SUITE_P(
    TimeOrder,
    SortJobs,
    testing::Values(Scenario{"EqualTimesByPlaneThenCell", file("sort_ties.fcl"), 0, {completed}},
                    Scenario{"EmptyInput", file("sort_empty.fcl"), 0, {completed}},
                    Scenario{"Milliblocks", file("sort_milliblock.fcl"), 0, {completed}},
                    Scenario{"MissingInput", file("sort_missing_input.fcl"), 6, {"ProductNotFound", "make"}},
                    Scenario{"MissingKey", withoutInstanceKey, 9, {"hits_instance"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
