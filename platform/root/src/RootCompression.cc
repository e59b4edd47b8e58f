// zlib blocks of compressed object records.
//
// A compressed payload is a run of blocks, each a 9-byte header ("ZL",
// method 8, then the compressed and the uncompressed size of the block as
// 3-byte little-endian numbers) and a complete zlib stream (RFC 1950, what
// compress2 writes).  A block takes at most 0xFFFFFF input bytes.
#include "RootIO.h"

#include <zlib.h>

#include <algorithm>

namespace {

  constexpr std::size_t kBlockHeader = 9;
  constexpr std::size_t kMaxBlock = 0xFFFFFF;
  // Payloads this small are never compressed.
  constexpr std::size_t kMinCompressed = 256;

  void putSize(std::uint8_t* at, std::size_t n)
  {
    at[0] = static_cast<std::uint8_t>(n & 0xFF);
    at[1] = static_cast<std::uint8_t>((n >> 8) & 0xFF);
    at[2] = static_cast<std::uint8_t>((n >> 16) & 0xFF);
  }

} // namespace

namespace root::io {

  bool compressPayload(std::uint8_t const* data, std::size_t size, int settings, std::vector<std::uint8_t>& out)
  {
    out.clear();
    // Every algorithm is zlib here: only zlib is available.
    int const level = std::min(settings % 100, Z_BEST_COMPRESSION);
    if (level <= 0 || size <= kMinCompressed) {
      return false;
    }

    // Blocks that do not fit in fewer bytes than the payload are not worth
    // keeping: the output gets exactly that much room, and a block that
    // overflows it means storing the payload as it is.
    out.resize(size);
    std::size_t pos = 0;
    for (std::size_t done = 0; done < size;) {
      std::size_t const chunk = std::min(size - done, kMaxBlock);
      if (size - pos <= kBlockHeader) {
        out.clear();
        return false;
      }
      uLongf room = static_cast<uLongf>(std::min(size - pos - kBlockHeader, kMaxBlock));
      int const rc = compress2(out.data() + pos + kBlockHeader, &room, data + done, static_cast<uLong>(chunk), level);
      if (rc != Z_OK) { // Z_BUF_ERROR: no smaller than the room left
        out.clear();
        return false;
      }
      std::uint8_t* header = out.data() + pos;
      header[0] = 'Z';
      header[1] = 'L';
      header[2] = Z_DEFLATED;
      putSize(header + 3, room);
      putSize(header + 6, chunk);
      pos += kBlockHeader + room;
      done += chunk;
    }
    if (pos >= size) {
      out.clear();
      return false;
    }
    out.resize(pos);
    return true;
  }

} // namespace root::io
