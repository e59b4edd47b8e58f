#ifndef quill_RawNanoSlice_h
#define quill_RawNanoSlice_h
// Nanoslices: one hit of one front-end board pixel.
//
// A nanoslice is a header word, a 32-bit time stamp and then what its format
// version holds (the version sits in header bits 21-25):
//
//   word   version 0                     versions 2, 3, 4, 5
//   0      header                        header
//   1      TimeStamp                     TimeStamp
//   2      PulseHeight (bits 16-27)      sample 0 (Value1, bits 16-31) | sample 1 (Value2, bits 0-15)
//          | Reserved (bits 0-15)
//   3..                                  sample 2k in Value1 | sample 2k+1 in Value2
//
// so a nanoslice of version v with n samples (from the version table) is
// 2 + n/2 words: version 0: 3, version 2: 6, version 3: 4, version 4: 9,
// version 5: 12.  Version 1 and versions from 6 on have no layout and are
// refused.
//
// Decoding (the decoder of the version is bound when the view is placed):
//   getTimeStamp()   word 1, the low 32 bits of the hit time (the high 32
//                    come from the microslice's timing marker)
//   getPulseHeight() version 0: the 12-bit PulseHeight field; the sample
//                    versions carry no pulse height and give 0
//   getValue(i)      versions 2-5: the 16-bit half that holds sample i, as
//                    it is (no 12-bit cut), 0 for i at or past the number of
//                    samples.  Version 0 holds the board's own DCS result,
//                    not samples; it reads as a step from a zero baseline:
//                    getValue(0) = 0 and getValue(i) = the pulse height for
//                    every i > 0, so that "sample 3 - sample 0" is the
//                    pulse height for every version.
//
// Example (version 3, FEB 11, pixel 4, samples 100 101 99 612):
//   0x2064005B  header: Pad3 1, version 3, pixel 4, FEB 11, DataPresent, LinkStatus
//   0x0001E240  time stamp 123456
//   0x00640065  samples 0 and 1
//   0x00630264  samples 2 and 3

#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawDAQData.h"

#include <cstddef>
#include <cstdint>

namespace quill {

  namespace version0 {

    namespace nanosliceheader {

      inline constexpr std::uint32_t RAWNANOSLICEHEADER_SIZE = 1;
      inline constexpr std::uint32_t PAD3_DEFAULT_VALUE = 1;

      enum NanoSliceHeaderMASKS : std::uint32_t {
        MASK_LinkStatus = 0x00000001,
        MASK_DataPresent = 0x00000002,
        MASK_DebugMode = 0x00000004,
        MASK_FEBId = 0x000001F8,
        MASK_FEBStatus = 0x0000FE00,
        MASK_DAQEnabled = 0x00000200,
        MASK_BufferEmpty = 0x00000400,
        MASK_BufferFull = 0x00000800,
        MASK_CommError = 0x00001000,
        MASK_PacketError = 0x00002000,
        MASK_OverflowError = 0x00004000,
        MASK_ADCError = 0x00008000,
        MASK_PixelAddr = 0x001F0000,
        MASK_Version = 0x03E00000,
        MASK_Sequence = 0x1C000000,
        MASK_Pad3 = 0xE0000000
      };

      enum NanoSliceHeaderWORDS : std::uint32_t {
        WORD_LinkStatus = 0,
        WORD_DataPresent = 0,
        WORD_DebugMode = 0,
        WORD_FEBId = 0,
        WORD_FEBStatus = 0,
        WORD_DAQEnabled = 0,
        WORD_BufferEmpty = 0,
        WORD_BufferFull = 0,
        WORD_CommError = 0,
        WORD_PacketError = 0,
        WORD_OverflowError = 0,
        WORD_ADCError = 0,
        WORD_PixelAddr = 0,
        WORD_Version = 0,
        WORD_Sequence = 0,
        WORD_Pad3 = 0
      };

      const std::uint32_t SHIFT_LinkStatus = calculateShiftFromAGivenMask(MASK_LinkStatus);
      const std::uint32_t SHIFT_DataPresent = calculateShiftFromAGivenMask(MASK_DataPresent);
      const std::uint32_t SHIFT_DebugMode = calculateShiftFromAGivenMask(MASK_DebugMode);
      const std::uint32_t SHIFT_FEBId = calculateShiftFromAGivenMask(MASK_FEBId);
      const std::uint32_t SHIFT_FEBStatus = calculateShiftFromAGivenMask(MASK_FEBStatus);
      const std::uint32_t SHIFT_DAQEnabled = calculateShiftFromAGivenMask(MASK_DAQEnabled);
      const std::uint32_t SHIFT_BufferEmpty = calculateShiftFromAGivenMask(MASK_BufferEmpty);
      const std::uint32_t SHIFT_BufferFull = calculateShiftFromAGivenMask(MASK_BufferFull);
      const std::uint32_t SHIFT_CommError = calculateShiftFromAGivenMask(MASK_CommError);
      const std::uint32_t SHIFT_PacketError = calculateShiftFromAGivenMask(MASK_PacketError);
      const std::uint32_t SHIFT_OverflowError = calculateShiftFromAGivenMask(MASK_OverflowError);
      const std::uint32_t SHIFT_ADCError = calculateShiftFromAGivenMask(MASK_ADCError);
      const std::uint32_t SHIFT_PixelAddr = calculateShiftFromAGivenMask(MASK_PixelAddr);
      const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
      const std::uint32_t SHIFT_Sequence = calculateShiftFromAGivenMask(MASK_Sequence);
      const std::uint32_t SHIFT_Pad3 = calculateShiftFromAGivenMask(MASK_Pad3);

    } // namespace nanosliceheader

