// Field accessors of the header views: each field is the word AND its mask,
// shifted right by the mask's shift (quill/RawDAQData.h).

#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSliceHeader.h"
#include "quill/RawNanoSlice.h"

namespace quill {

  // Reads field F of the header namespace NS from the view's words.
#define QUILL_FIELD(NS, F) getField(_Buffer[NS::WORD_##F], NS::MASK_##F, NS::SHIFT_##F)
// Reads the field exactly as QUILL_FIELD does and turns the number into a bool. The namespace must
// supply WORD_, MASK_ and SHIFT_ constants for the field's name.
#define QUILL_FLAG(NS, F) uint32_tToBool(QUILL_FIELD(NS, F))

  // ---------------------------------------------------------------------------
  // RawMilliSliceHeader

  RawMilliSliceHeader::RawMilliSliceHeader() = default;
  // A null pointer is replaced by zeros in the base class. The number of words behind any other
  // pointer is not checked, so the caller must supply the whole header.
  RawMilliSliceHeader::RawMilliSliceHeader(std::uint32_t const* words) : RawDAQData{words} {}

  void RawMilliSliceHeader::setBufferSource(std::uint32_t const* words)
  {
    // Applies the same rule for null as construction does, so a view that is moved to nothing
    // reads zeros and not its former buffer.
    _Buffer = words ? words : zeroWords();
  }

  // Returned as found: the check against the two allowed markers is made when MilliSliceWriter
  // writes a header, not when this view reads one.
  std::uint32_t RawMilliSliceHeader::getMarker() const { return QUILL_FIELD(rawmillihdr, Marker); }
  std::uint32_t RawMilliSliceHeader::getVersion() const { return QUILL_FIELD(rawmillihdr, Version); }
  std::uint32_t RawMilliSliceHeader::getSliceSize() const
  {
    // The writer stores this length in words, header included, so multiply by 4 for bytes.
    return QUILL_FIELD(rawmillihdr, SliceSize);
  }
  std::uint32_t RawMilliSliceHeader::getPartition() const
  {
    return QUILL_FIELD(rawmillihdr, Partition);
  }
  std::uint32_t RawMilliSliceHeader::getDestBuffID() const
  {
    return QUILL_FIELD(rawmillihdr, DestBuffID);
  }
  std::uint32_t RawMilliSliceHeader::getDetId() const { return QUILL_FIELD(rawmillihdr, DetId); }
  std::uint32_t RawMilliSliceHeader::getDCMId() const { return QUILL_FIELD(rawmillihdr, DCMId); }
  std::uint32_t RawMilliSliceHeader::getDiblockId() const
  {
    return QUILL_FIELD(rawmillihdr, DiblockId);
  }
  std::uint32_t RawMilliSliceHeader::getGlobalDCMID() const
  {
    // MilliSliceWriter does not store this field by name; it fills in DetId, DCMId and DiblockId
    // separately.
    return QUILL_FIELD(rawmillihdr, GlobalDCMID);
  }
  std::uint32_t RawMilliSliceHeader::getMilliSliceSEQ() const
  {
    return QUILL_FIELD(rawmillihdr, MilliSliceSEQ);
  }
  std::uint32_t RawMilliSliceHeader::getTimeStartLow() const
  {
    return QUILL_FIELD(rawmillihdr, TimeStartLow);
  }
  std::uint32_t RawMilliSliceHeader::getTimeStartHigh() const
  {
    return QUILL_FIELD(rawmillihdr, TimeStartHigh);
  }
  std::uint64_t RawMilliSliceHeader::getTimeStart() const
  {
    // The high word is widened before the shift, because shifting a 32-bit value by 32 is
    // undefined. A high word of 1 and a low word of 0x10 give 0x100000010.
    return (std::uint64_t{getTimeStartHigh()} << 32) | getTimeStartLow();
  }
  std::uint32_t RawMilliSliceHeader::getTimeLength() const
  {
    return QUILL_FIELD(rawmillihdr, TimeLength);
  }
  bool RawMilliSliceHeader::getComplete() const { return QUILL_FLAG(rawmillihdr, Complete); }
  bool RawMilliSliceHeader::getMode() const { return QUILL_FLAG(rawmillihdr, Mode); }
  bool RawMilliSliceHeader::getConnectionInitialization() const
  {
    return QUILL_FLAG(rawmillihdr, ConnectionInitialization);
  }
  bool RawMilliSliceHeader::getCloseConnection() const
  {
    return QUILL_FLAG(rawmillihdr, CloseConnection);
  }
  bool RawMilliSliceHeader::getCorruptData() const { return QUILL_FLAG(rawmillihdr, CorruptData); }
  bool RawMilliSliceHeader::getMissingData() const { return QUILL_FLAG(rawmillihdr, MissingData); }
  std::uint32_t RawMilliSliceHeader::getMicrosliceNumber() const
  {
    // Taken from the header as written. The writer copies it from the caller's header fields and
    // does not compare it with the number of microslices added.
    return QUILL_FIELD(rawmillihdr, MicrosliceNumber);
  }
  std::uint32_t RawMilliSliceHeader::getFrameSEQ() const
  {
    return QUILL_FIELD(rawmillihdr, FrameSEQ);
  }
  std::uint32_t RawMilliSliceHeader::getMilliSliceIndexNumber() const
  {
    return QUILL_FIELD(rawmillihdr, MilliSliceIndexNumber);
  }
  std::uint32_t RawMilliSliceHeader::getMicroSliceTimeLength_usec() const
  {
    return QUILL_FIELD(rawmillihdr, MicroSliceTimeLength_usec);
  }
  bool RawMilliSliceHeader::getMonteCarloFlag() const
  {
    return QUILL_FLAG(rawmillihdr, MonteCarloFlag);
  }
  bool RawMilliSliceHeader::getCRCCalculationUsed() const
  {
    return QUILL_FLAG(rawmillihdr, CRCCalculationUsed);
  }
  bool RawMilliSliceHeader::getMilliSliceIndexUsed() const
  {
    return QUILL_FLAG(rawmillihdr, MilliSliceIndexUsed);
  }

