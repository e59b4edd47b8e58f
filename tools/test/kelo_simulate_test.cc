// The kelo-simulate program run as a user runs it: the files it leaves,
// reproducibility by seed, and the command lines it refuses.

#include "testing/RunProgram.h"
#include "testing/SimTruth.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

  // Runs the kelo-simulate executable through the shell and judges it by its exit status, its
  // captured stdout and stderr, and the files it leaves. A new fixture, with its own temporary
  // directory, is built for every test, so names such as "a" can be used again. A test usually
  // composes an argument string, calls run(), stops if the status is not 0, and then compares the
  // program's report with the truth file of the recording. Background sources are mostly switched
  // off, so that the injected events can be counted exactly.
  std::string const program = KELO_SIMULATE;

  using Result = kelopyx::testing::JobResult;
  using kelopyx::testing::slurp;

  class KeloSimulate : public ::testing::Test {
  protected:

    // Runs the program with `args` (already quoted where needed), or, with
    // `withProgram` false, the command line `args`.
    Result run(std::string const& args, bool withProgram = true)
    {
      // The captures lie beside the recordings' directories, not inside them, so filesIn() on a
      // recording counts only what the program wrote. Each run overwrites the captures of the one
      // before; the Result keeps its own copy.
      fs::path const out = dir_ / "stdout";
      fs::path const err = dir_ / "stderr";
      // Single quotes let paths contain spaces, but not a single quote. With `withProgram` false
      // the caller can put "env NAME=value" before the program, and the redirections still apply
      // to the whole command.
      std::string const command = (withProgram ? "'" + program + "' " : std::string{}) + args +
                                  " >'" + out.string() + "' 2>'" + err.string() + "'";
      int const raw = std::system(command.c_str());
      Result r;
      // std::system returns a wait status, whose exit code means something only after a normal
      // exit. The -1 lies outside the exit codes 0 to 255, so an abnormal end fails every status
      // check.
      r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
      r.out = slurp(out);
      r.err = slurp(err);
      return r;
    }

    // A small recording: 2 milliblocks of 0.5 ms at low rates.
    std::string small(fs::path const& where, int seed) const
    {
      // One numu and one sky-track give two events, ids 0 and 1. "-p run" sets the prefix of the
      // file names; runs without it leave "sim_truth.txt".
      return "-o '" + where.string() +
             "' -p run -n 2 --milliblock-length 0.5 --noise-rate 2 "
             "--cosmic-rate 4000 --numu 1 --sky-track 30,40 --seed " +
             std::to_string(seed);
    }

    // Must stay declared before `dir_`, which is initialised from it: members are constructed in
    // order of declaration.
    kelopyx::testing::TempDir const tmp_{"simulate"};
    fs::path const dir_ = tmp_.path();
  };

  std::vector<fs::path> filesIn(fs::path const& dir)
  {
    std::vector<fs::path> files;
    // directory_iterator gives entries in no specified order, hence the sort. It throws if `dir`
    // does not exist, so callers first assert that the run succeeded.
    for (auto const& entry : fs::directory_iterator(dir)) files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
  }

} // namespace

