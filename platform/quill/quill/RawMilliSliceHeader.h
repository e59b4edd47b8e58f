/*
 * Describes a millislice header as three parallel sets of constants, a word index, a mask and a
 * shift per field, and offers two views that read the fields from words owned by someone else. A
 * field comes out by taking the word at its WORD_ index, applying its MASK_ and shifting right by
 * its SHIFT_. The DCM constants repeat the low half of header word 2 with word index 0, so that a
 * channel word can be read without the rest of a header. Both views depend on the caller's words
 * staying alive and in place while they are used.
 */
#ifndef quill_RawMilliSliceHeader_h
#define quill_RawMilliSliceHeader_h
// The 9-word header that opens every millislice, and the DCM channel word
// (the low half of its word 2).
//
//   word  bits    field                        word  bits   field
//   0     16-31   Marker (0x7777 or 0x7778)    6     0-25   TimeLength
//   0      0-11   Version                      6     26     Complete
//   1      0-31   SliceSize (words, header     6     27     Mode
//                 included)                    6     28     ConnectionInitialization
//   2     26-31   Partition                    6     29     CloseConnection
//   2     16-25   DestBuffID                   6     30     CorruptData
//   2     13-15   DetId                        6     31     MissingData
//   2      8-12   DCMId                        7      0-21  MicrosliceNumber
//   2      0- 7   DiblockId                    7     22-31  FrameSEQ
//   2      0-15   GlobalDCMID (the three       8      0-15  MilliSliceIndexNumber
//                 fields above together)       8     16-27  MicroSliceTimeLength_usec
//   3      0-31   MilliSliceSEQ                8     29     MonteCarloFlag
//   4      0-31   TimeStartLow                 8     30     CRCCalculationUsed
//   5      0-23   TimeStartHigh                8     31     MilliSliceIndexUsed
//
// Bits 12-15 of word 0, 24-31 of word 5 and 28 of word 8 are unused.
// Example: word 2 = 0x0000A305 reads as detector 5, DCM 3, diblock 5 and
// global DCM id 0xA305.  The accessors check nothing: a field of a
// malformed header reads as it is.

#include "quill/RawDAQData.h"

#include <cstdint>

namespace quill {

  namespace rawmillihdr {

    // Counted in 32-bit words, so the header takes 36 bytes and its valid word indexes are 0 to 8.
    inline constexpr std::uint32_t MILLISLICEHEADER_SIZE = 9;
    inline constexpr std::uint32_t MILLISLICEHEADER_SIZE_PLUS_ONE = MILLISLICEHEADER_SIZE + 1;

    // The two valid markers.
    inline constexpr std::uint32_t Marker_value[2] = {0x7777, 0x7778};

    // The fixed unsigned type lets masks reach bit 31, and keeps a masked word unsigned so that a
    // right shift brings in zeros, not copies of a sign bit. Masks of fields in the same word must
    // not overlap, except GlobalDCMID, which spans three fields on purpose.
    enum MilliSliceHeaderMASKS : std::uint32_t {
      MASK_Marker = 0xFFFF0000,
      MASK_Version = 0x00000FFF,
      MASK_SliceSize = 0xFFFFFFFF,
      MASK_Partition = 0xFC000000,
      MASK_DestBuffID = 0x03FF0000,
      MASK_DetId = 0x0000E000,
      MASK_DCMId = 0x00001F00,
      MASK_DiblockId = 0x000000FF,
      // Must stay the union of the three masks above it: 0xE000 | 0x1F00 | 0x00FF = 0xFFFF.
      MASK_GlobalDCMID = 0x0000FFFF,
      MASK_MilliSliceSEQ = 0xFFFFFFFF,
      MASK_TimeStartLow = 0xFFFFFFFF,
      // With 24 bits here and 32 in TimeStartLow, a start time has at most 56 significant bits.
      MASK_TimeStartHigh = 0x00FFFFFF,
      // Limits a length to 0x03FFFFFF, or 67108863 ticks; a larger value would run into the
      // Complete flag at bit 26.
      MASK_TimeLength = 0x03FFFFFF,
      MASK_Complete = 0x04000000,
      MASK_Mode = 0x08000000,
      MASK_ConnectionInitialization = 0x10000000,
      MASK_CloseConnection = 0x20000000,
      MASK_CorruptData = 0x40000000,
      MASK_MissingData = 0x80000000,
      MASK_MicrosliceNumber = 0x003FFFFF,
      MASK_FrameSEQ = 0xFFC00000,
      MASK_MilliSliceIndexNumber = 0x0000FFFF,
      MASK_MicroSliceTimeLength_usec = 0x0FFF0000,
      MASK_MonteCarloFlag = 0x20000000,
      MASK_CRCCalculationUsed = 0x40000000,
      MASK_MilliSliceIndexUsed = 0x80000000
    };

