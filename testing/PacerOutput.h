#ifndef testing_PacerOutput_h
#define testing_PacerOutput_h
// What the Pacer test analyzer leaves behind, read back by the tests of
// interrupted jobs: the event count its endJob prints, and the entries of
// its histogram pace/events in the histogram file.  Needs mini_json.h (the
// JSON reader of platform/root's tests) on the include path.

#include "mini_json.h"
#include "testing/RunProgram.h"

#include <filesystem>
#include <regex>
#include <string>

namespace kelopyx::testing {

  // The number of events the Pacer's endJob reports, or -1.
  inline long pacerEventsAtEndJob(std::string const& out)
  {
    std::smatch m;
    if (!std::regex_search(out, m, std::regex{R"(pacer pace: endJob after (\d+) events)"})) return -1;
    return std::stol(m[1]);
  }

  // The entries of histogram pace/events in the histogram file, or -1.
  inline double pacerHistogramEntries(std::filesystem::path const& file)
  {
    auto const top = mini_json::parse(slurp(file));
    for (auto const& folder : top["fFolders"]["arr"].items)
      if (folder["fName"].str() == "pace")
        for (auto const& h : folder["fFolders"]["arr"].items)
          if (h["fName"].str() == "events") return h["fEntries"].number();
    return -1;
  }

} // namespace kelopyx::testing

#endif
