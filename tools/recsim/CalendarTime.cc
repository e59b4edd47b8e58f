// Calendar dates to and from detector ticks.

#include "recsim/CalendarTime.h"

#include "recsim/Geometry.h"

#include <chrono>
#include <cstdio>
#include <stdexcept>

namespace kelopyx::recsim {

  namespace {
    // Converts between UTC text and ticks by way of whole Unix seconds, using the chrono calendar
    // types for the date part. Reading checks the text's shape first, then the time of day, the
    // date and the range, and each failed check ends in refuse, which throws with the user's
    // original text.
    [[noreturn]] void refuse(std::string const& text, char const* why)
    {
      throw std::invalid_argument("start time '" + text + "': " + why +
                                  " (expected UTC as YYYY-MM-DD or YYYY-MM-DDTHH:MM:SS)");
    }
  } // namespace

  std::uint64_t ticksFromCalendar(std::string const& text)
  {
    // The accepted shapes, character by character: 'd' a digit, anything
    // else itself; position 10 may be 'T' or a blank.
    static std::string const dateShape = "dddd-dd-dd";
    static std::string const fullShape = "dddd-dd-ddTdd:dd:dd";
    std::string body = text;
    // Works on the copy so that error messages still show the Z. It is dropped before the lengths
    // are compared, so a bare date may carry one too.
    if (!body.empty() && body.back() == 'Z') body.pop_back();
    std::string const& shape = body.size() == dateShape.size() ? dateShape : fullShape;
    // Equal lengths are what make the indexing in the loop valid.
    if (body.size() != shape.size()) refuse(text, "not a date");
    for (std::size_t i = 0; i < shape.size(); ++i) {
      bool const fits = shape[i] == 'd' ? body[i] >= '0' && body[i] <= '9'
                        : i == 10       ? body[i] == 'T' || body[i] == ' '
                                        : body[i] == shape[i];
      if (!fits) refuse(text, "not a date");
    }
    // Relies on the shape check having proved these positions to be digits; "06" gives 0, then 6.
    auto number = [&](std::size_t at, std::size_t digits) {
      unsigned value = 0;
      for (std::size_t i = at; i < at + digits; ++i) value = 10 * value + unsigned(body[i] - '0');
      return value;
    };
    int const year = static_cast<int>(number(0, 4));
    unsigned const month = number(5, 2);
    unsigned const day = number(8, 2);
    bool const withTime = body.size() == fullShape.size();
    unsigned const hour = withTime ? number(11, 2) : 0;
    unsigned const minute = withTime ? number(14, 2) : 0;
    unsigned const second = withTime ? number(17, 2) : 0;
    // A leap second written as 60 is refused.
    if (hour > 23 || minute > 59 || second > 59) refuse(text, "no such time of day");

    using namespace std::chrono;
    year_month_day const date{std::chrono::year{year}, std::chrono::month{month},
                              std::chrono::day{day}};
    if (!date.ok()) refuse(text, "no such date");
    // Days since 1970 times 86400, widened to 64 bits: 2010-01-01 is day 14610, giving 1262304000.
    std::int64_t const unix = sys_days{date}.time_since_epoch().count() * std::int64_t{86400} +
                              hour * 3600 + minute * 60 + second;
    std::int64_t const since = unix - kTimeOriginUnixSeconds;
    // Must precede the unsigned cast below, which would turn a negative difference into a huge
    // number.
    if (since < 0) refuse(text, "before the detector's time origin 2010-01-01T00:00:00");
    // Compares in seconds, so the multiplication that follows cannot overflow.
    if (static_cast<std::uint64_t>(since) > kMaxTick / kTicksPerSecond)
      refuse(text, "past the last time the raw format can hold");
    return static_cast<std::uint64_t>(since) * kTicksPerSecond;
  }

  std::string calendarFromTicks(std::uint64_t ticks)
  {
    using namespace std::chrono;
    // Integer division drops any part of a second.
    std::int64_t const unix =
      kTimeOriginUnixSeconds + static_cast<std::int64_t>(ticks / kTicksPerSecond);
    sys_days const days{std::chrono::days{unix / 86400}};
    // Seconds since midnight, split below: 3661 prints as 01:01:01.
    std::int64_t const secs = unix % 86400;
    year_month_day const date{days};
    char text[32];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d", int(date.year()),
                  unsigned(date.month()), unsigned(date.day()), int(secs / 3600),
                  int(secs / 60 % 60), int(secs % 60));
    return text;
  }

} // namespace kelopyx::recsim
