// The trigger menu's efficiency on injected events and its background
// rate, measured with the real programs: kelo-simulate writes recordings
// of the full detector at nominal occupancy (the simulator's noise, 17 Hz a
// channel and 8 hot channels, with 92,000 cosmic muons a second: about
// 90,000 hits per 5 ms milliblock), with or without injected events, and
// chainrunner runs the menu on them with a DecisionProbe printing every
// decision.
//
//   bench_menu_efficiency [--quick] [--jobs N] [--background-milliblocks N]
//                         [--chunk N] [--keep DIR]
//
//   --quick                      a few events of each kind and 2 milliblocks
//                                of background (seconds; the ctest runs it)
//   --jobs N                     recordings simulated and run at once
//                                (default 2)
//   --background-milliblocks N   milliblocks of 5 ms of background (default
//                                2,000, 10 s of data; 2 with --quick)
//   --chunk N                    at most N milliblocks per recording (default
//                                100); each recording is deleted as soon as
//                                its job has run (1.3 MB per milliblock)
//   --keep DIR                   work in DIR and keep the job files and the
//                                jobs' output (the recordings are deleted)
//
// The menu is built here from the prolog (kelopyx_prolog.fcl), each
// trigger on its own path after the modules it reads, as the typical job
// puts them:
//
//   numu    17  sort, window, cull, space, fit, merge, numu
//   nue     18  sort, dbscan, clusters, nue
//   fastmm  19  sort, window, cull, space, fastmm
//   slowmm  20  sort, slowmm          (SlowMMTrigger)
//   search  20  sort, search          (SlowMonopoleSearch)
//   shadow  29/30  sort, window, cull, space, fit, merge, shadow
//
// all with the prolog's settings (the slow-monopole searches keep their
// processor-time budget and time limit; the shadow trigger its prescales).
//
// Efficiency.  For each trigger, recordings at nominal occupancy with its
// signal injected (the events are spread round-robin over the milliblocks,
// two per milliblock, one for slow monopoles, and kept apart in time by the
// simulator); the job holds that trigger's path only.  A decision of the
// trigger matches an injected event when
//   - it is in the event's milliblock (event number = milliblock + 1),
//   - its mask is the trigger's (29 for moon tracks, 30 for sun tracks),
//   - its window [start, start + duration] overlaps the span of the
//     event's hits [t_start, t_end] of the truth file (ticks, ends
//     included).
// An event is found when at least one decision matches it.  "covered"
// counts the found events with a decision window that holds the whole span
// (start <= t_start and start + duration >= t_end).  A decision that spans
// most of the milliblock (the slow-monopole searches' time limit) matches
// whatever is in it: compare with the background rate.
// The injected parameter binned:
//   numu, nue   the event's hits in the truth file (an energy-like size)
//   fastmm      none
//   slow monopoles  beta, one recording per band (--slow-monopole-beta LO,HI)
//   moon, sun   the angle between the track and the body: the tracks come
//               from --sky-track at the body's zenith plus the angle, same
//               azimuth, all angles interleaved in the same recordings, at
//               the first whole hour from 2026-06-01 when the body stands
//               within 30 degrees of the zenith (from the ephemeris)
// Events injected in the full run (--quick): numu 200 (4), nue 200 (4),
// fastmm 100 (2), slow monopoles 10 in each of six bands of beta from 1e-4
// to 1e-2 (1 in 5e-4 to 1e-3), moon and sun tracks 40 at each of 0, 1, 2,
// 3, 5 and 8 degrees (1 at 0 and 3).
// The shadow rows come twice: with the prolog's prescales, and on the same
// recordings with both random prescales lifted (AvgRate and
// AngularSuppression 1e30), the selection alone.
// The uncertainty is the binomial standard error sqrt(p (1 - p) / n); when
// none or all are found it is replaced by the 68% one-sided limit
// (1 - 0.32^(1/n) from 0 or 1).
//
// Background.  Recordings of noise and cosmic muons only, in chunks of
// --chunk milliblocks with seeds of their own, run by the whole menu (all
// paths) with the RoadTimer service timing every module: decisions per
// second of data for each trigger and mask, and each module's processor
// time per milliblock (mean and 99th percentile).
//
// Exit status 1 when a program fails, 2 for bad options.

