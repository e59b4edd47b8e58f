#include "TBuffer.h"
#include "TClass.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <string>

TBuffer::TBuffer(EMode mode) : mode_{mode} {}

TBuffer::TBuffer(std::span<std::byte const> bytes) : mode_{kRead}, in_{bytes} {}

void TBuffer::writeBytes(void const* p, std::size_t n)
{
  if (!IsWriting()) throw TBufferError("TBuffer: writing " + std::to_string(n) + " bytes into a buffer opened for reading");
  if (n == 0) return;
  auto const* b = static_cast<std::byte const*>(p);
  out_.insert(out_.end(), b, b + n);
  pos_ += n;
}

void TBuffer::readBytes(void* p, std::size_t n)
{
  std::size_t const size = IsReading() ? in_.size() : 0;
  if (!IsReading() || n > size - pos_)
    throw TBufferError("TBuffer: reading " + std::to_string(n) + " bytes at offset " + std::to_string(pos_) +
                       " of a buffer of " + std::to_string(size) + " bytes");
  if (n == 0) return;
  std::memcpy(p, in_.data() + pos_, n);
  pos_ += n;
}

void TBuffer::noteClass(TClass const* cl)
{
  // A handful of classes per buffer, the latest one most often again.
  if (!used_.empty() && used_.back() == cl) return;
  if (std::find(used_.begin(), used_.end(), cl) == used_.end()) used_.push_back(cl);
}

void TBuffer::WriteVersion(TClass const* cl)
{
  if (cl == nullptr) throw std::logic_error("TBuffer::WriteVersion: no class given");
  *this << static_cast<Version_t>(cl->GetClassVersion());
  noteClass(cl);
}

Version_t TBuffer::ReadVersion(TClass const* cl)
{
  if (cl == nullptr) throw std::logic_error("TBuffer::ReadVersion: no class given");
  Version_t v = 0;
  *this >> v;
  if (v != cl->GetClassVersion())
    throw TBufferError(std::string("class ") + cl->GetName() + ": version " + std::to_string(v) +
                       " read, this build knows version " + std::to_string(cl->GetClassVersion()));
  noteClass(cl);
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
  if (minBytes != 0 && n > Remaining() / minBytes)
    throw TBufferError(std::string("TBuffer: ") + (what ? what : "count") + ": " + std::to_string(n) +
                       " elements of at least " + std::to_string(minBytes) + " bytes each, but only " +
                       std::to_string(Remaining()) + " bytes are left");
  return n;
}

void TBuffer::WriteStdString(std::string const& s)
{
  WriteCount(s.size(), "std::string");
  writeBytes(s.data(), s.size());
}

void TBuffer::ReadStdString(std::string& s)
{
  UInt_t const n = ReadCount(1, "std::string");
  s.resize(n);
  readBytes(s.data(), n);
}
