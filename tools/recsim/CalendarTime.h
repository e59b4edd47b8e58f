#ifndef tools_recsim_CalendarTime_h
#define tools_recsim_CalendarTime_h
// Calendar dates (UTC) to and from detector time: 64 MHz ticks since
// 2010-01-01 00:00:00 UTC.

#include <cstdint>
#include <string>

namespace kelopyx::recsim {

  // The largest start of a recording that the raw format can carry: hit
  // times have 56 bits.
  inline constexpr std::uint64_t kMaxTick = (std::uint64_t{1} << 56) - 1;

  // "YYYY-MM-DD", "YYYY-MM-DDTHH:MM:SS" or the same with a space for the
  // T and an optional trailing Z, read as UTC.  std::invalid_argument for
  // anything else, for a date that does not exist (2026-02-30), for a time
  // before the detector's time origin and for one past kMaxTick.
  std::uint64_t ticksFromCalendar(std::string const& text);

  // "YYYY-MM-DDTHH:MM:SS" of the whole second that holds `ticks`.
  std::string calendarFromTicks(std::uint64_t ticks);

} // namespace kelopyx::recsim

#endif
