// NuESelect and ClusterAna as modules, on clusters written in the job
// (nue_clusters.fcl): decisions, prescale phase, histograms in the file,
// empty cluster lists, clusters without hit lists and failures.

#include "testing/ArtJob.h"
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

  // Runs whole art jobs as child processes and judges them from outside, by exit status, printed
  // text and the histogram file. Each test makes its own JobRun; runJob writes job.fcl into that
  // run's temporary directory, starts the program there and stores the result. Decisions are read
  // back from the "decision:" lines in the output and compared as text, histograms from
  // clusters.root. The exit status is asserted before the file is opened, so a failed job is
  // reported with its own output.
  struct JobRun {
    kt::TempDir dir{"nue"};
    kt::JobResult r;
  };

  // The text in extra follows the include, so its dotted assignments override what the base job
  // has set.
  void runJob(JobRun& run, std::string const& extra, std::string const& base = "nue_clusters.fcl")
  {
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // before the program starts.
    std::ofstream{run.dir.path() / "job.fcl"} << "#include \"" << base << "\"\n" << extra;
    run.r = kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, run.dir.path(),
                           {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}});
  }

  // Builds the exact text of one printed line, newline included, to match the slices cut by
  // decisionLines. Module label and trigger number are fixed, so a decision from another module or
  // with another mask does not compare equal.
  std::string decision(int event, std::uint64_t start, std::uint64_t duration, int prescale)
  {
    return "decision: event " + std::to_string(event) + " from nueselect trigger 18 start " + std::to_string(start) +
           " duration " + std::to_string(duration) + " prescale " + std::to_string(prescale) + "\n";
  }

  // Cuts the output from each "decision: " through the end of its line, in print order. Comparing
  // the whole vector therefore also checks the order and that there are no further decisions.
  std::vector<std::string> decisionLines(std::string const& out)
  {
    std::vector<std::string> lines;
    std::size_t pos = 0;
    while ((pos = out.find("decision: ", pos)) != std::string::npos) {
      auto const end = out.find('\n', pos);
      lines.push_back(out.substr(pos, end - pos + 1));
      pos = end;
    }
    return lines;
  }

  TEST(NuESelectModule, DecisionsAndPrescalePhase)
  {
    struct Case {
      std::string name, extra;
      std::vector<std::string> decisions;
      std::string passed;
    };
    // The highest score in the base job is sqrt(2), about 1.414, from a cluster with 1.0 in each
    // view. A cut of 1.0 still lets it through and 1.5 stops it.
    Case const cases[] = {
      {"every candidate", "",
       {decision(1, 5000, 600, 1), decision(1, 7000, 100, 1), decision(2, 5000, 600, 1), decision(2, 7000, 100, 1)},
       "passed = 2"},
      // Candidates 1, 2 in event 1 and 3, 4 in event 2: the 3rd is cluster 0 of event 2.
      {"presale 3", "physics.filters.nueselect.presale: 3\n", {decision(2, 5000, 600, 3)}, "passed = 1"},
      // The worked example scores exactly 1.0: not above, so only cluster 2.
      {"threshold equal", "physics.filters.nueselect.LinFitVal: 1.0\n",
       {decision(1, 7000, 100, 1), decision(2, 7000, 100, 1)}, "passed = 2"},
      {"nothing above", "physics.filters.nueselect.LinFitVal: 1.5\n", {}, "passed = 0"},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      JobRun run;
      runJob(run, c.extra);
      ASSERT_EQ(run.r.status, 0) << run.r.describe();
      EXPECT_EQ(decisionLines(run.r.out), c.decisions) << run.r.out;
      // Passed counts events, not decisions: in the first case four decisions make two passed
      // events.
      EXPECT_NE(run.r.out.find("TrigReport Events total = 2 " + c.passed), std::string::npos) << run.r.out;
      EXPECT_EQ(run.r.all().find("%MSG-w"), std::string::npos) << "quiet otherwise: " << run.r.all();
    }
  }

  // Event 2 has an empty cluster list: warning, no product, failed event;
  // the count goes on in event 3 (presale 3: the 3rd candidate is cluster 0
  // of event 3).  ClusterAna fills nothing for event 2.
  TEST(NuESelectModule, EmptyClusterList)
  {
    JobRun run;
    // Event 1 brings candidates 1 and 2, event 2 none, and event 3 candidates 3 and 4, so one
    // event passes. With the probe erased, the end path must be rewritten too, as it may not name
    // a module that is gone.
    runJob(run, "source.maxEvents: 3\n"
                "physics.producers.clusters.emptyEvents: [ 2 ]\n"
                "physics.filters.nueselect.presale: 3\n"
                "physics.analyzers.probe: @erase\n"
                "physics.e: [ clusterana ]\n");
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    EXPECT_NE(run.r.out.find("TrigReport Events total = 3 passed = 1"), std::string::npos) << run.r.out;
    // Both modules warn once, for event 2.
    std::string const all = run.r.all();
    std::size_t warnings = 0;
    // Stepping one past each match makes the next search find the following message and not the
    // same one again.
    for (std::size_t pos = 0; (pos = all.find("No Clusters in the input file", pos)) != std::string::npos; ++pos)
      ++warnings;
    EXPECT_EQ(warnings, 2u) << all;
    EXPECT_NE(all.find("%MSG-w No Clusters"), std::string::npos) << all;

    kt::RootFile const file{std::filesystem::path{run.dir.path() / "clusters.root"}};
    auto const n = file.histogram("clusterana/fNClusters");
    // Two entries for three events: the empty one adds no entry at 0.
    EXPECT_EQ(n.entries, 2.);
    EXPECT_EQ(n.content(4), 2.); // 3 clusters, twice
    EXPECT_EQ(file.histogram("clusterana/fExtentPlanes").entries, 6.);
  }

  // A decision check that requires this trigger stops at the event without
  // clusters with the framework's product-not-found error.
  TEST(NuESelectModule, RequiredDecisionsMissingAfterEmptyEvent)
  {
    JobRun run;
    // Event 1 still has its clusters and decisions, so the check first finds the product missing
    // in event 2.
    runJob(run, "physics.producers.clusters.emptyEvents: [ 2 ]\n"
                "physics.analyzers.probe: @erase\n"
                "physics.analyzers.check: { module_type: KeloPYXTrigger triggers: [ \"nueselect\" ] }\n"
                "physics.e: [ check ]\n");
    EXPECT_NE(run.r.status, 0) << run.r.describe();
    EXPECT_NE(run.r.all().find("ProductNotFound"), std::string::npos) << run.r.describe();
  }

  // Clusters without an associated hit list are skipped by both modules and
  // reported once at the end of the job.
  TEST(NuESelectModule, ClusterWithoutHitList)
  {
    JobRun run;
    // This list replaces the base job's clusters. The first has no hits table, so it gets no
    // association entry; the second is the worked example, with widthy 0 to make its volume 0.
    runJob(run, "physics.producers.clusters.clusters: [\n"
                "  { lowt: 1 hight: 2 },\n"
                "  { lowt: 5000 hight: 5600 adcsum: 12 widthx: 2 widthy: 0 extent: 10\n"
                "    hits: { planes: [ 0, 1, 5 ]  cells: [ 10, 11, 12 ]  views: [ 1, 1, 1 ] } }\n"
                "]\n");
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    EXPECT_EQ(decisionLines(run.r.out), (std::vector<std::string>{decision(1, 5000, 600, 1), decision(2, 5000, 600, 1)}));
    std::string const all = run.r.all();
    // One such cluster in each of two events; the messages carry the total of the job, not a count
    // per event.
    EXPECT_NE(all.find("2 clusters of \"clusters\" had no associated hit list and were skipped"), std::string::npos)
      << all;
    EXPECT_NE(all.find("2 clusters of \"clusters\" had no associated hit list and were not histogrammed"),
              std::string::npos)
      << all;
    // The cluster without hits has all sizes 0 as well, yet the count is 2 and not 4: it is left
    // out before its volume matters.
    EXPECT_NE(all.find("2 clusters of volume 0 were left out of fClusterEnergyDensity"), std::string::npos) << all;

    kt::RootFile const file{std::filesystem::path{run.dir.path() / "clusters.root"}};
    // Bin 3 holds the value 2: the cluster without a hit list still counts towards the size of the
    // list.
    EXPECT_EQ(file.histogram("clusterana/fNClusters").content(3), 2.);
    EXPECT_EQ(file.histogram("clusterana/fNHitsPerCluster").entries, 2.);
    EXPECT_EQ(file.histogram("clusterana/fClusterEnergyDensity").entries, 0.);
  }

  TEST(ClusterAnaModule, TenHistograms)
  {
    JobRun run;
    runJob(run, "");
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    kt::RootFile const file{std::filesystem::path{run.dir.path() / "clusters.root"}};
    // Expected bins follow from the axis: bin = value / width + 1. For fClusterEnergy the width is
    // 100, so 12, 400 and 1200 land in bins 1, 5 and 13; for the scores it is 0.1, so 1.0 lands in
    // bin 11 and 1.414 in bin 15.
    struct Booked {
      std::string name, xtitle, ytitle;
      int bins;
      double high;
      std::vector<std::pair<int, double>> bins_; // bin, content
    };
    // Per event: clusters 0, 1, 2 (two events, so every content twice).
    Booked const booked[] = {
      {"fNClusters", "NClusters", "Events", 100, 100, {{4, 2}}},
      {"fNHitsPerCluster", "NHits", "Clusters", 100, 100, {{4, 2}, {6, 2}, {7, 2}}},
      {"fExtentPlanes", "NPlanes", "Clusters", 896, 896, {{11, 4}, {5, 2}}},
      {"fWidthX", "NCells", "Clusters", 384, 384, {{3, 4}, {4, 2}}},
      {"fWidthY", "NCells", "Clusters", 384, 384, {{4, 4}, {3, 2}}},
      {"fClusterEnergy", "TotADC", "Clusters", 1000, 100000, {{1, 2}, {5, 2}, {13, 2}}},
      // 0.2 (bin 4001), 400 / 24 and 20 in the overflow.
      {"fClusterEnergyDensity", "ADC per plane*cell^2", "Clusters", 10000, 0.5, {{4001, 2}, {10001, 4}}},
      {"fXViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100, {{11, 4}, {1, 2}}},
      {"fYViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100, {{1, 4}, {11, 2}}},
      {"fCombViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100, {{11, 2}, {1, 2}, {15, 2}}},
    };
    // Booked in the table's order, each under its own name.
    std::vector<std::string> keyNames, bookedNames;
    // The names are compared as whole lists, so a missing, additional or reordered histogram in
    // the directory fails here.
    for (auto const& key : file.keys("clusterana"))
      keyNames.push_back(key.name);
    for (Booked const& b : booked)
      bookedNames.push_back(b.name);
    EXPECT_EQ(keyNames, bookedNames);
    for (Booked const& b : booked) {
      SCOPED_TRACE(b.name);
      auto const h = file.histogram("clusterana/" + b.name);
      EXPECT_EQ(h.className, "TH1F");
      EXPECT_EQ(h.title, "");
      EXPECT_EQ(h.xtitle, b.xtitle);
      EXPECT_EQ(h.ytitle, b.ytitle);
      EXPECT_EQ(h.nx, b.bins);
      EXPECT_EQ(h.xmin, 0.);
      EXPECT_EQ(h.xmax, b.high);
      kelopyx::testing::expectOnlyBins(h, b.bins_);
    }
  }

  TEST(NuETriggersModules, Failures)
  {
    struct Case {
      std::string name, extra, expect;
    };
    // Each row breaks one setting of a job that otherwise runs. Without the association the
    // clusters and hit lists are still put into the event, so that failure concerns the
    // association alone. The misspelt presel must stop the job; otherwise the default presale
    // would apply unnoticed.
    Case const cases[] = {
      {"presale 0", "physics.filters.nueselect.presale: 0\n", "presale must be an integer in [1, 4294967295]"},
      {"no cluster list", "physics.filters.nueselect.cluster_label: \"other\"\n", "ProductNotFound"},
      {"no association", "physics.producers.clusters.association: false\n",
       "no cluster-to-hit-list association \"clusters\""},
      {"no file service", "services: {}\n", "TFileService"},
      {"missing key", "physics.analyzers.clusterana.ClusterModule: @erase\n", "ClusterModule"},
      {"unknown key", "physics.filters.nueselect.presel: 3\n", "presel"},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      JobRun run;
      runJob(run, c.extra);
      // A non-zero status alone could come from some unrelated failure, so the text naming the
      // cause is required as well.
      EXPECT_NE(run.r.status, 0) << run.r.describe();
      EXPECT_NE(run.r.all().find(c.expect), std::string::npos) << run.r.describe();
    }
  }

  // The standard configurations of the prolog, on a straight line in each
  // view (score 0) and a wide X view, cells 10-13 at planes 0, 20, 0, 20
  // (line 4 * cell - 36, residuals 4, 12, 12, 4: score 32 / 3): only the
  // wide one makes a decision for any LinFitVal from 0 up to 10.
  TEST(NuETriggersModules, StandardConfiguration)
  {
    JobRun run;
    // The file is written here because the prolog has to come before nue_clusters.fcl: FHiCL takes
    // prolog sections only ahead of other definitions, and @local:: can refer only to names
    // already defined.
    std::ofstream{run.dir.path() / "job.fcl"}
      << "#include \"kelopyx_prolog.fcl\"\n"
         "#include \"nue_clusters.fcl\"\n"
         "physics.producers.clusters.clusters: [\n"
         "  { lowt: 100 hight: 150 adcsum: 400 widthx: 3 widthy: 2 extent: 4\n"
         "    hits: { planes: [ 10, 12, 14, 11, 13 ]  cells: [ 5, 6, 7, 50, 48 ]  views: [ 1, 1, 1, 2, 2 ] } },\n"
         "  { lowt: 7000 hight: 7100 adcsum: 1200 widthx: 4 widthy: 0 extent: 21\n"
         "    hits: { planes: [ 0, 20, 0, 20 ]  cells: [ 10, 11, 12, 13 ]  views: [ 1, 1, 1, 1 ] } }\n"
         "]\n"
         "physics.filters.nueselect: @local::kelopyx_nueselect\n"
         "physics.analyzers.clusterana: @local::kelopyx_clusterana\n";
    run.r = kt::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, run.dir.path(),
                           {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}});
    ASSERT_EQ(run.r.status, 0) << run.r.describe();
    // The prescale of 1 in these lines also pins the presale of the standard configuration; with
    // 2, only the candidate of event 2 would give a decision.
    EXPECT_EQ(decisionLines(run.r.out), (std::vector<std::string>{decision(1, 7000, 100, 1), decision(2, 7000, 100, 1)}));
  }

} // namespace
