// Whole-job tests of Slicer3D (and of DCMSlice's standard settings): `art` runs test/jobs/cells_chain.fcl, whose
// slice lists are written in the job; HitProductCheck compares the runs
// with the expectations in the job file, and the end-of-job counts are
// read from the output.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  class CellGapJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(CellGapJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  std::string const completed = kelopyx::testing::jobCompleted;
  std::string const cells = "physics.filters.cells.";
  std::string const check = "physics.analyzers.check.slice_lists: ";

  std::string counts(int events, int in, int out, int hitsIn, int hitsOut)
  {
    return "=== kelopyx::Slicer3D end ===\n"
           "\t# of events:             " + std::to_string(events) + "\n"
           "\t# of slices input:     " + std::to_string(in) + "\n"
           "\t# of slices output:    " + std::to_string(out) + "\n"
           "\t# of hits input:         " + std::to_string(hitsIn) + "\n"
           "\t# of hits output:        " + std::to_string(hitsOut) + "\n";
  }

  INSTANTIATE_TEST_SUITE_P(
    Products,
    CellGapJobs,
    testing::Values(
      Scenario{"RunsAndCounts", "cells_chain.fcl", "", 0, {completed, counts(2, 6, 6, 26, 18)}},
      // MinHit 2 keeps {20} and cuts the Y pair {3, 4} and the single {50}.
      Scenario{"MinHitTwo",
               "cells_chain.fcl",
               cells + "MinHit: 2\n" + check +
                 "[ { tag: \"cells:Tolm3DSlicer\" sizes: [ 4, 2, 1, 2, 3, 1 ] "
                 "cells: [ 5, 6, 6, 7, 9, 10, 20, 3, 4, 30, 31, 32, 50 ] } ]",
               0,
               {completed, counts(2, 6, 12, 26, 26)}},
      // MinHit 1 wraps: every view is cut, nothing is put.
      Scenario{"MinHitOnePutsNothing",
               "cells_chain.fcl",
               cells + "MinHit: 1\n" + check + "[ { tag: \"cells:Tolm3DSlicer\" sizes: [] } ]",
               0,
               {completed, counts(2, 6, 0, 26, 0)}},
      Scenario{"EmptySliceList",
               "cells_chain.fcl",
               "physics.producers.slices.slices: []\n" + check + "[ { tag: \"cells:Tolm3DSlicer\" sizes: [] } ]",
               0,
               {completed, counts(2, 0, 0, 0, 0)}},
      // The prolog's DCMSlice and Slicer3D on milliblocks behind the standard slicing.
      Scenario{"StandardSettingsOnMilliblocks", "grouping_standard.fcl", "", 0,
               {completed, "=== kelopyx::Slicer3D end ===\n\t# of events:             3\n"}}),
    [](auto const& info) { return info.param.name; });

  INSTANTIATE_TEST_SUITE_P(
    Failures,
    CellGapJobs,
    testing::Values(
      Scenario{"InputMissing", "cells_chain.fcl", cells + "InputInstance: \"NoSuchSlices\"", 6,
               {"ProductNotFound", "NoSuchSlices"}},
      Scenario{"MaxCellGapMissing", "cells_chain.fcl", cells + "MaxCellGap: @erase", 9, {"MaxCellGap"}},
      Scenario{"MinHitNotAnInteger", "cells_chain.fcl", cells + "MinHit: \"few\"", 9, {"MinHit"}},
      Scenario{"MinHitBeyond32Bits", "cells_chain.fcl", cells + "MinHit: 4294967296", 9, {"MinHit", "4294967296"}},
      Scenario{"MisspelledKey", "cells_chain.fcl", cells + "MaxCelGap: 2", 9, {"MaxCelGap"}},
      Scenario{"DCMSliceInputMissing", "grouping_standard.fcl", "physics.filters.dcm.hits_label: \"nodaq\"", 6,
               {"ProductNotFound", "nodaq"}},
      Scenario{"DCMSliceInstanceMissing", "grouping_standard.fcl", "physics.filters.dcm.instance: @erase", 9,
               {"instance"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
