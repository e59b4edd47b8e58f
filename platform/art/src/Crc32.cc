/*
 * Extends a running CRC-32 with ISA-L where KELO_HAVE_ISAL is defined and with zlib elsewhere,
 * passing the earlier sum as the seed.
 */
#include "Crc32.h"

#include <zlib.h>

#ifdef KELO_HAVE_ISAL
#include <isa-l/crc.h>
#endif

std::uint32_t
art::detail::crc32Portable(std::span<std::byte const> bytes, std::uint32_t sum)
{
  // zlib answers 0 for no bytes at a null pointer: nothing to add anyway.
  if (bytes.empty()) return sum;
  return static_cast<std::uint32_t>(crc32_z(sum, reinterpret_cast<Bytef const*>(bytes.data()), bytes.size()));
}

std::uint32_t
art::detail::crc32(std::span<std::byte const> bytes, std::uint32_t sum)
{
#ifdef KELO_HAVE_ISAL
  // Returned here, as in crc32Portable, so that both give the same sum for an empty span.
  if (bytes.empty()) return sum;
  return crc32_gzip_refl(sum, reinterpret_cast<unsigned char const*>(bytes.data()), bytes.size());
#else
  return crc32Portable(bytes, sum);
#endif
}

bool
art::detail::crc32Accelerated() noexcept
{
#ifdef KELO_HAVE_ISAL
  return true;
#else
  return false;
#endif
}
