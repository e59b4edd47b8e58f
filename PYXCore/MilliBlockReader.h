#ifndef PYXCore_MilliBlockReader_h
#define PYXCore_MilliBlockReader_h
// Decoding a milliblock (the payload of a replay fragment: a 32-byte
// RawMilliBlockHeader followed by whole millislices back to back) into what
// the input source puts into an event: the hits and an event header.
//
//   kelopyx::MilliBlockReader reader;          // keep it: its buffers are reused
//   kelopyx::HitList hits;
//   kelopyx::EventHeader header;
//   reader.read(*fragment, hits, header);
//
// Hits: one per nanoslice, each the hit that the DAQHit raw constructor
// makes from the millislice and nanoslice (made by kelopyx::RawHitMaker,
// which gives the same hits and errors with the per-millislice look-ups
// done once), in the order the milliblock holds them: millislice by
// millislice, within one microslice by microslice, within one nanoslice by
// nanoslice.  The list is replaced, not appended to.
//
// The payload is read in place (quill::RawMilliSlice::view), never copied;
// it must not change while read runs.
//
// Event header:
//   timeStart       the milliblock header's timeStart
//   eventNumber     the fragment's sequence ID (or the number given with a
//                   bare payload)
//   missingData     true when the milliblock header says incomplete or
//                   truncated, when it expected more millislices than it
//                   holds (expected_count > millislice_count; an
//                   expected_count of 0 or below expects nothing), or when
//                   any millislice has its MissingData flag set
//   totalBytes      the header's total_bytes
//   datablockCount  the header's millislice_count
//
// Nothing in the payload is trusted.  The reader throws
// cet::exception("MilliBlock"), naming the millislice (and microslice and
// nanoslice) and the byte offset, when
//   * the payload is shorter than the header, or total_bytes is below 32 or
//     beyond the payload (bytes after total_bytes are padding and ignored);
//   * a millislice does not fit what is left of total_bytes, or its header
//     is not one that is read here (marker, version 0, SliceSize below 9);
//   * the millislices found are not millislice_count;
//   * the content of a millislice is malformed (the raw-format library's
//     quill::DataFormatException: a bad microslice ByteCount, a refused
//     microslice or nanoslice version, a nanoslice past its microslice);
//   * a hit cannot be made (DAQHit's own errors: pulse height above 4096,
//     a nanoslice version without enough pre-trigger samples, a detector
//     id without a channel map); the original error is kept as the cause
//     when it is a cet::exception, and its text otherwise.
// After a throw the hit list is empty and the header is unchanged.
//
// A reader object may be used by one thread at a time; separate readers
// are independent.

#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "artdaq-core/Data/Fragment.hh"
#include "quill/RawMilliBlockHeader.h"

#include <cstdint>
#include <memory>
#include <span>

namespace quill {
  class RawMilliSlice;
}

namespace kelopyx {

  // The hits and the event header of one milliblock.
  struct MilliBlockEvent {
    HitList hits;
    EventHeader header;
  };

  // The header at the start of a milliblock payload, after checking that
  // the payload holds it and that total_bytes lies between 32 and the
  // payload's size.  Throws cet::exception("MilliBlock") otherwise.
  RawMilliBlockHeader readMilliBlockHeader(std::span<std::uint8_t const> payload);

  class MilliBlockReader {
  public:
    MilliBlockReader();
    ~MilliBlockReader();
    MilliBlockReader(MilliBlockReader&&) noexcept;
    MilliBlockReader& operator=(MilliBlockReader&&) noexcept;

    // The milliblock in the fragment's payload; eventNumber = its sequence ID.
    void read(artdaq::Fragment const& fragment, HitList& hits, EventHeader& header);
    // The milliblock in `payload`, with the event number given.
    void read(std::span<std::uint8_t const> payload,
              std::uint64_t eventNumber,
              HitList& hits,
              EventHeader& header);

  private:
    std::unique_ptr<quill::RawMilliSlice> milli_; // reused for every millislice
  };

  // One-off decoding with a fresh reader.
  MilliBlockEvent readMilliBlock(artdaq::Fragment const& fragment);
  MilliBlockEvent readMilliBlock(std::span<std::uint8_t const> payload, std::uint64_t eventNumber);

} // namespace kelopyx

#endif
