/*
 * Fixes where the fields of the raw event, data block, microblock and millislice index records
 * sit, as constants alone, with no class or function. To use a field, code picks the record's
 * namespace, takes the word at WORD_<Field> and hands it with MASK_<Field> and SHIFT_<Field> to
 * getField or setField. Separate namespaces let one name stand for different bits in different
 * records. The masks and word numbers are compile-time constants, but the shifts are set during
 * loading, so a function here that another source file's static initialiser calls may still find
 * them zero.
 */
#ifndef quill_RawEventFormat_h
#define quill_RawEventFormat_h
// The headers around millislices on the way from the data concentrators to
// the event builder: raw event header and tail, data block header,
// microblock headers and the millislice index.  The trigger reads none of
// their fields; their masks and shifts are here so that every library
// that builds against the format carries the whole field table.
//
// Word layouts (word: fields):
//
//   raw event header (8 words)     0: MarkerLeft | MarkerRight
//                                  1: EventSize
//                                  2: DataLoggerID | Version
//                                  3: RunType | RunNumber
//                                  4: Subrun | Partition | ConfigIDX
//                                  5: EventNumberLo
//                                  6: EventType | EventNumberHi
//                                  7: CRCCalculationUsed | MonteCarloFlag |
//                                     EventIncomplete | (format 1: TriggerFilled |
//                                     TailFilled) | DataBlockNumber
//   raw event tail (4 words)       0: Marker | Version | EventNumberHi
//                                  1: EventNumberLo
//                                  2: EventSize
//                                  3: MarkerLeft | MarkerRight
//   data block header (5 words)    0: Marker | Version
//                                  1: DataSize
//                                  2: NumMicroBlocks | BuffId
//                                  3: TrigNumLo
//                                  4: the five flags | TrigNumHi
//   microblock header, format 0    0: Partition | V0 | DestBuffID | DCMChan
//   microblock header, format 1    0: DestBuffID | V1   (word 1 reserved)
//   millislice index header        0: IndexNumber | Closed | Version
//   millislice index entry         0: Time   1: Offset

#include "quill/RawDAQData.h"

#include <cstdint>

namespace quill {

  namespace version0::raweventhdr {

    // Counted in 32-bit words, like the other sizes below, so the header takes 32 bytes and its
    // word numbers run from 0 to 7.
    inline constexpr std::uint32_t RAWEVENTHEADER_SIZE = 8;
    inline constexpr std::uint32_t MarkerLeft_value = 0xE929;
    // Equal to the left marker, so word 0 as a whole is 0xE929E929 and looks the same with its
    // 16-bit halves exchanged.
    inline constexpr std::uint32_t MarkerRight_value = 0xE929;

    // A mask applies only to the word its WORD_ partner names: MASK_EventSize and
    // MASK_EventNumberLo are equal but belong to words 1 and 5. The fixed 32-bit unsigned base
    // lets bit 31 be used without a sign.
    enum RawEventHeaderMASKS : std::uint32_t {
      MASK_MarkerRight = 0x0000FFFF,
      MASK_MarkerLeft = 0xFFFF0000,
      MASK_EventSize = 0xFFFFFFFF,
      // Bits 12-15 of this word lie in neither Version nor DataLoggerID; setField leaves them as
      // they were.
      MASK_Version = 0x00000FFF,
      MASK_DataLoggerID = 0xFFFF0000,
      MASK_RunNumber = 0x00FFFFFF,
      MASK_RunType = 0xFF000000,
      MASK_ConfigIDX = 0x0000FFFF,
      MASK_Partition = 0x00FF0000,
      // Six bits, so 63 is the largest Subrun. setField would store 64 as 0, because 64 << 24 is
      // 0x40000000, outside the mask; fieldHolds tells beforehand.
      MASK_Subrun = 0x3F000000,
      MASK_EventNumberLo = 0xFFFFFFFF,
      // Eight bits above the 32 of EventNumberLo. The tail uses the same two widths, so a number
      // split for one record fits the other.
      MASK_EventNumberHi = 0x000000FF,
      MASK_EventType = 0xFF000000,
      MASK_DataBlockNumber = 0x0000FFFF,
      MASK_EventIncomplete = 0x20000000,
      MASK_MonteCarloFlag = 0x40000000,
      MASK_CRCCalculationUsed = 0x80000000
    };

