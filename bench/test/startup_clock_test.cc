// StartupClock on jobs of the framework's own source (EmptyEvent) run by
// `art`: the steps of the start and of the first event, each once and in
// order over a job of several events, on the monotonic clock of the
// process that started the job; and its table checked like every
// plug-in's.

#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <time.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  namespace kt = kelopyx::testing;

  std::int64_t monotonicNs()
  {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
  }

  kt::JobResult runJob(fs::path const& dir, std::string const& clock, int events)
  {
    {
      std::ofstream job{dir / "job.fcl"};
      job << "process_name: StartupClockTest\n"
          << "source: { module_type: EmptyEvent maxEvents: " << events << " }\n"
          << "services: { StartupClock: { " << clock << " } }\n"
          << "physics: {\n"
          << "  analyzers: { probe: { module_type: AllocationProbe count: 1 } }\n"
          << "  look: [ probe ]\n"
          << "}\n";
    }
    return kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, dir,
                          {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", std::nullopt}});
  }

  std::vector<std::pair<std::string, std::int64_t>> readSteps(fs::path const& file)
  {
    std::vector<std::pair<std::string, std::int64_t>> steps;
    std::ifstream in{file};
    std::string step;
    std::int64_t ns = 0;
    while (in >> step >> ns)
      steps.emplace_back(step, ns);
    return steps;
  }

  TEST(StartupClock, NotesTheStartAndTheFirstEventOnceInOrder)
  {
    kt::TempDir temp{"startup_clock"};
    std::int64_t const before = monotonicNs();
    auto const r = runJob(temp.path(), "fileName: \"steps.txt\"", 4);
    std::int64_t const after = monotonicNs();
    ASSERT_EQ(r.status, 0) << r.describe();

    auto const steps = readSteps(temp.path() / "steps.txt");
    std::vector<std::string> names;
    for (auto const& s : steps)
      names.push_back(s.first);
    EXPECT_EQ(names, (std::vector<std::string>{"constructed", "postBeginJob", "preSource", "postSource", "postBeginRun",
                                               "preProcessEvent", "postProcessEvent", "postEndJob"}));
    std::int64_t last = before;
    for (auto const& [step, ns] : steps) {
      SCOPED_TRACE(step);
      // The clock is the machine's monotonic one, as this process reads it.
      EXPECT_GE(ns, last);
      EXPECT_LE(ns, after);
      last = ns;
    }
  }

  TEST(StartupClock, RefusesABadTable)
  {
    struct Case {
      char const* name;
      char const* clock;
      char const* message;
    };
    Case const cases[]{
      {"misspelled key", "fileName: \"steps.txt\" filename: \"other.txt\"", "Unsupported parameter \"filename\""},
      {"no file name", "", "fileName"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      kt::TempDir temp{"startup_clock"};
      auto const r = runJob(temp.path(), c.clock, 1);
      EXPECT_NE(r.status, 0) << r.describe();
      EXPECT_NE(r.all().find(c.message), std::string::npos) << r.describe();
      EXPECT_FALSE(fs::exists(temp.path() / "steps.txt"));
    }
  }

} // namespace
