// Whole-job tests of SortByTDC: `art` runs each job of test/jobs with the
// shared test plug-ins; HitProductCheck in the job compares the sorted
// list with the expectations written in the job file.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class SortJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(SortJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;

  INSTANTIATE_TEST_SUITE_P(
    TimeOrder,
    SortJobs,
    testing::Values(Scenario{"EqualTimesByPlaneThenCell", "sort_ties.fcl", "", 0, {completed}},
                    Scenario{"EmptyInput", "sort_empty.fcl", "", 0, {completed}},
                    Scenario{"Milliblocks", "sort_milliblock.fcl", "", 0, {completed}},
                    Scenario{"MissingInput", "sort_missing_input.fcl", "", 6, {"ProductNotFound", "make"}},
                    Scenario{"MissingKey", "sort_no_instance_key.fcl", "", 9, {"hits_instance"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
