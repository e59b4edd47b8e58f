// HoughTracks in the typical chain (sort, time windows, noise cull,
// plane-gap slices, Hough tracks), run by chainrunner on simulated
// recordings with the prolog's settings; TrackFitProbe writes the tracks,
// their hit lists and both associations.
//
//   * on a nominal milliblock (cosmic muons and noise), the TBB reduction
//     and the serial run give the same tracks, hit lists and slice
//     references, in the same order;
//   * with injected muons alone (no cosmic rays), each view of each muon
//     has a Hough track whose two ends lie within a cell and a plane of
//     the simulator's first and last hit of that view.

#include "testing/SimulatedJob.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace kt = kelopyx::testing;

namespace {

  kt::TriggerJobResult runHough(kt::SimulatedRecording const& rec, std::filesystem::path const& dir, bool parallel)
  {
    kt::TriggerJob job;
    job.filter = {"hough", "kelopyx_houghtracks"};
    job.path = {"sort", "window", "cull", "space", "hough"};
    job.settings = std::string{"physics.filters.hough.parallel: "} + (parallel ? "true" : "false") +
                   "\nphysics.analyzers.tracks: { module_type: TrackFitProbe fit_label: \"hough\" "
                   "assn_instance: \"TrackToSlice\" slice_tag: \"space:TimeSpaceSlice\" }\n"
                   "physics.show: [ tracks ]\nphysics.end_paths: [ show ]\n";
    return kt::runTriggerJob(rec, dir, job);
  }

  // The probe's lines (tracks, hit lists, associations), in output order.
  std::string probeLines(std::string const& out)
  {
    std::istringstream in{out};
    std::string lines;
    for (std::string line; std::getline(in, line);)
      if (std::regex_search(line, std::regex{"^(event|track|trackhits|trackslice|slice) "})) lines += line + "\n";
    return lines;
  }

  struct ProbedTrack {
    unsigned event = 0;
    int view = 0;
    double startZ = 0, startV = 0, endZ = 0, endV = 0;
  };

  std::vector<ProbedTrack> probedTracks(std::string const& out)
  {
    std::vector<ProbedTrack> tracks;
    std::regex const eventLine{"^event (\\d+) tracks"};
    std::regex const trackLine{"^track \\d+ view (\\d+) start ([-\\d.]+),([-\\d.]+) end ([-\\d.]+),([-\\d.]+) hits"};
    std::istringstream in{out};
    unsigned event = 0;
    std::smatch m;
    for (std::string line; std::getline(in, line);) {
      if (std::regex_search(line, m, eventLine))
        event = static_cast<unsigned>(std::stoul(m[1]));
      else if (std::regex_search(line, m, trackLine))
        tracks.push_back({event, std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])});
    }
    return tracks;
  }

  bool within(double z, double v, double tz, double tv) { return std::abs(z - tz) <= 1 && std::abs(v - tv) <= 1; }

  // Both ends within a plane and a cell of the truth's, either way round.
  bool matches(ProbedTrack const& t, kt::InjectedEvent const& e, int v)
  {
    double const sz = e.startPlane[v], sv = e.startCell[v], ez = e.endPlane[v], ev = e.endCell[v];
    return (within(t.startZ, t.startV, sz, sv) && within(t.endZ, t.endV, ez, ev)) ||
           (within(t.startZ, t.startV, ez, ev) && within(t.endZ, t.endV, sz, sv));
  }

  TEST(HoughJob, ParallelAndSerialGiveTheSameTracks)
  {
    kt::TempDir const temp{"hough-job"};
    auto const rec = kt::simulate(temp.path(), "rec", {"-n", "2", "--seed", "31"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const parallel = runHough(rec, temp.path() / "parallel", true);
    ASSERT_EQ(parallel.status, 0) << parallel.describe();
    auto const serial = runHough(rec, temp.path() / "serial", false);
    ASSERT_EQ(serial.status, 0) << serial.describe();

    auto const tracks = probedTracks(parallel.out);
    EXPECT_GT(tracks.size(), 100u) << "a nominal milliblock has hundreds of muons";
    EXPECT_EQ(probeLines(parallel.out), probeLines(serial.out));
    EXPECT_EQ(parallel.out.find("foreign"), std::string::npos);
  }

  TEST(HoughJob, InjectedMuonsMatchTheTruth)
  {
    kt::TempDir const temp{"hough-truth"};
    auto const rec = kt::simulate(temp.path(), "rec",
                                  {"-n", "2", "--cosmic-rate", "0", "--numu", "6", "--sky-track", "70,100",
                                   "--sky-track", "50,250", "--sky-track", "80,10", "--seed", "5"});
    ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
    auto const r = runHough(rec, temp.path() / "job", true);
    ASSERT_EQ(r.status, 0) << r.describe();
    auto const tracks = probedTracks(r.out);
    ASSERT_GE(rec.truth.events.size(), 6u);
    for (auto const& e : rec.truth.events)
      for (int v = 0; v != 2; ++v) {
        bool found = false;
        for (auto const& t : tracks)
          found = found || (t.event == e.milliblock + 1 && t.view == v + 1 && matches(t, e, v));
        EXPECT_TRUE(found) << "view " << v + 1 << " of " << e.line;
      }
  }

} // namespace
