#ifndef PYXBaseDataProducts_EventHeader_h
#define PYXBaseDataProducts_EventHeader_h
// kelopyx::EventHeader: what the input source's reader knows of an event
// besides its hits; put with every event.  A plain record with public
// members: the default constructor leaves them unset and the reader
// assigns every one.

#include <cstdint>

namespace kelopyx {

  struct EventHeader {
    EventHeader() = default;

    // Start of the event in ticks of the 64 MHz clock since
    // 2010-01-01 00:00:00 UTC.
    std::uint64_t timeStart;
    std::uint64_t eventNumber;
    // Data of the event are missing.
    bool missingData;
    // Size of the event's raw data in bytes.
    std::uint64_t totalBytes;
    std::uint32_t datablockCount;
  };

} // namespace kelopyx

#endif
