#ifndef PYXCore_MilliSliceHits_h
#define PYXCore_MilliSliceHits_h
// kelopyx::MilliSliceHits: the hits of one millislice, for the milliblock
// reader (PYXCore/MilliBlockReader.h), which checks the milliblock around
// it and the millislice's header before it hands the millislice over.
//
//   std::unique_ptr<kelopyx::MilliSliceHits> slice = kelopyx::makeMilliSliceHits();
//   if (slice->take(bytes, sliceSize)) {
//     kelopyx::MilliSliceReport const report = slice->appendHits(hits, timing);
//     ...
//   }
//
// Two ways of making them, with the same hits, hits left out (for the same
// reasons), complaints about the content, and nothing written to standard
// error:
//
//   * portable (makePortableMilliSliceHits): the raw-format library's
//     reading interface alone.  The millislice is copied (readData from
//     memory), its microslices and nanoslices are placed in turn (floating
//     microslice and nanoslice) and each hit is made by DAQHit's raw
//     constructor.
//   * fast (makeFastMilliSliceHits, only in builds with
//     KELO_FAST_RAW_DECODING): what the raw-format and channel-map
//     libraries here offer beyond that.  The millislice is looked at in
//     place, its content checked and its hits made in one pass over the
//     words, with the DCM's channels and each nanoslice version's pulse
//     height looked up once; a millislice with anything unusual (malformed
//     content, a hit that cannot be made, a timing) goes the careful way,
//     nanoslice by nanoslice.
//
// makeMilliSliceHits gives the one this build uses: fast when it is built.
//
// A hit that cannot be made (DAQHit's raw constructor refuses it: a pulse
// height above 4096, a nanoslice version without enough pre-trigger
// samples, a detector id without a channel map) is left out and counted;
// the report says why the first one was and where it was.
//
// An object serves one millislice at a time and may be used by one thread
// at a time; it keeps its buffers for the next millislice.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>

namespace quill {
  class RawMicroSlice;
  class RawMilliSliceHeader;
  class RawNanoSlice;
}

namespace kelopyx {

  // The time and pulse height of the hit of `nano`, a nanoslice of `micro`
  // (both placed, valid during the call only).
  using HitTiming = std::function<void(quill::RawMicroSlice const& micro,
                                       quill::RawNanoSlice const& nano,
                                       kelopyx::TDC& tdc,
                                       kelopyx::ADC& adc)>;

  // The millislice header version read, and the largest millislice taken
  // (in words, just under 2 GiB).
  inline constexpr std::uint32_t kMilliSliceVersion = 0;
  inline constexpr std::uint32_t kMaxMilliSliceWords = 0x1FFFFFFF;

  // What appendHits found besides the hits.
  struct MilliSliceReport {
    // Why the content is malformed (the raw-format library's complaint,
    // without its stack trace); empty when it is sound.  No hit of a
    // malformed millislice is appended.
    std::string malformed;
    // Hits that could not be made, where the first one was (microslice and
    // nanoslice, counted from 0) and why.
    std::uint64_t leftOut = 0;
    std::uint32_t firstMicro = 0;
    std::uint32_t firstNano = 0;
    std::string firstReason;
  };

  class MilliSliceHits {
  public:
    virtual ~MilliSliceHits();

    // Takes the millislice at `data`: `words` 32-bit words (its SliceSize),
    // whose header has been checked (marker 0x7777 or 0x7778, version
    // kMilliSliceVersion, SliceSize between 9 and kMaxMilliSliceWords).
    // The bytes must stay unchanged until the next take.  false when the
    // raw-format library cannot read it after all.
    virtual bool take(std::uint8_t const* data, std::uint32_t words) = 0;

    // The header of the millislice taken.
    virtual quill::RawMilliSliceHeader const& header() const = 0;

    // Appends the hits of the millislice taken, one per nanoslice in the
    // order the millislice holds them, each the hit that DAQHit's raw
    // constructor makes of it; with a timing, its time and pulse height
    // come from the timing instead (called only for hits that can be
    // made).  Errors of the timing pass through (the list then holds a
    // part of the millislice's hits).
    virtual MilliSliceReport appendHits(HitList& hits, HitTiming const& timing) = 0;
  };

  std::unique_ptr<MilliSliceHits> makePortableMilliSliceHits();
#if KELO_FAST_RAW_DECODING
  std::unique_ptr<MilliSliceHits> makeFastMilliSliceHits();
#endif
  std::unique_ptr<MilliSliceHits> makeMilliSliceHits();

  namespace detail {
    // The first lines of a complaint of the raw-format library, without its
    // stack trace.
    std::string contentComplaint(std::exception const& e);
  }

} // namespace kelopyx

#endif