    // Body words of a version-0 nanoslice, counted from its header.
    namespace rawnano {

      inline constexpr std::uint32_t RAWNANOSLICE_SIZE = 3;

      enum RawNanoMASKS : std::uint32_t {
        MASK_TimeStamp = 0xFFFFFFFF,
        MASK_PulseHeight = 0x0FFF0000,
        MASK_Reserved = 0x0000FFFF
      };

      enum RawNanoWORDS : std::uint32_t {
        WORD_TimeStamp = 1,
        WORD_PulseHeight = 2,
        WORD_Reserved = 2
      };

      const std::uint32_t SHIFT_TimeStamp = calculateShiftFromAGivenMask(MASK_TimeStamp);
      const std::uint32_t SHIFT_PulseHeight = calculateShiftFromAGivenMask(MASK_PulseHeight);
      const std::uint32_t SHIFT_Reserved = calculateShiftFromAGivenMask(MASK_Reserved);

    } // namespace rawnano

    // A view of a nanoslice header word.
    class RawNanoSliceHeader : public RawDAQData {
    public:
      RawNanoSliceHeader(); // reads as all zeros
      explicit RawNanoSliceHeader(std::uint32_t const* word);

      void setBufferSource(std::uint32_t const* word) { _Buffer = word; }

      bool getLinkStatus() const;
      bool getDataPresent() const;
      bool getDebugMode() const;
      std::uint32_t getFEBId() const;
      std::uint32_t getFEBStatus() const;
      bool getDAQEnabled() const;
      bool getBufferEmpty() const;
      bool getBufferFull() const;
      bool getCommError() const;
      bool getPacketError() const;
      bool getOverflowError() const;
      bool getADCError() const;
      std::uint32_t getPixelAddr() const;
      std::uint32_t getVersion() const;
      std::uint32_t getSequence() const;
      std::uint32_t getPad3() const;
    };

  } // namespace version0

  // The first half of a sample word (even samples).
  namespace version1::rawnano {
    enum RawNanoMASKS : std::uint32_t { MASK_Value1 = 0xFFFF0000 };
    const std::uint32_t SHIFT_Value1 = calculateShiftFromAGivenMask(MASK_Value1);
  } // namespace version1::rawnano

  // The second half of a sample word (odd samples).
  namespace version2::rawnano {
    enum RawNanoMASKS : std::uint32_t { MASK_Value2 = 0x0000FFFF };
    const std::uint32_t SHIFT_Value2 = calculateShiftFromAGivenMask(MASK_Value2);
  } // namespace version2::rawnano

  // Nanoslice sizes in words, header included.
  namespace version2 { inline constexpr std::uint32_t RAWNANOSLICE_SIZE = 6; }
  namespace version3 { inline constexpr std::uint32_t RAWNANOSLICE_SIZE = 4; }
  namespace version4 { inline constexpr std::uint32_t RAWNANOSLICE_SIZE = 9; }
  namespace version5 { inline constexpr std::uint32_t RAWNANOSLICE_SIZE = 12; }

  // The decoder of one nanoslice version (the library's own; readers find
  // them through quill/MilliSliceInPlace.h).  Each function reads only the
  // sizeWords words of the nanoslice it is given.
  struct NanoSliceDecoder {
    std::uint32_t version;
    std::uint32_t sizeWords;
    std::uint32_t nSamples;
    std::uint32_t (*timeStamp)(std::uint32_t const* nano);
    std::uint32_t (*pulseHeight)(std::uint32_t const* nano);
    std::uint32_t (*value)(std::uint32_t const* nano, std::uint32_t index);
  };

  // The largest number of samples a nanoslice can hold (version 5).
  inline constexpr std::uint32_t kMaxNanoSliceSamples = 20;

  // A view of one nanoslice.  It never owns its words.
  class RawNanoSlice : public RawDAQData {
  public:
    // Not placed: reads as an all-zero version-0 nanoslice.
    RawNanoSlice();
    // Placed at `words`, of which availableWords may be read; see
    // setBufferSource.
    RawNanoSlice(std::uint32_t const* words, std::size_t availableWords);

    // Places the view at a nanoslice and binds the decoder of its version.
    // A refused version throws the version table's DataFormatException
    // ("NanoSlice Version 7 is not allowed"); a nanoslice longer than
    // availableWords throws DataFormatException too.  On a throw the view
    // is left as it was.
    void setBufferSource(std::uint32_t const* words, std::size_t availableWords);

    version0::RawNanoSliceHeader const* getHeader() const { return &_header; }

    std::uint32_t getTimeStamp() const { return _decoder->timeStamp(_Buffer); }
    std::uint32_t getPulseHeight() const { return _decoder->pulseHeight(_Buffer); }
    std::uint32_t getValue(std::uint32_t index) const { return _decoder->value(_Buffer, index); }

    std::uint32_t getNSamples() const { return _decoder->nSamples; }
    // The nanoslice's size in words, header included.
    std::uint32_t sizeofdata() const { return _decoder->sizeWords; }

    // Back to "not placed".
    void clear();

  private:
    friend class RawMicroSlice;

    // Places the view without checks, for nanoslices already checked.
    void bind(std::uint32_t const* words, NanoSliceDecoder const* decoder);

    version0::RawNanoSliceHeader _header;
    NanoSliceDecoder const* _decoder;
  };

} // namespace quill

#endif
