/*
 * Identifies an event by three numbers, set together at construction and all zero by default, that
 * can be compared, sorted and printed.
 */
#ifndef art_Persistency_Provenance_EventID_h
#define art_Persistency_Provenance_EventID_h
// Run, subrun and event numbers of an event.

#include <compare>
#include <cstdint>
#include <ostream>

namespace art {

  using RunNumber_t = std::uint32_t;
  using SubRunNumber_t = std::uint32_t;
  using EventNumber_t = std::uint32_t;

  class EventID {
  public:
    EventID() = default;
    EventID(RunNumber_t r, SubRunNumber_t s, EventNumber_t e) : run_{r}, subRun_{s}, event_{e} {}
    RunNumber_t run() const noexcept { return run_; }
    SubRunNumber_t subRun() const noexcept { return subRun_; }
    EventNumber_t event() const noexcept { return event_; }
    // Compares the members in declaration order, so their order below decides the sorting: run 1,
    // subrun 9, event 9 comes before run 2, subrun 0, event 0.
    friend auto operator<=>(EventID const&, EventID const&) = default;

  private:
    RunNumber_t run_{0};
    SubRunNumber_t subRun_{0};
    EventNumber_t event_{0};
  };

  inline std::ostream& operator<<(std::ostream& os, EventID const& id)
  {
    return os << "run: " << id.run() << " subRun: " << id.subRun() << " event: " << id.event();
  }

} // namespace art

#endif
