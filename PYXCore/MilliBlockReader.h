#ifndef PYXCore_MilliBlockReader_h
#define PYXCore_MilliBlockReader_h
// Decoding a milliblock (the payload of a replay fragment: a 32-byte
// RawMilliBlockHeader followed by whole millislices back to back) into what
// the input source puts into an event: the hits and an event header.
//
//   kelopyx::MilliBlockReader reader;          // keep it: its buffers are reused
//   kelopyx::HitList hits;
//   kelopyx::EventHeader header;
//   reader.read(*fragment, hits, header);      // throws MilliBlockError
//   for (auto const& s : reader.skipped().dcms) ...   // hits left out
//
// Hits: one per nanoslice, each the hit that the DAQHit raw constructor
// makes from the millislice and nanoslice (made by kelopyx::MilliSliceHits,
// PYXCore/MilliSliceHits.h, the fast or the portable way as the build
// chose), in the order the milliblock holds them: millislice by
// millislice, within one microslice by microslice, within one nanoslice by
// nanoslice.  The list is replaced, not appended to.
//
// A hit that cannot be made is left out and the reading goes on: DAQHit's
// own errors (a pulse height above 4096, a nanoslice version without
// enough pre-trigger samples, a detector id without a channel map).
// skipped() then tells, per DCM (detector, diblock and DCM of the
// millislice header), how many hits were left out and why the first one
// was, with where it was (millislice, microslice, nanoslice).  Nothing is
// written anywhere for them; saying so is the caller's business.  (A
// channel code that the map does not know is no error: the map is trusted
// and such a hit is kept with the plane and cell the map gives.)
//
// With a timing (setTiming), the time and pulse height of every hit that
// can be made come from it instead (the input source passes the waveform
// service); everything else stays as the raw constructor makes it, the
// overflow flag included.  Hits that cannot be made are left out as
// without a timing.
//
// The payload must not change while read runs (the fast way reads it in
// place).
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
// Nothing in the payload is trusted.  A milliblock whose structure is
// broken cannot be read at all: the reader throws kelopyx::MilliBlockError
// (a cet::exception of category "MilliBlock"), naming the millislice (and
// microslice and nanoslice) and the byte offset, when
//   * the payload is shorter than the header, or total_bytes is below 32 or
//     beyond the payload (bytes after total_bytes are padding and ignored);
//   * a millislice does not fit what is left of total_bytes, or its header
//     is not one that is read here (marker, version 0, SliceSize below 9
//     or above kMaxMilliSliceWords);
//   * the millislices found are not millislice_count;
//   * the content of a millislice is malformed (the raw-format library's
//     quill::DataFormatException: a bad microslice ByteCount, a refused
//     microslice version, a nanoslice past its microslice, a nanoslice
//     version the library has no layout for: 1 and 6 and above, whose size
//     is unknown, so that nothing after it can be found).
// The error's dcm() names the DCM when the millislice at fault has a sound
// header.  After a throw the hit list is empty, skipped() is empty and the
// header is unchanged; the reader can go on with the next milliblock.
// Errors of the timing pass through unchanged (hit list empty).
//
// A reader object may be used by one thread at a time; separate readers
// are independent.

#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXCore/MilliSliceHits.h"
#include "artdaq-core/Data/Fragment.hh"
#include "cetlib/exception.h"
#include "quill/RawMilliBlockHeader.h"

#include <compare>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kelopyx {

  // A DCM as a millislice header names it.
  struct DCMAddress {
    std::uint32_t detector;
    std::uint32_t diblock;
    std::uint32_t dcm;

    friend auto operator<=>(DCMAddress const&, DCMAddress const&) = default;
  };

  // "diblock 4 DCM 2 (detector 2)".
  std::string describe(DCMAddress const& dcm);

  // The hits of one milliblock that could not be made.
  struct SkippedHits {
    struct PerDCM {
      DCMAddress dcm;
      std::uint64_t count;     // hits left out
      std::string firstReason; // where the first was and why it could not be made
    };
    std::vector<PerDCM> dcms; // in the order of their first hit left out

    bool empty() const { return dcms.empty(); }
    std::uint64_t total() const;
  };

  // A milliblock that cannot be read (see the banner).
  class MilliBlockError : public cet::exception {
  public:
    explicit MilliBlockError(std::optional<DCMAddress> dcm = std::nullopt);
    MilliBlockError(std::optional<DCMAddress> dcm,
                    std::string const& message,
                    cet::exception const& cause);

    // The DCM of the millislice at fault, when its header is sound.
    std::optional<DCMAddress> const& dcm() const { return dcm_; }
    // The text on one line: the message, then the cause's (if any), up to
    // the first line break.
    std::string reason() const;

  private:
    std::optional<DCMAddress> dcm_;
  };

  // The hits and the event header of one milliblock, and the hits left out.
  struct MilliBlockEvent {
    HitList hits;
    EventHeader header;
    SkippedHits skipped;
  };

  // The header at the start of a milliblock payload, after checking that
  // the payload holds it and that total_bytes lies between 32 and the
  // payload's size.  Throws MilliBlockError otherwise.
  RawMilliBlockHeader readMilliBlockHeader(std::span<std::uint8_t const> payload);

  class MilliBlockReader {
  public:
    // The time and pulse height of the hit of `nano`, a nanoslice of
    // `micro` (both placed, valid during the call only).
    using Timing = HitTiming;

    // Makes the hits the way this build chose (makeMilliSliceHits).
    MilliBlockReader();
    // Makes the hits with `slices` (tests compare the two ways).
    explicit MilliBlockReader(std::unique_ptr<MilliSliceHits> slices);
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

    // The hits that the last read left out.
    SkippedHits const& skipped() const { return skipped_; }

    // Times the hits of later reads (an empty function: their own time and
    // pulse height again).
    void setTiming(Timing timing);

  private:
    std::unique_ptr<MilliSliceHits> slices_; // reused for every millislice
    SkippedHits skipped_;
    Timing timing_;
  };

  // One-off decoding with a fresh reader.
  MilliBlockEvent readMilliBlock(artdaq::Fragment const& fragment);
  MilliBlockEvent readMilliBlock(std::span<std::uint8_t const> payload, std::uint64_t eventNumber);

  // What the input source says about the hits and milliblocks it had to
  // leave out over a job: one warning the first time for each DCM (hits
  // left out; milliblocks broken at that DCM) and for broken milliblocks
  // whose DCM is unknown, and the counts at the end.  The milliblock
  // number is the raw event's sequence ID (the event number it has or
  // would have had).
  class SkipTally {
  public:
    // Counts the hits that one milliblock left out; answers the warnings
    // to give now, one for each DCM that had no hit left out before.
    std::vector<std::string> addHits(SkippedHits const& skipped, std::uint64_t milliblock);
    // Counts a milliblock skipped whole; answers the warning to give now,
    // or nothing when one for the same DCM (or for an unknown DCM) was
    // given before.
    std::optional<std::string> addBroken(MilliBlockError const& error, std::uint64_t milliblock);

    bool empty() const { return dcms_.empty() && unplaced_ == 0; }
    // The counts, a line a DCM (in DCM order; broken milliblocks without a
    // DCM last) under a heading; "" when nothing was left out.
    std::string summary() const;

  private:
    struct Counts {
      std::uint64_t hits = 0;
      std::uint64_t milliblocksWithHits = 0;
      std::uint64_t brokenMilliblocks = 0;
    };
    std::map<DCMAddress, Counts> dcms_;
    std::uint64_t unplaced_ = 0; // broken milliblocks without a DCM
  };

} // namespace kelopyx

#endif
