// Whole-job tests of TimeSlice, RemoveNoise and DCMSlice: `art` runs the jobs of
// test/jobs (sometimes with settings overridden at the end of the job
// text) with the shared test plug-ins; HitProductCheck in the job compares
// the products with the expectations written in the job file.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  // Shared by every scenario and const, so nothing one scenario sets can carry over to the next
  // through it.
  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  // The suite is instantiated several times below. The instantiation prefix becomes part of the
  // test name, which is why CheckerSeesAWrongBoundary can appear under both Products and
  // ReadoutUnitGroups.
  class SlicingJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(SlicingJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  // Settings built on this prefix go at the end of the job text, where a later FHiCL assignment
  // replaces an earlier one. Two of them need a newline in between.
  std::string const window = "physics.filters.window.";

  // The last case replaces only the expected boundaries of the second grouped list. The job must
  // then report the real ones, [0, 3, 7], which are groups of 3 and 4 hits.
  INSTANTIATE_TEST_SUITE_P(
    Products,
    SlicingJobs,
    testing::Values(
      Scenario{"WorkedExampleThroughTheChain", "windows_chain.fcl", "", 0, {completed}},
      Scenario{"EventWithoutHits", "windows_empty.fcl", "", 0, {completed}},
      Scenario{"MinHitsMinusOneAndZero", "windows_minhits.fcl", "", 0, {completed}},
      Scenario{"StandardSettingsOnMilliblocks", "windows_standard.fcl", "", 0, {completed}},
      // The checks can fail: a wrong expectation ends the job.
      Scenario{"CheckerSeesAWrongBoundary",
               "windows_chain.fcl",
               "physics.analyzers.check.grouped_lists[1].boundaries: [ 0, 4, 7 ]",
               1,
               {"HitProductCheck", "cull:TDCSliceClean: boundaries [0, 3, 7]"}}),
    [](auto const& info) { return info.param.name; });

  // Each case points one module at a product that no module makes, and looks for that made-up name
  // in the output, so a failed lookup of some other product would not satisfy it.
  INSTANTIATE_TEST_SUITE_P(
    Failures,
    SlicingJobs,
    testing::Values(
      Scenario{"TimeSliceInputMissing",
               "windows_chain.fcl",
               window + "instance: \"NoSuchHits\"",
               6,
               {"ProductNotFound", "NoSuchHits"}},
      Scenario{"RemoveNoiseInputMissing",
               "windows_chain.fcl",
               "physics.filters.cull.gh_label: \"nosuchlabel\"",
               6,
               {"ProductNotFound", "nosuchlabel"}}),
    [](auto const& info) { return info.param.name; });

  // NegativeWindow also sets MinHits to 0, the one value that permits a zero window, to show that
  // a negative window is refused even then. MinHitsBeyond32Bits goes through cull instead, with
  // 2^32, one above the largest accepted value.
  INSTANTIATE_TEST_SUITE_P(
    Settings,
    SlicingJobs,
    testing::Values(
      Scenario{"ZeroWindowWithMinHits", "windows_settings.fcl", window + "TimeWindow: 0", 9, {"TimeWindow 0"}},
      Scenario{"NegativeWindow",
               "windows_settings.fcl",
               window + "TimeWindow: -4\n" + window + "MinHits: 0",
               9,
               {"TimeWindow -4"}},
      Scenario{"WindowNotANumber", "windows_settings.fcl", window + "TimeWindow: nan", 9, {"TimeWindow", "nan"}},
      Scenario{"ZeroWindowWithMinHitsZero",
               "windows_settings.fcl",
               window + "TimeWindow: 0\n" + window + "MinHits: 0",
               0,
               {completed}},
      Scenario{"MinHitsBeyond32Bits",
               "windows_settings.fcl",
               "physics.filters.cull.MinHits: 4294967296",
               9,
               {"MinHits", "4294967296"}}),
    [](auto const& info) { return info.param.name; });

  std::string const dcmCheck = "physics.analyzers.check.grouped_lists[0].";

  // The shuffled case changes only the hit order of a job that otherwise completes, so its failure
  // comes from the order alone. In dcm_chain.fcl the real boundaries [0, 2, 5, 6] mean groups of
  // 2, 3 and 1 hits.
  INSTANTIATE_TEST_SUITE_P(
    ReadoutUnitGroups,
    SlicingJobs,
    testing::Values(
      Scenario{"GroupsAtEveryChangeOfDCM", "dcm_chain.fcl", "", 0, {completed}},
      Scenario{"OneGroupPerDCMInDeliveryOrder", "dcm_standard.fcl", "", 0, {completed}},
      // Shuffled, a DCM reads many groups: the checker sees it.
      Scenario{"ShuffledHitsReadByADCMMoreThanOnce",
               "dcm_standard.fcl",
               "physics.producers.daq.milliblock.order: \"shuffled\"",
               1,
               {"HitProductCheck", "reads more than one group"}},
      Scenario{"CheckerSeesAWrongBoundary",
               "dcm_chain.fcl",
               dcmCheck + "boundaries: [ 0, 3, 6 ]",
               1,
               {"HitProductCheck", "dcm:DCMSlice: boundaries [0, 2, 5, 6]"}},
      Scenario{"InputMissing",
               "dcm_chain.fcl",
               "physics.filters.dcm.hits_label: \"nosuchlabel\"",
               6,
               {"ProductNotFound", "nosuchlabel"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
