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
// A class's version is written only the first time the class appears in
// the buffer, or since the latest ForgetVersions(): a vector of a thousand
// objects carries its element class's version once.  Reading follows the
// same rule, so a buffer reads back what one buffer wrote.  The buffer
// also remembers every class whose version it wrote or read (UsedClasses),
// so that a file can list them.
//
// The streaming of numbers and versions is inline (and forced to be, since
// streamers in shared libraries call it for every member of every object).

#include "Rtypes.h"
#include "TClass.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>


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
  TBuffer(TBuffer const&) = delete;
  TBuffer& operator=(TBuffer const&) = delete;

  Bool_t IsReading() const noexcept { return mode_ == kRead; }
  Bool_t IsWriting() const noexcept { return mode_ == kWrite; }

  // Bytes written so far, or the read position.
  Int_t Length() const noexcept { return static_cast<Int_t>(IsWriting() ? wcur_ - wbegin_ : rcur_ - rbegin_); }
  // Bytes written so far, or the size of the bytes being read.
  Int_t BufferSize() const noexcept { return static_cast<Int_t>(IsWriting() ? wcur_ - wbegin_ : rend_ - rbegin_); }
  // The bytes written.
  std::span<std::byte const> Buffer() const noexcept
  {
    return {wbegin_, static_cast<std::size_t>(wcur_ - wbegin_)};
  }
  // Bytes still to read.
  std::size_t Remaining() const noexcept { return static_cast<std::size_t>(rend_ - rcur_); }
  // Empties a writing buffer, keeping its storage; the next stream starts
  // afresh (ForgetVersions).
  void Reset() noexcept
  {
    wcur_ = wbegin_;
    ForgetVersions();
  }

  // The class's version, remembered as used.
  [[gnu::always_inline]] void WriteVersion(TClass const* cl)
  {
    if (cl == nullptr || !inScope(cl->Ordinal())) writeNewVersion(cl);
  }
  // Reads a class version and returns it; anything but cl's own version
  // raises TBufferError naming the class and both versions.
  [[gnu::always_inline]] Version_t ReadVersion(TClass const* cl)
  {
    if (cl != nullptr && inScope(cl->Ordinal())) return seen_[cl->Ordinal()].version;
    return readNewVersion(cl);
  }
  // From here on, each class's version is written (or read) again before
  // its first object.
  void ForgetVersions() noexcept;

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
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
      if (n != 0) std::memcpy(writeSpace(n * sizeof(T)), p, n * sizeof(T));
    }
    else
      for (std::size_t i = 0; i < n; ++i) *this << p[i];
  }
  template <typename T>
    requires std::is_arithmetic_v<T>
  void ReadFastArray(T* p, std::size_t n)
  {
    if constexpr (sizeof(T) == 1 || std::endian::native == std::endian::little) {
      if (n != 0) std::memcpy(p, readSpace(n * sizeof(T)), n * sizeof(T));
    }
    else
      for (std::size_t i = 0; i < n; ++i) *this >> p[i];
  }

  template <typename T>
    requires std::is_arithmetic_v<T>
  [[gnu::always_inline]] TBuffer& operator<<(T v)
  {
    put(writeSpace(sizeof(T)), v);
    return *this;
  }
  template <typename T>
    requires std::is_arithmetic_v<T>
  [[gnu::always_inline]] TBuffer& operator>>(T& v)
  {
    get(readSpace(sizeof(T)), v);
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
  template <typename T>
  [[gnu::always_inline]] static void put(std::byte* at, T v) noexcept
  {
    if constexpr (std::is_same_v<T, bool>)
      *at = static_cast<std::byte>(v ? 1 : 0);
    else {
      T const le = toLittle(v);
      std::memcpy(at, &le, sizeof le);
    }
  }
  template <typename T>
  [[gnu::always_inline]] static void get(std::byte const* at, T& v)
  {
    if constexpr (std::is_same_v<T, bool>) {
      auto const c = std::to_integer<unsigned>(*at);
      if (c > 1) badBool(c);
      v = c == 1;
    }
    else {
      T le;
      std::memcpy(&le, at, sizeof le);
      v = toLittle(le);
    }
  }

  // Room for n more bytes at the write position, which moves past them.
  [[gnu::always_inline]] std::byte* writeSpace(std::size_t n)
  {
    if (n > static_cast<std::size_t>(wend_ - wcur_)) grow(n);
    std::byte* at = wcur_;
    wcur_ += n;
    return at;
  }
  // The next n bytes to read; the read position moves past them.
  [[gnu::always_inline]] std::byte const* readSpace(std::size_t n)
  {
    if (n > static_cast<std::size_t>(rend_ - rcur_)) readPastEnd(n);
    std::byte const* at = rcur_;
    rcur_ += n;
    return at;
  }
  // Out of line: the rare paths.
  void grow(std::size_t n);
  [[noreturn]] void readPastEnd(std::size_t n) const;
  [[noreturn]] static void badBool(unsigned c);
  void noteClass(TClass const* cl);

  // What the buffer knows of each class, by TClass::Ordinal: whether its
  // version went by since the latest ForgetVersions (stamp == scope_), and
  // which version that was.
  struct Seen {
    std::uint32_t stamp{0};
    Version_t version{0};
  };
  [[gnu::always_inline]] bool inScope(std::uint32_t ordinal) const noexcept
  {
    return ordinal < seen_.size() && seen_[ordinal].stamp == scope_;
  }
  void writeNewVersion(TClass const* cl);
  Version_t readNewVersion(TClass const* cl);
  void remember(TClass const* cl, Version_t v);

  EMode mode_;
  // Writing: storage, bytes written [wbegin_, wcur_), capacity up to wend_.
  std::unique_ptr<std::byte[]> store_;
  std::byte* wbegin_{nullptr};
  std::byte* wcur_{nullptr};
  std::byte* wend_{nullptr};
  // Reading: the bytes [rbegin_, rend_), read up to rcur_.
  std::byte const* rbegin_{nullptr};
  std::byte const* rcur_{nullptr};
  std::byte const* rend_{nullptr};
  std::vector<TClass const*> used_;
  std::vector<Seen> seen_;
  std::uint32_t scope_{1};
};

#endif