    // Indices into the header's word array, not byte offsets. Fields that share a word must be
    // written with setField, which keeps the neighbours' bits.
    enum RawEventHeaderWORDS : std::uint32_t {
      WORD_MarkerRight = 0,
      WORD_MarkerLeft = 0,
      WORD_EventSize = 1,
      WORD_Version = 2,
      WORD_DataLoggerID = 2,
      WORD_RunNumber = 3,
      WORD_RunType = 3,
      WORD_ConfigIDX = 4,
      WORD_Partition = 4,
      WORD_Subrun = 4,
      WORD_EventNumberLo = 5,
      WORD_EventNumberHi = 6,
      WORD_EventType = 6,
      WORD_DataBlockNumber = 7,
      WORD_EventIncomplete = 7,
      WORD_MonteCarloFlag = 7,
      WORD_CRCCalculationUsed = 7
    };

    // Each shift is derived from its mask, so moving a field means changing only the mask, and the
    // word number if it changes word.
    const std::uint32_t SHIFT_MarkerRight = calculateShiftFromAGivenMask(MASK_MarkerRight);
    const std::uint32_t SHIFT_MarkerLeft = calculateShiftFromAGivenMask(MASK_MarkerLeft);
    const std::uint32_t SHIFT_EventSize = calculateShiftFromAGivenMask(MASK_EventSize);
    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_DataLoggerID = calculateShiftFromAGivenMask(MASK_DataLoggerID);
    const std::uint32_t SHIFT_RunNumber = calculateShiftFromAGivenMask(MASK_RunNumber);
    // Gives 24: a word 3 of 0x02000064 reads as RunType 2 and RunNumber 100.
    const std::uint32_t SHIFT_RunType = calculateShiftFromAGivenMask(MASK_RunType);
    const std::uint32_t SHIFT_ConfigIDX = calculateShiftFromAGivenMask(MASK_ConfigIDX);
    const std::uint32_t SHIFT_Partition = calculateShiftFromAGivenMask(MASK_Partition);
    const std::uint32_t SHIFT_Subrun = calculateShiftFromAGivenMask(MASK_Subrun);
    const std::uint32_t SHIFT_EventNumberLo = calculateShiftFromAGivenMask(MASK_EventNumberLo);
    const std::uint32_t SHIFT_EventNumberHi = calculateShiftFromAGivenMask(MASK_EventNumberHi);
    const std::uint32_t SHIFT_EventType = calculateShiftFromAGivenMask(MASK_EventType);
    const std::uint32_t SHIFT_DataBlockNumber = calculateShiftFromAGivenMask(MASK_DataBlockNumber);
    const std::uint32_t SHIFT_EventIncomplete = calculateShiftFromAGivenMask(MASK_EventIncomplete);
    const std::uint32_t SHIFT_MonteCarloFlag = calculateShiftFromAGivenMask(MASK_MonteCarloFlag);
    const std::uint32_t SHIFT_CRCCalculationUsed =
      calculateShiftFromAGivenMask(MASK_CRCCalculationUsed);

  } // namespace version0::raweventhdr

  // Format 1 of the raw event header: format 0 plus two flags in word 7.
  namespace version1::raweventhdr {

    // Same length as format 0, since the added flags use free bits of word 7. The name exists in
    // both namespaces, so code that imports both must qualify it.
    inline constexpr std::uint32_t RAWEVENTHEADER_SIZE = 8;

    // Holds just the additions; the remaining fields of a format 1 header are read with the
    // version0 masks.
    enum RawEventHeaderMASKS : std::uint32_t {
      // Bits 28 and 27, directly below EventIncomplete at bit 29. A word 7 of 0x18000003 has both
      // flags set and DataBlockNumber 3.
      MASK_TriggerFilled = 0x10000000,
      MASK_TailFilled = 0x08000000
    };

    enum RawEventHeaderWORDS : std::uint32_t { WORD_TriggerFilled = 7, WORD_TailFilled = 7 };

    const std::uint32_t SHIFT_TriggerFilled = calculateShiftFromAGivenMask(MASK_TriggerFilled);
    const std::uint32_t SHIFT_TailFilled = calculateShiftFromAGivenMask(MASK_TailFilled);

  } // namespace version1::raweventhdr

  namespace version0::raweventtail {

    inline constexpr std::uint32_t RAWEVENTTAIL_SIZE = 4;
    // Stored in the upper half of word 0 only; with Version 1 and EventNumberHi 2 that word is
    // 0xEEEE0102.
    inline constexpr std::uint32_t Marker_value = 0xEEEE;
    inline constexpr std::uint32_t MarkerLeft_value = 0x929E;
    // Word 3 is thus 0x929E929E, a different value from the header's marker word.
    inline constexpr std::uint32_t MarkerRight_value = 0x929E;

