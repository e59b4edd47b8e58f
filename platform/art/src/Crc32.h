#ifndef KELO_ART_SRC_CRC32_H
#define KELO_ART_SRC_CRC32_H
// The CRC-32 of zlib and gzip (reflected polynomial 0xEDB88320) that event
// files keep of their records and tables.  `sum` is the CRC of the bytes
// before these (0 for none), so that a record is summed piece by piece.
//
// crc32 is the fastest this build has: Intel's ISA-L (folding with
// carry-less multiplication, some ten times zlib's speed) when it was
// found at configure time, zlib's crc32 otherwise.  crc32Portable is
// zlib's always; the two give the same sums (tested).

#include <cstddef>
#include <cstdint>
#include <span>

namespace art::detail {

  std::uint32_t crc32(std::span<std::byte const> bytes, std::uint32_t sum = 0);
  std::uint32_t crc32Portable(std::span<std::byte const> bytes, std::uint32_t sum = 0);
  // Whether crc32 is ISA-L's.
  bool crc32Accelerated() noexcept;

}

#endif
