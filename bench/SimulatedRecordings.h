#ifndef bench_SimulatedRecordings_h
#define bench_SimulatedRecordings_h
// What the benchmarks that run chainrunner on simulated recordings share
// (bench_main_road, bench_chainrunner_resources): a recording of the full
// detector at a multiple of the nominal occupancy written by kelo-simulate,
// its hits per milliblock, and the per-event tables of the RoadTimer
// service (bench/RoadTimer_service.cc).

#include "testing/RunProgram.h"

#include <algorithm>
#include <cstdlib>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelopyx::benchsupport {

  // Nominal occupancy: the simulator's noise (17 Hz a channel, 8 hot
  // channels) with 92,000 cosmic muons a second entering the detector,
  // about 90,000 hits per 5 ms milliblock.
  constexpr double kNominalCosmicHz = 92000;
  constexpr double kNominalNoiseHz = 17;

  // Milliblocks left out at the start of each timed run: the process's
  // memory grows to its working size over the first two.
  constexpr long kWarmUp = 2;

  // The environment of a job run by the benchmarks: the plug-ins in
  // pluginDir, the job files on fclPath and then on the caller's
  // FHICL_FILE_PATH, the moon-shadow trigger's data on dataSearchPath.
  inline testing::EnvironmentChanges jobEnvironment(char const* pluginDir, char const* fclPath,
                                                    char const* dataSearchPath)
  {
    std::string path = fclPath;
    if (char const* p = std::getenv("FHICL_FILE_PATH"); p != nullptr && *p != '\0') path += std::string{":"} + p;
    return {{"CET_PLUGIN_PATH", pluginDir}, {"FHICL_FILE_PATH", path}, {"FW_SEARCH_PATH", dataSearchPath}};
  }

  // The occupancies a --scales option lists ("1,3"): each 1, 3 or 10, in
  // increasing order, each once; anything else, or none, is refused.
  inline std::vector<int> scalesFrom(std::string const& text)
  {
    std::vector<int> scales;
    std::istringstream list{text};
    for (std::string s; std::getline(list, s, ',');) {
      int const k = s == "1" ? 1 : s == "3" ? 3 : s == "10" ? 10 : 0;
      if (k == 0) throw std::invalid_argument("--scales takes 1, 3 and 10, not " + s);
      if (std::find(scales.begin(), scales.end(), k) == scales.end()) scales.push_back(k);
    }
    if (scales.empty()) throw std::invalid_argument("--scales needs at least one occupancy");
    std::sort(scales.begin(), scales.end());
    return scales;
  }

  // Hits per milliblock from the simulator's truth file; 0 when it lists
  // no milliblock.
  inline double meanHits(std::filesystem::path const& truth)
  {
    std::ifstream in{truth};
    std::string line;
    double sum = 0;
    int n = 0;
    while (std::getline(in, line)) {
      if (line.rfind("milliblock ", 0) != 0) continue;
      auto const at = line.find(" hits=");
      if (at == std::string::npos) continue;
      sum += std::stod(line.substr(at + 6));
      ++n;
    }
    return n ? sum / n : 0;
  }

  // Writes `milliblocks` milliblocks of 5 ms at `scale` times the nominal
  // occupancy (both rates multiplied) into `dir`/recording with the files'
  // `prefix`, running `simulator` (kelo-simulate) in `dir`; answers the
  // recording's hits per milliblock.
  inline double simulateRecording(std::string const& simulator, std::filesystem::path const& dir,
                                  std::string const& prefix, int scale, int milliblocks, unsigned seed)
  {
    std::filesystem::create_directories(dir);
    std::ostringstream cosmic, noise;
    cosmic << kNominalCosmicHz * scale;
    noise << kNominalNoiseHz * scale;
    auto const sim = testing::runProgram(simulator,
                                         {"-o", (dir / "recording").string(), "-p", prefix, "-n",
                                          std::to_string(milliblocks), "--cosmic-rate", cosmic.str(),
                                          "--noise-rate", noise.str(), "--seed", std::to_string(seed), "-q"},
                                         dir, {});
    if (sim.status != 0) throw std::runtime_error("kelo-simulate failed:\n" + sim.describe());
    return meanHits(dir / "recording" / (prefix + "_truth.txt"));
  }

  // A table written by RoadTimer (or RoadYardsticks): a header naming the
  // columns after "event", then one row per event.
  struct EventTable {
    std::vector<std::string> columns;
    std::vector<std::vector<double>> rows; // the events after the warm-up

    // The column's index; columns.size() when there is no such column.
    std::size_t column(std::string const& name) const
    {
      auto const it = std::find(columns.begin(), columns.end(), name);
      return it == columns.end() ? columns.size() : std::size_t(it - columns.begin());
    }
    std::vector<double> values(std::size_t c) const
    {
      std::vector<double> v;
      for (auto const& r : rows)
        v.push_back(c < r.size() ? r[c] : 0.0);
      return v;
    }
  };

  // Reads `file`, keeping the rows of the events numbered above `warmUp`;
  // throws when the file is missing, a line cannot be read or the file does
  // not hold `expectedEvents` events.
  inline EventTable readEventTable(std::filesystem::path const& file, int expectedEvents, long warmUp)
  {
    std::ifstream in{file};
    std::string line;
    if (!std::getline(in, line)) throw std::runtime_error("missing or empty file " + file.string());
    EventTable t;
    std::istringstream header{line};
    std::string word;
    header >> word; // "event"
    while (header >> word)
      t.columns.push_back(word);
    int events = 0;
    while (std::getline(in, line)) {
      std::istringstream row{line};
      long event = 0;
      if (!(row >> event)) throw std::runtime_error("unreadable line in " + file.string() + ": " + line);
      std::vector<double> values(t.columns.size(), 0);
      for (auto& v : values)
        if (!(row >> v)) throw std::runtime_error("short line in " + file.string() + ": " + line);
      ++events;
      if (event > warmUp) t.rows.push_back(std::move(values));
    }
    if (events != expectedEvents)
      throw std::runtime_error(file.string() + " has " + std::to_string(events) + " events, not " +
                               std::to_string(expectedEvents));
    return t;
  }

} // namespace kelopyx::benchsupport

#endif
