#ifndef PYXCore_test_TypicalChain_h
#define PYXCore_test_TypicalChain_h
// The whole-chain tests' common step: kelo-simulate writes a recording into
// <dir>/rec, and chainrunner runs the main road (numu_job.fcl) on it
// with the given analyzers on an end path beside the decision check.

#include "testing/RunProgram.h"
#include "testing/SimTruth.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  struct ChainRun {
    JobResult simulation;
    JobResult job;
    Truth truth;
  };

  // simulate: kelo-simulate's options other than -o and -p;
  // analyzers: the tables of physics.analyzers to add, each "label: { ... }".
  inline ChainRun runTypicalChain(std::filesystem::path const& dir,
                                  std::string const& prefix,
                                  std::vector<std::string> simulate,
                                  std::vector<std::string> const& analyzers)
  {
    ChainRun run;
    std::filesystem::path const rec = dir / "rec";
    simulate.insert(simulate.begin(), {"-o", rec.string(), "-p", prefix});
    run.simulation = runProgram(KELO_SIMULATE, simulate, dir, {});
    if (run.simulation.status != 0) return run;

    std::ofstream job{dir / "job.fcl"};
    job << "#include \"numu_job.fcl\"\n"
        << "daq.millislice_file_directory: \"" << rec.string() << "\"\n"
        << "daq.millislice_file_prefix: \"" << prefix << "\"\n";
    std::string show;
    for (auto const& a : analyzers) {
      job << "physics.analyzers." << a << "\n";
      show += (show.empty() ? "" : ", ") + a.substr(0, a.find(':'));
    }
    job << "physics.show: [ " << show << " ]\n"
        << "physics.end_paths: [ check, show ]\n";
    job.close();
    run.job = runProgram(KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir,
                         {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", KELO_FCL_DIR}});
    run.truth = readTruth(rec / (prefix + "_truth.txt"));
    return run;
  }

} // namespace kelopyx::testing

#endif
