// Multiplet in a whole job: the main road (numu_job.fcl) with the
// prolog's kelopyx_multiplet after the track merger, run by chainrunner on
// a small simulated recording of noise and cosmic muons; MultipletProbe
// writes what the two slice lists hold, the end-of-job counters are read
// back and compared with it.

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

  namespace kt = kelopyx::testing;

  // Number of simulated milliblocks, each expected to be one event. The shared-hit check in
  // StandardSettingsOnMilliblocks spells out events 1 to 3, so a change here needs a change there
  // too.
  constexpr int kMilliblocks = 3;

  // The end-of-job counters, or nullopt when the block is not there.
  struct Totals {
    // Declared in the order of the printed block, because totalsOf fills the struct by position
    // from capture groups 1 to 5.
    long long events, total, in, out, slices;
  };
  std::optional<Totals> totalsOf(std::string const& out)
  {
    // The literals join into one pattern, so the five lines must follow each other directly with
    // exactly this spacing. A reworded or reordered counter gives nullopt, not a partial result.
    std::regex const block{"--- kelopyx::Multiplet end \n"
                           "\t# of events:        (\\d+)\n"
                           "\t# of hits total:    (\\d+)\n"
                           "\t# of hits input:    (\\d+)\n"
                           "\t# of hits output:   (\\d+)\n"
                           "\t# of slices output: (\\d+)\n"};
    std::smatch m;
    if (!std::regex_search(out, m, block)) return std::nullopt;
    return Totals{std::stoll(m[1]), std::stoll(m[2]), std::stoll(m[3]), std::stoll(m[4]), std::stoll(m[5])};
  }

  // The probe's lines for one list: the number after each word, per event.
  std::vector<std::map<std::string, long long>> probed(std::string const& out, std::string const& tag)
  {
    std::vector<std::map<std::string, long long>> events;
    std::istringstream lines{out};
    // The space after the tag matters: without it the prefix for "multiplet:Multiplets" would also
    // match the lines of "multiplet:MultipletsTrack".
    std::string line, prefix = "MultipletProbe " + tag + " ";
    while (std::getline(lines, line)) {
      if (line.rfind(prefix, 0) != 0) continue;
      std::istringstream words{line.substr(prefix.size())};
      // Each matching line adds an entry, even one without pairs, so the size of the result is the
      // number of lines printed for that list.
      std::map<std::string, long long>& e = events.emplace_back();
      std::string word;
      long long value;
      // Reads word and number in turn and stops at the first pair that does not parse: "slices 4
      // hits 9" gives slices = 4 and hits = 9. A repeated word keeps its last number.
      while (words >> word >> value)
        e[word] = value;
    }
    return events;
  }

  std::size_t occurrences(std::string const& text, std::string const& what)
  {
    std::size_t n = 0;
    // Resumes after the whole match, so overlapping matches count once. The text sought must not
    // be empty, or the position would never advance.
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
      ++n;
    return n;
  }

  // One recording is simulated for the whole suite and read by every test; each job gets its own
  // path under the shared temporary directory, so the names passed to run must differ.
  class MultipletJob : public ::testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      temp_.emplace("multiplet_job");
      recording_ = kt::simulate(temp_->path(), "rec",
                                {"-n", std::to_string(kMilliblocks), "--milliblock-length", "1", "--seed", "23"});
    }
    static void TearDownTestSuite() { temp_.reset(); }

    static kt::TriggerJobResult run(std::string const& name, std::string const& settings)
    {
      kt::TriggerJob job;
      // The caller's settings come last because a later FHiCL assignment overrides an earlier one,
      // and keys such as physics.filters.multiplet.Verbose need the table from the prolog in place
      // first. In the trigger path multiplet follows fit and merge, whose tracks it reads.
      job.settings = "physics.filters.multiplet: @local::kelopyx_multiplet\n"
                     "physics.trigger: [ sort, window, cull, space, fit, merge, multiplet, numu ]\n"
                     "physics.analyzers.mprobe: { module_type: MultipletProbe disjoint: true\n"
                     "  slices: [ \"multiplet:Multiplets\", \"multiplet:MultipletsTrack\" ] }\n"
                     "physics.mshow: [ mprobe ]\n"
                     "physics.end_paths: [ check, mshow ]\n" +
                     settings;
      return kt::runTriggerJob(recording_, temp_->path() / name, job);
    }

    // Checked here and not in SetUpTestSuite, since a fatal failure in SetUp keeps the test body
    // from running on a bad recording.
    void SetUp() override { ASSERT_EQ(recording_.simulation.status, 0) << recording_.simulation.describe(); }

    // Optional, so that the directory is made in SetUpTestSuite and not during static
    // initialisation.
    static inline std::optional<kt::TempDir> temp_;
    static inline kt::SimulatedRecording recording_;
  };

  TEST_F(MultipletJob, StandardSettingsOnMilliblocks)
  {
    auto const job = run("standard", "");
    ASSERT_EQ(job.status, 0) << job.describe();

    // Compared as one string, so the order of the lines and the prolog's values are both pinned.
    // Each track label is followed by a space, hence "[fit merge ]".
    EXPECT_NE(job.out.find("--- kelopyx::Multiplet begin\n"
                           "\t Input hitlists label:    sort\n"
                           "\t Input hitlists instance: TDCSortedHits\n"
                           "\t input tracks labels: [fit merge ]\n"
                           "\t Max Z separation:        2\n"
                           "\t Max time separation:     64\n"
                           "\t Min slice size:          2\n"
                           "\t Max slice size:          20\n"
                           "\t Verbose:                 0\n"),
              std::string::npos)
      << job.out;
    EXPECT_EQ(job.out.find("findslices got"), std::string::npos);
    EXPECT_EQ(job.out.find("Sliced: "), std::string::npos);
    EXPECT_EQ(job.err.find("No hits for"), std::string::npos) << job.err;

    auto const free = probed(job.out, "multiplet:Multiplets");
    auto const track = probed(job.out, "multiplet:MultipletsTrack");
    ASSERT_EQ(free.size(), static_cast<std::size_t>(kMilliblocks)) << job.out;
    ASSERT_EQ(track.size(), static_cast<std::size_t>(kMilliblocks)) << job.out;
    long long hits = 0, slices = 0, trackHits = 0;
    for (auto const* list : {&free, &track})
      for (auto const& e : *list) {
        EXPECT_EQ(e.at("lastEmpty"), 1);
        EXPECT_EQ(e.at("empties"), 1) << "only the trailing slice is empty";
        EXPECT_EQ(e.at("inOrder"), 1);
        // With one slice there is only the trailing empty one, to which the size bounds do not
        // apply.
        if (e.at("slices") > 1) {
          EXPECT_GE(e.at("minSize"), 2);
          EXPECT_LE(e.at("maxSize"), 20);
        }
        EXPECT_LE(e.at("maxDT"), 64);
        EXPECT_LE(e.at("maxDP"), 2);
      }
    // Only the free list is summed for comparison with the job's counters, which leave out the
    // track slices. The slice sum includes the trailing empty slice of each event, so three events
    // without multiplets would give 3, and more than 3 needs a real one.
    for (auto const& e : free) {
      hits += e.at("hits");
      slices += e.at("slices");
    }
    for (auto const& e : track)
      trackHits += e.at("hits");
    EXPECT_EQ(occurrences(job.out, "MultipletProbe shared event"), static_cast<std::size_t>(kMilliblocks));
    // Each event's line must end in "hits 0"; one event sharing 4 hits would bring the sum down to
    // 2.
    EXPECT_EQ(occurrences(job.out, "MultipletProbe shared event 1 hits 0\n") +
                occurrences(job.out, "MultipletProbe shared event 2 hits 0\n") +
                occurrences(job.out, "MultipletProbe shared event 3 hits 0\n"),
              static_cast<std::size_t>(kMilliblocks))
      << "a hit is both on a track and on none";

    auto const totals = totalsOf(job.out);
    ASSERT_TRUE(totals) << job.out;
    EXPECT_EQ(totals->events, kMilliblocks);
    EXPECT_GT(slices, kMilliblocks) << "the muons and noise of a milliblock make some multiplets";
    EXPECT_GT(trackHits, 0) << "the muons make tracks";
    EXPECT_LT(totals->in, totals->total) << "the track hits are taken out";
    EXPECT_GT(totals->in, 0);
    // Fragments outside the size bounds are dropped, so fewer hits may come out than went in.
    EXPECT_LE(totals->out, totals->in);
    EXPECT_EQ(totals->out, hits);
    EXPECT_EQ(totals->slices, slices);
  }

  TEST_F(MultipletJob, MissingTrackProductIsReportedEachEventAndRemovesNothing)
  {
    // The baseline reads "fit" alone, not the prolog's "fit" and "merge", so the two jobs differ
    // only in the label that names no product.
    auto const standard = run("fitonly", "physics.filters.multiplet.TracksLabels: [ \"fit\" ]\n");
    auto const job = run("missing", "physics.filters.multiplet.TracksLabels: [ \"fit\", \"nosuch:Tracks\" ]\n");
    ASSERT_EQ(standard.status, 0) << standard.describe();
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_EQ(occurrences(job.err, "No hits for \"nosuch:Tracks\"\n"), static_cast<std::size_t>(kMilliblocks))
      << job.err;
    auto const a = totalsOf(standard.out), b = totalsOf(job.out);
    ASSERT_TRUE(a && b) << job.out;
    EXPECT_EQ(a->in, b->in);
    EXPECT_EQ(a->out, b->out);
    EXPECT_EQ(a->slices, b->slices);
  }

  TEST_F(MultipletJob, NoTrackListsLeaveEveryHitFreeAndOnlyTheEmptyTrackSlice)
  {
    auto const job = run("notracks", "physics.filters.multiplet.TracksLabels: []\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    EXPECT_NE(job.out.find("\t input tracks labels: []\n"), std::string::npos) << job.out;
    auto const totals = totalsOf(job.out);
    ASSERT_TRUE(totals) << job.out;
    EXPECT_EQ(totals->in, totals->total);
    auto const track = probed(job.out, "multiplet:MultipletsTrack");
    ASSERT_EQ(track.size(), static_cast<std::size_t>(kMilliblocks));
    for (auto const& e : track) {
      // The single slice is the trailing empty one, written even when there are no track hits.
      EXPECT_EQ(e.at("slices"), 1);
      EXPECT_EQ(e.at("hits"), 0);
    }
  }

  TEST_F(MultipletJob, VerboseTracesEverySearch)
  {
    auto const job = run("verbose", "physics.filters.multiplet.Verbose: true\n");
    ASSERT_EQ(job.status, 0) << job.describe();
    // Two searches per event, one for the free hits and one for the track hits: 6 for 3
    // milliblocks. A search of an empty set prints nothing, so this also needs hits of both kinds
    // in each event.
    EXPECT_EQ(occurrences(job.out, "findslices got "), static_cast<std::size_t>(2 * kMilliblocks)) << job.out;
    EXPECT_NE(job.out.find("Sliced: "), std::string::npos);
  }

  TEST_F(MultipletJob, FailuresEndTheJobNamingTheCause)
  {
    // Each case must fail and name its cause in the output. 2147483648 is one above the largest
    // signed 32-bit value. The misspelt key is added beside the correct MaxTDCSep, so only the
    // unknown name can end that job.
    struct {
      char const* name;
      std::string settings;
      std::vector<std::string> said;
    } const cases[] = {
      {"inputmissing", "physics.filters.multiplet.InputInstance: \"NoSuchHits\"\n", {"ProductNotFound", "NoSuchHits"}},
      {"tdcsep", "physics.filters.multiplet.MaxTDCSep: 2147483648\n", {"MaxTDCSep", "2147483648"}},
      {"keymissing", "physics.filters.multiplet.Verbose: @erase\n", {"Verbose"}},
      {"misspelt", "physics.filters.multiplet.MaxTDCsep: 4\n", {"MaxTDCsep"}},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto const job = run(c.name, c.settings);
      EXPECT_NE(job.status, 0) << job.describe();
      for (std::string const& s : c.said)
        EXPECT_NE(job.all().find(s), std::string::npos) << job.describe();
    }
  }

} // namespace
