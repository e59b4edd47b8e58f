#ifndef quill_RawMicroSlice_h
#define quill_RawMicroSlice_h
// Microslices: the hits of one DCM over a short stretch of time.
//
// A microslice is a header word, a two-word timing marker and then its
// nanoslices back to back:
//
//   word 0   header: DataPresent (31), MonteCarloFlag (30), Extra (22-29;
//            Status in microslice format 1), Version (17-21), Timeout (16),
//            ByteCount (0-15)
//   word 1   timing marker Lo: bits 0-31 of the microslice's start time
//   word 2   timing marker Hi: bits 32-55 of it (24 bits)
//   word 3.. nanoslices
//
// ByteCount is the size of the whole microslice in bytes, header and timing
// marker included: a multiple of 4, at least 12 (a microslice without
// nanoslices), at most 65532.  DataPresent is set when the microslice holds
// nanoslices; the reader goes by ByteCount alone.  Microslice formats 0 and
// 1 are read; others are refused.
//
// The time of a hit is (getHighWord() << 32) | the nanoslice's time stamp,
// so all the hits of a microslice share its high word.
//
// Placing a view (setBufferSource) checks the header and every nanoslice
// against the words that may be read, before anything is decoded.

#include "quill/RawDAQData.h"
#include "quill/RawNanoSlice.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace quill {

  namespace version0::rawmuhdr {

    inline constexpr std::uint32_t RAWMICROSLICEHEADER_SIZE = 1;

    enum RawMicroSliceHeaderMASKS : std::uint32_t {
      MASK_DataPresent = 0x80000000,
      MASK_MonteCarloFlag = 0x40000000,
      MASK_Extra = 0x3FC00000,
      MASK_Version = 0x003E0000,
      MASK_Timeout = 0x00010000,
      MASK_ByteCount = 0x0000FFFF
    };

    enum RawMicroSliceHeaderWORDS : std::uint32_t {
      WORD_DataPresent = 0,
      WORD_MonteCarloFlag = 0,
      WORD_Extra = 0,
      WORD_Version = 0,
      WORD_Timeout = 0,
      WORD_ByteCount = 0
    };

    const std::uint32_t SHIFT_DataPresent = calculateShiftFromAGivenMask(MASK_DataPresent);
    const std::uint32_t SHIFT_MonteCarloFlag = calculateShiftFromAGivenMask(MASK_MonteCarloFlag);
    const std::uint32_t SHIFT_Extra = calculateShiftFromAGivenMask(MASK_Extra);
    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_Timeout = calculateShiftFromAGivenMask(MASK_Timeout);
    const std::uint32_t SHIFT_ByteCount = calculateShiftFromAGivenMask(MASK_ByteCount);

  } // namespace version0::rawmuhdr

  namespace version1::rawmuhdr {

    inline constexpr std::uint32_t RAWMICROSLICEHEADER_SIZE = 1;

    enum RawMicroSliceHeaderMASKS : std::uint32_t {
      MASK_DataPresent = 0x80000000,
      MASK_MonteCarloFlag = 0x40000000,
      MASK_Status = 0x3FC00000,
      MASK_Version = 0x003E0000,
      MASK_Timeout = 0x00010000,
      MASK_ByteCount = 0x0000FFFF
    };

    enum RawMicroSliceHeaderWORDS : std::uint32_t {
      WORD_DataPresent = 0,
      WORD_MonteCarloFlag = 0,
      WORD_Status = 0,
      WORD_Version = 0,
      WORD_Timeout = 0,
      WORD_ByteCount = 0
    };

    const std::uint32_t SHIFT_DataPresent = calculateShiftFromAGivenMask(MASK_DataPresent);
    const std::uint32_t SHIFT_MonteCarloFlag = calculateShiftFromAGivenMask(MASK_MonteCarloFlag);
    const std::uint32_t SHIFT_Status = calculateShiftFromAGivenMask(MASK_Status);
    const std::uint32_t SHIFT_Version = calculateShiftFromAGivenMask(MASK_Version);
    const std::uint32_t SHIFT_Timeout = calculateShiftFromAGivenMask(MASK_Timeout);
    const std::uint32_t SHIFT_ByteCount = calculateShiftFromAGivenMask(MASK_ByteCount);

  } // namespace version1::rawmuhdr

  namespace timmarker {

    inline constexpr std::uint32_t RAWTIMINGMARKER_SIZE = 2;

    enum TimingMarkerMASKS : std::uint32_t { MASK_Lo = 0xFFFFFFFF, MASK_Hi = 0x00FFFFFF };
    // Counted from the first word of the timing marker.
    enum TimingMarkerWORDS : std::uint32_t { WORD_Lo = 0, WORD_Hi = 1 };

    const std::uint32_t SHIFT_Lo = calculateShiftFromAGivenMask(MASK_Lo);
    const std::uint32_t SHIFT_Hi = calculateShiftFromAGivenMask(MASK_Hi);

  } // namespace timmarker

  // Header and timing marker: the part of every microslice before its
  // nanoslices.
  inline constexpr std::uint32_t PREDETERMINED_MICROSLICE_SIZE =
    version0::rawmuhdr::RAWMICROSLICEHEADER_SIZE + timmarker::RAWTIMINGMARKER_SIZE;

  // The microslice formats this library reads: 0 and 1.
  inline constexpr std::uint32_t kLastMicroSliceVersion = 1;

  // The largest ByteCount that is a whole number of words.
  inline constexpr std::uint32_t kMaxMicroSliceBytes = 0xFFFC;

  // A view of a microslice header word.
  class RawMicroSliceHeader : public RawDAQData {
  public:
    RawMicroSliceHeader(); // reads as zero
    explicit RawMicroSliceHeader(std::uint32_t const* word);

    void setBufferSource(std::uint32_t const* word) { _Buffer = word; }

    bool getDataPresent() const;
    bool getMonteCarloFlag() const;
    std::uint32_t getExtra() const;  // microslice format 0
    std::uint32_t getStatus() const; // microslice format 1 (the same bits)
    std::uint32_t getVersion() const;
    bool getTimeout() const;
    std::uint32_t getByteCount() const;
  };

  // A view of a timing marker (two words).
  class RawTimingMarker : public RawDAQData {
  public:
    RawTimingMarker(); // reads as zero
    explicit RawTimingMarker(std::uint32_t const* words);

    void setBufferSource(std::uint32_t const* words) { _Buffer = words; }

    std::uint32_t getLo() const;
    std::uint32_t getHi() const;
    // (Hi << 32) | Lo.
    std::uint64_t getTime() const;
  };

  // A view of one microslice, with a floating nanoslice that can be placed
  // on each of its nanoslices in turn.  It never owns the microslice's
  // words; it keeps the places of the nanoslices.
  class RawMicroSlice : public RawDAQData {
  public:
    // Not placed: no nanoslices, every field 0.
    RawMicroSlice();
    // Placed at `words`, see setBufferSource.
    RawMicroSlice(std::uint32_t const* words, std::size_t availableWords);

    // Places the view at a microslice of which availableWords words may be
    // read, and the floating nanoslice on its first nanoslice (if any).
    // Throws quill::DataFormatException when the microslice does not fit
    // those words or is malformed: a ByteCount of 0, below 12, not a
    // multiple of 4 or past the available words, a refused microslice or
    // nanoslice version, a nanoslice that runs past the end of the
    // microslice.  On a throw the view is left as it was.
    void setBufferSource(std::uint32_t const* words, std::size_t availableWords);
    // Back to "not placed".
    void clear();

    RawMicroSliceHeader const* getHeader() const { return &_header; }
    RawTimingMarker const* getTimingMarker() const { return &_timing; }

    // Bits 32-55 of the hits' times (timing marker Hi).
    std::uint32_t getHighWord() const { return _timing.getHi(); }
    // Bits 0-31 of the microslice's start time (timing marker Lo).
    std::uint32_t getLowWord() const { return _timing.getLo(); }
    std::uint64_t getTime() const { return _timing.getTime(); }

    // Size in words (ByteCount / 4); 0 when not placed.
    std::uint32_t sizeofdata() const { return _sizeWords; }

    std::uint32_t getNumNanoSlices() const { return static_cast<std::uint32_t>(_nanoOffsets.size()); }
    // Places the floating nanoslice on nanoslice `index`; false (and the
    // floating nanoslice unchanged) when there is no such nanoslice.
    bool setFloatingNanoSlice(std::uint32_t index);
    RawNanoSlice const* getFloatingNanoSlice() const { return &_floatingNano; }
    RawNanoSlice* getFloatingNanoSlice() { return &_floatingNano; }

  private:
    friend class RawMilliSlice;
    // quill/MilliSliceInPlace.h
    friend std::span<std::uint32_t const> nanoSliceOffsets(RawMicroSlice const& micro);

    // Checks the microslice at `words` and, when it is sound, places the
    // view there.  The answer is empty on success and says what is wrong
    // otherwise (the view is then unchanged).
    std::string place(std::uint32_t const* words, std::size_t availableWords);
    // The checks of place alone: on success appends the offsets of the
    // nanoslices to nanoOffsets and sets sizeWords; otherwise says what is
    // wrong (nanoOffsets may then hold offsets of a part of it).
    static std::string check(std::uint32_t const* words,
                             std::size_t availableWords,
                             std::vector<std::uint32_t>& nanoOffsets,
                             std::uint32_t& sizeWords);
    // Places the view on a microslice that check passed, with the
    // nanoslice offsets check gave, without checking again.
    void adopt(std::uint32_t const* words,
               std::uint32_t sizeWords,
               std::span<std::uint32_t const> nanoOffsets);
    // Places the view, with the offsets already in _nanoOffsets.
    void take(std::uint32_t const* words, std::uint32_t sizeWords);

    RawMicroSliceHeader _header;
    RawTimingMarker _timing;
    std::uint32_t _sizeWords;
    std::vector<std::uint32_t> _nanoOffsets; // word offsets from the microslice's start
    std::vector<std::uint32_t> _scratch;     // offsets of a microslice being checked
    RawNanoSlice _floatingNano;
  };

} // namespace quill

#endif
