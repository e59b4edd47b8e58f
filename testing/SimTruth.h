#ifndef testing_SimTruth_h
#define testing_SimTruth_h
// Reading the truth file that kelo-simulate writes beside a recording, for
// whole-chain tests: the milliblocks and the injected events.
//
//   auto const truth = kelopyx::testing::readTruth(dir / "rec" / "t_truth.txt");
//   for (auto const& e : truth.events) ... e.type, e.milliblock, e.tStart ...

#include "testing/RunProgram.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  // The key=value fields of a line of the truth file.
  inline std::map<std::string, std::string> truthFields(std::string const& line)
  {
    std::map<std::string, std::string> result;
    std::istringstream in{line};
    std::string word;
    while (in >> word)
      if (auto const eq = word.find('='); eq != std::string::npos) result[word.substr(0, eq)] = word.substr(eq + 1);
    return result;
  }

  struct InjectedEvent {
    std::string line;  // as written
    std::string type;  // "numu", "sky-track", ...
    unsigned milliblock = 0;
    std::uint64_t tStart = 0, tEnd = 0;  // first and last hit, 64 MHz ticks
    unsigned hits = 0;
    int burst = -1;  // a burst deposit's burst
    // A shower's planes and each view's cells (0: X, 1: Y), lowest and
    // highest; 0 for other events.
    unsigned planeLo = 0, planeHi = 0, cellLo[2] = {}, cellHi[2] = {};
    // Per view (0: X, 1: Y): first and last hit along the track.
    double startPlane[2] = {}, startCell[2] = {}, endPlane[2] = {}, endCell[2] = {};
  };

  struct Truth {
    unsigned milliblocks = 0;
    std::vector<InjectedEvent> events;
  };

  inline Truth readTruth(std::filesystem::path const& file)
  {
    Truth truth;
    std::istringstream in{slurp(file)};
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("milliblock ", 0) == 0) ++truth.milliblocks;
      if (line.rfind("event ", 0) != 0) continue;
      auto f = truthFields(line);
      InjectedEvent e;
      e.line = line;
      e.type = f["type"];
      e.milliblock = static_cast<unsigned>(std::stoul(f["milliblock"]));
      e.tStart = std::stoull(f["t_start"]);
      e.tEnd = std::stoull(f["t_end"]);
      e.hits = static_cast<unsigned>(std::stoul(f["hits"]));
      if (f.count("burst")) e.burst = std::stoi(f["burst"]);
      if (f.count("plane_lo")) {
        e.planeLo = static_cast<unsigned>(std::stoul(f["plane_lo"]));
        e.planeHi = static_cast<unsigned>(std::stoul(f["plane_hi"]));
        e.cellLo[0] = static_cast<unsigned>(std::stoul(f["x_cell_lo"]));
        e.cellHi[0] = static_cast<unsigned>(std::stoul(f["x_cell_hi"]));
        e.cellLo[1] = static_cast<unsigned>(std::stoul(f["y_cell_lo"]));
        e.cellHi[1] = static_cast<unsigned>(std::stoul(f["y_cell_hi"]));
      }
      for (int v = 0; v != 2; ++v) {
        std::string const p = v == 0 ? "x_" : "y_";
        e.startPlane[v] = std::stod(f[p + "start_plane"]);
        e.startCell[v] = std::stod(f[p + "start_cell"]);
        e.endPlane[v] = std::stod(f[p + "end_plane"]);
        e.endCell[v] = std::stod(f[p + "end_cell"]);
      }
      truth.events.push_back(e);
    }
    return truth;
  }

} // namespace kelopyx::testing

#endif
