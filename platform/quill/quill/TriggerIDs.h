#ifndef quill_TriggerIDs_h
#define quill_TriggerIDs_h
// Trigger identifiers of the data acquisition.
//
// A trigger identifier travels in a 5-bit field of the trigger records, so
// every identifier lies in 0..31.  0 means "no trigger"; 1..16 are the
// identifiers of the hardware and calibration triggers of the DAQ itself;
// 17..31 are the data-driven triggers issued by the software trigger.
// Only the enumerators below are defined; keep new ones inside 0..31.

#include <cstdint>

namespace quill {

  enum trigID : std::uint32_t {
    TRIG_ID_NULL = 0,

    // Issued by the DAQ itself.
    TRIG_ID_PERIODIC = 1,
    TRIG_ID_BEAM = 2,
    TRIG_ID_CALIBRATION = 3,

    // Issued by the software trigger.
    TRIG_ID_DATA_NUMU = 17,
    TRIG_ID_DATA_NUE = 18,
    TRIG_ID_DATA_FASTMONO = 19,
    TRIG_ID_DATA_SLOWMONO = 20,
    TRIG_ID_DATA_MOON = 29,
    TRIG_ID_DATA_SUN = 30,

    // The largest value the identifier field can hold.
    TRIG_ID_MAX = 31
  };

} // namespace quill

#endif
