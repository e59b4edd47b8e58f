// SNAna as a module, on slice lists written in the job (snana_slices.fcl):
// its banner, its endJob counts, the 13 histograms in the histogram file,
// and its failures.

#include "testing/HistogramContents.h"
#include "testing/RootFileReader.h"
#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  // One job: its working directory, where job.fcl is written and snana.root is read back, and the
  // result that runJob fills in.
  struct JobRun {
    kt::TempDir dir{"snana"};
    kt::JobResult r;
  };

  // `extra` follows the include, so its lines override settings of snana_slices.fcl; an empty
  // string runs that job unchanged.
  void runJob(JobRun& run, std::string const& extra)
  {
    // The stream is a temporary, destroyed at the end of this statement, so job.fcl is flushed and
    // closed before the program starts.
    std::ofstream{run.dir.path() / "job.fcl"} << "#include \"snana_slices.fcl\"\n" << extra;
    run.r = kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, run.dir.path(),
                           {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}});
  }

  TEST(SNAnaModule, CountsAndHistograms)
  {
    JobRun run;
    runJob(run, "");
    // Fatal, unlike the checks below: after a failed job there may be no histogram file to read.
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    EXPECT_NE(run.r.out.find("--- kelopyx::SNAna begin\n"
                             "\t Input slices label:      multiplet\n"
                             "\t Input slices instance:   Multiplets\n"
                             "\t Max Z separation:        2\n"
                             "\t Max time separation:     100\n"
                             "\t Min slice size:          2\n"
                             "\t Max slice size:          3\n"),
              std::string::npos)
      << run.r.out;
    // Each of the two events has a slice of 3 hits and one of 2, so 2 * (3 + 2) = 10 hits before
    // the cuts. Only the slices of 3 pass, leaving 2 * 3 = 6.
    EXPECT_NE(run.r.out.find("2 Pre-cut Events 4 Slices 10 Hits\n2 Events 2 Slices 6 Hits\n"), std::string::npos)
      << run.r.out;

    kt::RootFile const file{std::filesystem::path{run.dir.path() / "snana.root"}};
    struct Booked {
      std::string name, title;
      int bins;
      double high;
    };
    std::string const counter = "Counter (0 = Event, 1 = Slice, 2 = Hit)";
    Booked const booked[] = {
      {"counter_precut", counter, 3, 3},
      {"counter", counter, 3, 3},
      {"adc_all_hits", "ADC Distribution of All Hits", 4096, 4096},
      {"adc_mean", "Mean ADC per Slice", 4096, 4096},
      {"adc_sum", "Summed ADC per Slice", 4096, 4096},
      {"n_hits_per_slice_precut", "Number of Hits per Slice", 101, 100},
      {"n_hits_per_slice", "Number of Hits per Slice", 101, 100},
      {"plane_all_hits", "Plane of All Hits", 1000, 1000},
      {"cell_all_hits", "Cell of All Hits", 400, 400},
      {"tdc_delta_precut", "TDC Difference Between Hits", 101, 100},
      {"plane_delta_precut", "Plane Difference Between Hits", 101, 100},
      {"tdc_delta", "TDC Difference Between Hits", 101, 100},
      {"plane_delta", "Plane Difference Between Hits", 101, 100},
    };
    // The equal count rules out extra histograms, and the loop below looks up each listed name, so
    // together they fix the exact set.
    EXPECT_EQ(file.keys("snana").size(), std::size(booked));
    for (Booked const& b : booked) {
      SCOPED_TRACE(b.name);
      auto const h = file.histogram("snana/" + b.name);
      EXPECT_EQ(h.className, "TH1F");
      EXPECT_EQ(h.title, b.title);
      EXPECT_EQ(h.nx, b.bins);
      EXPECT_EQ(h.xmin, 0.);
      EXPECT_EQ(h.xmax, b.high);
    }

    struct Content {
      std::string name;
      std::vector<std::pair<int, double>> bins; // bin, content
      double entries;
    };
    // Bins count from 1, and the one after the last is the overflow. With unit-wide bins a value v
    // is in bin v + 1: an ADC sum of 600 over 3 hits is in bin 601, its mean of 200 in bin 201.
    // With 101 bins over 0-100 the bin is 1 + floor(1.01 * v): 3 hits give bin 4, 99 ticks give
    // bin 100, and the overflow is 102. Differences come to one fewer than the hits of a slice: 2
    // * (2 + 1) = 6 before the cuts, 2 * 2 = 4 after. A gap of 100 equals MaxTDCSep and is kept;
    // 500 is not.
    Content const contents[] = {
      {"counter_precut", {{1, 2}, {2, 4}, {3, 10}}, 16},
      {"counter", {{1, 2}, {2, 2}, {3, 6}}, 10},
      // 99 ticks: the last bin; 100 and 500: the overflow.
      {"tdc_delta_precut", {{100, 2}, {102, 4}}, 6},
      {"tdc_delta", {{100, 2}, {102, 2}}, 4},
      // 1 plane: bin 2 (101 bins over 0-100).
      {"plane_delta", {{2, 4}}, 4},
      {"n_hits_per_slice", {{4, 2}}, 2},
      {"n_hits_per_slice_precut", {{3, 2}, {4, 2}}, 4},
      {"adc_sum", {{601, 2}, {4001, 2}}, 4},
      {"adc_mean", {{201, 2}, {2001, 2}}, 4},
      {"cell_all_hits", {{6, 2}, {7, 2}, {8, 2}, {51, 2}, {52, 2}}, 10},
    };
    for (Content const& c : contents) {
      SCOPED_TRACE(c.name);
      auto const h = file.histogram("snana/" + c.name);
      EXPECT_EQ(h.entries, c.entries);
      kelopyx::testing::expectOnlyBins(h, c.bins);
    }
  }

  // The standard configuration on the same slices: the near slice's 99 and
  // 100 ticks are beyond its 64.
  TEST(SNAnaModule, StandardConfiguration)
  {
    JobRun run;
    // Written here and not by runJob, because FHiCL wants a prolog ahead of all other content and
    // runJob puts snana_slices.fcl first. The last line replaces the job's whole snana table with
    // the standard one.
    std::ofstream{run.dir.path() / "job.fcl"} << "#include \"kelopyx_prolog.fcl\"\n"
                                                 "#include \"snana_slices.fcl\"\n"
                                                 "physics.analyzers.snana: @local::kelopyx_snana\n";
    run.r = kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, run.dir.path(),
                           {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}});
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    EXPECT_NE(run.r.out.find("\t Max time separation:     64\n"), std::string::npos) << run.r.out;
    EXPECT_NE(run.r.out.find("\t Max slice size:          5\n"), std::string::npos) << run.r.out;
    // The counts before the cuts are those of the other job, as the slices are the same. The gaps
    // of 99, 100 and 500 ticks all exceed 64, so no slice passes, yet both events are still
    // counted.
    EXPECT_NE(run.r.out.find("2 Pre-cut Events 4 Slices 10 Hits\n2 Events 0 Slices 0 Hits\n"), std::string::npos)
      << run.r.out;
  }

  TEST(SNAnaModule, Failures)
  {
    struct Case {
      std::string name, extra, expect;
    };
    // Each case changes one thing in a job that otherwise succeeds. The empty services table
    // replaces the job's own, and the misspelt key is refused although every required key is still
    // there.
    Case const cases[] = {
      {"no slice list", "physics.analyzers.snana.slice_instance: \"Other\"\n", "ProductNotFound"},
      {"no file service", "services: {}\n", "TFileService"},
      {"missing key", "physics.analyzers.snana.MaxTDCSep: @erase\n", "MaxTDCSep"},
      {"unknown key", "physics.analyzers.snana.MaxTDCSap: 3\n", "MaxTDCSap"},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      JobRun run;
      runJob(run, c.extra);
      EXPECT_NE(run.r.status, 0) << run.r.describe();
      // A non-zero status alone could come from any failure; the expected text ties it to the
      // cause under test.
      EXPECT_NE(run.r.all().find(c.expect), std::string::npos) << run.r.describe();
    }
  }

} // namespace
