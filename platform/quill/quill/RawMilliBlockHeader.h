#ifndef quill_RawMilliBlockHeader_h
#define quill_RawMilliBlockHeader_h
// RawMilliBlockHeader: the 32 bytes that open a milliblock, followed
// directly by its millislices, each whole (header included) and back to
// back.
//
//   offset  size  field             type    meaning
//   0       4     total_bytes       uint32  this header plus all millislices, in bytes
//   4       4     seqNum            uint32  sequence number of the milliblock
//   8       8     timeStart         uint64  earliest start time of its millislices
//   16      8     timeEnd           uint64  latest start + length of its millislices
//   24      2     flags bit field   uint16  bit 0 incomplete, bit 1 truncated,
//                                           bit 2 overflowCorruption, bits 3-15 unused
//   26      2     expected_count    int16   number of millislices expected
//   28      4     millislice_count  uint32  number of millislices that follow
//
// A milliblock without millislices has total_bytes 32 and
// millislice_count 0.  Little-endian, no gaps; the layout is checked below.

#include <cstddef>
#include <cstdint>

struct RawMilliBlockHeader {
  std::uint32_t total_bytes;
  std::uint32_t seqNum;
  std::uint64_t timeStart;
  std::uint64_t timeEnd;
  struct Flags {
    std::uint16_t incomplete : 1;
    std::uint16_t truncated : 1;
    std::uint16_t overflowCorruption : 1;
    std::uint16_t unused : 13;
    std::int16_t expected_count;
  } flags;
  std::uint32_t millislice_count;
};

static_assert(sizeof(RawMilliBlockHeader) == 32);
static_assert(offsetof(RawMilliBlockHeader, seqNum) == 4);
static_assert(offsetof(RawMilliBlockHeader, timeStart) == 8);
static_assert(offsetof(RawMilliBlockHeader, timeEnd) == 16);
static_assert(offsetof(RawMilliBlockHeader, flags) == 24);
static_assert(offsetof(RawMilliBlockHeader::Flags, expected_count) == 2);
static_assert(offsetof(RawMilliBlockHeader, millislice_count) == 28);

#endif
