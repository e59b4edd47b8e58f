#ifndef quill_RawMilliSlice_h
#define quill_RawMilliSlice_h
// quill::RawMilliSlice: one millislice (the hits of one DCM over one
// stretch of time), read from a file descriptor or copied from memory, with
// a floating microslice that is placed on each of its microslices in turn.
//
// Byte layout
// ===========
// Everything is little-endian 32-bit words, packed without gaps.
//
//   millislice = header (9 words) + microslices back to back
//   microslice = header (1 word) + timing marker (2 words) + nanoslices back to back
//   nanoslice  = header (1 word) + time stamp (1 word) + 1 to 10 data words
//
// * Millislice header: RawMilliSliceHeader.h.  SliceSize (word 1) is the
//   whole millislice in words, header included, so a millislice without
//   microslices has SliceSize 9.  The microslices fill words 9 ..
//   SliceSize-1 exactly; there is neither a millislice index nor a CRC
//   word (the header bits MilliSliceIndexUsed and CRCCalculationUsed are
//   carried but mean nothing to the reader).  Marker 0x7777 or 0x7778.
// * Microslice: RawMicroSlice.h.  ByteCount (bits 0-15 of its header) is
//   the whole microslice in bytes, header and timing marker included.
// * Nanoslice: RawNanoSlice.h.  Its size follows from the version in its
//   header (bits 21-25): version 0: 3 words, 2: 6, 3: 4, 4: 9, 5: 12.
// * Hit time: (timing marker Hi << 32) | nanoslice time stamp.
//
// Worked example: a far-detector millislice (detector 2) of diblock 5,
// DCM 3, sequence number 7, starting at tick 0x1289ABCDEF and 8192 ticks
// long, with one microslice holding one version-0 nanoslice (FEB 11,
// pixel 4, time stamp 0x89ABCE00, pulse height 300).  15 words, 60 bytes:
//
//   offset  bytes         word        meaning
//   0x00    00 00 77 77   0x77770000  Marker 0x7777, Version 0
//   0x04    0F 00 00 00   0x0000000F  SliceSize 15 words
//   0x08    05 43 00 00   0x00004305  DetId 2, DCMId 3, DiblockId 5
//   0x0C    07 00 00 00   0x00000007  MilliSliceSEQ 7
//   0x10    EF CD AB 89   0x89ABCDEF  TimeStartLow
//   0x14    12 00 00 00   0x00000012  TimeStartHigh
//   0x18    00 20 00 04   0x04002000  Complete, TimeLength 8192
//   0x1C    00 00 00 00   0x00000000  MicrosliceNumber 0, FrameSEQ 0
//   0x20    00 00 00 00   0x00000000  index number, microslice length, flags
//   0x24    18 00 00 80   0x80000018  microslice: DataPresent, format 0, ByteCount 24
//   0x28    EF CD AB 89   0x89ABCDEF  timing marker Lo
//   0x2C    12 00 00 00   0x00000012  timing marker Hi
//   0x30    5B 00 04 20   0x2004005B  nanoslice: Pad3 1, version 0, pixel 4,
//                                     FEB 11, DataPresent, LinkStatus
//   0x34    00 CE AB 89   0x89ABCE00  time stamp
//   0x38    00 00 2C 01   0x012C0000  PulseHeight 300
//
// The hit's time is 0x12 << 32 | 0x89ABCE00 = 0x1289ABCE00; the channel map
// puts diblock 5, DCM 3, FEB 11, pixel 4 on plane 250, cell 164 (X view).
//
// Reading
// =======
// Sizes in the data are never trusted.  readData checks the first two
// header words before it reads on: the marker must be 0x7777 or 0x7778,
// the header version the one given to the constructor, and SliceSize at
// least 9 and at most kMaxMilliSliceWords.  On a regular file a SliceSize
// larger than what is left of the file is then refused at once (Truncated)
// without reading on, so it costs no memory at all; elsewhere (pipes) the
// buffer grows with the bytes actually read, so a huge SliceSize costs no
// more memory than what arrives.  readData answers
//
//   rds_complete    a whole millislice is held, header first in getBuffer(),
//                   and the descriptor stands right behind it;
//   rds_incomplete  a non-blocking descriptor had no more bytes yet: call
//                   again, the bytes read so far are kept;
//   rds_error       no millislice; getReadError() says why:
//                     EndOfFile   the file ended before the first byte
//                                 (a clean end of the data);
//                     Truncated   it ended inside the millislice;
//                     BadMarker, BadVersion, BadSize   the header is not
//                                 one this object reads (garbage, a refused
//                                 version, a size of 0 or too large);
//                     IOError     read() failed;
//                   and getReadErrorText() says it in words.  The
//                   descriptor then stands wherever reading stopped.
//
// readData on an object that holds a whole millislice or an error starts
// afresh, as after softclear.  sizeofdata() is 0 unless a whole millislice
// is held, so getBuffer() always holds at least max(9, sizeofdata())
// words.
//
// The microslices are looked at only when asked for: getNumMicroSlices
// (and setFloatingMicroSlice) check the whole content once after each read
// and throw quill::DataFormatException, naming the microslice (and
// nanoslice) and its word offset, when anything does not fit: a microslice
// ByteCount of 0, below 12, not a multiple of 4 or past the millislice's
// end, a refused microslice or nanoslice version, a nanoslice running past
// its microslice.  A malformed millislice shows no microslices at all.
//
// Iterating over the hits:
//
//   quill::RawMilliSlice milli(19, 0);
//   while (milli.readData(fd) == quill::rds_complete) {
//     for (std::uint32_t i = 0; i < milli.getNumMicroSlices(); ++i) {
//       milli.setFloatingMicroSlice(i);
//       quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
//       for (std::uint32_t j = 0; j < micro->getNumNanoSlices(); ++j) {
//         micro->setFloatingNanoSlice(j);
//         kelopyx::DAQHit hit(&milli, micro->getFloatingNanoSlice());
//       }
//     }
//   }
//
// Checking and iterating cost one pass over the content: placing the
// floating microslice on a microslice that getNumMicroSlices has checked
// does not check its nanoslices again.
//
// Beyond this reading interface, quill/MilliSliceInPlace.h offers fast
// access for readers that decode the words themselves: looking at a
// millislice in place without a copy (viewMilliSlice), a one-pass walk over
// its nanoslices (visitNanoSlices), where the nanoslices of a microslice
// sit (nanoSliceOffsets), the nanoslice decoders, and why a read failed
// (readError, readErrorText).
//
// An object is used by one thread at a time; its views point into its own
// buffer (or, after viewMilliSlice, into the caller's bytes) and are valid
// until the next read or softclear.

