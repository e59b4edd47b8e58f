#ifndef kelodaq_TimeUtils_h
#define kelodaq_TimeUtils_h
// The detector's clock: times in the raw data and in the event header are
// ticks of a 64 MHz clock counted from the detector's time origin,
// 2010-01-01 00:00:00 UTC.
//
//   long unixSeconds = timeStart / KELO_TIME_FACTOR + KELO_EPOCH;

#include <cstdint>

namespace kelodaq::timeutils {

  // Clock ticks per second.
  inline constexpr std::uint64_t KELO_TIME_FACTOR = 64000000;
  // Unix time in seconds of the time origin (2010-01-01 00:00:00 UTC).
  inline constexpr std::uint64_t KELO_EPOCH = 1262304000;

} // namespace kelodaq::timeutils

#endif
