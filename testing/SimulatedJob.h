#ifndef testing_SimulatedJob_h
#define testing_SimulatedJob_h
// Whole-chain job tests on simulated recordings: kelo-simulate writes a
// small recording and its truth, chainrunner runs a job on it, and the
// DecisionProbe's lines give the decisions back.
//
//   auto const rec = kelopyx::testing::simulate(temp.path(), "rec", {"-n", "2", "--fast-monopole", "2"});
//   ASSERT_EQ(rec.simulation.status, 0) << rec.simulation.describe();
//   kelopyx::testing::TriggerJob job;
//   job.filter = {"fastmm", "kelopyx_fastmm"};
//   job.path = {"sort", "window", "cull", "space", "fastmm"};
//   job.probe = {"fastmm"};
//   auto const r = kelopyx::testing::runTriggerJob(rec, temp.path() / "job", job);
//   for (auto const& d : r.decisions("fastmm")) ... d.event, d.start ...
//
// Only for tests built by kelo_job_test, which defines where the programs,
// the plug-ins and the job files are.

#include "testing/ProbedDecisions.h"
#include "testing/RunProgram.h"
#include "testing/SimTruth.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <utility>
#include <vector>

#if !defined(KELO_SIMULATE) || !defined(KELO_CHAINRUNNER) || !defined(KELO_PLUGIN_DIR) || !defined(KELO_FCL_PATH)
#error "testing/SimulatedJob.h is for tests made with kelo_job_test"
#endif

namespace kelopyx::testing {

  // A recording kelo-simulate wrote, how its run went and, when it went
  // well, the truth file read back.
  struct SimulatedRecording {
    std::filesystem::path dir;
    std::string prefix;
    JobResult simulation;
    Truth truth;
  };

  // Runs `kelo-simulate -o <where>/<name> -p <prefix> -q <options>` in `where`.
  inline SimulatedRecording simulate(std::filesystem::path const& where,
                                     std::string const& name,
                                     std::vector<std::string> const& options,
                                     std::string const& prefix = "ms")
  {
    SimulatedRecording rec{where / name, prefix, {}, {}};
    std::vector<std::string> args{"-o", rec.dir.string(), "-p", prefix, "-q"};
    args.insert(args.end(), options.begin(), options.end());
    rec.simulation = runProgram(KELO_SIMULATE, args, where, {});
    if (rec.simulation.status == 0) rec.truth = readTruth(rec.dir / (prefix + "_truth.txt"));
    return rec;
  }

  // What a job file written for a recording holds, in this order: the
  // included job file, the recording's folder and prefix, the filter with
  // its prolog configuration and its trigger path (when `filter` is
  // named), a DecisionProbe "probe" of the `probe` labels on the end path
  // "show" after `endPaths` (when `probe` is not empty), then `settings`.
  struct TriggerJob {
    std::string include = "numu_job.fcl";
    std::pair<std::string, std::string> filter{}; // label, prolog entry
    std::vector<std::string> path{};              // the trigger path's modules
    std::vector<std::string> probe{};
    std::vector<std::string> endPaths{};          // end paths before "show"
    std::string settings{};
    EnvironmentChanges environment{};             // besides CET_PLUGIN_PATH and FHICL_FILE_PATH
  };

  struct TriggerJobResult : JobResult {
    // The decisions the probe printed for the trigger `label`, in output order.
    std::vector<ProbedDecision> decisions(std::string const& label) const { return probedDecisions(out, label); }
  };

  namespace detail {
    inline std::string fclList(std::vector<std::string> const& names, bool quoted)
    {
      std::string list = "[";
      for (std::size_t i = 0; i != names.size(); ++i)
        list += (i ? ", " : " ") + (quoted ? "\"" + names[i] + "\"" : names[i]);
      return list + " ]";
    }
  }

  // The job file `job` makes for `rec`.
  inline std::string triggerJobText(SimulatedRecording const& rec, TriggerJob const& job)
  {
    std::string text = "#include \"" + job.include + "\"\n" + "daq.millislice_file_directory: \"" +
                       rec.dir.string() + "\"\ndaq.millislice_file_prefix: \"" + rec.prefix + "\"\n";
    if (!job.filter.first.empty()) {
      std::string const& label = job.filter.first;
      text += "physics.filters." + label + ": @local::" + job.filter.second + "\n";
      text += "physics." + label + "_path: " + detail::fclList(job.path, false) + "\n";
      text += "physics.trigger_paths: [ " + label + "_path ]\n";
    }
    if (!job.probe.empty()) {
      std::vector<std::string> ends = job.endPaths;
      ends.push_back("show");
      text += "physics.analyzers.probe: { module_type: DecisionProbe decisions: " + detail::fclList(job.probe, true) +
              " }\nphysics.show: [ probe ]\nphysics.end_paths: " + detail::fclList(ends, false) + "\n";
    }
    return text + job.settings;
  }

  // Writes the job file into `dir` (made if missing) and runs chainrunner
  // on it there.
  inline TriggerJobResult runTriggerJob(SimulatedRecording const& rec,
                                        std::filesystem::path const& dir,
                                        TriggerJob const& job)
  {
    std::filesystem::create_directories(dir);
    std::ofstream{dir / "job.fcl"} << triggerJobText(rec, job);
    EnvironmentChanges env{{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_PATH}};
    for (auto const& [name, value] : job.environment) env[name] = value;
    return {runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir, env)};
  }

} // namespace kelopyx::testing

#endif