  // ---------------------------------------------------------------------------
  // RawDCMChan

  RawDCMChan::RawDCMChan() = default;
  // The word is read with the rawmillidcm constants, a separate set from those of the millislice
  // header, so a pointer to a header is not a substitute here.
  RawDCMChan::RawDCMChan(std::uint32_t const* word) : RawDAQData{word} {}

  std::uint32_t RawDCMChan::getDiblockId() const { return QUILL_FIELD(rawmillidcm, DiblockId); }
  std::uint32_t RawDCMChan::getDCMId() const { return QUILL_FIELD(rawmillidcm, DCMId); }
  std::uint32_t RawDCMChan::getDetId() const { return QUILL_FIELD(rawmillidcm, DetId); }
  std::uint32_t RawDCMChan::getGlobalDCMID() const
  {
    return QUILL_FIELD(rawmillidcm, GlobalDCMID);
  }

  // ---------------------------------------------------------------------------
  // RawMicroSliceHeader and RawTimingMarker

  RawMicroSliceHeader::RawMicroSliceHeader() = default;
  // The pointer must be at the first word of the microslice, where the header lies ahead of the
  // timing marker.
  RawMicroSliceHeader::RawMicroSliceHeader(std::uint32_t const* word) : RawDAQData{word} {}

  bool RawMicroSliceHeader::getDataPresent() const
  {
    // MilliSliceWriter derives this flag from the length when it closes a microslice; its callers
    // cannot set it themselves.
    return QUILL_FLAG(version0::rawmuhdr, DataPresent);
  }
  bool RawMicroSliceHeader::getMonteCarloFlag() const
  {
    return QUILL_FLAG(version0::rawmuhdr, MonteCarloFlag);
  }
  std::uint32_t RawMicroSliceHeader::getExtra() const
  {
    return QUILL_FIELD(version0::rawmuhdr, Extra);
  }
  std::uint32_t RawMicroSliceHeader::getStatus() const
  {
    // The one field here read with version1 constants; the others use version0. The version is not
    // tested, so a number comes back for a version-0 header too, and the caller has to consult
    // getVersion().
    return QUILL_FIELD(version1::rawmuhdr, Status);
  }
  std::uint32_t RawMicroSliceHeader::getVersion() const
  {
    return QUILL_FIELD(version0::rawmuhdr, Version);
  }
  bool RawMicroSliceHeader::getTimeout() const { return QUILL_FLAG(version0::rawmuhdr, Timeout); }
  std::uint32_t RawMicroSliceHeader::getByteCount() const
  {
    // Counts bytes from the header word onwards, timing marker included: 40 means 10 words in all.
    // RawMicroSlice::check() refuses values that are not multiples of 4, while this accessor
    // returns whatever is stored.
    return QUILL_FIELD(version0::rawmuhdr, ByteCount);
  }

