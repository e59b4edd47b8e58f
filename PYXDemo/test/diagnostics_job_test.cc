// The shipped diagnostics job (PYXCore/fcl/diagnostics_job.fcl) run by the
// driver on a small simulated recording.  Beside the job's two analyzers a
// second MilliBlockChecking reads the time-ordered hits and EventProbe the
// raw list's size: the raw list's first and last times must lie within the
// sorted list's span, whatever order the reader delivered the hits in.

#include "PYXDemo/test/GHLBlock.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  struct TimeRange {
    std::uint64_t low, high;
  };

  // "<Tlow>     <Thigh>", nothing else on the line.
  bool readRange(std::string const& line, TimeRange& r)
  {
    static std::regex const pattern{"^([0-9]+)     ([0-9]+)$"};
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) return false;
    r = {std::stoull(m[1]), std::stoull(m[2])};
    return true;
  }

  std::vector<std::string> lines(std::string const& text)
  {
    std::vector<std::string> result;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);)
      result.push_back(line);
    return result;
  }

  TEST(DiagnosticsJob, PrintsEachMilliblocksTimeRangeAndTheGroupedListBlock)
  {
    kt::TempDir temp{"diagnostics_job"};
    int const events = 3;
    auto const rec = kt::simulate(temp.path(), "rec", {"-n", "3", "--milliblock-length", "1", "--seed", "11"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    kt::TriggerJob job;
    job.include = "diagnostics_job.fcl";
    job.settings = "physics.filters.sort: @local::kelopyx_sortbytdc\n"
                   "physics.analyzers.sorted: { module_type: MilliBlockChecking hits_label: \"sort\" "
                   "hits_instance: \"TDCSortedHits\" }\n"
                   "physics.analyzers.probe: { module_type: EventProbe }\n"
                   "physics.sorting: [ sort ]\n"
                   "physics.look: [ sorted, probe ]\n"
                   "physics.trigger_paths: [ sorting ]\n"
                   "physics.end_paths: [ diagnostics, look ]\n";
    auto const r = kt::runTriggerJob(rec, temp.path() / "job", job);
    ASSERT_EQ(r.status, 0) << r.describe();

    // GHLTest's block, whole, once per event.
    std::size_t blocks = 0;
    for (auto at = r.out.find(pyxdemo_test::kGHLBlock); at != std::string::npos;
         at = r.out.find(pyxdemo_test::kGHLBlock, at + 1))
      ++blocks;
    EXPECT_EQ(blocks, static_cast<std::size_t>(events)) << r.out;

    // Per event, in path order: the raw list's line, the block, the sorted
    // list's line, the probe's line.
    auto const out = lines(r.out);
    std::vector<TimeRange> raw, sorted;
    std::vector<std::string> probes;
    TimeRange range{};
    for (std::size_t i = 0; i != out.size(); ++i) {
      if (readRange(out[i], range)) {
        // The raw line comes right before the block, the sorted one after it.
        bool const beforeBlock = i + 2 < out.size() && out[i + 1].empty() && out[i + 2] == "All Hits.";
        (beforeBlock ? raw : sorted).push_back(range);
      } else if (out[i].rfind("probe: ", 0) == 0) {
        probes.push_back(out[i]);
      }
    }
    ASSERT_EQ(probes.size(), static_cast<std::size_t>(events)) << r.out;
    ASSERT_EQ(raw.size(), static_cast<std::size_t>(events)) << r.out;
    ASSERT_EQ(sorted.size(), static_cast<std::size_t>(events)) << r.out;
    // The reader delivers the hits millislice by millislice, not in time
    // order: in some milliblock the raw list's ends are not its extremes.
    bool delivered = false;
    for (int k = 0; k != events; ++k)
      delivered = delivered || raw[k].low != sorted[k].low || raw[k].high != sorted[k].high;
    EXPECT_TRUE(delivered) << r.out;
    for (int k = 0; k != events; ++k) {
      SCOPED_TRACE("event " + std::to_string(k + 1));
      EXPECT_EQ(probes[k].find(" hits 0 "), std::string::npos) << probes[k];
      EXPECT_LE(sorted[k].low, sorted[k].high);
      for (auto const t : {raw[k].low, raw[k].high}) {
        EXPECT_GE(t, sorted[k].low);
        EXPECT_LE(t, sorted[k].high);
      }
    }
  }

} // namespace
