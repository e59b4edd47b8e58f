/*
 * Moves values into or out of a flat run of bytes and throws TBufferError when the mode or the
 * bounds do not allow it. A writer owns its storage and replaces it with a larger block as needed,
 * while a reader walks over the caller's bytes. The version functions stamp a class in seen_ with
 * the current scope, and ForgetVersions makes those stamps stale by moving to the next scope.
 */
#include "TBuffer.h"
#include "TClass.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <limits>
#include <stdexcept>
#include <string>

TBuffer::TBuffer(EMode mode) : mode_{mode} {}

// Only pointers into the caller's bytes are kept, so those bytes must outlive the buffer.
TBuffer::TBuffer(std::span<std::byte const> bytes)
  : mode_{kRead}, rbegin_{bytes.data()}, rcur_{bytes.data()}, rend_{bytes.data() + bytes.size()}
{}

void TBuffer::grow(std::size_t n)
{
  if (!IsWriting()) throw TBufferError("TBuffer: writing " + std::to_string(n) + " bytes into a buffer opened for reading");
  auto const used = static_cast<std::size_t>(wcur_ - wbegin_);
  auto const capacity = static_cast<std::size_t>(wend_ - wbegin_);
  // Compared by subtraction, since used + n itself could wrap round and give a block that is too
  // small.
  if (n > std::numeric_limits<std::size_t>::max() / 2 - used)
    throw TBufferError("TBuffer: writing " + std::to_string(n) + " more bytes after " + std::to_string(used) +
                       " is more than a buffer can hold");
  // Doubling keeps copies rare when many small values are written: a full 4096-byte block asked
  // for 8 more bytes becomes 8192.
  std::size_t const wanted = std::max({used + n, 2 * capacity, std::size_t{4096}});
  auto bigger = std::make_unique_for_overwrite<std::byte[]>(wanted);
  // Must come before the move into store_, which frees the block that wbegin_ still points into.
  if (used != 0) std::memcpy(bigger.get(), wbegin_, used);
  store_ = std::move(bigger);
  wbegin_ = store_.get();
  wcur_ = wbegin_ + used;
  wend_ = wbegin_ + wanted;
}

void TBuffer::readPastEnd(std::size_t n) const
{
  if (!IsReading()) throw TBufferError("TBuffer: reading " + std::to_string(n) + " bytes from a buffer opened for writing");
  throw TBufferError("TBuffer: reading " + std::to_string(n) + " bytes at offset " + std::to_string(rcur_ - rbegin_) +
                     " of a buffer of " + std::to_string(rend_ - rbegin_) + " bytes");
}

void TBuffer::badBool(unsigned c)
{
  throw TBufferError("TBuffer: a bool holds the byte " + std::to_string(c));
}

void TBuffer::noteClass(TClass const* cl)
{
  // A handful of classes per buffer.
  if (std::find(used_.begin(), used_.end(), cl) == used_.end()) used_.push_back(cl);
}

void TBuffer::ForgetVersions() noexcept
{
  if (++scope_ == 0) {
    // After 2^32 scopes: old stamps could match again.
    for (auto& s : seen_) s.stamp = 0;
    scope_ = 1;
  }
}

void TBuffer::remember(TClass const* cl, Version_t v)
{
  // The class's ordinal is the index into seen_, so ordinal 5 needs at least 6 entries.
  auto const i = cl->Ordinal();
  if (i >= seen_.size()) seen_.resize(std::size_t{i} + 1);
  seen_[i] = Seen{scope_, v};
  noteClass(cl);
}

void TBuffer::writeNewVersion(TClass const* cl)
{
  if (cl == nullptr) throw std::logic_error("TBuffer::WriteVersion: no class given");
  *this << static_cast<Version_t>(cl->GetClassVersion());
  remember(cl, cl->GetClassVersion());
}

Version_t TBuffer::readNewVersion(TClass const* cl)
{
  if (cl == nullptr) throw std::logic_error("TBuffer::ReadVersion: no class given");
  Version_t v = 0;
  *this >> v;
  if (v != cl->GetClassVersion())
    throw TBufferError(std::string("class ") + cl->GetName() + ": version " + std::to_string(v) +
                       " read, this build knows version " + std::to_string(cl->GetClassVersion()));
  remember(cl, v);
  return v;
}

void TBuffer::WriteCount(std::size_t n, char const* what)
{
  if (n > std::numeric_limits<UInt_t>::max())
    throw TBufferError(std::string("TBuffer: ") + (what ? what : "count") + ": " + std::to_string(n) +
                       " elements do not fit in a 32-bit count");
  *this << static_cast<UInt_t>(n);
}

UInt_t TBuffer::ReadCount(std::size_t minBytes, char const* what)
{
  UInt_t n = 0;
  *this >> n;
  // The count comes from the data, so it is held against the bytes left before a caller sizes
  // anything by it. With 100 bytes left and minBytes 8, a count of 12 passes and 13 throws. A
  // minBytes of 0 skips the test.
  if (minBytes != 0 && n > Remaining() / minBytes)
    throw TBufferError(std::string("TBuffer: ") + (what ? what : "count") + ": " + std::to_string(n) +
                       " elements of at least " + std::to_string(minBytes) + " bytes each, but only " +
                       std::to_string(Remaining()) + " bytes are left");
  return n;
}

void TBuffer::WriteStdString(std::string const& s)
{
  WriteCount(s.size(), "std::string");
  if (!s.empty()) std::memcpy(writeSpace(s.size()), s.data(), s.size());
}

void TBuffer::ReadStdString(std::string& s)
{
  // A character takes one byte, so this also bounds the resize below by what the buffer still
  // holds.
  UInt_t const n = ReadCount(1, "std::string");
  s.resize(n);
  if (n != 0) std::memcpy(s.data(), readSpace(n), n);
}
