// Whole-job tests of KeloPYXTrigger: an EmptyEvent source, DecisionMaker
// standing in for the triggers, and the check at the end of the job.

#include "testing/ArtJob.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, ""};

  struct Scenario {
    std::string name;
    std::string physics;  // the job's physics table contents
    int status;
    std::vector<std::string> has;  // fragments of stdout + stderr
  };

  void PrintTo(Scenario const& s, std::ostream* os) { *os << s.name; }

  std::string job(std::string const& physics)
  {
    return "process_name: DecisionCheck\n"
           "source: { module_type: EmptyEvent maxEvents: 4 }\n"
           "physics: {\n" +
           physics + "\n}\n";
  }

  std::string const makers = R"(
  producers: {
    numu: { module_type: DecisionMaker count: 2 }
    none: { module_type: DecisionMaker count: 0 }
    sparse: { module_type: DecisionMaker skipEvents: [ 3 ] }
    named: { module_type: DecisionMaker instance: "fast" }
  }
  trig: [ numu, none, sparse, named ]
  e: [ check ]
)";

  class DecisionCheckJobs : public testing::TestWithParam<Scenario> {};

  TEST_P(DecisionCheckJobs, EndAsExpected)
  {
    auto const& s = GetParam();
    auto const r = art.runText(job(s.physics));
    EXPECT_EQ(r.status, s.status) << r.describe();
    for (auto const& h : s.has)
      EXPECT_NE(r.all().find(h), std::string::npos) << "missing \"" << h << "\"\n" << r.describe();
  }

  INSTANTIATE_TEST_SUITE_P(
    KeloPYXTrigger,
    DecisionCheckJobs,
    testing::Values(
      Scenario{"NoTriggersConfigured",
               makers + "analyzers: { check: { module_type: KeloPYXTrigger triggers: [] } }",
               0,
               {"TrigReport Events total = 4 passed = 4 failed = 0"}},
      Scenario{"EveryListPresentEmptyListsAccepted",
               makers + R"(analyzers: { check: { module_type: KeloPYXTrigger triggers: [ "numu", "none", "named:fast" ] } })",
               0,
               {"TrigReport Events total = 4 passed = 4 failed = 0"}},
      Scenario{"ListMissingInOneEvent",
               makers + R"(analyzers: { check: { module_type: KeloPYXTrigger triggers: [ "numu", "sparse" ] } })",
               6,
               {"ProductNotFound", "Module label: sparse", "event: 3"}},
      Scenario{"LabelThatNamesNoTrigger",
               makers + R"(analyzers: { check: { module_type: KeloPYXTrigger triggers: [ "moon" ] } })",
               6,
               {"Module label: moon"}},
      Scenario{"InstanceMustMatch",
               makers + R"(analyzers: { check: { module_type: KeloPYXTrigger triggers: [ "named" ] } })",
               6,
               {"Module label: named"}},
      Scenario{"MissingTriggersKey", makers + "analyzers: { check: { module_type: KeloPYXTrigger } }", 9, {"triggers"}}),
    [](auto const& info) { return info.param.name; });

}
