// Whole-job tests of KeloPYXTrigger: an EmptyEvent source, DecisionMaker
// standing in for the triggers (test/jobs/decision_check.fcl), and the
// check at the end of the job, configured by each case.

#include "testing/JobScenario.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  // Shared by every case and const, so no case can alter the setup of the next. The three KELO_
  // macros are not defined here, so the build has to supply them.
  kelopyx::testing::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  using Scenario = kelopyx::testing::JobScenario;

  // The case's check.
  std::string check(std::string const& table) { return "physics.analyzers.check: " + table; }

  // Every case runs this same configuration and differs only in the table that check() puts at
  // physics.analyzers.check.
  std::string const job = "decision_check.fcl";

  class DecisionCheckJobs : public testing::TestWithParam<Scenario> {};

  // All expectations travel in the Scenario, so a new case needs only a new entry below.
  TEST_P(DecisionCheckJobs, EndAsExpected) { kelopyx::testing::expectJob(art, GetParam()); }

  // In the cases expecting 0, all 4 events must pass. "sparse" must fail naming event 3, even
  // though "numu" is listed before it. "named:fast" is accepted but "named" alone is not, so a
  // label without its instance must not match. Leaving out the triggers key expects 9 rather than
  // 6, unlike an empty list, which is valid. GoogleTest needs the names unique and alphanumeric.
  INSTANTIATE_TEST_SUITE_P(
    KeloPYXTrigger,
    DecisionCheckJobs,
    testing::Values(
      Scenario{"NoTriggersConfigured",
               job,
               check("{ module_type: KeloPYXTrigger triggers: [] }"),
               0,
               {"TrigReport Events total = 4 passed = 4 failed = 0"}},
      Scenario{"EveryListPresentEmptyListsAccepted",
               job,
               check(R"({ module_type: KeloPYXTrigger triggers: [ "numu", "none", "named:fast" ] })"),
               0,
               {"TrigReport Events total = 4 passed = 4 failed = 0"}},
      Scenario{"ListMissingInOneEvent",
               job,
               check(R"({ module_type: KeloPYXTrigger triggers: [ "numu", "sparse" ] })"),
               6,
               {"ProductNotFound", "Module label: sparse", "event: 3"}},
      Scenario{"LabelThatNamesNoTrigger",
               job,
               check(R"({ module_type: KeloPYXTrigger triggers: [ "moon" ] })"),
               6,
               {"Module label: moon"}},
      Scenario{"InstanceMustMatch",
               job,
               check(R"({ module_type: KeloPYXTrigger triggers: [ "named" ] })"),
               6,
               {"Module label: named"}},
      Scenario{"MissingTriggersKey", job, check("{ module_type: KeloPYXTrigger }"), 9, {"triggers"}}),
    [](auto const& info) { return info.param.name; });

} // namespace
