// The products of a simulated job written to an event file and read back.
//
// The writing job (test/jobs/event_file_write.fcl, run by chainrunner) is
// the typical job with the electron-neutrino chain and the readout-unit
// grouping beside it, so that it makes every kind of product: hit lists,
// grouped hit lists, slice lists, 2D and 3D tracks, clusters, decisions,
// the event header and the associations of tracks, 3D tracks, clusters and
// decisions with hit lists.  Two output modules write the events the
// muon-neutrino path passes: "out" everything, "cut" everything but the
// cluster producer's products.  ProductDump writes every product of the
// same events to a text file (floats in hexadecimal, associations with both
// sides resolved), and a second ProductDump every event.  art then reads
// each file back (test/jobs/event_file_read.fcl) and dumps it again.

#include "testing/ArtJob.h"
#include "testing/RunProgram.h"
#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;
  namespace fs = std::filesystem;

  // Every key of ProductDump, i.e. every kind of product it writes.
  std::vector<std::string> const kKinds{"hitLists",  "sliceLists",  "tdcGroups",   "dcmGroups",  "decisions",
                                        "tracks",    "tracks3D",    "clusters",    "headers",    "trackHits",
                                        "track3DHits", "clusterHits", "decisionHits"};

  // A dump cut into blocks: an "event ..." line or a product's heading
  // line ("<kind> <tag> <count>" or "<kind> <tag> absent") with the
  // indented lines under it.
  struct Block {
    std::string heading;
    std::vector<std::string> body;
    bool operator==(Block const&) const = default;
  };

  std::vector<Block> blocks(std::string const& text)
  {
    std::vector<Block> result;
    std::istringstream in{text};
    for (std::string line; std::getline(in, line);) {
      if (!line.empty() && line[0] == ' ' && !result.empty())
        result.back().body.push_back(line);
      else
        result.push_back({line, {}});
    }
    return result;
  }

  std::vector<std::string> words(std::string const& line)
  {
    std::istringstream in{line};
    std::vector<std::string> w;
    for (std::string s; in >> s;)
      w.push_back(s);
    return w;
  }

  struct DumpSummary {
    std::size_t events = 0;
    std::map<std::string, std::size_t> elements; // by kind, over all events
  };

  DumpSummary summarize(std::vector<Block> const& dump)
  {
    DumpSummary s;
    for (auto const& b : dump) {
      auto const w = words(b.heading);
      if (w.empty()) continue;
      if (w[0] == "event")
        ++s.events;
      else if (w.size() == 3 && w[2] != "absent")
        s.elements[w[0]] += std::stoul(w[2]);
    }
    return s;
  }

  // Empty when equal, otherwise where the two dumps first part.
  std::string firstDifference(std::vector<Block> const& written, std::vector<Block> const& read)
  {
    std::size_t const n = std::min(written.size(), read.size());
    std::string event;
    for (std::size_t i = 0; i != n; ++i) {
      if (written[i].heading.starts_with("event")) event = written[i].heading;
      if (written[i] == read[i]) continue;
      std::ostringstream os;
      os << "in " << event << ": written \"" << written[i].heading << "\", read \"" << read[i].heading << "\"";
      auto const& a = written[i].body;
      auto const& b = read[i].body;
      for (std::size_t j = 0; j != std::min(a.size(), b.size()); ++j)
        if (a[j] != b[j]) {
          os << "; line " << j << ": written \"" << a[j] << "\", read \"" << b[j] << "\"";
          return os.str();
        }
      os << "; " << a.size() << " lines written, " << b.size() << " read";
      return os.str();
    }
    if (written.size() != read.size())
      return std::to_string(written.size()) + " blocks written, " + std::to_string(read.size()) + " read";
    return {};
  }

  // A job that ended well, without a sanitizer report (which would
  // otherwise pass unnoticed when the sanitizers let the job go on).
  void expectClean(kt::JobResult const& r)
  {
    EXPECT_EQ(r.status, 0) << r.describe();
    for (auto const* report : {"Sanitizer", "runtime error:"})
      EXPECT_EQ(r.all().find(report), std::string::npos) << r.describe();
  }

  std::string const kLibraryProbe =
    "physics.analyzers.libs: { module_type: LibraryProbe libraries: [ \"libpersistreflect.so\" ] }\n";

  class EventFileRoundTrip : public ::testing::Test {
  protected:
    // Four milliblocks of 1 ms at low rates of cosmic muons and noise
    // (some 3,000 hits each, keeping the dumps small); injected events are
    // dealt round-robin: contained muon-neutrino-like events in the first
    // two, an electron-neutrino-like shower in the third (it passes the
    // muon-neutrino trigger too), the fourth background only, which the
    // muon-neutrino path does not pass.
    static void SetUpTestSuite()
    {
      temp_.emplace("event_file_round_trip");
      rec_ = kt::simulate(temp_->path(), "rec",
                          {"-n", "4", "--milliblock-length", "1", "--cosmic-rate", "10000", "--noise-rate", "5",
                           "--numu", "2", "--nue-showers", "1", "--seed", "31"});
      if (rec_.simulation.status != 0) return;
      kt::TriggerJob job;
      job.include = "event_file_write.fcl";
      job.settings = "physics.analyzers.all: @local::roundtrip_dump\n"
                     "physics.analyzers.all.fileName: \"all.txt\"\n" +
                     kLibraryProbe +
                     "physics.look: [ dump, all, libs ]\n"
                     "outputs.cut: { module_type: RootOutput fileName: \"cut.kelo\" SelectEvents: [ trigger ]\n"
                     "  outputCommands: [ \"keep *\", \"drop *_clusters_*_*\" ] }\n"
                     "physics.write: [ out, cut ]\n";
      writeDir_ = temp_->path() / "write";
      write_ = kt::runTriggerJob(rec_, writeDir_, job);
    }

    static void TearDownTestSuite() { temp_.reset(); }

    void SetUp() override
    {
      ASSERT_EQ(rec_.simulation.status, 0) << rec_.simulation.describe();
      ASSERT_EQ(write_.status, 0) << write_.describe();
      expectClean(write_);
    }

    // art reading `file` of the writing job, dumping into `dump`.
    static kt::JobResult readBack(std::string const& file, fs::path const& dump)
    {
      kt::ArtJob const art{KELO_ART_EXE, KELO_PLUGIN_DIR, KELO_FCL_PATH};
      return art.runText("#include \"event_file_read.fcl\"\n"
                         "source.fileNames: [ \"" +
                         (writeDir_ / file).string() + "\" ]\nphysics.analyzers.dump.fileName: \"" + dump.string() +
                         "\"\n");
    }

    static inline std::optional<kt::TempDir> temp_;
    static inline kt::SimulatedRecording rec_;
    static inline fs::path writeDir_;
    static inline kt::TriggerJobResult write_;
  };

  TEST_F(EventFileRoundTrip, SelectedEventsReadBackWithEveryProductAndAssociationAsWritten)
  {
    auto const written = blocks(kt::slurp(writeDir_ / "dump.txt"));
    auto const all = summarize(blocks(kt::slurp(writeDir_ / "all.txt")));
    auto const r = readBack("events.kelo", temp_->path() / "read.txt");
    ASSERT_EQ(r.status, 0) << r.describe();
    expectClean(r);
    auto const read = blocks(kt::slurp(temp_->path() / "read.txt"));

    // The muon-neutrino path passed some events and not others, and only
    // those were written.
    auto const selected = summarize(written);
    EXPECT_EQ(all.events, 4u);
    EXPECT_GT(selected.events, 0u);
    EXPECT_LT(selected.events, all.events) << "every event was selected: the test shows nothing of SelectEvents";
    // Every kind of product is there to compare.
    for (auto const& kind : kKinds)
      EXPECT_GT(selected.elements.count(kind) ? selected.elements.at(kind) : 0u, 0u) << kind;

    EXPECT_EQ(firstDifference(written, read), "");
  }

  TEST_F(EventFileRoundTrip, ProductsOfADroppedProducerAreAbsentAndTheRestAsWritten)
  {
    auto const written = blocks(kt::slurp(writeDir_ / "dump.txt"));
    auto const r = readBack("cut.kelo", temp_->path() / "cut.txt");
    ASSERT_EQ(r.status, 0) << r.describe();
    expectClean(r);
    auto const read = blocks(kt::slurp(temp_->path() / "cut.txt"));

    // What the dump of the written events becomes without the products
    // labelled "clusters" (clusters, their hit lists and associations).
    std::vector<Block> expected;
    std::size_t dropped = 0;
    for (auto const& b : written) {
      auto const w = words(b.heading);
      if (w.size() == 3 && (w[1] == "clusters" || w[1].starts_with("clusters:"))) {
        if (w[2] != "absent") ++dropped;
        expected.push_back({w[0] + " " + w[1] + " absent", {}});
      }
      else
        expected.push_back(b);
    }
    ASSERT_GT(dropped, 0u) << "the writing job made no products labelled clusters";
    EXPECT_EQ(firstDifference(expected, read), "");
  }

  // The writing job has loaded libpersistreflect by its end; a job that
  // writes nothing does not load it (JobWritingNothing below).
  TEST_F(EventFileRoundTrip, WritingJobLoadsTheDictionary)
  {
    EXPECT_NE(write_.out.find("library libpersistreflect.so loaded: yes"), std::string::npos) << write_.describe();
  }

  struct NothingWritten {
    std::string name;
    std::string settings;
  };

  void PrintTo(NothingWritten const& c, std::ostream* os) { *os << c.name; }

  class JobWritingNothing : public ::testing::TestWithParam<NothingWritten> {};

  // The typical job on one short milliblock, with the probe.
  TEST_P(JobWritingNothing, DoesNotLoadTheDictionary)
  {
    kt::TempDir temp{"event_file_nothing_written"};
    auto const rec = kt::simulate(temp.path(), "rec", {"-n", "1", "--milliblock-length", "1", "--seed", "3"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    kt::TriggerJob job;
    job.settings = kLibraryProbe + "physics.probes: [ libs ]\nphysics.end_paths: [ check, probes" +
                   GetParam().settings;
    auto const r = kt::runTriggerJob(rec, temp.path() / "job", job);
    ASSERT_EQ(r.status, 0) << r.describe();
    expectClean(r);
    EXPECT_NE(r.out.find("library libpersistreflect.so loaded: no"), std::string::npos) << r.describe();
  }

  INSTANTIATE_TEST_SUITE_P(
    Jobs, JobWritingNothing,
    ::testing::Values(NothingWritten{"NoOutputModule", " ]\n"},
                      NothingWritten{"EverythingDropped",
                                     ", write ]\nphysics.write: [ out ]\n"
                                     "outputs: { out: { module_type: RootOutput fileName: \"none.kelo\"\n"
                                     "  outputCommands: [ \"drop *\" ] } }\n"}),
    [](::testing::TestParamInfo<NothingWritten> const& info) { return info.param.name; });

} // namespace