    // Indexes count 32-bit words from the header's start, so the byte offset is four times the
    // index: TimeLength in word 6 sits at byte 24. Fields that share a word share an index and are
    // told apart by mask alone.
    enum MilliSliceHeaderWORDS : std::uint32_t {
      WORD_Marker = 0,
      WORD_Version = 0,
      WORD_SliceSize = 1,
      WORD_Partition = 2,
      WORD_DestBuffID = 2,
      WORD_DetId = 2,
      WORD_DCMId = 2,
      WORD_DiblockId = 2,
      WORD_GlobalDCMID = 2,
      WORD_MilliSliceSEQ = 3,
      WORD_TimeStartLow = 4,
      WORD_TimeStartHigh = 5,
      WORD_TimeLength = 6,
      WORD_Complete = 6,
      WORD_Mode = 6,
      WORD_ConnectionInitialization = 6,
      WORD_CloseConnection = 6,
      WORD_CorruptData = 6,
      WORD_MissingData = 6,
      WORD_MicrosliceNumber = 7,
      WORD_FrameSEQ = 7,
      WORD_MilliSliceIndexNumber = 8,
      WORD_MicroSliceTimeLength_usec = 8,
      WORD_MonteCarloFlag = 8,
      WORD_CRCCalculationUsed = 8,
      WORD_MilliSliceIndexUsed = 8
    };

    // Deriving the shifts from the masks keeps the two in step when a field moves. For DCMId the
    // lowest mask bit is 8, so 0x00004305 & 0x00001F00 = 0x00000300, and shifting by 8 gives DCM
    // 3.
    const std::uint32_t SHIFT_Marker = calculateShiftFromAGivenMask(MASK_Marker);
    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_SliceSize = calculateShiftFromAGivenMask(MASK_SliceSize);
    const std::uint32_t SHIFT_Partition = calculateShiftFromAGivenMask(MASK_Partition);
    const std::uint32_t SHIFT_DestBuffID = calculateShiftFromAGivenMask(MASK_DestBuffID);
    const std::uint32_t SHIFT_DetId = calculateShiftFromAGivenMask(MASK_DetId);
    const std::uint32_t SHIFT_DCMId = calculateShiftFromAGivenMask(MASK_DCMId);
    const std::uint32_t SHIFT_DiblockId = calculateShiftFromAGivenMask(MASK_DiblockId);
    const std::uint32_t SHIFT_GlobalDCMID = calculateShiftFromAGivenMask(MASK_GlobalDCMID);
    const std::uint32_t SHIFT_MilliSliceSEQ = calculateShiftFromAGivenMask(MASK_MilliSliceSEQ);
    const std::uint32_t SHIFT_TimeStartLow = calculateShiftFromAGivenMask(MASK_TimeStartLow);
    const std::uint32_t SHIFT_TimeStartHigh = calculateShiftFromAGivenMask(MASK_TimeStartHigh);
    const std::uint32_t SHIFT_TimeLength = calculateShiftFromAGivenMask(MASK_TimeLength);
    const std::uint32_t SHIFT_Complete = calculateShiftFromAGivenMask(MASK_Complete);
    const std::uint32_t SHIFT_Mode = calculateShiftFromAGivenMask(MASK_Mode);
    const std::uint32_t SHIFT_ConnectionInitialization =
      calculateShiftFromAGivenMask(MASK_ConnectionInitialization);
    const std::uint32_t SHIFT_CloseConnection = calculateShiftFromAGivenMask(MASK_CloseConnection);
    const std::uint32_t SHIFT_CorruptData = calculateShiftFromAGivenMask(MASK_CorruptData);
    const std::uint32_t SHIFT_MissingData = calculateShiftFromAGivenMask(MASK_MissingData);
    const std::uint32_t SHIFT_MicrosliceNumber = calculateShiftFromAGivenMask(MASK_MicrosliceNumber);
    const std::uint32_t SHIFT_FrameSEQ = calculateShiftFromAGivenMask(MASK_FrameSEQ);
    const std::uint32_t SHIFT_MilliSliceIndexNumber =
      calculateShiftFromAGivenMask(MASK_MilliSliceIndexNumber);
    const std::uint32_t SHIFT_MicroSliceTimeLength_usec =
      calculateShiftFromAGivenMask(MASK_MicroSliceTimeLength_usec);
    const std::uint32_t SHIFT_MonteCarloFlag = calculateShiftFromAGivenMask(MASK_MonteCarloFlag);
    const std::uint32_t SHIFT_CRCCalculationUsed =
      calculateShiftFromAGivenMask(MASK_CRCCalculationUsed);
    const std::uint32_t SHIFT_MilliSliceIndexUsed =
      calculateShiftFromAGivenMask(MASK_MilliSliceIndexUsed);

  } // namespace rawmillihdr