  RawTimingMarker::RawTimingMarker() = default;
  // The pointer must be at the marker's own first word, not at the microslice header before it.
  // RawMicroSlice::take() skips the header for this reason.
  RawTimingMarker::RawTimingMarker(std::uint32_t const* words) : RawDAQData{words} {}

  std::uint32_t RawTimingMarker::getLo() const { return QUILL_FIELD(timmarker, Lo); }
  std::uint32_t RawTimingMarker::getHi() const { return QUILL_FIELD(timmarker, Hi); }
  std::uint64_t RawTimingMarker::getTime() const
  {
    // Widened before the shift, as for the millislice start time: a high word of 2 and a low word
    // of 3 give 8589934595. The 56-bit limit is enforced by the writer and not repeated here.
    return (std::uint64_t{getHi()} << 32) | getLo();
  }

  // ---------------------------------------------------------------------------
  // version0::RawNanoSliceHeader

  namespace version0 {

    RawNanoSliceHeader::RawNanoSliceHeader() = default;
    // The pointer must be at the first word of a nanoslice. Within a microslice, these places are
    // found by adding up the lengths of the nanoslices before it.
    RawNanoSliceHeader::RawNanoSliceHeader(std::uint32_t const* word) : RawDAQData{word} {}

    bool RawNanoSliceHeader::getLinkStatus() const { return QUILL_FLAG(nanosliceheader, LinkStatus); }
    bool RawNanoSliceHeader::getDataPresent() const
    {
      return QUILL_FLAG(nanosliceheader, DataPresent);
    }
    bool RawNanoSliceHeader::getDebugMode() const { return QUILL_FLAG(nanosliceheader, DebugMode); }
    std::uint32_t RawNanoSliceHeader::getFEBId() const { return QUILL_FIELD(nanosliceheader, FEBId); }
    std::uint32_t RawNanoSliceHeader::getFEBStatus() const
    {
      // The writer stores this field as one number. Of the separate status flags read below, it
      // names only OverflowError; it has no step of its own for DAQEnabled, BufferEmpty,
      // BufferFull, CommError, PacketError or ADCError.
      return QUILL_FIELD(nanosliceheader, FEBStatus);
    }
    bool RawNanoSliceHeader::getDAQEnabled() const { return QUILL_FLAG(nanosliceheader, DAQEnabled); }
    bool RawNanoSliceHeader::getBufferEmpty() const
    {
      return QUILL_FLAG(nanosliceheader, BufferEmpty);
    }
    bool RawNanoSliceHeader::getBufferFull() const { return QUILL_FLAG(nanosliceheader, BufferFull); }
    bool RawNanoSliceHeader::getCommError() const { return QUILL_FLAG(nanosliceheader, CommError); }
    bool RawNanoSliceHeader::getPacketError() const
    {
      return QUILL_FLAG(nanosliceheader, PacketError);
    }
    bool RawNanoSliceHeader::getOverflowError() const
    {
      // The writer sets this bit when overflowError is true, after it has stored FEBStatus.
      return QUILL_FLAG(nanosliceheader, OverflowError);
    }
    bool RawNanoSliceHeader::getADCError() const { return QUILL_FLAG(nanosliceheader, ADCError); }
    std::uint32_t RawNanoSliceHeader::getPixelAddr() const
    {
      return QUILL_FIELD(nanosliceheader, PixelAddr);
    }
    std::uint32_t RawNanoSliceHeader::getVersion() const
    {
      // This value decides how many words the nanoslice has and which decoder suits it, so it has
      // to be known before anything behind the header is interpreted.
      return QUILL_FIELD(nanosliceheader, Version);
    }
    std::uint32_t RawNanoSliceHeader::getSequence() const
    {
      return QUILL_FIELD(nanosliceheader, Sequence);
    }
    std::uint32_t RawNanoSliceHeader::getPad3() const { return QUILL_FIELD(nanosliceheader, Pad3); }

  } // namespace version0

#undef QUILL_FLAG
#undef QUILL_FIELD

} // namespace quill
