#ifndef quill_MilliSliceInPlace_h
#define quill_MilliSliceInPlace_h
// Fast access to millislices held in memory, beyond the reading interface
// of quill::RawMilliSlice (readData, the floating microslice and
// nanoslice): for readers that decode the nanoslices' words themselves.
//
//   quill::RawMilliSlice milli(19, 0);
//   if (quill::viewMilliSlice(milli, bytes, nbytes) == quill::rds_complete)
//     quill::visitNanoSlices(milli, [&](std::uint32_t high, std::uint32_t const* nano) {
//       ... // nano[0] header, nano[1] time stamp, ...
//       return true;
//     });
//
// The word layouts are those of RawMilliSlice.h, RawMicroSlice.h and
// RawNanoSlice.h.

#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace quill {

  // Looks at one millislice in the first nbytes bytes at `data` in place,
  // without copying: the same checks, answers and errors as
  // milli.readData(data, nbytes), but after rds_complete getBuffer(), the
  // header and the floating microslice and nanoslice point into the
  // caller's bytes, which must stay there unchanged until the next read or
  // softclear.  Bytes that are not on a 4-byte boundary, and input that
  // fails a check, go through readData.
  readDataStatus viewMilliSlice(RawMilliSlice& milli, void const* data, std::size_t nbytes);

  // Why the last read failed (ReadError::None after a success), and the
  // same in words.
  RawMilliSlice::ReadError readError(RawMilliSlice const& milli);
  std::string const& readErrorText(RawMilliSlice const& milli);

  // Where the nanoslices of a placed microslice start, in words from its
  // getBuffer(): every one was checked when the microslice was placed (a
  // version with a layout, all of its words inside the microslice), so a
  // reader may decode the words at getBuffer() + offset directly.  Valid
  // until the microslice moves.
  std::span<std::uint32_t const> nanoSliceOffsets(RawMicroSlice const& micro);

  // The decoder of a nanoslice version; null for a version without a layout
  // (1 and everything from 6 on).
  NanoSliceDecoder const* getNanoSliceDecoder(std::uint32_t version);

  // The size in words of a nanoslice of a version (its decoder's
  // sizeWords), 0 for a version without a layout; for readers that step
  // over nanoslices without a call.
  constexpr std::uint32_t nanoSliceWords(std::uint32_t version)
  {
    switch (version) {
    case 0: return version0::rawnano::RAWNANOSLICE_SIZE;
    case 2: return version2::RAWNANOSLICE_SIZE;
    case 3: return version3::RAWNANOSLICE_SIZE;
    case 4: return version4::RAWNANOSLICE_SIZE;
    case 5: return version5::RAWNANOSLICE_SIZE;
    default: return 0;
    }
  }

  // The largest nanoslice, in words.
  inline constexpr std::uint32_t kMaxNanoSliceWords = version5::RAWNANOSLICE_SIZE;

  // One pass over the content of `milli`: calls visit(highWord, nano) ->
  // bool for every nanoslice in order (highWord: its microslice's
  // getHighWord(); nano: its first word, with all its words inside the
  // microslice), checking the content as getNumMicroSlices does while it
  // goes.  true when a whole millislice is held, its content is sound and
  // every visit answered true; false as soon as one of these fails, after
  // visiting the nanoslices before.  It throws nothing (but what visit
  // throws) and changes nothing: after false, getNumMicroSlices says what
  // is wrong, if anything is.
  template <typename Visit>
  bool visitNanoSlices(RawMilliSlice const& milli, Visit&& visit)
  {
    namespace muhdr = version0::rawmuhdr;
    namespace nanohdr = version0::nanosliceheader;
    static_assert((muhdr::MASK_Version >> 17) == 0x1F && (nanohdr::MASK_Version >> 21) == 0x1F);
    if (!milli.isComplete()) return false;
    std::uint32_t const* const words = milli.getBuffer();
    std::uint32_t const size = milli.getHeader()->getSliceSize();
    std::uint32_t pos = rawmillihdr::MILLISLICEHEADER_SIZE;
    while (pos < size) {
      // RawMicroSlice's checks, without the words that say why.
      std::uint32_t const head = words[pos];
      std::uint32_t const byteCount = head & muhdr::MASK_ByteCount;
      std::uint32_t const microWords = byteCount / 4;
      if (byteCount % 4 != 0 || microWords < PREDETERMINED_MICROSLICE_SIZE ||
          microWords > size - pos || (head & muhdr::MASK_Version) > (kLastMicroSliceVersion << 17))
        return false;
      std::uint32_t const high = words[pos + muhdr::RAWMICROSLICEHEADER_SIZE + timmarker::WORD_Hi] &
                                 timmarker::MASK_Hi;
      std::uint32_t const end = pos + microWords;
      for (std::uint32_t at = pos + PREDETERMINED_MICROSLICE_SIZE; at < end;) {
        std::uint32_t const nanoWords = nanoSliceWords((words[at] & nanohdr::MASK_Version) >> 21);
        if (nanoWords == 0 || nanoWords > end - at) return false;
        if (!visit(high, words + at)) return false;
        at += nanoWords;
      }
      pos = end;
    }
    return true;
  }

} // namespace quill

#endif