  // The DCM channel word on its own.
  namespace rawmillidcm {

    inline constexpr std::uint32_t RAWDCMCHAN_SIZE = 1;

    // These names also occur in rawmillihdr, and unscoped enumerators spill into the enclosing
    // namespace, so the separate namespaces are what prevents a clash. The mask values must match
    // those for header word 2.
    enum RawDCMChanMASKS : std::uint32_t {
      MASK_DiblockId = 0x000000FF,
      MASK_DCMId = 0x00001F00,
      MASK_DetId = 0x0000E000,
      MASK_GlobalDCMID = 0x0000FFFF
    };

    // Zero for every field, because the index is relative to the channel word itself and not to a
    // millislice header, where the same fields have index 2.
    enum RawDCMChanWORDS : std::uint32_t {
      WORD_DiblockId = 0,
      WORD_DCMId = 0,
      WORD_DetId = 0,
      WORD_GlobalDCMID = 0
    };

    const std::uint32_t SHIFT_DiblockId = calculateShiftFromAGivenMask(MASK_DiblockId);
    const std::uint32_t SHIFT_DCMId = calculateShiftFromAGivenMask(MASK_DCMId);
    const std::uint32_t SHIFT_DetId = calculateShiftFromAGivenMask(MASK_DetId);
    const std::uint32_t SHIFT_GlobalDCMID = calculateShiftFromAGivenMask(MASK_GlobalDCMID);

  } // namespace rawmillidcm

  // A view of a millislice header.  It never owns its words.
  class RawMilliSliceHeader : public RawDAQData {
  public:
    // Such a view shows Marker 0 and SliceSize 0, neither of which a valid millislice can have.
    RawMilliSliceHeader(); // reads as all zeros
    // The pointer must lead to MILLISLICEHEADER_SIZE readable words.
    explicit RawMilliSliceHeader(std::uint32_t const* words);

    // Looks at other words, which must hold MILLISLICEHEADER_SIZE words.
    void setBufferSource(std::uint32_t const* words);

    // The 16-bit value comes shifted down, 0x7777 and not 0x77770000, ready to compare with
    // Marker_value.
    std::uint32_t getMarker() const;
    std::uint32_t getVersion() const;
    // Counts words, not bytes: 15 means 60 bytes. Check it against the header size and the data at
    // hand before using it as a length, since multiplying an unchecked value by 4 in 32 bits can
    // wrap: 0x40000000 becomes 0.
    std::uint32_t getSliceSize() const;
    std::uint32_t getPartition() const;
    std::uint32_t getDestBuffID() const;
    std::uint32_t getDetId() const;
    std::uint32_t getDCMId() const;
    std::uint32_t getDiblockId() const;
    // Equals DetId * 8192 + DCMId * 256 + DiblockId; detector 2, DCM 3, diblock 5 give 17157, or
    // 0x4305.
    std::uint32_t getGlobalDCMID() const;
    std::uint32_t getMilliSliceSEQ() const;
    std::uint32_t getTimeStartLow() const;
    std::uint32_t getTimeStartHigh() const;
    // (TimeStartHigh << 32) | TimeStartLow.
    std::uint64_t getTimeStart() const;
    // In the same ticks as the start time, so the two add up to the end: 0x1289ABCDEF + 0x2000 =
    // 0x1289ABEDEF.
    std::uint32_t getTimeLength() const;
    bool getComplete() const;
    bool getMode() const;
    bool getConnectionInitialization() const;
    bool getCloseConnection() const;
    bool getCorruptData() const;
    bool getMissingData() const;
    std::uint32_t getMicrosliceNumber() const;
    std::uint32_t getFrameSEQ() const;
    std::uint32_t getMilliSliceIndexNumber() const;
    std::uint32_t getMicroSliceTimeLength_usec() const;
    bool getMonteCarloFlag() const;
    // A set flag does not mean that a CRC word follows; the microslices still run to the end of
    // SliceSize.
    bool getCRCCalculationUsed() const;
    bool getMilliSliceIndexUsed() const;
  };

  // A view of a DCM channel word.
  class RawDCMChan : public RawDAQData {
  public:
    RawDCMChan();
    // Takes the address of the channel word itself; for a millislice header at words that is words
    // + 2. The upper 16 bits, Partition and DestBuffID there, lie outside the channel masks.
    explicit RawDCMChan(std::uint32_t const* word);

    std::uint32_t getDiblockId() const;
    std::uint32_t getDCMId() const;
    std::uint32_t getDetId() const;
    std::uint32_t getGlobalDCMID() const;
  };

} // namespace quill

#endif
