// Building millislices word by word (layout in quill/RawMilliSlice.h).

#include "quill/MilliSliceWriter.h"

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"

#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string>

namespace quill {

  namespace {
    namespace hdr = rawmillihdr;
    namespace muhdr = version0::rawmuhdr;
    namespace timing = timmarker;
    namespace nanohdr = version0::nanosliceheader;
    namespace v0 = version0::rawnano;

    // Stores `value` in a field, refusing what does not fit.
    void put(std::uint32_t& word, std::uint32_t mask, std::uint32_t shift, std::uint64_t value,
             char const* field)
    {
      // The value is taken as 64 bits so that this comparison runs before the narrowing cast.
      // Otherwise 4294967301 (2^32 + 5) would reach fieldHolds() as 5 and be stored as if it
      // fitted. A refused value leaves the word untouched.
      if (value > 0xFFFFFFFFu || !fieldHolds(mask, shift, static_cast<std::uint32_t>(value)))
        throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                  std::string{"value "} + std::to_string(value) +
                                    " does not fit the field " + field + " (largest " +
                                    std::to_string(mask >> shift) + ")",
                                  "MilliSliceWriter", "");
      setField(word, mask, shift, static_cast<std::uint32_t>(value));
    }

    // Stores `value` in field F of header namespace NS within word W.
#define QUILL_PUT(W, NS, F, V) put(W, NS::MASK_##F, NS::SHIFT_##F, V, #F)

