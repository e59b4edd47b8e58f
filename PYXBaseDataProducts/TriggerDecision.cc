/*
 * Stores a decision's window, mask, prescale and extra bits as given, unchecked: a prescale of 0
 * or an empty window is kept, while the default prescale is 1, not 0.
 */
#include "PYXBaseDataProducts/TriggerDecision.h"

namespace kelopyx {

  TriggerDecision::TriggerDecision()
    : _start{0}, _duration{0}, _mask{quill::TRIG_ID_NULL}, _prescale{1}, _extra_info{0}
  {}

  TriggerDecision::TriggerDecision(kelopyx::TDC start,
                                   kelopyx::TDC duration,
                                   kelopyx::TriggerMask mask,
                                   std::uint32_t prescale,
                                   std::int64_t extra_info)
    : _start{start}, _duration{duration}, _mask{mask}, _prescale{prescale}, _extra_info{extra_info}
  {}

} // namespace kelopyx
