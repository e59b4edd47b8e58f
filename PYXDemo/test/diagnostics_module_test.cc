// MilliBlockChecking and GHLTest in art jobs on hit lists written in the
// job (HitListMaker): exactly what each prints.

#include "PYXDemo/test/GHLBlock.h"
#include "testing/ArtJob.h"

#include <gtest/gtest.h>

#include <string>

namespace {

  namespace kt = kelopyx::testing;

  // One runner serves all the tests here. Each case hands it a complete configuration text from
  // jobText and checks the exit status, standard output and standard error that come back.
  kt::ArtJob const job{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};

  // A job of `events` events: HitListMaker "make" with `makeKeys`, then
  // the analyzers given as "label: { ... }" on one end path.
  std::string jobText(int events, std::string const& makeKeys, std::string const& analyzers,
                      std::string const& path)
  {
    // The arguments are pasted in as they are, so each must be a valid FHiCL fragment: makeKeys
    // without braces, path with its brackets, and its labels defined in analyzers.
    return "process_name: Diagnostics\n"
           "source: { module_type: EmptyEvent maxEvents: " +
           std::to_string(events) +
           " }\n"
           "physics: {\n"
           "  producers: { make: { module_type: HitListMaker " +
           makeKeys + " } }\n  analyzers: { " + analyzers +
           " }\n"
           "  making: [ make ]\n  look: " +
           path +
           "\n  trigger_paths: [ making ]\n  end_paths: [ look ]\n"
           "}\n";
  }

  // What the modules printed: standard output before art's summary.
  std::string modulesOutput(std::string const& out) { return out.substr(0, out.find("\nTrigReport ")); }

  // The label make must stay the producer's label in jobText, and check the name used in the paths
  // that the tests pass.
  std::string const kCheck = "check: { module_type: MilliBlockChecking hits_label: \"make\" hits_instance: \"\" }";

  TEST(MilliBlockCheckingModule, PrintsFirstAndLastHitInListOrder)
  {
    struct Case {
      char const* name;
      std::string times;
      std::string out;
    };
    // The job runs two events, so each expected text is one event's line twice. A single hit is
    // both first and last, hence "7     7"; an empty list prints nothing, not even a blank line.
    // 4000000000 is above 2147483647, so a signed 32-bit value could not hold it.
    Case const cases[]{
      {"empty list", "[]", ""},
      {"one hit", "[ 7 ]", "7     7\n7     7\n"},
      // Not sorted: the first hit is the later one.
      {"unsorted", "[ 50, 2, 1 ]", "50     1\n50     1\n"},
      {"sorted", "[ 1, 2, 4000000000 ]", "1     4000000000\n1     4000000000\n"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto const r = job.runText(jobText(2, "times: " + c.times, kCheck, "[ check ]"));
      ASSERT_EQ(r.status, 0) << r.describe();
      // The cut falls at the newline directly before TrigReport, so the last line printed by the
      // module keeps its own newline. Without a summary the whole output is compared.
      EXPECT_EQ(modulesOutput(r.out), c.out);
    }
  }

  TEST(MilliBlockCheckingModule, BadConfigurationAndMissingListAreErrors)
  {
    struct Case {
      char const* name;
      std::string analyzer;
      std::string message; // in standard error
    };
    // The last case has a complete table and fails only in the lookup: make does run, but its list
    // is not found under the instance "sorted".
    Case const cases[]{
      {"missing instance", "check: { module_type: MilliBlockChecking hits_label: \"make\" }", "hits_instance"},
      {"misspelled key",
       "check: { module_type: MilliBlockChecking hits_label: \"make\" hits_instance: \"\" hits_lable: \"x\" }",
       "Unsupported parameter \"hits_lable\""},
      {"no such list",
       "check: { module_type: MilliBlockChecking hits_label: \"make\" hits_instance: \"sorted\" }",
       "ProductNotFound"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto const r = job.runText(jobText(1, "times: [ 3 ]", c.analyzer, "[ check ]"));
      EXPECT_NE(r.status, 0) << r.describe();
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.describe();
      // "3     3" is the line a successful check would print for [ 3 ], so its absence shows that
      // the job failed before printing.
      EXPECT_EQ(r.out.find("3     3"), std::string::npos) << r.out;
    }
  }

  TEST(GHLTestModule, PrintsTheSameBlockInEveryEventWhateverItHolds)
  {
    // The event's own hits play no part; after it, MilliBlockChecking's line.
    auto const r = job.runText(jobText(3, "times: [ 5, 9 ]", "ghl: { module_type: GHLTest } " + kCheck,
                                       "[ ghl, check ]"));
    ASSERT_EQ(r.status, 0) << r.describe();
    // The list [ 5, 9 ] shows up only in the closing line, and the three events must give three
    // identical copies.
    std::string const perEvent = pyxdemo_test::kGHLBlock + "5     9\n";
    EXPECT_EQ(modulesOutput(r.out), perEvent + perEvent + perEvent);
  }

  TEST(GHLTestModule, RefusesAnyKey)
  {
    // The value names a producer that exists in the job, so the refusal concerns the key itself
    // and not a list that cannot be found.
    auto const r = job.runText(jobText(1, "times: [ 5 ]", "ghl: { module_type: GHLTest hits_label: \"make\" }",
                                       "[ ghl ]"));
    EXPECT_NE(r.status, 0) << r.describe();
    EXPECT_NE(r.err.find("Unsupported parameter \"hits_label\""), std::string::npos) << r.describe();
    EXPECT_EQ(r.out.find("All Hits."), std::string::npos) << r.out;
  }

} // namespace
