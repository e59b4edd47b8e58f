#ifndef quill_MilliSliceWriter_h
#define quill_MilliSliceWriter_h
// quill::MilliSliceWriter: builds millislices in the layout that
// RawMilliSlice reads (see the banner of RawMilliSlice.h), for the
// recording simulator and for tests.
//
//   quill::MilliSliceHeaderFields head;
//   head.detId = 2; head.diblockId = 5; head.dcmId = 3; head.milliSliceSEQ = 7;
//   head.timeStart = 0x1289ABCDEF; head.timeLength = 8192;
//   quill::MilliSliceWriter writer(head);
//   writer.beginMicroSlice({.time = 0x1289ABCDEF});
//   writer.addNanoSlice({.febId = 11, .pixelAddr = 4, .timeStamp = 0x89ABCE00,
//                        .pulseHeight = 300});
//   std::vector<std::uint32_t> const& words = writer.finish();
//
// gives the 15 words of the worked example there.  finish() fills in the
// sizes (SliceSize, every microslice's ByteCount) and the microslices'
// DataPresent bits; everything else is taken from the field structures.
//
// The writer writes only data the reader accepts: a value that does not fit
// its field, a marker other than 0x7777/0x7778, a microslice format other
// than 0 and 1, a nanoslice version without a layout (1, 6 and above), a
// microslice past 65532 bytes or a millislice past kMaxMilliSliceWords
// throw quill::DataFormatException, and the writer stays as it was.  Using
// it out of order (a nanoslice before any microslice, adding after
// finish) throws std::logic_error.
//
// Deliberately broken data is made by editing words() after finish(): the
// offsets of every microslice and nanoslice are kept, so a test can zero a
// ByteCount, change a version or cut the millislice short.  addRawWords
// puts arbitrary words into the open microslice (counted in its ByteCount),
// for garbage where a nanoslice should be.

#include "quill/RawMilliSlice.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quill {

  // The millislice header; SliceSize is filled in by the writer.
  struct MilliSliceHeaderFields {
    std::uint32_t marker = rawmillihdr::Marker_value[0];
    std::uint32_t version = 0;
    std::uint32_t partition = 0;
    std::uint32_t destBuffID = 0;
    std::uint32_t detId = 0;
    std::uint32_t dcmId = 0;
    std::uint32_t diblockId = 0;
    std::uint32_t milliSliceSEQ = 0;
    std::uint64_t timeStart = 0; // 56 bits
    std::uint32_t timeLength = 0;
    bool complete = true;
    bool mode = false;
    bool connectionInitialization = false;
    bool closeConnection = false;
    bool corruptData = false;
    bool missingData = false;
    std::uint32_t microsliceNumber = 0;
    std::uint32_t frameSEQ = 0;
    std::uint32_t milliSliceIndexNumber = 0;
    std::uint32_t microSliceTimeLength_usec = 0;
    bool monteCarloFlag = false;
    bool crcCalculationUsed = false;
    bool milliSliceIndexUsed = false;
  };

  // A microslice header and timing marker; ByteCount and DataPresent are
  // filled in by the writer.
  struct MicroSliceFields {
    std::uint64_t time = 0;    // 56 bits: Lo = bits 0-31, Hi = bits 32-55
    std::uint32_t version = 0; // microslice format, 0 or 1
    std::uint32_t extra = 0;   // Extra (format 0) or Status (format 1), 8 bits
    bool monteCarloFlag = false;
    bool timeout = false;
  };

  // One nanoslice.  pulseHeight and reserved are written for version 0,
  // the first nSamples of `samples` for the other versions.
  struct NanoSliceFields {
    std::uint32_t version = 0;
    std::uint32_t febId = 0;     // 6 bits
    std::uint32_t pixelAddr = 0; // 5 bits
    std::uint32_t timeStamp = 0;
    std::uint32_t pulseHeight = 0; // 12 bits
    std::uint32_t reserved = 0;    // 16 bits
    std::array<std::uint16_t, kMaxNanoSliceSamples> samples{};
    bool overflowError = false;  // the board's overflow flag (FEBStatus bit 14)
    std::uint32_t febStatus = 0; // all seven status bits (9-15); overflowError adds to it
    bool linkStatus = true;
    bool dataPresent = true;
    bool debugMode = false;
    std::uint32_t sequence = 0; // 3 bits
    std::uint32_t pad3 = version0::nanosliceheader::PAD3_DEFAULT_VALUE;
  };

  class MilliSliceWriter {
  public:
    explicit MilliSliceWriter(MilliSliceHeaderFields const& header = {});

    // Starts a new millislice, keeping the memory of the last one.
    void reset(MilliSliceHeaderFields const& header);

    // Closes the open microslice (if any) and opens a new one.
    void beginMicroSlice(MicroSliceFields const& micro = {});
    // Appends a nanoslice to the open microslice.
    void addNanoSlice(NanoSliceFields const& nano);
    // Appends words as they are to the open microslice.
    void addRawWords(std::span<std::uint32_t const> words);
    // Whether the open microslice can take one more nanoslice of this
    // version (false with no microslice open or a version without layout).
    bool roomFor(std::uint32_t nanoVersion) const;

    // Closes the millislice and gives its words.  Calling it again gives
    // the same words.
    std::vector<std::uint32_t> const& finish();
    bool isFinished() const { return _finished; }

    // The words written so far, to be edited at will after finish().
    std::vector<std::uint32_t>& words() { return _words; }
    std::vector<std::uint32_t> const& words() const { return _words; }

    // Offsets in words from the millislice's first word.
    std::size_t getNumMicroSlices() const { return _microOffsets.size(); }
    std::size_t getNumNanoSlices(std::size_t micro) const;
    std::uint32_t microSliceOffset(std::size_t micro) const;
    std::uint32_t nanoSliceOffset(std::size_t micro, std::size_t nano) const;

  private:
    void closeMicroSlice();
    void requireOpenMicroSlice(char const* what) const;

    std::vector<std::uint32_t> _words;
    std::vector<std::uint32_t> _microOffsets;
    std::vector<std::uint32_t> _microFirstNano; // index into _nanoOffsets, per microslice
    std::vector<std::uint32_t> _nanoOffsets;
    bool _microOpen;
    bool _finished;
  };

  // A microslice with its nanoslices, for buildMilliSlice.
  struct MicroSliceContent {
    MicroSliceFields fields;
    std::vector<NanoSliceFields> nanos;
  };

  // A whole millislice in one call.
  std::vector<std::uint32_t> buildMilliSlice(MilliSliceHeaderFields const& header,
                                             std::vector<MicroSliceContent> const& micros);

  // Writes all the words to a descriptor (retrying short writes); false,
  // with errno set, when write() fails.
  bool writeWords(int fd, std::span<std::uint32_t const> words);

} // namespace quill

#endif
