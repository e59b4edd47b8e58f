// RoadTimer's allocation counts, on jobs of the framework's own source
// (EmptyEvent) run by `art`: with the counting allocator preloaded, a probe
// making 5 calls per event shows 5 more than one making none, in every
// event, and the service's bookkeeping leaks into no column;
// without the allocator, asking for the counts is a Configuration error
// that names the remedy, and the timing alone still works.

#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  namespace kt = kelopyx::testing;

  constexpr int kEvents = 6;

  struct Table {
    std::vector<std::string> columns;
    std::vector<std::vector<long>> rows;
  };

  Table readTable(fs::path const& file)
  {
    Table t;
    std::ifstream in{file};
    std::string line;
    if (!std::getline(in, line)) return t;
    std::istringstream header{line};
    for (std::string w; header >> w;)
      t.columns.push_back(w);
    while (std::getline(in, line)) {
      std::istringstream row{line};
      std::vector<long> values;
      for (double v; row >> v;)
        values.push_back(long(v));
      t.rows.push_back(values);
    }
    return t;
  }

  kt::JobResult runJob(fs::path const& dir, std::string const& timer, bool preload)
  {
    {
      std::ofstream job{dir / "job.fcl"};
      job << "process_name: RoadTimerTest\n"
          << "source: { module_type: EmptyEvent maxEvents: " << kEvents << " }\n"
          << "services: { RoadTimer: { " << timer << " } }\n"
          << "physics: {\n"
          << "  analyzers: {\n"
          << "    probe: { module_type: AllocationProbe count: 5 }\n"
          << "    quiet: { module_type: AllocationProbe count: 0 }\n"
          << "  }\n"
          << "  look: [ probe, quiet ]\n"
          << "}\n";
    }
    kt::EnvironmentChanges env{{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", std::nullopt}};
    env["LD_PRELOAD"] = preload ? std::optional<std::string>{ALLOC_COUNT_LIBRARY} : std::nullopt;
    return kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, dir, env);
  }

  TEST(RoadTimer, CountsEachModulesAllocationsAndNothingOfItsOwn)
  {
    kt::TempDir temp{"road_timer"};
    auto const r = runJob(temp.path(), "fileName: \"times.txt\" allocationsFileName: \"allocations.txt\"", true);
    ASSERT_EQ(r.status, 0) << r.describe();

    Table const times = readTable(temp.path() / "times.txt");
    Table const counts = readTable(temp.path() / "allocations.txt");
    EXPECT_EQ(times.columns, (std::vector<std::string>{"event", "source", "probe", "quiet"}));
    ASSERT_EQ(counts.columns, (std::vector<std::string>{"event", "source", "probe", "quiet", "framework"}));
    ASSERT_EQ(times.rows.size(), std::size_t(kEvents));
    ASSERT_EQ(counts.rows.size(), std::size_t(kEvents));
    for (int e = 0; e < kEvents; ++e) {
      SCOPED_TRACE("event " + std::to_string(e + 1));
      auto const& row = counts.rows[std::size_t(e)];
      ASSERT_EQ(row.size(), 5u); // event, source, probe, quiet, framework
      EXPECT_EQ(row[0], e + 1);
      // Each module's column also holds what the framework spends on
      // calling it (its view of the event), the same for both probes.
      EXPECT_EQ(row[2] - row[3], 5);
      EXPECT_EQ(row[3], counts.rows[0][3]);
      EXPECT_LE(row[3], 2);
      // The service grows its own tables in every event, between the
      // modules: none of it may show as the framework's.
      if (e > 0) {
        EXPECT_EQ(row[4], 0);
      }
    }
  }

  TEST(RoadTimer, AllocationCountsNeedTheCountingAllocator)
  {
    struct Case {
      char const* name;
      char const* timer;
      bool preload;
      int status;
      char const* message; // in the output; empty for none
    };
    Case const cases[]{
      {"counts without the allocator", "fileName: \"times.txt\" allocationsFileName: \"allocations.txt\"", false, 9,
       "LD_PRELOAD=libkelo_alloccount.so"},
      {"times alone without the allocator", "fileName: \"times.txt\"", false, 0, ""},
      {"times alone with the allocator", "fileName: \"times.txt\"", true, 0, ""},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      kt::TempDir temp{"road_timer"};
      auto const r = runJob(temp.path(), c.timer, c.preload);
      EXPECT_EQ(r.status, c.status) << r.describe();
      EXPECT_NE(r.all().find(c.message), std::string::npos) << r.describe();
      EXPECT_EQ(fs::exists(temp.path() / "times.txt"), c.status == 0);
      EXPECT_FALSE(fs::exists(temp.path() / "allocations.txt"));
    }
  }

} // namespace
