#ifndef testing_PacerOutput_h
#define testing_PacerOutput_h
// What the Pacer test analyzer leaves behind, read back by the tests of
// interrupted jobs: the event count its endJob prints, and the entries of
// its histogram pace/events in the histogram file (a ROOT file, read with
// testing/RootFileReader.h: link rootfilereader).  Also the check, shared
// by the tests of art and chainrunner, that a second signal ends a Pacer
// job at once.

#include "testing/RootFileReader.h"
#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iterator>
#include <regex>
#include <string>

namespace kelopyx::testing {

  // The number of events the Pacer went through by its output lines.
  inline long pacerEventLines(std::string const& out)
  {
    std::regex const line{R"(pacer pace: event \d+\n)"};
    return std::distance(std::sregex_iterator{out.begin(), out.end(), line}, std::sregex_iterator{});
  }

  // The number of events the Pacer's endJob reports, or -1.
  inline long pacerEventsAtEndJob(std::string const& out)
  {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex{R"(pacer pace: endJob after (\d+) events)"})) return -1;
    return std::stol(m[1]);
  }

  // The entries of histogram pace/events in the histogram file, or -1
  // (and a test failure with the reader's message) when the file or the
  // histogram cannot be read.
  inline double pacerHistogramEntries(std::filesystem::path const& file)
  {
    try {
      auto const h = RootFile{file}.histogram("pace/events");
      double sum = 0;
      for (double c : h.cells)
        sum += c;
      // One fill a event, each in some cell (flows included).
      EXPECT_EQ(sum, h.entries) << file << ": the cells of pace/events against its entries";
      return h.entries;
    }
    catch (std::exception const& e) {
      ADD_FAILURE() << e.what();
      return -1;
    }
  }

  // Interrupts a Pacer job whose end would take long (a large
  // endJobDelayMs) once its first event is under way, then interrupts it
  // again as soon as it says it caught the first signal: the second signal
  // must end the program at once, killed by it, without the end of the job.
  // `wait` bounds each wait for the job's output.
  inline void expectSecondSignalEndsAtOnce(StartedProgram& job, std::chrono::seconds wait)
  {
    using namespace std::chrono_literals;
    ASSERT_TRUE(job.waitForOutput("pacer pace: event 1\n", wait)) << job.output();
    job.signal(SIGINT);
    ASSERT_TRUE(job.waitForOutput("Caught signal 2", wait)) << job.output();
    auto const second = std::chrono::steady_clock::now();
    job.signal(SIGINT);
    auto const r = job.wait(60s);
    EXPECT_FALSE(job.timedOut()) << r.describe();
    EXPECT_EQ(r.signal, SIGINT) << r.describe();
    EXPECT_LT(std::chrono::steady_clock::now() - second, 30s);
    EXPECT_EQ(r.out.find("endJob after"), std::string::npos) << r.describe();
  }

} // namespace kelopyx::testing

#endif