    enum RawEventTailMASKS : std::uint32_t {
      MASK_EventNumberHi = 0x000000FF,
      // Bits 8-15 here, against bits 0-11 in the event header: the tail holds versions up to 255,
      // the header up to 4095. The two masks can't be exchanged.
      MASK_Version = 0x0000FF00,
      MASK_Marker = 0xFFFF0000,
      MASK_EventNumberLo = 0xFFFFFFFF,
      MASK_EventSize = 0xFFFFFFFF,
      MASK_MarkerRight = 0x0000FFFF,
      MASK_MarkerLeft = 0xFFFF0000
    };

    // The word order differs from the header's: EventSize is word 2 here but word 1 there, and the
    // marker pair comes last instead of first.
    enum RawEventTailWORDS : std::uint32_t {
      WORD_EventNumberHi = 0,
      WORD_Version = 0,
      WORD_Marker = 0,
      WORD_EventNumberLo = 1,
      WORD_EventSize = 2,
      WORD_MarkerRight = 3,
      WORD_MarkerLeft = 3
    };

    const std::uint32_t SHIFT_EventNumberHi = calculateShiftFromAGivenMask(MASK_EventNumberHi);
    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_Marker = calculateShiftFromAGivenMask(MASK_Marker);
    const std::uint32_t SHIFT_EventNumberLo = calculateShiftFromAGivenMask(MASK_EventNumberLo);
    const std::uint32_t SHIFT_EventSize = calculateShiftFromAGivenMask(MASK_EventSize);
    const std::uint32_t SHIFT_MarkerRight = calculateShiftFromAGivenMask(MASK_MarkerRight);
    const std::uint32_t SHIFT_MarkerLeft = calculateShiftFromAGivenMask(MASK_MarkerLeft);

  } // namespace version0::raweventtail

  namespace version0::datablockheader {

    inline constexpr std::uint32_t DATABLOCKHEADER_SIZE = 5;
    // Shifted up by 16 in word 0, so a block of Version 1 begins with 0xDABC0001.
    inline constexpr std::uint32_t DataBlock_Marker = 0xDABC;

    enum DataBlockHeaderMASKS : std::uint32_t {
      MASK_Version = 0x00000FFF,
      MASK_Marker = 0xFFFF0000,
      MASK_DataSize = 0xFFFFFFFF,
      // The count is the upper half of word 2: 0x00030007 means 3 microblocks and BuffId 7.
      MASK_NumMicroBlocks = 0xFFFF0000,
      MASK_BuffId = 0x0000FFFF,
      MASK_TrigNumLo = 0xFFFFFFFF,
      MASK_TrigNumHi = 0x000000FF,
      MASK_MissingData = 0x08000000,
      // The flags sit elsewhere than in the raw event header: MonteCarloFlag is bit 28 here and 30
      // there, CRCCalculationUsed bit 29 here and 31 there. Using the event header's mask on this
      // word would read ConnectionInitialization or CloseConnection instead.
      MASK_MonteCarloFlag = 0x10000000,
      MASK_CRCCalculationUsed = 0x20000000,
      MASK_ConnectionInitialization = 0x40000000,
      MASK_CloseConnection = 0x80000000
    };

    enum DataBlockHeaderWORDS : std::uint32_t {
      WORD_Version = 0,
      WORD_Marker = 0,
      WORD_DataSize = 1,
      WORD_NumMicroBlocks = 2,
      WORD_BuffId = 2,
      WORD_TrigNumLo = 3,
      WORD_TrigNumHi = 4,
      WORD_MissingData = 4,
      WORD_MonteCarloFlag = 4,
      WORD_CRCCalculationUsed = 4,
      WORD_ConnectionInitialization = 4,
      WORD_CloseConnection = 4
    };

    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_Marker = calculateShiftFromAGivenMask(MASK_Marker);
    const std::uint32_t SHIFT_DataSize = calculateShiftFromAGivenMask(MASK_DataSize);
    const std::uint32_t SHIFT_NumMicroBlocks = calculateShiftFromAGivenMask(MASK_NumMicroBlocks);
    const std::uint32_t SHIFT_BuffId = calculateShiftFromAGivenMask(MASK_BuffId);
    const std::uint32_t SHIFT_TrigNumLo = calculateShiftFromAGivenMask(MASK_TrigNumLo);
    const std::uint32_t SHIFT_TrigNumHi = calculateShiftFromAGivenMask(MASK_TrigNumHi);
    const std::uint32_t SHIFT_MissingData = calculateShiftFromAGivenMask(MASK_MissingData);
    const std::uint32_t SHIFT_MonteCarloFlag = calculateShiftFromAGivenMask(MASK_MonteCarloFlag);
    const std::uint32_t SHIFT_CRCCalculationUsed =
      calculateShiftFromAGivenMask(MASK_CRCCalculationUsed);
    // Gives 30. For a one-bit flag the shift turns the masked word into 0 or 1.
    const std::uint32_t SHIFT_ConnectionInitialization =
      calculateShiftFromAGivenMask(MASK_ConnectionInitialization);
    const std::uint32_t SHIFT_CloseConnection = calculateShiftFromAGivenMask(MASK_CloseConnection);

  } // namespace version0::datablockheader