#include "Percentile.h"
#include "lunarkit/SkyLocator.h"
#include "testing/ProbedDecisions.h"
#include "testing/RunProgram.h"
#include "testing/SimTruth.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iomanip>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  namespace kt = kelopyx::testing;

  constexpr double kMilliblockSeconds = 0.005;
  constexpr char const* kNominalCosmicHz = "92000";

  // The menu's paths: label, decision masks, modules.
  struct MenuPath {
    std::string trigger;
    std::vector<unsigned> masks;
    std::vector<std::string> modules;
  };

  std::vector<MenuPath> const kMenu{
    {"numu", {17}, {"sort", "window", "cull", "space", "fit", "merge", "numu"}},
    {"nue", {18}, {"sort", "dbscan", "clusters", "nue"}},
    {"fastmm", {19}, {"sort", "window", "cull", "space", "fastmm"}},
    {"slowmm", {20}, {"sort", "slowmm"}},
    {"search", {20}, {"sort", "search"}},
    {"shadow", {29, 30}, {"sort", "window", "cull", "space", "fit", "merge", "shadow"}},
  };

  // The job for `recording` (folder, prefix) with the paths of `triggers`
  // and, when `timesFile` is not empty, the RoadTimer service.
  std::string menuJob(fs::path const& recording, std::string const& prefix, std::vector<std::string> const& triggers,
                      fs::path const& timesFile, std::string const& settings)
  {
    std::ostringstream job;
    job << "#include \"kelopyx_prolog.fcl\"\n"
        << "process_name: KeloPYXMenu\n"
        << "daq: @local::kelopyx_daq\n"
        << "daq.millislice_file_directory: \"" << recording.string() << "\"\n"
        << "daq.millislice_file_prefix: \"" << prefix << "\"\n"
        << "services: { message: { destinations: { console: { threshold: \"WARNING\" } } }";
    if (!timesFile.empty()) job << " RoadTimer: { fileName: \"" << timesFile.string() << "\" }";
    job << " }\n"
        << "source: @local::kelopyx_source\n"
        << "physics: {\n"
        << "  filters: {\n"
        << "    sort: @local::kelopyx_sortbytdc\n"
        << "    window: @local::kelopyx_timeslice\n"
        << "    cull: @local::kelopyx_removenoise\n"
        << "    space: @local::kelopyx_spaceslice\n"
        << "    merge: @local::kelopyx_merge2dtracks\n"
        << "    numu: @local::kelopyx_numutrigger\n"
        << "    dbscan: @local::kelopyx_dbslicer\n"
        << "    nue: @local::kelopyx_nueselect\n"
        << "    fastmm: @local::kelopyx_fastmm\n"
        << "    slowmm: @local::kelopyx_slowmm\n"
        << "    search: @local::kelopyx_slowmonopolesearch\n"
        << "    shadow: @local::kelopyx_moonshadow\n"
        << "  }\n"
        << "  producers: {\n"
        << "    fit: @local::kelopyx_trackfit\n"
        << "    clusters: @local::kelopyx_dbclustermaker\n"
        << "  }\n"
        << "  analyzers: { probe: { module_type: DecisionProbe decisions: [";
    for (std::size_t i = 0; i != triggers.size(); ++i)
      job << (i ? ", " : " ") << '"' << triggers[i] << '"';
    job << " ] } }\n";
    std::string paths;
    for (auto const& t : triggers) {
      auto const it = std::find_if(kMenu.begin(), kMenu.end(), [&](MenuPath const& p) { return p.trigger == t; });
      if (it == kMenu.end()) throw std::logic_error("no menu path for " + t);
      job << "  " << t << "_path: [";
      for (std::size_t i = 0; i != it->modules.size(); ++i)
        job << (i ? ", " : " ") << it->modules[i];
      job << " ]\n";
      paths += (paths.empty() ? " " : ", ") + t + "_path";
    }
    job << "  show: [ probe ]\n"
        << "  trigger_paths: [" << paths << " ]\n"
        << "  end_paths: [ show ]\n"
        << "}\n"
        << settings;
    return job.str();
  }

  kt::EnvironmentChanges jobEnvironment()
  {
    return {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR},
            {"FHICL_FILE_PATH", KELO_FCL_DIR},
            {"FW_SEARCH_PATH", std::string{KELO_SOURCE_DIR} + ":" + KELO_DATA_DIR}};
  }

  // Found / injected (and covered) of one trigger in one bin.
  struct Tally {
    unsigned injected = 0, found = 0, covered = 0;
  };

  // One recording to make and run: its simulator options, the triggers to
  // run, and how its events are counted.
  struct Task {
    std::string name;
    std::vector<std::string> simOptions; // besides -o, -p, -n, --cosmic-rate, --seed, -q
    unsigned milliblocks = 0;
    unsigned seed = 0;
    std::vector<std::string> triggers;
    // Efficiency: the trigger row ("numu (17)"), the mask to match, and the
    // bin of an injected event.
    struct Count {
      std::string row;
      std::string trigger;
      unsigned mask;
    };
    std::vector<Count> counts;
    std::function<std::string(kt::InjectedEvent const&)> bin;
    bool background = false;
    std::string settings{}; // added at the end of the job file
  };

  struct Results {
    std::mutex lock;
    // row -> bin -> tally, rows and bins in first-seen order.
    std::vector<std::string> rows;
    std::map<std::string, std::vector<std::pair<std::string, Tally>>> tallies;
    unsigned backgroundMilliblocks = 0;
    std::map<std::string, unsigned long> backgroundDecisions; // "numu 17" -> count
    std::vector<std::string> modules;                          // RoadTimer columns
    std::map<std::string, std::vector<double>> moduleMs;       // per milliblock
    double wallSeconds = 0;

    Tally& at(std::string const& row, std::string const& bin)
    {
      if (!tallies.count(row)) rows.push_back(row);
      auto& bins = tallies[row];
      for (auto& b : bins)
        if (b.first == bin) return b.second;
      bins.emplace_back(bin, Tally{});
      return bins.back().second;
    }
  };

  void readTimes(fs::path const& file, Results& results)
  {
    std::ifstream in{file};
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error("empty timing file " + file.string());
    std::istringstream header{line};
    std::vector<std::string> columns;
    std::string word;
    header >> word; // "event"
    while (header >> word)
      columns.push_back(word);
    while (std::getline(in, line)) {
      std::istringstream row{line};
      long event = 0;
      row >> event;
      for (auto const& c : columns) {
        double us = 0;
        row >> us;
        if (std::find(results.modules.begin(), results.modules.end(), c) == results.modules.end())
          results.modules.push_back(c);
        results.moduleMs[c].push_back(us * 1e-3);
      }
    }
  }

  void runTask(Task const& task, fs::path const& work, Results& results)
  {
    fs::path const dir = work / task.name;
    fs::create_directories(dir);
    std::vector<std::string> args{"-o",          (dir / "rec").string(), "-p", "m", "-n", std::to_string(task.milliblocks),
                                  "--cosmic-rate", kNominalCosmicHz,      "--seed", std::to_string(task.seed), "-q"};
    args.insert(args.end(), task.simOptions.begin(), task.simOptions.end());
    auto const sim = kt::runProgram(KELO_SIMULATE, args, dir, {});
    if (sim.status != 0) throw std::runtime_error(task.name + ": kelo-simulate failed:\n" + sim.describe());
    auto const truth = kt::readTruth(dir / "rec" / "m_truth.txt");
    fs::path const times = task.background ? dir / "times.txt" : fs::path{};
    std::ofstream{dir / "job.fcl"} << menuJob(dir / "rec", "m", task.triggers, times, task.settings);
    auto const job = kt::runProgram(CHAINRUNNER, {"-c", "job.fcl"}, dir, jobEnvironment());
    fs::remove_all(dir / "rec");
    if (job.status != 0) throw std::runtime_error(task.name + ": chainrunner failed:\n" + job.describe());

    std::lock_guard guard{results.lock};
    if (task.background) {
      results.backgroundMilliblocks += task.milliblocks;
      for (auto const& t : task.triggers)
        for (auto const& d : kt::probedDecisions(job.out, t))
          ++results.backgroundDecisions[t + " " + std::to_string(d.mask)];
      readTimes(times, results);
      return;
    }
    for (auto const& c : task.counts) {
      auto const decisions = kt::probedDecisions(job.out, c.trigger);
      for (auto const& e : truth.events) {
        Tally& tally = results.at(c.row, task.bin(e));
        ++tally.injected;
        bool found = false, covered = false;
        for (auto const& d : decisions) {
          if (d.event != e.milliblock + 1 || d.mask != c.mask) continue;
          std::uint64_t const end = d.start + d.duration;
          if (d.start > e.tEnd || end < e.tStart) continue;
          found = true;
          covered = covered || (d.start <= e.tStart && end >= e.tEnd);
        }
        tally.found += found;
        tally.covered += covered;
      }
    }
  }

  // The bin of `value` among the edges, as "[lo, hi)".
  std::function<std::string(kt::InjectedEvent const&)> hitsBins(std::vector<unsigned> edges)
  {
    return [edges](kt::InjectedEvent const& e) {
      std::size_t i = 0;
      while (i + 1 < edges.size() && e.hits >= edges[i + 1])
        ++i;
      std::string const lo = std::to_string(edges[i]);
      return i + 1 < edges.size() ? "hits " + lo + "-" + std::to_string(edges[i + 1] - 1) : "hits >= " + lo;
    };
  }

  // The first whole hour from 2026-06-01 at which the moon (the sun) stands
  // within 30 degrees of the zenith, and where it stands then.
  struct BodyHigh {
    std::string start;
    double zenith = 0, azimuth = 0;
  };

  BodyHigh bodyHigh(shadow::SkyLocator const& sky, bool moon)
  {
    long const june2026 = 1780272000;
    for (long t = june2026; t < june2026 + 60L * 86400; t += 3600) {
      double zenith = 0, azimuth = 0;
      if (moon)
        sky.GetMoonPosition(t, zenith, azimuth);
      else
        sky.GetSunPosition(t, zenith, azimuth);
      if (zenith < 30) {
        std::time_t const tt = t;
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", std::gmtime(&tt));
        return {text, zenith, azimuth};
      }
    }
    throw std::runtime_error(std::string{"the "} + (moon ? "moon" : "sun") + " never rose high in two months");
  }

  std::string fixed(double v, int digits)
  {
    std::ostringstream os;
    os << std::fixed << std::setprecision(digits) << v;
    return os.str();
  }

  // "p ± e" for k of n, as described at the top.
  std::string efficiency(unsigned k, unsigned n)
  {
    if (n == 0) return "-";
    double const p = double(k) / n;
    if (k == 0) return "0 (< " + fixed(1 - std::pow(0.32, 1.0 / n), 3) + ")";
    if (k == n) return "1 (> " + fixed(std::pow(0.32, 1.0 / n), 3) + ")";
    return fixed(p, 3) + " ± " + fixed(std::sqrt(p * (1 - p) / n), 3);
  }

  using kelopyx::benchsupport::percentile;

  void print(Results& r)
  {
    std::cout << "\nefficiency (found / injected; covered: a decision holds all the event's hits)\n\n"
              << std::left << std::setw(34) << "trigger" << std::setw(22) << "bin" << std::setw(10) << "found"
              << std::setw(10) << "covered" << "efficiency\n";
    // Bins in the order of the first number in their names.
    auto const key = [](std::string const& bin) {
      auto const digit = bin.find_first_of("0123456789");
      return digit == std::string::npos ? 0.0 : std::stod(bin.substr(digit));
    };
    for (auto const& row : r.rows) {
      auto& bins = r.tallies[row];
      std::stable_sort(bins.begin(), bins.end(), [&](auto const& a, auto const& b) { return key(a.first) < key(b.first); });
    }
    for (auto const& row : r.rows)
      for (auto const& [bin, t] : r.tallies[row])
        std::cout << std::setw(34) << row << std::setw(22) << bin << std::setw(10)
                  << (std::to_string(t.found) + "/" + std::to_string(t.injected)) << std::setw(10) << t.covered
                  << efficiency(t.found, t.injected) << '\n';

    double const seconds = r.backgroundMilliblocks * kMilliblockSeconds;
    std::cout << "\nbackground: " << r.backgroundMilliblocks << " milliblocks, " << fixed(seconds, 3)
              << " s of data at nominal occupancy\n\n"
              << std::setw(12) << "trigger" << std::setw(6) << "mask" << std::setw(12) << "decisions"
              << "per second\n";
    for (auto const& p : kMenu)
      for (unsigned const mask : p.masks) {
        auto const it = r.backgroundDecisions.find(p.trigger + " " + std::to_string(mask));
        unsigned long const n = it == r.backgroundDecisions.end() ? 0 : it->second;
        std::cout << std::setw(12) << p.trigger << std::setw(6) << mask << std::setw(12) << n
                  << (n == 0 ? "< " + fixed(1.14 / seconds, 2) + " (68%)" : fixed(n / seconds, 2) + " ± " +
                                                                                  fixed(std::sqrt(double(n)) / seconds, 2))
                  << '\n';
      }
    std::cout << "\nprocessor time per milliblock in the background jobs (ms; \"source\": reading and decoding)\n\n"
              << std::setw(12) << "module" << std::setw(10) << "mean" << std::setw(10) << "median" << std::setw(10)
              << "p99" << "max\n";
    for (auto const& m : r.modules) {
      auto const& v = r.moduleMs[m];
      double const mean = v.empty() ? 0 : std::accumulate(v.begin(), v.end(), 0.0) / double(v.size());
      std::cout << std::setw(12) << m << std::setw(10) << fixed(mean, 1) << std::setw(10)
                << fixed(percentile(v, 0.5), 1) << std::setw(10) << fixed(percentile(v, 0.99), 1)
                << fixed(v.empty() ? 0 : *std::max_element(v.begin(), v.end()), 1) << '\n';
    }
    std::cout << "\nwall time " << fixed(r.wallSeconds, 0) << " s\n";
  }

  struct Options {
    bool quick = false;
    unsigned jobs = 2;
    std::optional<unsigned> backgroundMilliblocks;
    unsigned chunk = 100;
    std::string keep;
  };

  // Splits `events` of one kind over recordings of at most `chunk`
  // milliblocks, `perMilliblock` events to a milliblock.
  void addChunks(std::vector<Task>& tasks, Task const& base, std::string const& option, unsigned events,
                 unsigned perMilliblock, unsigned chunk, unsigned& seed)
  {
    unsigned const perChunk = chunk * perMilliblock;
    for (unsigned done = 0, part = 0; done < events; ++part) {
      unsigned const n = std::min(perChunk, events - done);
      Task t = base;
      t.name += "_" + std::to_string(part);
      t.simOptions.insert(t.simOptions.end(), {option, std::to_string(n)});
      t.milliblocks = (n + perMilliblock - 1) / perMilliblock;
      t.seed = ++seed;
      tasks.push_back(t);
      done += n;
    }
  }

  std::vector<Task> plan(Options const& o)
  {
    std::vector<Task> tasks;
    unsigned seed = 5100;
    unsigned const scale = o.quick ? 1 : 50;

    Task numu{"numu", {}, 0, 0, {"numu"}, {{"numu (17)", "numu", 17}}, hitsBins({0, 60, 90, 120}), false};
    addChunks(tasks, numu, "--numu", 4 * scale, 2, o.chunk, seed);
    Task nue{"nue", {}, 0, 0, {"nue"}, {{"nue (18)", "nue", 18}}, hitsBins({0, 120, 160, 200}), false};
    addChunks(tasks, nue, "--nue-showers", 4 * scale, 2, o.chunk, seed);
    Task fast{"fastmm", {}, 0, 0, {"fastmm"}, {{"fastmm (19)", "fastmm", 19}},
              [](kt::InjectedEvent const&) { return std::string{"all"}; }, false};
    addChunks(tasks, fast, "--fast-monopole", 2 * scale, 2, o.chunk, seed);

    std::vector<std::string> const bands = o.quick ? std::vector<std::string>{"5e-4,1e-3"}
                                                   : std::vector<std::string>{"1e-4,2e-4", "2e-4,5e-4", "5e-4,1e-3",
                                                                              "1e-3,2e-3", "2e-3,5e-3", "5e-3,1e-2"};
    for (auto const& band : bands) {
      std::string const label = "beta " + band.substr(0, band.find(',')) + "-" + band.substr(band.find(',') + 1);
      Task slow{"slow_" + band, {"--slow-monopole-beta", band}, 0, 0, {"slowmm", "search"},
                {{"SlowMMTrigger (20)", "slowmm", 20}, {"SlowMonopoleSearch (20)", "search", 20}},
                [label](kt::InjectedEvent const&) { return label; }, false};
      std::replace(slow.name.begin(), slow.name.end(), ',', '_');
      addChunks(tasks, slow, "--slow-monopole", o.quick ? 1 : 10, 1, o.chunk, seed);
    }

    shadow::SkyLocator const sky{KELO_EPHEMERIS_FILE};
    std::vector<double> const angles = o.quick ? std::vector<double>{0, 3} : std::vector<double>{0, 1, 2, 3, 5, 8};
    for (bool const moon : {true, false}) {
      BodyHigh const body = bodyHigh(sky, moon);
      unsigned const mask = moon ? 29 : 30;
      std::string const row = std::string{moon ? "shadow, moon (29)" : "shadow, sun (30)"};
      // All angles in the same recordings, interleaved; a track's bin is
      // the angle its direction (zenith in the truth file) was given.
      double const zenith = body.zenith;
      auto const bin = [zenith, angles](kt::InjectedEvent const& e) {
        double const z = std::stod(kt::truthFields(e.line)["zenith_deg"]);
        double best = angles.front();
        for (double const a : angles)
          if (std::abs(z - zenith - a) < std::abs(z - zenith - best)) best = a;
        return "angle " + fixed(best, 0) + " deg";
      };
      unsigned const perAngle = o.quick ? 1 : 40;
      std::vector<std::string> directions;
      for (unsigned i = 0; i != perAngle; ++i)
        for (double const angle : angles)
          directions.push_back(fixed(body.zenith + angle, 4) + "," + fixed(body.azimuth, 4));
      // The same tracks (same seeds) once more with both random prescales
      // lifted: the selection alone (length, hits, the 5 degree cone).
      for (bool const lifted : {false, true}) {
        unsigned chunkSeed = seed;
        for (std::size_t done = 0, part = 0; done < directions.size(); ++part) {
          std::size_t const n = std::min<std::size_t>(2 * o.chunk, directions.size() - done);
          Task t{std::string{moon ? "moon_" : "sun_"} + (lifted ? "lifted_" : "") + std::to_string(part),
                 {"--start-time", body.start},
                 unsigned((n + 1) / 2),
                 ++chunkSeed,
                 {"shadow"},
                 {{row + (lifted ? ", no prescale" : ""), "shadow", mask}},
                 bin,
                 false,
                 lifted ? "physics.filters.shadow.AvgRate: 1e30\n"
                          "physics.filters.shadow.AngularSuppression: 1e30\n"
                        : ""};
          for (std::size_t i = done; i != done + n; ++i)
            t.simOptions.insert(t.simOptions.end(), {"--sky-track", directions[i]});
          tasks.push_back(t);
          done += n;
        }
        if (lifted) seed = chunkSeed;
      }
    }

    unsigned const background = o.backgroundMilliblocks.value_or(o.quick ? 2 : 2000);
    std::vector<std::string> all;
    for (auto const& p : kMenu)
      all.push_back(p.trigger);
    for (unsigned done = 0, part = 0; done < background; ++part) {
      unsigned const n = std::min(o.chunk, background - done);
      Task t{"background_" + std::to_string(part), {}, n, ++seed, all, {}, {}, true};
      tasks.push_back(t);
      done += n;
    }
    return tasks;
  }

} // namespace

