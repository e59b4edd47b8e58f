#ifndef testing_ProbedDecisions_h
#define testing_ProbedDecisions_h
// The decisions a DecisionProbe printed in a job's output, read back by
// the job tests:
//
//   decision: event 3 from numu trigger 17 start 33149952000383180 duration 41 prescale 1

#include <cstdint>
#include <regex>
#include <string>
#include <vector>

namespace kelopyx::testing {

  struct ProbedDecision {
    unsigned event, mask;
    std::uint64_t start, duration;
    unsigned prescale;
  };

  // The lines of the trigger `label` (the probe's tag), in output order.
  inline std::vector<ProbedDecision> probedDecisions(std::string const& out, std::string const& label)
  {
    std::vector<ProbedDecision> found;
    std::regex const line{"decision: event (\\d+) from " + label +
                          " trigger (\\d+) start (\\d+) duration (\\d+) prescale (\\d+)"};
    for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
      found.push_back({unsigned(std::stoul((*it)[1])), unsigned(std::stoul((*it)[2])), std::stoull((*it)[3]),
                       std::stoull((*it)[4]), unsigned(std::stoul((*it)[5]))});
    return found;
  }

} // namespace kelopyx::testing

#endif