#include "quill/RawDAQData.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSliceHeader.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace quill {

  // The largest millislice read, in words: just under 2 GiB.
  inline constexpr std::uint32_t kMaxMilliSliceWords = 0x1FFFFFFF;

  class RawMilliSlice : public RawDAQData {
  public:
    enum class ReadError { None, EndOfFile, Truncated, BadMarker, BadVersion, BadSize, IOError };

    // An empty millislice object.  bufferWords: words reserved at once
    // (the buffer grows as needed); version: the millislice header version
    // that readData accepts.
    RawMilliSlice(std::uint32_t bufferWords, std::uint32_t version);
    ~RawMilliSlice() override;

    RawMilliSlice(RawMilliSlice const&) = delete;
    RawMilliSlice& operator=(RawMilliSlice const&) = delete;

    // Reads one millislice from an open descriptor (see the banner).
    readDataStatus readData(int fd) override;
    // Copies one millislice from the first nbytes bytes at `data`, with the
    // same checks; rds_complete or rds_error (Truncated when the millislice
    // claims more than nbytes, EndOfFile when nbytes is 0).  The millislice
    // takes 4 * sizeofdata() of those bytes.
    readDataStatus readData(void const* data, std::size_t nbytes);

    // Empty again; the buffer keeps its memory for the next read.
    void softclear();

    bool isComplete() const { return _state == State::Complete; }
    // The header version given to the constructor.
    std::uint32_t getAcceptedVersion() const { return _acceptedVersion; }

    RawMilliSliceHeader const* getHeader() const { return &_header; }

    // Header SliceSize when a whole millislice is held, else 0.
    std::uint32_t sizeofdata() const;
    std::uint64_t getTimeStart() const { return _header.getTimeStart(); }
    std::uint32_t getTimeLength() const { return _header.getTimeLength(); }
    std::uint32_t getMilliSliceSEQ() const { return _header.getMilliSliceSEQ(); }

    // The number of microslices; 0 when no whole millislice is held.
    // Throws quill::DataFormatException for malformed content.
    std::uint32_t getNumMicroSlices();
    // Places the floating microslice (and its floating nanoslice on its
    // first nanoslice); false, leaving it as it was, when there is no
    // microslice `index`.  Throws like getNumMicroSlices.
    bool setFloatingMicroSlice(std::uint32_t index);
    // The floating microslice: after a successful getNumMicroSlices it sits
    // on the first microslice, if any; before, it is not placed.
    RawMicroSlice const* getFloatingMicroSlice() const { return &_floatingMicro; }
    RawMicroSlice* getFloatingMicroSlice() { return &_floatingMicro; }

  private:
    // quill/MilliSliceInPlace.h
    friend readDataStatus viewMilliSlice(RawMilliSlice& milli, void const* data, std::size_t nbytes);
    friend ReadError readError(RawMilliSlice const& milli);
    friend std::string const& readErrorText(RawMilliSlice const& milli);

    enum class State { Empty, Reading, Complete, Failed };

    readDataStatus fail(ReadError error, std::string text);
    // Checks the first two header words; rds_incomplete means they pass.
    readDataStatus checkPrefix();
    void useBuffer();
    void indexMicroSlices();

    std::uint32_t _acceptedVersion;
    std::vector<std::uint32_t> _words; // always at least the header's size
    std::size_t _filledBytes;
    State _state;
    ReadError _error;
    std::string _errorText;
    RawMilliSliceHeader _header;

    // A checked microslice: where it starts (in words from the
    // millislice's start), its size and its nanoslices' offsets in
    // _nanoOffsets[firstNano, endNano).
    struct MicroIndex {
      std::uint32_t offset;
      std::uint32_t sizeWords;
      std::uint32_t firstNano;
      std::uint32_t endNano;
    };

    bool _indexed;
    std::vector<MicroIndex> _micros;
    std::vector<std::uint32_t> _nanoOffsets; // of all microslices, in order
    RawMicroSlice _floatingMicro;
  };

} // namespace quill

#endif
