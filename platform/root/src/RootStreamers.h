// The histogram streamers' own sizes and limits, beyond what RootIO.h
// offers the file writer; the streamer tests use them.
#ifndef KELO_ROOT_SRC_ROOTSTREAMERS_H
#define KELO_ROOT_SRC_ROOTSTREAMERS_H

#include "RootIO.h"

#include <cstdint>

namespace root::io {

  // The largest byte count an object may carry (ROOT's kMaxMapCount
  // without the mask bits): the outermost count of a payload covers all of
  // it but its first 4 bytes.
  inline constexpr std::uint32_t kMaxByteCount = 0x3FFFFFFE;

  // Bytes of the payload streamObject writes for `obj`.  Throws
  // std::invalid_argument, as streamObject, for a class canStream refuses.
  std::uint64_t payloadSize(TObject const& obj);

  // streamObject with another byte-count limit: a payload whose outermost
  // count would exceed `maxByteCount` throws std::length_error naming the
  // object.  streamObject(obj, out) uses kMaxByteCount.
  void streamObject(TObject const& obj, ObjectPayload& out, std::uint32_t maxByteCount);

} // namespace root::io

#endif
