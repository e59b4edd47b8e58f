// FastMMTrigger as a module, on slice lists written in the job
// (fastmm_slices.fcl: a late bright slice, a dim one, an early bright one,
// in every event): what it puts, in which order, and what the filter
// returns, with the prescale counted over the whole job.

#include "testing/JobScenario.h"
#include "testing/ProbedDecisions.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  kt::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  struct Expected {
    unsigned event;
    std::uint64_t start, duration;
  };

  struct Case {
    std::string name;
    std::string settings; // after including fastmm_slices.fcl
    unsigned prescale;
    std::vector<Expected> decisions; // in output order
    unsigned passed;                 // events the filter passes, of 3
  };

  std::string const late = "{ times: [ 6000, 6010, 6100, 6110, 6200, 6210 ] planes: [ 2, 3, 400, 401, 888, 889 ] "
                           "cells: [ 100, 100, 150, 150, 200, 200 ] views: [ 1, 2, 1, 2, 1, 2 ] "
                           "adcs: [ 2000, 2000, 2000, 2000, 2000, 2000 ] }";
  std::string const dim = "{ times: [ 3000, 3010, 3100, 3110, 3200, 3210 ] planes: [ 2, 3, 400, 401, 888, 889 ] "
                          "cells: [ 100, 100, 150, 150, 200, 200 ] views: [ 1, 2, 1, 2, 1, 2 ] "
                          "adcs: [ 100, 100, 100, 100, 100, 100 ] }";
  std::string const slices = "physics.producers.space.slices: ";

  TEST(FastMMModule, PutsTheDecisionsOfItsSlicesInSliceOrder)
  {
    Case const cases[] = {
      // Two accepted slices in an event: two decisions, the later slice's
      // first as it comes first in the list.
      {"every accepted slice", "", 1, {{1, 6000, 210}, {1, 1000, 210}, {2, 6000, 210}, {2, 1000, 210},
                                       {3, 6000, 210}, {3, 1000, 210}}, 3},
      // Accepted slices 1..6 of the job, two an event: 2 and 5 pass, the
      // early slice of event 1 and the late one of event 3; event 2 gets
      // an empty list and fails.  Counting afresh in each event would give
      // the early slice of every event.
      {"prescale 3 over the job", "physics.filters.fastmm.prescale: 3\n", 3, {{1, 1000, 210}, {3, 6000, 210}}, 2},
      // 1, 3, 5: the late slice of every event.
      {"prescale 2 over the job", "physics.filters.fastmm.prescale: 2\n", 2,
       {{1, 6000, 210}, {2, 6000, 210}, {3, 6000, 210}}, 3},
      // No slices at all: an empty decision list (the probe reads it) and
      // no event passes.
      {"empty slice list", slices + "[]\n", 1, {}, 0},
      {"only the dim slice", slices + "[ " + dim + " ]\n", 1, {}, 0},
      {"one slice", slices + "[ " + late + " ]\n", 1, {{1, 6000, 210}, {2, 6000, 210}, {3, 6000, 210}}, 3},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      auto const r = art.runText("#include \"fastmm_slices.fcl\"\n" + c.settings);
      ASSERT_EQ(r.status, 0) << r.describe();
      auto const found = kt::probedDecisions(r.out, "fastmm");
      ASSERT_EQ(found.size(), c.decisions.size()) << r.out;
      for (std::size_t i = 0; i != found.size(); ++i) {
        EXPECT_EQ(found[i].event, c.decisions[i].event) << "decision " << i;
        EXPECT_EQ(found[i].start, c.decisions[i].start) << "decision " << i;
        EXPECT_EQ(found[i].duration, c.decisions[i].duration) << "decision " << i;
        EXPECT_EQ(found[i].mask, 19u) << "decision " << i;
        EXPECT_EQ(found[i].prescale, c.prescale) << "decision " << i;
      }
      std::string const report = "TrigReport Events total = 3 passed = " + std::to_string(c.passed) +
                                 " failed = " + std::to_string(3 - c.passed);
      EXPECT_NE(r.out.find(report), std::string::npos) << report << "\n" << r.out;
    }
  }

} // namespace