  namespace version0::rawmicroblockhdr {

    inline constexpr std::uint32_t RAWMICROBLOCKHEADER_SIZE = 1;

    // The four fields cover all 32 bits without overlap. For example, 0x06050001 splits into
    // Partition 1, V0 1, DestBuffID 5 and DCMChan 1.
    enum RawMicroBlockHeaderMASKS : std::uint32_t {
      // Six bits, up to 63, whereas the raw event header gives Partition eight; a larger value
      // loses its top bits here.
      MASK_Partition = 0xFC000000,
      MASK_V0 = 0x02000000,
      MASK_DestBuffID = 0x01FF0000,
      MASK_DCMChan = 0x0000FFFF
    };

    enum RawMicroBlockHeaderWORDS : std::uint32_t {
      WORD_Partition = 0,
      WORD_V0 = 0,
      WORD_DestBuffID = 0,
      WORD_DCMChan = 0
    };

    const std::uint32_t SHIFT_Partition = calculateShiftFromAGivenMask(MASK_Partition);
    const std::uint32_t SHIFT_V0 = calculateShiftFromAGivenMask(MASK_V0);
    const std::uint32_t SHIFT_DestBuffID = calculateShiftFromAGivenMask(MASK_DestBuffID);
    const std::uint32_t SHIFT_DCMChan = calculateShiftFromAGivenMask(MASK_DCMChan);

  } // namespace version0::rawmicroblockhdr

  namespace version1::rawmicroblockhdr {

    inline constexpr std::uint32_t RAWMICROBLOCKHEADER_SIZE = 2;

    enum RawMicroBlockHeaderMASKS : std::uint32_t {
      MASK_V1 = 0x0000FFFF,
      // Ten bits, up to 1023, one more than in format 0. The extra bit is format 0's V0: a
      // DestBuffID of 512 is 0x02000000, which the format 0 masks read as V0 1 and DestBuffID 0.
      // The format must be known before the word is decoded.
      MASK_DestBuffID = 0x03FF0000
    };

    enum RawMicroBlockHeaderWORDS : std::uint32_t { WORD_V1 = 0, WORD_DestBuffID = 0 };

    const std::uint32_t SHIFT_V1 = calculateShiftFromAGivenMask(MASK_V1);
    const std::uint32_t SHIFT_DestBuffID = calculateShiftFromAGivenMask(MASK_DestBuffID);

  } // namespace version1::rawmicroblockhdr

  namespace millisliceindexheader {

    inline constexpr std::uint32_t MILLISLICEINDEXHEADER_SIZE = 1;

    enum MilliSliceIndexHeaderMASKS : std::uint32_t {
      MASK_Version = 0x00000FFF,
      // A single flag at bit 15, with bits 12-14 in no field: 0x00028001 is IndexNumber 2, Closed,
      // Version 1.
      MASK_Closed = 0x00008000,
      MASK_IndexNumber = 0xFFFF0000
    };

    enum MilliSliceIndexHeaderWORDS : std::uint32_t {
      WORD_Version = 0,
      WORD_Closed = 0,
      WORD_IndexNumber = 0
    };

    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_Closed = calculateShiftFromAGivenMask(MASK_Closed);
    const std::uint32_t SHIFT_IndexNumber = calculateShiftFromAGivenMask(MASK_IndexNumber);

  } // namespace millisliceindexheader

  namespace rawmilliindx {

    inline constexpr std::uint32_t MILLISLICEINDEX_SIZE = 2;

    // Time fills its word, while Offset has 20 bits and so ends at 1048575. The upper 12 bits of
    // word 1 belong to no field and must be masked off.
    enum MilliSliceIndexMASKS : std::uint32_t { MASK_Time = 0xFFFFFFFF, MASK_Offset = 0x000FFFFF };
    enum MilliSliceIndexWORDS : std::uint32_t { WORD_Time = 0, WORD_Offset = 1 };

    const std::uint32_t SHIFT_Time = calculateShiftFromAGivenMask(MASK_Time);
    const std::uint32_t SHIFT_Offset = calculateShiftFromAGivenMask(MASK_Offset);

  } // namespace rawmilliindx

} // namespace quill

#endif
