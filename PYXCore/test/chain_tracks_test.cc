// The main road (numu_job.fcl) from the replay to the 3D tracks, run by
// chainrunner on a small simulated recording with injected tracks: every
// injected track must come out as a 3D track whose two ends are those of the
// simulator's truth file.

#include "PYXCore/test/TypicalChain.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {


  using Injected = kelopyx::testing::InjectedEvent;

  struct Record {
    unsigned event;
    bool is3d;
    int view;
    double start[3], end[3]; // x, y (cells), z (planes)
  };

  // How far the ends of a record are from those of an injected track, the
  // record read in one direction: in cells and planes, per view and end.
  struct Distances {
    double cell[2][2];  // [view][0: truth start, 1: truth end]
    double plane[2][2];
  };

  Distances distances(Injected const& t, Record const& r, bool reversed)
  {
    Distances d{};
    for (int v = 0; v != 2; ++v) {
      double const* near = reversed ? r.end : r.start;
      double const* far = reversed ? r.start : r.end;
      d.cell[v][0] = std::fabs(near[v] - t.startCell[v]);
      d.cell[v][1] = std::fabs(far[v] - t.endCell[v]);
      d.plane[v][0] = std::fabs(near[2] - t.startPlane[v]);
      d.plane[v][1] = std::fabs(far[2] - t.endPlane[v]);
    }
    return d;
  }

  class ChainTracks : public testing::Test {
  protected:
    static void SetUpTestSuite()
    {
      root_ = suite_.emplace("tracks").path();
      // Three 1 ms milliblocks, a few cosmic muons and little noise; four
      // contained muon-neutrino-like tracks and two through-going muons,
      // one steep (30 degrees from the zenith) and one long and shallow.
      auto const run = kelopyx::testing::runTypicalChain(
        root_, "t",
        {"-n", "3", "--milliblock-length", "1", "--noise-rate", "2", "--cosmic-rate", "2000", "--numu", "4",
         "--sky-track", "30,40", "--sky-track", "60,200", "--seed", "11", "-q"},
        {"probe: { module_type: Track3DProbe slices: \"space:TimeSpaceSlice\" tracks: \"fit\" records: \"merge\" }"});
      ASSERT_EQ(run.simulation.status, 0) << run.simulation.describe();
      job_ = run.job;
      milliblocks_ = run.truth.milliblocks;
      injected_ = run.truth.events;

      std::regex const record{
        R"(track3d: event (\d+) is3d (\d) view (\d+) start (\S+) (\S+) (\S+) end (\S+) (\S+) (\S+))"};
      for (std::sregex_iterator it{job_.out.begin(), job_.out.end(), record}, end; it != end; ++it) {
        Record r{static_cast<unsigned>(std::stoul((*it)[1])), (*it)[2] == "1", std::stoi((*it)[3]), {}, {}};
        for (int k = 0; k != 3; ++k) {
          r.start[k] = std::stod((*it)[4 + k]);
          r.end[k] = std::stod((*it)[7 + k]);
        }
        records_.push_back(r);
      }
    }
    static void TearDownTestSuite() { suite_.reset(); }

    static inline std::optional<kelopyx::testing::TempDir> suite_;
    static inline fs::path root_;
    static inline kelopyx::testing::JobResult job_;
    static inline unsigned milliblocks_ = 0;
    static inline std::vector<Injected> injected_;
    static inline std::vector<Record> records_;
  };

  TEST_F(ChainTracks, EveryMilliblockGoesThroughTheWholeChain)
  {
    ASSERT_EQ(job_.status, 0) << job_.describe();
    ASSERT_EQ(milliblocks_, 3u);
    ASSERT_EQ(injected_.size(), 6u);
    std::regex const counts{R"(tracks: event (\d+) slices (\d+) tracks2d (\d+) tracks3d (\d+) records (\d+))"};
    unsigned event = 0;
    for (std::sregex_iterator it{job_.out.begin(), job_.out.end(), counts}, end; it != end; ++it) {
      ++event;
      EXPECT_EQ(std::stoul((*it)[1]), event);
      auto const injectedHere = std::count_if(
        injected_.begin(), injected_.end(), [&](Injected const& t) { return t.milliblock + 1 == event; });
      // Each injected track is a slice of its own, with its 3D track.
      EXPECT_GE(std::stol((*it)[2]), injectedHere) << it->str();
      EXPECT_GE(std::stol((*it)[4]), injectedHere) << it->str();
      auto const listed = std::count_if(records_.begin(), records_.end(), [&](Record const& r) { return r.event == event; });
      EXPECT_EQ(std::stol((*it)[5]), listed) << it->str();
    }
    EXPECT_EQ(event, milliblocks_) << job_.describe();
    EXPECT_NE(job_.out.find("TrigReport Events total = 3 passed = 3 failed = 0"), std::string::npos)
      << job_.describe();
  }

  // The truth's ends of a view are its first and last hit along the track;
  // the fitter's are the fitted line taken at the lowest and highest plane
  // of the hits it kept.  Both planes are hit planes; the 3D record's z
  // range is the union of the X and Y tracks' ranges, so an X end lies
  // within one plane of the record's z (the Y view's neighbouring plane).
  // In cells: the track moves s = |d cell / d plane| cells while crossing
  // one plane, and hits every cell it crosses there.  The truth's end is
  // the extreme cell of the end plane; the line, fitted to all hits, runs
  // through the middle of each plane's hits, s/2 cells from the extreme.
  // So a view's ends must match within 1 + s/2 cells: one cell for the
  // shallow tracks (s < 0.5 for the contained ones here), more for a
  // steep one (s about 2.4 in X and 4.6 in Y for the 30 degree muon).
  TEST_F(ChainTracks, EveryInjectedTrackIsA3DTrackWithTheTruthsEnds)
  {
    ASSERT_EQ(job_.status, 0) << job_.describe();
    ASSERT_EQ(injected_.size(), 6u);
    for (auto const& t : injected_) {
      double tolerance[2];
      for (int v = 0; v != 2; ++v)
        tolerance[v] =
          1 + 0.5 * std::fabs(t.endCell[v] - t.startCell[v]) / std::max(1.0, std::fabs(t.endPlane[v] - t.startPlane[v]));
      // The record, and its direction, whose worst end is closest to the
      // truth (in units of the tolerances).
      double best = 1e9;
      Distances bestD{};
      for (auto const& r : records_) {
        if (r.event != t.milliblock + 1 || !r.is3d) continue;
        for (bool reversed : {false, true}) {
          auto const d = distances(t, r, reversed);
          double worst = 0;
          for (int v = 0; v != 2; ++v)
            for (int e = 0; e != 2; ++e)
              worst = std::max({worst, d.cell[v][e] / tolerance[v], d.plane[v][e]});
          if (worst < best) {
            best = worst;
            bestD = d;
          }
        }
      }
      std::ostringstream figures;
      figures << t.type << " in milliblock " << t.milliblock << ": cells X " << bestD.cell[0][0] << ' '
              << bestD.cell[0][1] << " (tolerance " << tolerance[0] << ") Y " << bestD.cell[1][0] << ' '
              << bestD.cell[1][1] << " (tolerance " << tolerance[1] << "); planes X " << bestD.plane[0][0] << ' '
              << bestD.plane[0][1] << " Y " << bestD.plane[1][0] << ' ' << bestD.plane[1][1];
      std::cout << figures.str() << std::endl;
      EXPECT_LE(best, 1.0) << figures.str() << "\n" << t.line << "\n" << job_.out;
    }
  }

} // namespace