int main(int argc, char** argv)
{
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string const arg = argv[i];
    auto number = [&]() -> unsigned {
      if (i + 1 >= argc) {
        std::cerr << "bench_menu_efficiency: " << arg << " needs a value\n";
        std::exit(2);
      }
      try {
        long const v = std::stol(argv[++i]);
        if (v > 0) return unsigned(v);
      }
      catch (std::exception const&) {
      }
      std::cerr << "bench_menu_efficiency: " << arg << " needs a positive number, not \"" << argv[i] << "\"\n";
      std::exit(2);
    };
    if (arg == "--quick") o.quick = true;
    else if (arg == "--jobs") o.jobs = number();
    else if (arg == "--background-milliblocks") o.backgroundMilliblocks = number();
    else if (arg == "--chunk") o.chunk = number();
    else if (arg == "--keep" && i + 1 < argc) o.keep = argv[++i];
    else {
      std::cerr << "usage: bench_menu_efficiency [--quick] [--jobs N] [--background-milliblocks N] [--chunk N] "
                   "[--keep DIR]\n";
      return 2;
    }
  }

  std::optional<kt::TempDir> temp;
  fs::path work;
  if (o.keep.empty()) {
    temp.emplace("menu_efficiency");
    work = temp->path();
  }
  else {
    work = fs::absolute(o.keep);
    fs::create_directories(work);
  }

  Results results;
  auto const begin = std::chrono::steady_clock::now();
  try {
    std::vector<Task> const tasks = plan(o);
    std::cout << "bench_menu_efficiency: " << tasks.size() << " recordings, " << o.jobs << " at once, work in "
              << work.string() << std::endl;
    // Background chunks first: they take longest.
    std::vector<std::size_t> order(tasks.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_partition(order.begin(), order.end(), [&](std::size_t k) { return tasks[k].background; });
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::mutex errorLock;
    std::string error;
    std::vector<std::thread> workers;
    for (unsigned j = 0; j != o.jobs; ++j)
      workers.emplace_back([&] {
        for (std::size_t k; !failed && (k = next++) < order.size();) {
          Task const& task = tasks[order[k]];
          try {
            runTask(task, work, results);
            std::lock_guard guard{errorLock};
            std::cout << "  " << task.name << " (" << task.milliblocks << " milliblocks) done" << std::endl;
          }
          catch (std::exception const& e) {
            std::lock_guard guard{errorLock};
            if (!failed.exchange(true)) error = e.what();
          }
        }
      });
    for (auto& w : workers)
      w.join();
    if (failed) throw std::runtime_error(error);
  }
  catch (std::exception const& e) {
    std::cerr << "bench_menu_efficiency: " << e.what() << '\n';
    return 1;
  }
  results.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  print(results);
  return 0;
}
