#ifndef SlowMonopoleTrigger_test_SmtTestConfig_h
#define SlowMonopoleTrigger_test_SmtTestConfig_h
// The search's configuration as a job file writes it, from the values the
// slow-monopole search's tests vary (doubles written in full, so that the
// search reads back the very values).

#include "fhiclcpp/ParameterSet.h"

#include <sstream>

namespace kelopyx::testing {

  inline fhicl::ParameterSet smtConfig(int maxCellGap, int maxPlaneGap, unsigned sparsification, double maxBeta,
                                       double minBeta, unsigned buffer, double timeout, bool useTimeout)
  {
    std::ostringstream s;
    s.precision(17);
    s << "max_cell_gap_cut: " << maxCellGap << " max_plane_gap_cut: " << maxPlaneGap
      << " sparsification_factor: " << sparsification << " track_max_beta: " << maxBeta
      << " track_min_beta: " << minBeta << " trigger_time_buffer: " << buffer << " trigger_timeout: " << timeout
      << " trigger_use_timeout: " << (useTimeout ? "true" : "false");
    return fhicl::ParameterSet::make(s.str());
  }

} // namespace kelopyx::testing

#endif
