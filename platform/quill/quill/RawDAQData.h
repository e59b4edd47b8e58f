#ifndef quill_RawDAQData_h
#define quill_RawDAQData_h
// The common ground of the raw records: how a header field is taken out of
// (and put into) its 32-bit word, and quill::RawDAQData, the base of the
// objects that look at raw words.
//
// A field is a mask over one word.  Its value is (word & mask) >> shift,
// where the shift is the index of the mask's lowest set bit.  The shifts are
// not written down anywhere: every header file defines, next to each
// MASK_<Field> enumerator, a `const uint32_t SHIFT_<Field>` computed with
// calculateShiftFromAGivenMask while the including library or program is
// loaded.  Those variables have internal linkage, so each library that
// includes a header keeps its own copy.
//
// The raw records are arrays of little-endian 32-bit words; this library
// reads and writes them as native words and so builds only on
// little-endian hosts.

#include <bit>
#include <cstdint>

namespace quill {

  static_assert(std::endian::native == std::endian::little,
                "the raw records are little-endian 32-bit words");

  // The index of the lowest set bit of `mask` (0xFFFF0000 gives 16,
  // 0x000001F8 gives 3, 0xFFFFFFFF gives 0).  A mask without any bit set
  // gives 0.
  std::uint32_t calculateShiftFromAGivenMask(std::uint32_t mask);

  // The field of `word` under `mask`.
  constexpr std::uint32_t getField(std::uint32_t word, std::uint32_t mask, std::uint32_t shift)
  {
    return (word & mask) >> shift;
  }

  // Whether `value` can be stored in the field without losing bits.
  constexpr bool fieldHolds(std::uint32_t mask, std::uint32_t shift, std::uint32_t value)
  {
    return (value & ~(mask >> shift)) == 0;
  }

  // Stores the bits of `value` that fit the field; the rest of the word is
  // kept.
  constexpr void setField(std::uint32_t& word, std::uint32_t mask, std::uint32_t shift,
                          std::uint32_t value)
  {
    word = (word & ~mask) | ((value << shift) & mask);
  }

  // The answer of RawDAQData::readData.
  enum readDataStatus {
    rds_error = -1,     // nothing usable was read (see the object's error)
    rds_incomplete = 0, // part of a record is in; call again
    rds_complete = 1    // a whole record is in
  };

  // Base of the raw objects: a view of the first word of a record.
  class RawDAQData {
  public:
    virtual ~RawDAQData();

    // The object's first 32-bit word.  Views that were never positioned
    // point at a block of zero words, never at nothing.
    std::uint32_t const* getBuffer() const { return _Buffer; }

    // Reads one record from an open file descriptor.  Only objects that
    // own their words can do so (quill::RawMilliSlice); every other raw
    // object answers rds_error.
    virtual readDataStatus readData(int fd);

    static bool uint32_tToBool(std::uint32_t value) { return value != 0; }

  protected:
    RawDAQData();
    explicit RawDAQData(std::uint32_t const* buffer);
    RawDAQData(RawDAQData const&) = default;
    RawDAQData& operator=(RawDAQData const&) = default;

    // Words an unpositioned view reads: enough zeros for the largest
    // record header this library knows.
    static std::uint32_t const* zeroWords();

    std::uint32_t const* _Buffer;
  };

} // namespace quill

#endif