    // Accepts times from 0 to 2^56 - 1. It runs before a time is split into its low and high
    // words, so the error names the whole time instead of one half.
    void checkTime(std::uint64_t time, char const* what)
    {
      if (time >> 56 != 0)
        throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                  std::string{what} + " " + std::to_string(time) +
                                    " does not fit in 56 bits",
                                  "MilliSliceWriter", "");
    }

    // The header words of a millislice, SliceSize left 0.
    void headerWords(MilliSliceHeaderFields const& h, std::uint32_t (&w)[hdr::MILLISLICEHEADER_SIZE])
    {
      // A marker that fits its field but is not one of the two known values is refused here, since
      // put() checks nothing but the width.
      if (h.marker != hdr::Marker_value[0] && h.marker != hdr::Marker_value[1])
        throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                  "millislice marker " + std::to_string(h.marker) +
                                    " is neither 0x7777 nor 0x7778",
                                  "MilliSliceWriter", "");
      checkTime(h.timeStart, "millislice start time");
      // The array comes uninitialised from reset(), so it has to be zeroed before single fields
      // are merged into its words. SliceSize keeps this zero until finish() knows the length.
      for (auto& word : w) word = 0;
      QUILL_PUT(w[hdr::WORD_Marker], hdr, Marker, h.marker);
      QUILL_PUT(w[hdr::WORD_Version], hdr, Version, h.version);
      QUILL_PUT(w[hdr::WORD_Partition], hdr, Partition, h.partition);
      QUILL_PUT(w[hdr::WORD_DestBuffID], hdr, DestBuffID, h.destBuffID);
      QUILL_PUT(w[hdr::WORD_DetId], hdr, DetId, h.detId);
      QUILL_PUT(w[hdr::WORD_DCMId], hdr, DCMId, h.dcmId);
      QUILL_PUT(w[hdr::WORD_DiblockId], hdr, DiblockId, h.diblockId);
      QUILL_PUT(w[hdr::WORD_MilliSliceSEQ], hdr, MilliSliceSEQ, h.milliSliceSEQ);
      // The start time is stored as two 32-bit halves: 0x0123456789 becomes 0x23456789 in the low
      // word and 0x01 in the high word.
      QUILL_PUT(w[hdr::WORD_TimeStartLow], hdr, TimeStartLow, h.timeStart & 0xFFFFFFFFu);
      QUILL_PUT(w[hdr::WORD_TimeStartHigh], hdr, TimeStartHigh, h.timeStart >> 32);
      QUILL_PUT(w[hdr::WORD_TimeLength], hdr, TimeLength, h.timeLength);
      QUILL_PUT(w[hdr::WORD_Complete], hdr, Complete, h.complete);
      QUILL_PUT(w[hdr::WORD_Mode], hdr, Mode, h.mode);
      QUILL_PUT(w[hdr::WORD_ConnectionInitialization], hdr, ConnectionInitialization,
                h.connectionInitialization);
      QUILL_PUT(w[hdr::WORD_CloseConnection], hdr, CloseConnection, h.closeConnection);
      QUILL_PUT(w[hdr::WORD_CorruptData], hdr, CorruptData, h.corruptData);
      QUILL_PUT(w[hdr::WORD_MissingData], hdr, MissingData, h.missingData);
      QUILL_PUT(w[hdr::WORD_MicrosliceNumber], hdr, MicrosliceNumber, h.microsliceNumber);
      QUILL_PUT(w[hdr::WORD_FrameSEQ], hdr, FrameSEQ, h.frameSEQ);
      QUILL_PUT(w[hdr::WORD_MilliSliceIndexNumber], hdr, MilliSliceIndexNumber,
                h.milliSliceIndexNumber);
      QUILL_PUT(w[hdr::WORD_MicroSliceTimeLength_usec], hdr, MicroSliceTimeLength_usec,
                h.microSliceTimeLength_usec);
      QUILL_PUT(w[hdr::WORD_MonteCarloFlag], hdr, MonteCarloFlag, h.monteCarloFlag);
      QUILL_PUT(w[hdr::WORD_CRCCalculationUsed], hdr, CRCCalculationUsed, h.crcCalculationUsed);
      QUILL_PUT(w[hdr::WORD_MilliSliceIndexUsed], hdr, MilliSliceIndexUsed, h.milliSliceIndexUsed);
    }

    // The nanoslice decoder of a version the writer can write.
    NanoSliceDecoder const& decoderFor(std::uint32_t version)
    {
      if (NanoSliceDecoder const* decoder = getNanoSliceDecoder(version)) return *decoder;
      // Refused: the version table says so in its own words.
      static NanoSliceVersionConvention const table;
      // The bound keeps the number within the positive range of a signed 32-bit integer before the
      // cast. The throw below handles larger versions, and also the case where checkVersion()
      // returns normally, so this function never ends without either a decoder or an exception.
      if (version <= 0x7FFFFFFFu) table.checkVersion(static_cast<version_t>(version), true);
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "NanoSlice Version " + std::to_string(version) + " is not allowed",
                                "MilliSliceWriter", "");
    }
  } // namespace

  MilliSliceWriter::MilliSliceWriter(MilliSliceHeaderFields const& header)
    : _microOpen{false}, _finished{false}
  {
    // A new writer and a reused one go through the same path, so a header that reset() refuses
    // makes the construction itself throw.
    reset(header);
  }

  void MilliSliceWriter::reset(MilliSliceHeaderFields const& header)
  {
    std::uint32_t w[hdr::MILLISLICEHEADER_SIZE];
    headerWords(header, w); // may throw: then nothing changes
    // This overwrites the vector that finish() hands out by reference, so a caller must be done
    // with an earlier result, or have copied it, before calling reset().
    _words.assign(std::begin(w), std::end(w));
    // The three lists hold positions in the words just replaced and counts derived from them, so
    // they must be emptied together with them.
    _microOffsets.clear();
    _microFirstNano.clear();
    _nanoOffsets.clear();
    _microOpen = false;
    _finished = false;
  }

  void MilliSliceWriter::requireOpenMicroSlice(char const* what) const
  {
    // The finished state is tested first because finish() also closes the microslice. With the
    // tests swapped, a finished writer would advise beginMicroSlice(), which refuses to work until
    // reset() is called.
    if (_finished)
      throw std::logic_error(std::string{"MilliSliceWriter: "} + what +
                             " after finish(); call reset() first");
    if (!_microOpen)
      throw std::logic_error(std::string{"MilliSliceWriter: "} + what +
                             " without an open microslice; call beginMicroSlice() first");
  }

  // All checks of fields and room come before closeMicroSlice(), so a refused microslice leaves
  // the previous one open and able to take more nanoslices.
  void MilliSliceWriter::beginMicroSlice(MicroSliceFields const& micro)
  {
    if (_finished)
      throw std::logic_error("MilliSliceWriter: beginMicroSlice after finish(); call reset() first");
    if (micro.version > 1)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "MicroSlice Version " + std::to_string(micro.version) +
                                  " is not allowed",
                                "MilliSliceWriter", "");
    checkTime(micro.time, "microslice time");
    // ByteCount and DataPresent stay 0 in this local copy, because they depend on what is added
    // later. closeMicroSlice() fills them in.
    std::uint32_t w[PREDETERMINED_MICROSLICE_SIZE] = {};
    QUILL_PUT(w[0], muhdr, MonteCarloFlag, micro.monteCarloFlag);
    QUILL_PUT(w[0], muhdr, Extra, micro.extra);
    QUILL_PUT(w[0], muhdr, Version, micro.version);
    QUILL_PUT(w[0], muhdr, Timeout, micro.timeout);
    // Word 0 is the microslice header and the timing marker follows it, hence the 1 added to the
    // marker's own word numbers.
    QUILL_PUT(w[1 + timing::WORD_Lo], timing, Lo, micro.time & 0xFFFFFFFFu);
    QUILL_PUT(w[1 + timing::WORD_Hi], timing, Hi, micro.time >> 32);

    if (_words.size() + PREDETERMINED_MICROSLICE_SIZE > kMaxMilliSliceWords)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "the millislice would exceed " +
                                  std::to_string(kMaxMilliSliceWords) + " words",
                                "MilliSliceWriter", "");
    // The previous microslice must be closed before the new offset is pushed: closeMicroSlice()
    // measures from the last offset to the end of the words, and both are about to change.
    closeMicroSlice();
    _microOffsets.push_back(static_cast<std::uint32_t>(_words.size()));
    // Stores how many nanoslices exist so far, which is the index of this microslice's first one.
    // Two microslices with 3 and 2 nanoslices give the entries 0 and 3.
    _microFirstNano.push_back(static_cast<std::uint32_t>(_nanoOffsets.size()));
    _words.insert(_words.end(), std::begin(w), std::end(w));
    _microOpen = true;
  }

  bool MilliSliceWriter::roomFor(std::uint32_t nanoVersion) const
  {
    NanoSliceDecoder const* decoder = getNanoSliceDecoder(nanoVersion);
    // An unknown version or a closed microslice answers false instead of throwing. The test also
    // protects the next lines, which dereference the decoder and need at least one microslice
    // offset.
    if (!_microOpen || _finished || decoder == nullptr) return false;
    // The size counts from the microslice header, so header and timing marker use up part of the
    // limit. If the microslice starts at word 20, 30 words exist and the nanoslice takes 4, the
    // result is 30 - 20 + 4 = 14 words, or 56 bytes.
    std::size_t const microWords = _words.size() - _microOffsets.back() + decoder->sizeWords;
    return 4 * microWords <= kMaxMicroSliceBytes &&
           _words.size() + decoder->sizeWords <= kMaxMilliSliceWords;
  }

  void MilliSliceWriter::addNanoSlice(NanoSliceFields const& nano)
  {
    requireOpenMicroSlice("addNanoSlice");
    NanoSliceDecoder const& decoder = decoderFor(nano.version);

    // The nanoslice is assembled here and appended only after the last check, so a refused field
    // or a lack of room leaves the millislice as it was.
    std::uint32_t w[kMaxNanoSliceWords] = {};
    std::uint32_t& head = w[0];
    QUILL_PUT(head, nanohdr, LinkStatus, nano.linkStatus);
    QUILL_PUT(head, nanohdr, DataPresent, nano.dataPresent);
    QUILL_PUT(head, nanohdr, DebugMode, nano.debugMode);
    QUILL_PUT(head, nanohdr, FEBId, nano.febId);
    QUILL_PUT(head, nanohdr, FEBStatus, nano.febStatus);
    // Written after FEBStatus and only when true, so a false overflowError cannot clear a bit that
    // febStatus has already set.
    if (nano.overflowError) QUILL_PUT(head, nanohdr, OverflowError, 1);
    QUILL_PUT(head, nanohdr, PixelAddr, nano.pixelAddr);
    QUILL_PUT(head, nanohdr, Version, nano.version);
    QUILL_PUT(head, nanohdr, Sequence, nano.sequence);
    QUILL_PUT(head, nanohdr, Pad3, nano.pad3);
    QUILL_PUT(w[v0::WORD_TimeStamp], v0, TimeStamp, nano.timeStamp);
    if (nano.version == 0) {
      QUILL_PUT(w[v0::WORD_PulseHeight], v0, PulseHeight, nano.pulseHeight);
      QUILL_PUT(w[v0::WORD_Reserved], v0, Reserved, nano.reserved);
    }
    else {
      for (std::uint32_t i = 0; i < decoder.nSamples; ++i) {
        // Two samples share a word, starting at word 2: samples 0 and 1 go to Value1 and Value2 of
        // w[2], samples 2 and 3 to those of w[3].
        std::uint32_t& word = w[2 + i / 2];
        if (i % 2 == 0)
          QUILL_PUT(word, version1::rawnano, Value1, nano.samples[i]);
        else
          QUILL_PUT(word, version2::rawnano, Value2, nano.samples[i]);
      }
    }

    if (!roomFor(nano.version))
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "no room for another version-" + std::to_string(nano.version) +
                                  " nanoslice: a microslice holds at most " +
                                  std::to_string(kMaxMicroSliceBytes) + " bytes",
                                "MilliSliceWriter", "");
    // The offset is taken before the insertion, while the size still equals the nanoslice's first
    // word. It counts from the start of the millislice, unlike the offsets RawMicroSlice keeps,
    // which count from the microslice.
    _nanoOffsets.push_back(static_cast<std::uint32_t>(_words.size()));
    _words.insert(_words.end(), w, w + decoder.sizeWords);
  }

  void MilliSliceWriter::addRawWords(std::span<std::uint32_t const> words)
  {
    requireOpenMicroSlice("addRawWords");
    std::size_t const microWords = _words.size() - _microOffsets.back() + words.size();
    if (4 * microWords > kMaxMicroSliceBytes)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "no room for " + std::to_string(words.size()) +
                                  " more words: a microslice holds at most " +
                                  std::to_string(kMaxMicroSliceBytes) + " bytes",
                                "MilliSliceWriter", "");
    // No nanoslice offset is recorded for raw words. They count in the microslice's ByteCount, but
    // getNumNanoSlices() and nanoSliceOffset() do not know of them.
    _words.insert(_words.end(), words.begin(), words.end());
  }

  void MilliSliceWriter::closeMicroSlice()
  {
    // With nothing open this does nothing, so beginMicroSlice() can call it for the first
    // microslice too, when there is no offset yet.
    if (!_microOpen) return;
    std::uint32_t& head = _words[_microOffsets.back()];
    std::uint32_t const bytes =
      static_cast<std::uint32_t>(4 * (_words.size() - _microOffsets.back()));
    setField(head, muhdr::MASK_ByteCount, muhdr::SHIFT_ByteCount, bytes);
    // Anything beyond the header and timing marker counts as data, including words from
    // addRawWords().
    setField(head, muhdr::MASK_DataPresent, muhdr::SHIFT_DataPresent,
             bytes > 4 * PREDETERMINED_MICROSLICE_SIZE ? 1 : 0);
    _microOpen = false;
  }

  std::vector<std::uint32_t> const& MilliSliceWriter::finish()
  {
    // A repeated call returns the same words unchanged. The reference points into the writer, so
    // it must not outlive it.
    if (_finished) return _words;
    closeMicroSlice();
    // SliceSize counts words and includes the millislice header, whereas a microslice's ByteCount
    // counts bytes.
    setField(_words[hdr::WORD_SliceSize], hdr::MASK_SliceSize, hdr::SHIFT_SliceSize,
             static_cast<std::uint32_t>(_words.size()));
    _finished = true;
    return _words;
  }

  std::size_t MilliSliceWriter::getNumNanoSlices(std::size_t micro) const
  {
    // A microslice ends where the next one begins, and the last ends with the list. With first
    // indices 0 and 3 and 5 nanoslices in total, the counts are 3 - 0 = 3 and 5 - 3 = 2. A
    // microslice number out of range throws std::out_of_range from the at() below.
    std::size_t const end =
      micro + 1 < _microFirstNano.size() ? _microFirstNano.at(micro + 1) : _nanoOffsets.size();
    return end - _microFirstNano.at(micro);
  }

  std::uint32_t MilliSliceWriter::microSliceOffset(std::size_t micro) const
  {
    return _microOffsets.at(micro);
  }

  std::uint32_t MilliSliceWriter::nanoSliceOffset(std::size_t micro, std::size_t nano) const
  {
    // getNumNanoSlices() already throws for a bad microslice number, which is why the return below
    // can index both lists unchecked.
    if (nano >= getNumNanoSlices(micro))
      throw std::out_of_range("MilliSliceWriter: microslice " + std::to_string(micro) +
                              " has no nanoslice " + std::to_string(nano));
    return _nanoOffsets[_microFirstNano[micro] + nano];
  }

#undef QUILL_PUT

  std::vector<std::uint32_t> buildMilliSlice(MilliSliceHeaderFields const& header,
                                             std::vector<MicroSliceContent> const& micros)
  {
    MilliSliceWriter writer{header};
    for (MicroSliceContent const& micro : micros) {
      writer.beginMicroSlice(micro.fields);
      for (NanoSliceFields const& nano : micro.nanos) writer.addNanoSlice(nano);
    }
    // finish() returns a reference into the local writer, so the return by value copies the words
    // out before the writer is destroyed.
    return writer.finish();
  }

  bool writeWords(int fd, std::span<std::uint32_t const> words)
  {
    char const* data = reinterpret_cast<char const*>(words.data());
    std::size_t left = words.size_bytes();
    while (left > 0) {
      // A write may take just part of the bytes, so the loop advances by what was accepted. The
      // words go out in the byte order they have in memory.
      ssize_t const written = ::write(fd, data, left);
      if (written < 0) {
        // An interrupted call wrote nothing, so it is repeated with the same position and length.
        if (errno == EINTR) continue;
        // Earlier rounds may already have written a part of the words, so false does not mean that
        // the descriptor received nothing.
        return false;
      }
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    return true;
  }

} // namespace quill
