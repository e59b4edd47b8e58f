// What the ROOT file writer (TFile.cc, TDirectory.cc) and the object
// streamers (RootStreamers.cc, RootCompression.cc) share: the big-endian
// output buffer, the payload of an object record, the streamer-information
// record and the compression of payloads.
#ifndef KELO_ROOT_SRC_ROOTIO_H
#define KELO_ROOT_SRC_ROOTIO_H

#include "Rtypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

class TObject;

namespace root::io {

  // Offsets beyond this use the large-file layout (ROOT's kStartBigFile),
  // unless a test changed it (RootFileTesting.h).
  Long64_t startBigFile();

  // Bytes written in ROOT's on-disk order: big-endian numbers, strings as
  // a length byte (or 0xFF and a 32-bit length from 255 on) and the bytes.
  class Writer {
  public:
    explicit Writer(std::vector<std::uint8_t>& out) : out_{out} {}

    std::size_t size() const { return out_.size(); }
    std::vector<std::uint8_t>& bytes() { return out_; }

    void u8(std::uint8_t v) { out_.push_back(v); }
    void u16(std::uint16_t v) { be(v); }
    void i16(std::int16_t v) { be(static_cast<std::uint16_t>(v)); }
    void u32(std::uint32_t v) { be(v); }
    void i32(std::int32_t v) { be(static_cast<std::uint32_t>(v)); }
    void u64(std::uint64_t v) { be(v); }
    void i64(std::int64_t v) { be(static_cast<std::uint64_t>(v)); }
    void f32(float v)
    {
      std::uint32_t u;
      std::memcpy(&u, &v, 4);
      be(u);
    }
    void f64(double v)
    {
      std::uint64_t u;
      std::memcpy(&u, &v, 8);
      be(u);
    }
    void string(std::string_view s)
    {
      if (s.size() < 255) {
        u8(static_cast<std::uint8_t>(s.size()));
      } else {
        u8(255);
        u32(static_cast<std::uint32_t>(s.size()));
      }
      out_.insert(out_.end(), s.begin(), s.end());
    }
    void raw(void const* data, std::size_t n)
    {
      auto const* p = static_cast<std::uint8_t const*>(data);
      out_.insert(out_.end(), p, p + n);
    }
    void zeros(std::size_t n) { out_.insert(out_.end(), n, 0); }

    // Whole arrays of numbers at once (the cells of a histogram): the
    // buffer grows once and each value is byte-swapped in place.
    void f32s(float const* v, std::size_t n) { bulk<std::uint32_t>(v, n); }
    void f64s(double const* v, std::size_t n) { bulk<std::uint64_t>(v, n); }
    void i32s(std::int32_t const* v, std::size_t n) { bulk<std::uint32_t>(v, n); }

    // A byte count: begin() keeps 4 bytes for it, end(at) fills in the
    // bytes written since then, with ROOT's kByteCountMask (0x40000000).
    std::size_t beginCount()
    {
      std::size_t const at = out_.size();
      zeros(4);
      return at;
    }
    void endCount(std::size_t at) { patchU32(at, static_cast<std::uint32_t>(out_.size() - at - 4) | 0x40000000u); }

    void patchU32(std::size_t at, std::uint32_t v)
    {
      for (int i = 3; i >= 0; --i, v >>= 8)
        out_[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v);
    }

  private:
    template <typename U, typename T>
    void bulk(T const* v, std::size_t n)
    {
      static_assert(sizeof(T) == sizeof(U));
      std::size_t const at = out_.size();
      out_.resize(at + n * sizeof(U));
      std::uint8_t* dst = out_.data() + at;
      for (std::size_t i = 0; i < n; ++i) {
        U u;
        std::memcpy(&u, v + i, sizeof(U));
        u = toBigEndian(u);
        std::memcpy(dst + i * sizeof(U), &u, sizeof(U));
      }
    }

    static std::uint32_t toBigEndian(std::uint32_t u)
    {
      if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap32(u);
      else
        return u;
    }
    static std::uint64_t toBigEndian(std::uint64_t u)
    {
      if constexpr (std::endian::native == std::endian::little)
        return __builtin_bswap64(u);
      else
        return u;
    }

    template <typename U>
    void be(U v)
    {
      std::uint8_t b[sizeof(U)];
      for (int i = static_cast<int>(sizeof(U)) - 1; i >= 0; --i, v = static_cast<U>(v >> 8))
        b[i] = static_cast<std::uint8_t>(v);
      out_.insert(out_.end(), b, b + sizeof(U));
    }

    std::vector<std::uint8_t>& out_;
  };

  // Bytes of a string field on disk.
  inline std::size_t stringSize(std::string_view s) { return s.size() < 255 ? s.size() + 1 : s.size() + 5; }

  // The uncompressed payload of an object record.
  struct ObjectPayload {
    std::string className;           // the key's class name: "TH1F", "TH2I", ...
    std::vector<std::uint8_t> bytes; // the streamed object
    // The classes whose streamer information the file must carry for this
    // object, in the order ROOT lists them (the object's class first).
    std::vector<std::string> classes;
  };

  // Whether this build can write objects of obj's class.
  bool canStream(TObject const& obj);
  // Streams `obj` into `out` (its buffers are reused).  Throws
  // std::invalid_argument, naming the class, for a class canStream refuses.
  void streamObject(TObject const& obj, ObjectPayload& out);

  // The payload of the "StreamerInfo" record (a TList of TStreamerInfo)
  // for `classes` (each once, in the given order); keyLen is that record's
  // KeyLen, since class and object tags count from the start of the key.
  void streamerInfoPayload(std::vector<std::string> const& classes, int keyLen, std::vector<std::uint8_t>& out);

  // Compresses `size` bytes under `settings` (100 * algorithm + level)
  // into zlib blocks in `out`.  Answers false, leaving `out` empty, when
  // the payload is to be stored as it is: level 0, at most 256 bytes, or
  // blocks that are not smaller than the payload.
  bool compressPayload(std::uint8_t const* data, std::size_t size, int settings, std::vector<std::uint8_t>& out);

} // namespace root::io

#endif