TEST_F(KeloSimulate, WritesTheRecordingAndReportsIt)
{
  Result const r = run(small(dir_ / "a", 5) + " --nanoslice-version 3");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_NE(r.out.find("milliblock 1:"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 1: sky-track in milliblock 1"), std::string::npos) << r.out;

  std::vector<fs::path> const files = filesIn(dir_ / "a");
  // 15 diblocks times 12 DCMs make 180 raw files; the truth file is the 181st.
  ASSERT_EQ(files.size(), 181u);
  EXPECT_TRUE(fs::exists(dir_ / "a" / "run_MilliSlices_Diblock1_Dcmnum1.raw"));
  EXPECT_TRUE(fs::exists(dir_ / "a" / "run_MilliSlices_Diblock15_Dcmnum12.raw"));
  std::string const truth = slurp(dir_ / "a" / "run_truth.txt");
  EXPECT_NE(truth.find("nanoslice_version=3"), std::string::npos);
  // 0.5 ms is 32000 ticks, that is 64 ticks per microsecond.
  EXPECT_NE(truth.find("milliblock_ticks=32000"), std::string::npos);
  EXPECT_NE(truth.find("event id=0 type=numu milliblock=0"), std::string::npos) << truth;
  EXPECT_NE(truth.find("event id=1 type=sky-track milliblock=1"), std::string::npos) << truth;
  for (fs::path const& f : files)
    if (f.extension() == ".raw") {
      // The bound is 76 bytes, and a file of exactly that size fails.
      EXPECT_GT(fs::file_size(f), 4u + 2 * 9 * 4) << f;
    }

  EXPECT_EQ(run(small(dir_ / "q", 5) + " -q").out, "");
}

TEST_F(KeloSimulate, TheSameSeedWritesTheSameBytes)
{
  ASSERT_EQ(run(small(dir_ / "a", 9)).status, 0);
  ASSERT_EQ(run(small(dir_ / "b", 9)).status, 0);
  ASSERT_EQ(run(small(dir_ / "c", 10)).status, 0);
  std::vector<fs::path> const a = filesIn(dir_ / "a");
  // Keeps the loop below from passing on an empty or partial recording.
  ASSERT_EQ(a.size(), 181u);
  int differing = 0;
  for (fs::path const& f : a) {
    std::string const bytes = slurp(f);
    // Files are paired by name, so the directories' order does not matter.
    EXPECT_EQ(bytes, slurp(dir_ / "b" / f.filename())) << f.filename();
    if (bytes != slurp(dir_ / "c" / f.filename())) ++differing;
  }
  // At least 171 of the 181 files must differ; up to 10 may come out equal under both seeds.
  EXPECT_GT(differing, 170) << "another seed changes nearly every file";
}

TEST_F(KeloSimulate, InjectsSlowMonopolesAtTheBetaAsked)
{
  struct Case {
    char const* beta;
    double lo, hi;
  };
  // A single beta gives equal bounds; a pair gives the ends of the range in which each event's
  // beta must fall.
  Case const cases[] = {{"1e-4", 1e-4, 1e-4}, {"2e-3,8e-3", 2e-3, 8e-3}};
  for (Case const& c : cases) {
    fs::path const out = dir_ / (std::string{"beta"} + c.beta);
    Result const r = run("-n 1 --noise-rate 0 --hot-channels 0 --cosmic-rate 0 --slow-monopole 2 "
                         "-q --slow-monopole-beta " + std::string{c.beta} + " -o '" +
                         out.string() + "'");
    ASSERT_EQ(r.status, 0) << c.beta << ": " << r.err;
    std::istringstream truth{slurp(out / "sim_truth.txt")};
    int events = 0;
    for (std::string line; std::getline(truth, line);) {
      // rfind with position 0 matches only at the start of the line, so it is a starts-with test.
      if (line.rfind("event ", 0) != 0) continue;
      ++events;
      double const beta = std::stod(kelopyx::testing::truthFields(line)["beta"]);
      // The relative slack of 1e-5 allows for beta having passed through decimal text: for 1e-4,
      // values from 0.99999e-4 to 1.00001e-4 pass.
      EXPECT_GE(beta, c.lo * (1 - 1e-5)) << line;
      EXPECT_LE(beta, c.hi * (1 + 1e-5)) << line;
    }
    // Without this count, a truth file with no event lines would pass the loop unchecked.
    EXPECT_EQ(events, 2) << c.beta;
  }
}

// 2026-07-10T16:30:00 UTC: the moon and the sun both stand some 35
// degrees from the zenith.
TEST_F(KeloSimulate, AimsTracksAtTheMoonAndTheSun)
{
  // Shared by all three runs, so that they differ only in how the ephemeris is found and where the
  // output goes.
  std::string const args = "-n 2 --milliblock-length 0.5 --noise-rate 0 --hot-channels 0 "
                           "--cosmic-rate 0 --start-time 2026-07-10T16:30:00 "
                           "--moon-tracks 1 --sun-tracks 1";
  Result const r = run(args + " --ephemeris '" KELO_EPHEMERIS_FILE "' -o '" +
                       (dir_ / "a").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  // The track counts are per milliblock: ids 0 and 1 are the moon and sun tracks of milliblock 0,
  // ids 2 and 3 those of milliblock 1.
  EXPECT_NE(r.out.find("event 2: moon-track in milliblock 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 3: sun-track in milliblock 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find(", from zenith 34.6"), std::string::npos) << r.out;
  std::string const truth = slurp(dir_ / "a" / "sim_truth.txt");
  EXPECT_NE(truth.find("event id=0 type=moon-track milliblock=0"), std::string::npos) << truth;
  EXPECT_NE(truth.find("event id=1 type=sun-track milliblock=0"), std::string::npos) << truth;

  // Without --ephemeris, the file found on FW_SEARCH_PATH: the same
  // recording.
  std::string const file = KELO_EPHEMERIS_FILE;
  // Cuts by length without comparing the text, so KELO_EPHEMERIS_FILE must end in exactly this
  // relative path. What remains is the directory to search.
  std::string const data =
    file.substr(0, file.size() - std::string{"/MoonShadowTrigger/orrery/JPLEPH"}.size());
  // The first entry does not exist, so the search has to go on to the second.
  Result const b = run("env FW_SEARCH_PATH='/nonexistent:" + data + "' '" + program + "' " + args +
                       " -q -o '" + (dir_ / "b").string() + "'", false);
  ASSERT_EQ(b.status, 0) << b.err;
  // No run here names a seed, so equality also needs the default seed to be the same each time.
  EXPECT_EQ(slurp(dir_ / "b" / "sim_truth.txt"), truth);
  // env replaces any FW_SEARCH_PATH inherited from the test's environment, so the file cannot be
  // found by chance.
  Result const c = run("env FW_SEARCH_PATH=/nonexistent '" + program + "' " + args + " -o '" +
                         (dir_ / "c").string() + "'",
                       false);
  EXPECT_EQ(c.status, 1);
  EXPECT_NE(c.err.find("MoonShadowTrigger/orrery/JPLEPH"), std::string::npos) << c.err;
  EXPECT_NE(c.err.find("FW_SEARCH_PATH"), std::string::npos) << c.err;
}

TEST_F(KeloSimulate, RefusesBadCommandLines)
{
  // `says` need only occur somewhere in stderr. Status 2 stands for a usage error, 1 for a failure
  // met while running, such as an ephemeris that cannot be opened.
  struct Case {
    char const* args;
    int status;
    char const* says;
  };
  // Several rows sit just past a limit: 100001 is one above the maximum, 2009-12-31 is the day
  // before the time origin, and 4294967296 is 2^32, which would become 0 if cut to 32 bits.
  Case const cases[] = {
    {"--bogus", 2, "bogus"},
    {"--milliblocks", 2, "milliblocks"},
    {"--milliblocks 0", 2, "at least one milliblock"},
    {"--milliblock-length 0", 2, "--milliblock-length"},
    {"--microslice-length 0", 2, "microslice length"},
    {"--nanoslice-version 4", 2, "nanoslice version"},
    {"--start-time 2009-12-31", 2, "time origin"},
    {"--start-time yesterday", 2, "not a date"},
    {"--sky-track 95,10", 2, "zenith"},
    {"--sky-track north", 2, "zenith,azimuth"},
    {"--noise-rate -3", 2, "rates"},
    {"-n 1 --milliblock-length 1 --slow-monopole 5", 2, "use more or longer milliblocks"},
    {"--slow-monopole-beta 5e-5", 2, "--slow-monopole-beta: beta '5e-5'"},
    {"--slow-monopole-beta 0.02", 2, "--slow-monopole-beta: beta '0.02'"},
    {"--slow-monopole-beta 2e-3,1e-3", 2, "--slow-monopole-beta: beta '2e-3,1e-3'"},
    {"--slow-monopole-beta slow", 2, "--slow-monopole-beta: beta 'slow'"},
    {"--slow-monopole-beta", 2, "slow-monopole-beta"},
    {"-n 1 --slow-monopole 3 --slow-monopole-beta 1e-4", 2, "use more or longer milliblocks"},
    {"--moon-tracks 1 --start-time 2026-07-10T23:00:00 --ephemeris " KELO_EPHEMERIS_FILE, 2,
     "the moon stands at zenith angle 92.1"},
    {"--sun-tracks 1 --ephemeris /nonexistent/orrery", 1, "/nonexistent/orrery"},
    {"--burst -1", 2, "--burst '-1': expected a whole number"},
    {"--burst 1.5", 2, "--burst '1.5'"},
    {"--burst many", 2, "--burst 'many'"},
    {"--burst 4294967296", 2, "--burst '4294967296'"},
    {"--burst", 2, "burst"},
    {"--burst 100001", 2, "at most 100000 bursts"},
    {"-n 1 --milliblock-length 2 --burst 1", 2, "use more or longer milliblocks"},
    {"-n 1 --burst 3", 2, "use more or longer milliblocks"},
    {"--nue-showers -2", 2, "--nue-showers '-2': expected a whole number"},
    {"--nue-showers 0.5", 2, "--nue-showers '0.5'"},
    {"--nue-showers some", 2, "--nue-showers 'some'"},
    {"--nue-showers", 2, "nue-showers"},
    {"--nue-showers 100001", 2, "at most 100000 showers"},
    {"-n 1 --milliblock-length 0.05 --nue-showers 30", 2, "use more or longer milliblocks"},
  };
  for (Case const& c : cases) {
    // "-o" comes after the row's arguments, so an option left without its value, such as
    // "--burst", must not swallow it.
    Result const r = run(std::string{c.args} + " -o '" + (dir_ / "out").string() + "'");
    EXPECT_EQ(r.status, c.status) << c.args;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << c.args << ": " << r.err;
    // All rows share this path, so once one row creates it, the later rows fail here too.
    EXPECT_FALSE(fs::exists(dir_ / "out")) << c.args << " wrote something";
  }

  // A place that cannot be written: a failure, not a usage error.
  std::ofstream{dir_ / "file"} << "x";
  // The output path is already a regular file, closed when the statement above ended, so no
  // directory can be made there.
  Result const r = run("-n 1 --milliblock-length 0.1 --noise-rate 0 --cosmic-rate 0 -o '" +
                       (dir_ / "file").string() + "'");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("kelo-simulate:"), std::string::npos) << r.err;

  Result const help = run("--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("--sky-track"), std::string::npos);
  EXPECT_NE(help.out.find("--slow-monopole-beta"), std::string::npos);
  EXPECT_NE(help.out.find("--burst"), std::string::npos);
  EXPECT_NE(help.out.find("--nue-showers"), std::string::npos);
}

TEST_F(KeloSimulate, InjectsNueShowersWithTheirExtentInTheTruth)
{
  Result const r = run("-n 2 --noise-rate 0 --hot-channels 0 --cosmic-rate 0 "
                       "--numu 1 --nue-showers 3 -o '" + (dir_ / "a").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("event 0: numu in milliblock 0"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 1: nue-shower in milliblock 1"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("event 3: nue-shower in milliblock 1"), std::string::npos) << r.out;

  auto const truth = kelopyx::testing::readTruth(dir_ / "a" / "sim_truth.txt");
  ASSERT_EQ(truth.events.size(), 4u);
  EXPECT_EQ(truth.events[0].planeHi, 0u) << "no extent for other events";
  for (std::size_t i = 1; i != 4; ++i) {
    auto const& e = truth.events[i];
    EXPECT_EQ(e.type, "nue-shower") << e.line;
    // Showers alternate between the two milliblocks: ids 1, 2 and 3 fall in 1, 0 and 1.
    EXPECT_EQ(e.milliblock, i % 2) << e.line;
    // Both ends count, so planes 100 to 119 span 20. If the ends were reversed, the unsigned
    // result would be 0 or wrap to a huge number, failing one of the bounds.
    unsigned const span = e.planeHi - e.planeLo + 1;
    EXPECT_GE(span, 20u) << e.line;
    EXPECT_LE(span, 40u) << e.line;
    EXPECT_NE(r.out.find("planes " + std::to_string(e.planeLo) + " to " + std::to_string(e.planeHi)),
              std::string::npos) << r.out;
    for (int v = 0; v != 2; ++v) {
      EXPECT_LT(e.cellLo[v], e.cellHi[v]) << e.line;
      // A shower may run towards lower cells, so its start can be the larger end; min and max
      // cover both directions.
      EXPECT_LE(e.cellLo[v], std::min(e.startCell[v], e.endCell[v])) << e.line;
      EXPECT_GE(e.cellHi[v], std::max(e.startCell[v], e.endCell[v])) << e.line;
      EXPECT_GE(std::min(e.startPlane[v], e.endPlane[v]), e.planeLo) << e.line;
      EXPECT_LE(std::max(e.startPlane[v], e.endPlane[v]), e.planeHi) << e.line;
    }
  }
}

TEST_F(KeloSimulate, InjectsBurstsOfSmallDepositsWithTheirTruth)
{
  Result const r = run("-n 2 --noise-rate 0 --hot-channels 0 --cosmic-rate 0 "
                       "--numu 1 --burst 2 -o '" + (dir_ / "a").string() + "'");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("event 0: numu in milliblock 0"), std::string::npos) << r.out;
  // The numu takes id 0, so burst 0 holds ids 1 to 200 and burst 1 holds 201 to 400.
  EXPECT_NE(r.out.find("burst 0: in milliblock 1, events 1 to 200 (200 deposits)"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("burst 1: in milliblock 0, events 201 to 400 (200 deposits)"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("burst-deposit"), std::string::npos) << "deposits are summed, not listed";

  auto const truth = kelopyx::testing::readTruth(dir_ / "a" / "sim_truth.txt");
  // One numu and two bursts of 200 deposits.
  ASSERT_EQ(truth.events.size(), 401u);
  std::map<int, unsigned> hits, deposits;
  std::map<int, std::pair<std::uint64_t, std::uint64_t>> span;
  for (auto const& e : truth.events) {
    if (e.type == "numu") {
      EXPECT_EQ(e.burst, -1);
      continue;
    }
    EXPECT_EQ(e.type, "burst-deposit") << e.line;
    ASSERT_TRUE(e.burst == 0 || e.burst == 1) << e.line;
    EXPECT_EQ(e.milliblock, e.burst == 0 ? 1u : 0u) << e.line;
    EXPECT_GE(e.hits, 1u) << e.line;
    EXPECT_LE(e.hits, 4u) << e.line;
    EXPECT_LT(e.tEnd - e.tStart, 4u) << e.line;
    hits[e.burst] += e.hits;
    ++deposits[e.burst];
    // try_emplace stores a deposit's times only if its burst has no entry yet. Starting from a
    // default 0 instead would hold `lo` at 0 for good.
    auto& [lo, hi] = span.try_emplace(e.burst, e.tStart, e.tEnd).first->second;
    lo = std::min(lo, e.tStart);
    hi = std::max(hi, e.tEnd);
  }
  // Each burst's line sums its deposits; 2 ms from first to last hit at most.
  std::istringstream in{slurp(dir_ / "a" / "sim_truth.txt")};
  int bursts = 0;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("burst ", 0) != 0) continue;
    auto f = kelopyx::testing::truthFields(line);
    int const b = std::stoi(f["index"]);
    // Checks and counts in one step: the burst lines must come in index order from 0, without
    // gaps.
    ASSERT_EQ(b, bursts++) << line;
    EXPECT_EQ(f["first_id"], std::to_string(1 + 200 * b)) << line;
    EXPECT_EQ(f["deposits"], std::to_string(deposits[b])) << line;
    EXPECT_EQ(f["hits"], std::to_string(hits[b])) << line;
    EXPECT_EQ(f["t_start"], std::to_string(span[b].first)) << line;
    EXPECT_EQ(f["t_end"], std::to_string(span[b].second)) << line;
    // At 64000 ticks per ms, 2 ms is 128000 ticks; the lower bound of 120000 is 1.875 ms.
    EXPECT_LT(span[b].second - span[b].first, 128'000u) << line;
    EXPECT_GT(span[b].second - span[b].first, 120'000u) << "spread over the whole 2 ms: " << line;
  }
  EXPECT_EQ(bursts, 2);
}
