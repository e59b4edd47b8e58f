#ifndef KELO_ROOT_TBUFFER_H
#define KELO_ROOT_TBUFFER_H
// TBuffer: the byte buffer that class streamers write objects into and
// read them back from.  Numbers are stored little-endian, whatever the
// machine.  A buffer is made for writing (it grows) or for reading (over
// bytes it does not own).
//
// Streamers written by the dictionary generator look like
//
//   void streamer(TBuffer& b, void* p)
//   {
//     auto& obj = *static_cast<Foo*>(p);
//     if (b.IsReading()) {
//       b.ReadVersion(fooClass);                 // refuses another class version
//       b >> obj.a >> obj.b;
//     }
//     else {
//       b.WriteVersion(fooClass);
//       b << obj.a << obj.b;
//     }
//   }
//
// Reading never trusts the bytes: reading past the end, a count larger than
// the bytes left could hold, or a class version other than the one this
// build knows raises TBufferError, whose text names the class involved.
// The buffer also remembers every class whose version it wrote or read
// (UsedClasses), so that a file can list them.

#include "Rtypes.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

class TClass;

using Version_t = Short_t;

// A read that the bytes cannot satisfy, or a class version this build does
// not know.
class TBufferError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TBuffer {
public:
  enum EMode { kRead = 0, kWrite = 1 };

  // A buffer to write into.
  explicit TBuffer(EMode mode = kWrite);
  // A buffer reading the given bytes (which must outlive it).
  explicit TBuffer(std::span<std::byte const> bytes);

  Bool_t IsReading() const noexcept { return mode_ == kRead; }
  Bool_t IsWriting() const noexcept { return mode_ == kWrite; }

  // Bytes written so far, or the read position.
  Int_t Length() const noexcept { return static_cast<Int_t>(pos_); }
  // Bytes written so far, or the size of the bytes being read.
  Int_t BufferSize() const noexcept { return static_cast<Int_t>(IsWriting() ? out_.size() : in_.size()); }
  // The bytes written.
  std::span<std::byte const> Buffer() const noexcept { return {out_.data(), out_.size()}; }
  // Bytes still to read.
  std::size_t Remaining() const noexcept { return IsReading() ? in_.size() - pos_ : 0; }
  // Empties a writing buffer, keeping its storage.
  void Reset() noexcept
  {
    out_.clear();
    pos_ = 0;
  }

  // The class's version, remembered as used.
  void WriteVersion(TClass const* cl);
  // Reads a class version and returns it; anything but cl's own version
  // raises TBufferError naming the class and both versions.
  Version_t ReadVersion(TClass const* cl);

  // A count of elements that follow, each taking at least minBytes bytes:
  // raises TBufferError naming `what` when the bytes left cannot hold them.
  UInt_t ReadCount(std::size_t minBytes, char const* what);
  void WriteCount(std::size_t n, char const* what);

  void WriteStdString(std::string const& s);
  void ReadStdString(std::string& s);

  // Arrays of numbers, as n little-endian values.
  template <typename T>
    requires std::is_arithmetic_v<T>
  void WriteFastArray(T const* p, std::size_t n)
  {
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little)
      writeBytes(p, n * sizeof(T));
    else
      for (std::size_t i = 0; i < n; ++i) *this << p[i];
  }
  template <typename T>
    requires std::is_arithmetic_v<T>
  void ReadFastArray(T* p, std::size_t n)
  {
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little)
      readBytes(p, n * sizeof(T));
    else
      for (std::size_t i = 0; i < n; ++i) *this >> p[i];
  }

  template <typename T>
    requires std::is_arithmetic_v<T>
  TBuffer& operator<<(T v)
  {
    if constexpr (std::is_same_v<T, bool>) {
      unsigned char const c = v ? 1 : 0;
      writeBytes(&c, 1);
    }
    else {
      T const le = toLittle(v);
      writeBytes(&le, sizeof le);
    }
    return *this;
  }
  template <typename T>
    requires std::is_arithmetic_v<T>
  TBuffer& operator>>(T& v)
  {
    if constexpr (std::is_same_v<T, bool>) {
      unsigned char c = 0;
      readBytes(&c, 1);
      if (c > 1) throw TBufferError("TBuffer: a bool holds the byte " + std::to_string(c));
      v = c == 1;
    }
    else {
      T le;
      readBytes(&le, sizeof le);
      v = toLittle(le);
    }
    return *this;
  }

  // Classes whose versions were written or read, in first-use order.
  std::vector<TClass const*> const& UsedClasses() const noexcept { return used_; }

private:
  template <typename T>
  static T toLittle(T v) noexcept
  {
    if constexpr (std::endian::native == std::endian::little || sizeof(T) == 1)
      return v;
    else {
      unsigned char b[sizeof(T)];
      std::memcpy(b, &v, sizeof v);
      for (std::size_t i = 0; i < sizeof(T) / 2; ++i) std::swap(b[i], b[sizeof(T) - 1 - i]);
      std::memcpy(&v, b, sizeof v);
      return v;
    }
  }
  void writeBytes(void const* p, std::size_t n);
  void readBytes(void* p, std::size_t n);
  void noteClass(TClass const* cl);

  EMode mode_;
  std::vector<std::byte> out_;
  std::span<std::byte const> in_;
  std::size_t pos_{0};
  std::vector<TClass const*> used_;
};

#endif
