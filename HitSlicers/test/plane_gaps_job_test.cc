// Whole-job tests of SpaceSlice and TDSlice behind SortByTDC, TimeSlice and
// RemoveNoise: `art` runs the jobs of test/jobs (sometimes with settings
// overridden at the end of the job text); HitProductCheck in the job
// compares the slice lists with the expectations written in the job file.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

  // One runner serves every scenario below. It is const, so no test can change the setup for the
  // next, and its three macros must be defined when this file is compiled.
  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class PlaneGapJobs : public testing::TestWithParam<Scenario> {};

  // A job that is meant to fail passes here too, as long as it ends the way its Scenario says.
  TEST_P(PlaneGapJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  // Both prefixes end in a dot so that a parameter name can follow directly. They cover only the
  // first setting of an override, so a second one starts after a newline with its full path.
  std::string const space = "physics.filters.space.";
  std::string const views = "physics.filters.views.";

  // A piece must have more than MinHits hits, so at MinHits 2 the four-hit slice stays and the
  // two-hit ones go; its view split then gives two lists of 2. With MaxZGap 10 the step from 12 to
  // 20 is 8 and no longer cuts, so 4 and 2 hits become 6. That override replaces the whole
  // slice_lists, leaving the views unchecked, while the indexed ones change a single entry.
  INSTANTIATE_TEST_SUITE_P(
    Products,
    PlaneGapJobs,
    testing::Values(
      Scenario{"HitsThroughTheWholeChain", "slices_chain.fcl", "", 0, {completed}},
      Scenario{"EmptyInputsGiveEmptyLists", "slices_empty.fcl", "", 0, {completed}},
      Scenario{"StandardSettingsOnMilliblocks", "slices_standard.fcl", "", 0, {completed}},
      // MinHits 2 drops the two-hit slices; MaxZGap 10 joins 10-12 and 20-21.
      Scenario{"MinHitsTwo",
               "slices_chain.fcl",
               space + "MinHits: 2\n"
                       "physics.analyzers.check.slice_lists: [ { tag: \"space:TimeSpaceSlice\" sizes: [ 4 ] "
                       "planes: [ 10, 11, 11, 12 ] }, { tag: \"views\" sizes: [ 2, 2 ] } ]",
               0,
               {completed}},
      Scenario{"WiderGap",
               "slices_chain.fcl",
               space + "MaxZGap: 10\n"
                       "physics.analyzers.check.slice_lists: [ { tag: \"space:TimeSpaceSlice\" sizes: [ 6, 2, 2 ] "
                       "planes: [ 10, 11, 11, 12, 20, 21, 3, 4, 3000, 3001 ] } ]",
               0,
               {completed}},
      Scenario{"NegativeMinHitsKeepsNothing",
               "slices_chain.fcl",
               space + "MinHits: -1\n"
                       "physics.analyzers.check.slice_lists: [ { tag: \"space:TimeSpaceSlice\" sizes: [] }, "
                       "{ tag: \"views\" sizes: [] } ]",
               0,
               {completed}},
      // The checks can fail: a wrong expectation ends the job.
      Scenario{"CheckerSeesWrongSizes",
               "slices_chain.fcl",
               "physics.analyzers.check.slice_lists[0].sizes: [ 4, 2, 2 ]",
               1,
               {"HitProductCheck", "space:TimeSpaceSlice: sizes [4, 2, 2, 2]"}},
      Scenario{"CheckerSeesWrongViewSplit",
               "slices_chain.fcl",
               "physics.analyzers.check.slice_lists[1].views_of: \"views\"",
               1,
               {"HitProductCheck", "views: not the views of views"}}),
    [](auto const& info) { return info.param.name; });

  // Each case spoils one setting of the working chain job and expects its name or value in the
  // output. 2147483648 is one more than a signed 32-bit MaxZGap can hold, and 4294967296 one more
  // than an unsigned 32-bit MinHits can. A MinHits of -1 is no failure: it is accepted above and
  // keeps nothing. Scenario names become test names, so they must be unique within a suite and
  // free of spaces.
  INSTANTIATE_TEST_SUITE_P(
    Failures,
    PlaneGapJobs,
    testing::Values(
      Scenario{"SpaceSliceInputMissing",
               "slices_chain.fcl",
               space + "instance: \"NoSuchGroups\"",
               6,
               {"ProductNotFound", "NoSuchGroups"}},
      Scenario{"TDSliceInputMissing",
               "slices_chain.fcl",
               views + "slice_label: \"nosuchlabel\"",
               6,
               {"ProductNotFound", "nosuchlabel"}},
      Scenario{"MaxZGapMissing", "slices_chain.fcl", space + "MaxZGap: @erase", 9, {"MaxZGap"}},
      Scenario{"SliceInstanceMissing", "slices_chain.fcl", views + "slice_instance: @erase", 9, {"slice_instance"}},
      Scenario{"MaxZGapNotAnInteger", "slices_chain.fcl", space + "MaxZGap: \"wide\"", 9, {"MaxZGap"}},
      Scenario{"MaxZGapBeyond32Bits", "slices_chain.fcl", space + "MaxZGap: 2147483648", 9, {"MaxZGap", "2147483648"}},
      Scenario{"MinHitsBeyond32Bits", "slices_chain.fcl", space + "MinHits: 4294967296", 9, {"MinHits", "4294967296"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
