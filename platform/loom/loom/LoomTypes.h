#ifndef loom_LoomTypes_h
#define loom_LoomTypes_h
// The plain types of the channel map, for code that needs the types but not
// the map itself (the hit record's value types, for instance).

#include <cstdint>

namespace loom {

  // DAQ channel code: where a channel is read out (diblock, DCM, front-end
  // board, pixel), packed as the detector's map describes (see Loom.h).
  using dchan = std::uint32_t;

  // Logical channel: the plane and cell of a channel, (plane << 16) | cell.
  using lchan = std::uint32_t;

  // Number of a DCM (readout module), 1..12 within its diblock.
  using dcm_id_t = std::uint32_t;

  enum DetView_TYPE { INIT_VIEW = 0, X_VIEW = 1, Y_VIEW = 2 };

  // Detector identifiers.  The identifier travels in a 3-bit field of the
  // raw millislice header, so every identifier lies in 0..7.
  inline constexpr int kFAR_DET = 2;    // the full detector
  inline constexpr int kTEST_STAND = 5; // bench set-up; see Loom.h

} // namespace loom

#endif
