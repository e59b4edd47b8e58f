// The noise map between two processes: an art job with Calibration counts
// a few hundred events of known hits into "calibShmem" while kelo-noise-map,
// the outside reader, reads the map again and again under its sharable
// lock.  Every event holds the same 52 hits: 50 in the map (two of them
// twice), one beyond the last plane, and 10 of them on a track, so each
// event counts 40 and every completed buffer holds exactly 800.  The reader
// must never see anything else (a half-made swap, a buffer being zeroed or
// filled), and the job's histograms must account for every completed cycle.
// Uses the real segment name: runs under the "calibShmem" lock.

#include "OnlineCalibration/test/CalibJob.h"
#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <boost/interprocess/shared_memory_object.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;
  namespace bip = boost::interprocess;
  using kelopyx::calib::testing::CalibSegmentName;
  using kelopyx::calib::testing::numbersAfter;

  constexpr unsigned kEvents = 400;
  constexpr std::uint64_t kFreePerEvent = 40;
  constexpr std::uint64_t kPerCycle = 20 * kFreePerEvent;


  std::string list(std::vector<unsigned> const& v)
  {
    std::string s = "[";
    for (std::size_t i = 0; i != v.size(); ++i) s += (i ? ", " : " ") + std::to_string(v[i]);
    return s + " ]";
  }

  // Hits k = 0..49 at time 1000 + k, plane 7k mod 896, cell 13k mod 384;
  // hits 0 and 1 once more; one hit at plane 1000.  Hits 10..19 also make
  // the one track.  `events` events, the pacer waiting `delayMs` each.
  std::string jobText(unsigned events, unsigned delayMs)
  {
    std::vector<unsigned> times, planes, cells, tTimes, tPlanes, tCells, tViews;
    for (unsigned k = 0; k != 50; ++k) {
      times.push_back(1000 + k);
      planes.push_back(7 * k % 896);
      cells.push_back(13 * k % 384);
      if (k >= 10 && k < 20) {
        tTimes.push_back(times.back());
        tPlanes.push_back(planes.back());
        tCells.push_back(cells.back());
        tViews.push_back(2); // another view: only time, plane and cell count
      }
    }
    for (unsigned k : {0u, 1u}) {
      times.push_back(times[k]);
      planes.push_back(planes[k]);
      cells.push_back(cells[k]);
    }
    times.push_back(2000);
    planes.push_back(1000);
    cells.push_back(5);
    return "process_name: CalibReader\n"
           "services: { TFileService: { fileName: \"calib.root\" } }\n"
           "source: { module_type: EmptyEvent maxEvents: " +
           std::to_string(events) +
           " }\n"
           "physics: {\n"
           "  producers: {\n"
           "    hits: { module_type: HitListMaker times: " +
           list(times) + " planes: " + list(planes) + " cells: " + list(cells) +
           " }\n"
           "    tracks: { module_type: SliceListMaker slices: [ { times: " +
           list(tTimes) + " planes: " + list(tPlanes) + " cells: " + list(tCells) + " views: " + list(tViews) +
           " } ] }\n"
           "  }\n"
           "  analyzers: {\n"
           "    calib: { module_type: Calibration EventsToCollect: 20 hits_id: [ \"hits\", \"\" ] "
           "tracks_id: [ \"tracks\", \"\" ] }\n"
           "    pace: { module_type: Pacer eventDelayMs: " +
           std::to_string(delayMs) +
           " endJobDelayMs: 0 }\n"
           "  }\n"
           "  make: [ hits, tracks ]\n"
           "  look: [ calib, pace ]\n"
           "  trigger_paths: [ make ]\n"
           "  end_paths: [ look ]\n"
           "}\n";
  }

  TEST(CalibrationReader, ReaderSeesOnlyWholeCyclesWhileTheJobCounts)
  {
    CalibSegmentName const name;
    kt::TempDir const temp{"calibration_reader"};
    auto const jobDir = temp.path() / "job";
    auto const readerDir = temp.path() / "reader";
    std::filesystem::create_directories(jobDir);
    std::filesystem::create_directories(readerDir);
    std::ofstream{jobDir / "job.fcl"} << jobText(kEvents, 2);

    kt::StartedProgram job{KELO_ART_EXE,
                           {"-c", "job.fcl"},
                           jobDir,
                           {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_DIR}}};
    ASSERT_TRUE(job.started()) << job.output();

    std::multiset<std::uint64_t> seen; // completed-buffer totals the reader read
    unsigned refused = 0;
    auto const deadline = std::chrono::steady_clock::now() + std::chrono::minutes{3};
    std::regex const total{"completed buffer total counts: (\\d+)"};
    while (!job.waitForOutput("pacer pace: endJob", std::chrono::milliseconds{1}) &&
           std::chrono::steady_clock::now() < deadline) {
      auto const read = kt::runProgram(KELO_NOISE_MAP, {"--top", "3"}, readerDir);
      std::smatch m;
      if (read.status == 0 && std::regex_search(read.out, m, total)) {
        seen.insert(std::stoull(m[1]));
        continue;
      }
      // Before the job has made the segment, or after it has removed it.
      ++refused;
      EXPECT_EQ(read.status, 1) << read.describe();
      EXPECT_NE(read.err.find("calibShmem"), std::string::npos) << read.describe();
    }
    auto const done = job.wait(std::chrono::minutes{1});
    std::cout << seen.size() << " reads of the map, " << seen.count(kPerCycle) << " of them of a completed cycle; "
              << refused << " refused (no segment yet or any more)\n";
    ASSERT_EQ(done.status, 0) << done.describe();

    // Each read: the zeroed buffer before the first swap, or one whole cycle.
    for (std::uint64_t t : seen) EXPECT_TRUE(t == 0 || t == kPerCycle) << "the reader saw a total of " << t;
    EXPECT_GT(seen.count(kPerCycle), 0u) << "no read of a completed cycle (" << seen.size() << " reads, " << refused
                                         << " refused)";

    // The job: a histogram at events 1, 21, ..., 381, each of the cycle
    // before it (none before the first); every event counted 40 and
    // skipped the hit beyond the map.
    auto const totals = numbersAfter(done.out, "Made hist with total I=");
    ASSERT_EQ(totals.size(), kEvents / 20) << done.out;
    EXPECT_EQ(totals.front(), 0u);
    for (std::size_t k = 1; k != totals.size(); ++k) EXPECT_EQ(totals[k], kPerCycle) << "histogram " << k;
    EXPECT_NE(done.out.find("Calibration: " + std::to_string(kEvents) +
                            " hits outside planes 0-895 and cells 0-383 were not counted\n"),
              std::string::npos)
      << done.out;
    EXPECT_THROW((bip::shared_memory_object{bip::open_only, "calibShmem", bip::read_only}),
                 bip::interprocess_exception);
  }

  // A job killed in the middle leaves the segment under its name; the next
  // job finds the map and goes on counting where the killed one stopped.
  TEST(CalibrationReader, TheNextJobReusesTheMapOfAKilledOne)
  {
    CalibSegmentName const name;
    kt::TempDir const temp{"calibration_killed"};
    auto const first = temp.path() / "first";
    auto const second = temp.path() / "second";
    std::filesystem::create_directories(first);
    std::filesystem::create_directories(second);
    std::ofstream{first / "job.fcl"} << jobText(400, 20);
    std::ofstream{second / "job.fcl"} << jobText(30, 0);
    kt::EnvironmentChanges const env{{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_DIR}};

    std::vector<std::uint64_t> before;
    {
      kt::StartedProgram killed{KELO_ART_EXE, {"-c", "job.fcl"}, first, env};
      ASSERT_TRUE(killed.waitForOutput("pacer pace: event 27\n", std::chrono::minutes{1})) << killed.output();
      killed.signal(SIGKILL);
      auto const ended = killed.wait(std::chrono::minutes{1});
      EXPECT_EQ(ended.signal, SIGKILL) << ended.describe();
      before = numbersAfter(ended.out, "Counter=");
    }
    ASSERT_GE(before.size(), 27u);
    std::uint64_t const last = before.back(); // printed before its event's addCounter
    EXPECT_NO_THROW((bip::shared_memory_object{bip::open_only, "calibShmem", bip::read_only}))
      << "the killed job's segment is gone";

    auto const next = kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, second, env);
    ASSERT_EQ(next.status, 0) << next.describe();
    auto const counters = numbersAfter(next.out, "Counter=");
    ASSERT_EQ(counters.size(), 30u) << next.out;
    // Killed before or after its last event's addCounter.
    EXPECT_TRUE(counters.front() == last || counters.front() == (last == 20 ? 1 : last + 1))
      << "the killed job's last counter " << last << ", the next job's first " << counters.front();
    EXPECT_NE(counters.front(), 0u);
  }

} // namespace
