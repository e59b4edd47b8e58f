#ifndef PYXBaseDataProducts_TriggerDecision_h
#define PYXBaseDataProducts_TriggerDecision_h
// kelopyx::TriggerDecision: the one output record of every trigger, put as
// std::vector<kelopyx::TriggerDecision> under the empty instance name.
//
// A decision is built once and never changed: there are no setters.  The
// default decision is an empty window (start and duration TDC 0, frac 0)
// with mask TRIG_ID_NULL, prescale 1 and extra information 0.
//
//   kelopyx::TriggerDecision d{firstHit.TDC(), 640, quill::TRIG_ID_DATA_NUMU, prescale};
//
// Bare 64-bit times and bare quill::trigID values convert implicitly.  The
// TDCs are stored with their `frac`, but start() and duration() give only
// the tick count `val`.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/PersistFields.h"
#include "quill/TriggerIDs.h"

#include <cstdint>

namespace kelopyx {

  class TriggerDecision {
  public:
    TriggerDecision();
    TriggerDecision(kelopyx::TDC start,
                    kelopyx::TDC duration,
                    kelopyx::TriggerMask mask,
                    std::uint32_t prescale,
                    std::int64_t extra_info = 0);

    kelopyx::TDC::value_type start() const { return _start.val; }
    kelopyx::TDC::value_type duration() const { return _duration.val; }
    quill::trigID mask() const { return _mask.val; }
    std::uint32_t prescale() const { return _prescale; }
    // Trigger-specific bits; only the slow-monopole search sets any.
    std::int64_t extra_info() const { return _extra_info; }

  private:
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    kelopyx::TDC _start;
    kelopyx::TDC _duration;
    kelopyx::TriggerMask _mask;
    std::uint32_t _prescale;
    std::int64_t _extra_info;
  };

} // namespace kelopyx

#endif
