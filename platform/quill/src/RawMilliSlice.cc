// Reading millislices from descriptors and memory, and the microslice index
// behind the floating microslice (see the banner of quill/RawMilliSlice.h).

#include "quill/RawMilliSlice.h"

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdint>
#include <cstring>
#include <span>
#include <string>

namespace quill {

  namespace {
    namespace hdr = rawmillihdr;

    // The part of the header checked before anything else is read: marker,
    // version and size.
    constexpr std::size_t kPrefixBytes = 2 * sizeof(std::uint32_t);
    // The least the buffer grows by while a millislice comes in.
    constexpr std::size_t kMinGrowthWords = 1024;

    std::string hex(std::uint32_t value)
    {
      // "0x" and up to eight hex digits need 11 bytes with the terminating zero, so 16 hold the
      // text of any 32-bit value.
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", value);
      return text;
    }
  } // namespace

  // bufferWords only reserves room and is no limit on a later read. The buffer starts with a
  // header's worth of zero words, so the header view has words to read before any data has come.
  RawMilliSlice::RawMilliSlice(std::uint32_t bufferWords, std::uint32_t version)
    : _acceptedVersion{version}
    , _filledBytes{0}
    , _state{State::Empty}
    , _error{ReadError::None}
    , _indexed{false}
  {
    _words.reserve(std::max<std::size_t>(bufferWords, hdr::MILLISLICEHEADER_SIZE));
    _words.assign(hdr::MILLISLICEHEADER_SIZE, 0);
    useBuffer();
  }

  RawMilliSlice::~RawMilliSlice() = default;

  // _Buffer and _header both keep raw pointers into _words. Each resize that may move the words
  // must be followed by this call before either of them is read, or they point at released memory.
  void RawMilliSlice::useBuffer()
  {
    _Buffer = _words.data();
    _header.setBufferSource(_words.data());
  }

  // Goes back to the Empty state and to the object's own buffer, also when the last millislice was
  // a view of the caller's memory. The index is dropped with the data it describes.
  void RawMilliSlice::softclear()
  {
    // Keep at most the header's words in use; the capacity stays.
    _words.resize(hdr::MILLISLICEHEADER_SIZE);
    // The resize leaves the first words as they were, so the old header has to be zeroed here.
    std::fill(_words.begin(), _words.end(), 0u);
    useBuffer();
    _filledBytes = 0;
    _state = State::Empty;
    _error = ReadError::None;
    _errorText.clear();
    _indexed = false;
    _micros.clear();
    _nanoOffsets.clear();
    _floatingMicro.clear();
  }

  // The result counts 32-bit words, not bytes. The state is asked first because after a failed or
  // unfinished read the header may already hold a size whose data is not all there.
  std::uint32_t RawMilliSlice::sizeofdata() const
  {
    return _state == State::Complete ? _header.getSliceSize() : 0;
  }

  // Leaves the buffer and _filledBytes as they are. The Failed state makes the next readData start
  // over.
  readDataStatus RawMilliSlice::fail(ReadError error, std::string text)
  {
    _state = State::Failed;
    _error = error;
    _errorText = std::move(text);
    return rds_error;
  }

  // Reads only the first two words, so eight bytes must be in place before the call.
  // rds_incomplete here means that nothing is wrong so far; callers compare the result with
  // rds_error alone. Once this has passed, the size lies between the header's words and
  // kMaxMilliSliceWords, and both readData methods rely on that when they size the buffer.
  readDataStatus RawMilliSlice::checkPrefix()
  {
    std::uint32_t const marker = _header.getMarker();
    if (marker != hdr::Marker_value[0] && marker != hdr::Marker_value[1])
      return fail(ReadError::BadMarker, "millislice header marker " + hex(marker) +
                                          " is neither 0x7777 nor 0x7778");
    if (_header.getVersion() != _acceptedVersion)
      return fail(ReadError::BadVersion, "millislice header version " +
                                           std::to_string(_header.getVersion()) +
                                           " is not the version read here (" +
                                           std::to_string(_acceptedVersion) + ")");
    std::uint32_t const size = _header.getSliceSize();
    if (size < hdr::MILLISLICEHEADER_SIZE)
      return fail(ReadError::BadSize, "millislice SliceSize " + std::to_string(size) +
                                        " is below the " +
                                        std::to_string(hdr::MILLISLICEHEADER_SIZE) +
                                        " words of its header");
    if (size > kMaxMilliSliceWords)
      return fail(ReadError::BadSize, "millislice SliceSize " + std::to_string(size) +
                                        " words is above the limit of " +
                                        std::to_string(kMaxMilliSliceWords));
    return rds_incomplete;
  }

  // Can be called again after rds_incomplete: state and _filledBytes are kept, and the next call
  // goes on at the byte where the last one stopped. After a complete or failed millislice the call
  // begins a new one. Until the data is complete the descriptor must stay at the same stream
  // position, since only the count of bytes is remembered here.
  readDataStatus RawMilliSlice::readData(int fd)
  {
    if (_state == State::Complete || _state == State::Failed) softclear();
    _state = State::Reading;

    // Reads into the buffer up to `targetBytes`; false when nothing more
    // comes now (the status is then in `answer`).
    readDataStatus answer = rds_incomplete;
    // targetBytes must not exceed the bytes of _words, which this does not check. The address is
    // worked out anew in each round because the buffer may have moved between two calls.
    auto fill = [&](std::size_t targetBytes) {
      while (_filledBytes < targetBytes) {
        char* const place = reinterpret_cast<char*>(_words.data()) + _filledBytes;
        ssize_t const got = ::read(fd, place, targetBytes - _filledBytes);
        if (got > 0) {
          _filledBytes += static_cast<std::size_t>(got);
          continue;
        }
        if (got == 0) {
          // An end before the first byte is the normal end of a series of millislices and gets its
          // own error value; an end after some bytes means a cut millislice. The claimed size
          // joins the text only once the word that holds it has come in.
          answer = _filledBytes == 0
                     ? fail(ReadError::EndOfFile, "end of file before the millislice")
                     : fail(ReadError::Truncated,
                            "the file ends after " + std::to_string(_filledBytes) +
                              " bytes of the millislice" +
                              (_filledBytes >= kPrefixBytes
                                 ? " of " + std::to_string(4ull * _header.getSliceSize()) + " bytes"
                                 : std::string{}));
          return false;
        }
        // A signal broke off the read before any byte came, so it is simply tried again.
        if (errno == EINTR) continue;
        // A non-blocking descriptor has nothing more for now. The state stays Reading and the
        // bytes so far stay counted.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          answer = rds_incomplete;
          return false;
        }
        answer = fail(ReadError::IOError,
                      std::string{"reading the millislice failed: "} + std::strerror(errno));
        return false;
      }
      return true;
    };

    // The first fill stops at exactly eight bytes and the check follows in the same call. A
    // resumed call that already has them need not check again, while one that stopped after, say,
    // five bytes still does.
    bool const hadPrefix = _filledBytes >= kPrefixBytes;
    if (!fill(kPrefixBytes)) return answer;
    if (!hadPrefix) {
      if (checkPrefix() == rds_error) return rds_error;
      // A regular file holds what it holds: a millislice claiming more than
      // is left of it is refused before the buffer grows for it.
      struct stat status;
      // Pipes and sockets have no known end, so they skip this test and show a shortage only when
      // the read itself ends.
      if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) {
        // A seek by zero only asks for the position, which is already behind the prefix; that is
        // why _filledBytes is added back. In a 40-byte file with one millislice, 32 bytes are left
        // and 40 available, so a claim of 12 words, 48 bytes, is refused.
        off_t const at = ::lseek(fd, 0, SEEK_CUR);
        if (at >= 0) {
          // The comparison keeps the unsigned result from wrapping when the position lies beyond
          // the end of the file.
          std::uint64_t const left =
            static_cast<std::uint64_t>(status.st_size > at ? status.st_size - at : 0);
          std::uint64_t const available = _filledBytes + left;
          std::uint64_t const claimed = 4ull * _header.getSliceSize();
          if (claimed > available)
            return fail(ReadError::Truncated, "the file ends after " + std::to_string(available) +
                                                " bytes of the millislice of " +
                                                std::to_string(claimed) + " bytes");
        }
      }
    }

    std::size_t const totalWords = _header.getSliceSize();
    std::size_t const totalBytes = 4 * totalWords;
    // Grow with what actually arrives, never straight to a size the data
    // only claims.
    while (_filledBytes < totalBytes) {
      // Grows only when every word in use is filled: at least to 1024 words, then by doubling,
      // capped at the claimed size. A millislice of 5000 words goes through 1024, 2048, 4096 and
      // 5000.
      if (_filledBytes == 4 * _words.size()) {
        _words.resize(std::min(totalWords, std::max(2 * _words.size(), kMinGrowthWords)), 0);
        useBuffer();
      }
      if (!fill(std::min(totalBytes, 4 * _words.size()))) return answer;
    }
    _words.resize(std::max<std::size_t>(totalWords, hdr::MILLISLICEHEADER_SIZE));
    useBuffer();
    _state = State::Complete;
    return rds_complete;
  }

  // Takes the whole millislice in one call and cannot be resumed: too few bytes are a failure, not
  // rds_incomplete. The data is copied, so the caller's memory may go away afterwards. Bytes
  // beyond the claimed size are ignored, and sizeofdata() tells how far to advance.
  readDataStatus RawMilliSlice::readData(void const* data, std::size_t nbytes)
  {
    softclear();
    _state = State::Reading;
    if (data == nullptr || nbytes == 0)
      return fail(ReadError::EndOfFile, "no bytes for a millislice");
    // Only the header's words are copied at first, so that the size can be judged before the
    // buffer grows. Copying also lets the data start at any address, aligned or not.
    std::size_t const first = std::min(nbytes, 4 * _words.size());
    std::memcpy(_words.data(), data, first);
    _filledBytes = first;
    if (nbytes < kPrefixBytes)
      return fail(ReadError::Truncated, "only " + std::to_string(nbytes) +
                                          " bytes, less than a millislice header");
    if (checkPrefix() == rds_error) return rds_error;
    // Taken before the resize, since the header view may point at released words until useBuffer()
    // has run.
    std::size_t const totalBytes = 4ull * _header.getSliceSize();
    if (totalBytes > nbytes)
      return fail(ReadError::Truncated, "the millislice claims " + std::to_string(totalBytes) +
                                          " bytes, only " + std::to_string(nbytes) +
                                          " are there");
    _words.resize(totalBytes / 4);
    std::memcpy(_words.data(), data, totalBytes);
    _filledBytes = totalBytes;
    useBuffer();
    _state = State::Complete;
    return rds_complete;
  }

  // Avoids the copy by pointing the millislice at the caller's memory, which must then stay in
  // place and unchanged for as long as the millislice is used. Input that does not qualify goes to
  // readData, so the outcome and error text are the same as for a copying read.
  readDataStatus viewMilliSlice(RawMilliSlice& milli, void const* data, std::size_t nbytes)
  {
    auto const* const words = static_cast<std::uint32_t const*>(data);
    // The header is read as 32-bit words in place, so the pointer must be aligned and a whole
    // header present before the view is built.
    if (data == nullptr || reinterpret_cast<std::uintptr_t>(data) % alignof(std::uint32_t) != 0 ||
        nbytes < 4 * hdr::MILLISLICEHEADER_SIZE)
      return milli.readData(data, nbytes);
    // checkPrefix's conditions and the size against nbytes; any failure
    // takes the copying way, which reports it.
    RawMilliSliceHeader const header{words};
    std::uint32_t const marker = header.getMarker();
    std::uint32_t const size = header.getSliceSize();
    // The 4ull makes the product 64 bits wide, so a large size cannot wrap to a small byte count.
    if ((marker != hdr::Marker_value[0] && marker != hdr::Marker_value[1]) ||
        header.getVersion() != milli._acceptedVersion || size < hdr::MILLISLICEHEADER_SIZE ||
        size > kMaxMilliSliceWords || 4ull * size > nbytes)
      return milli.readData(data, nbytes);

    milli._filledBytes = 4ull * size;
    milli._state = RawMilliSlice::State::Complete;
    milli._error = RawMilliSlice::ReadError::None;
    milli._errorText.clear();
    // The old index holds offsets into other words; left in place, it would be applied to the new
    // ones.
    milli._indexed = false;
    milli._micros.clear();
    milli._nanoOffsets.clear();
    milli._floatingMicro.clear();
    milli._Buffer = words;
    milli._header.setBufferSource(words);
    return rds_complete;
  }

  RawMilliSlice::ReadError readError(RawMilliSlice const& milli)
  {
    return milli._error;
  }

  // The reference is to the millislice's own string, which the next read changes.
  std::string const& readErrorText(RawMilliSlice const& milli)
  {
    return milli._errorText;
  }

  // Runs on first need and walks the microslices from the end of the header, each one starting
  // where the last one ended. Until a complete millislice is there it leaves the index empty and
  // _indexed false, so a later call tries again.
  void RawMilliSlice::indexMicroSlices()
  {
    if (_indexed) return;
    _micros.clear();
    _nanoOffsets.clear();
    _floatingMicro.clear();
    if (_state != State::Complete) return; // nothing to index; stays unindexed

    std::uint32_t const size = _header.getSliceSize();
    std::uint32_t pos = hdr::MILLISLICEHEADER_SIZE;
    while (pos < size) {
      auto const first = static_cast<std::uint32_t>(_nanoOffsets.size());
      std::uint32_t sizeWords = 0;
      std::string const problem = RawMicroSlice::check(_Buffer + pos, size - pos, _nanoOffsets, sizeWords);
      // The index is whole or empty: one bad microslice discards those before it. As _indexed
      // stays false, the next call walks again and throws again.
      if (!problem.empty()) [[unlikely]] {
        std::string const where = "microslice " + std::to_string(_micros.size()) +
                                  " at word " + std::to_string(pos) + " of the millislice: ";
        _micros.clear();
        _nanoOffsets.clear();
        _floatingMicro.clear();
        throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__, where + problem,
                                  "RawMilliSlice", "");
      }
      // The nanoslice range is half open. Microslices with three and two nanoslices get 0 to 3 and
      // 3 to 5 in the shared offset list.
      _micros.push_back({pos, sizeWords, first, static_cast<std::uint32_t>(_nanoOffsets.size())});
      pos += sizeWords;
    }
    // Must be set before setFloatingMicroSlice(0), which calls this method again and would
    // otherwise recurse without end.
    _indexed = true;
    if (_micros.empty())
      _floatingMicro.clear();
    else
      setFloatingMicroSlice(0);
  }

  // Gives 0 for a millislice that is not complete, and throws DataFormatException when a
  // microslice in it is malformed.
  std::uint32_t RawMilliSlice::getNumMicroSlices()
  {
    indexMicroSlices();
    return static_cast<std::uint32_t>(_micros.size());
  }

  // An index past the last microslice returns false and does not place the floating microslice
  // there. Like the count, the first call may throw, because it builds the index.
  bool RawMilliSlice::setFloatingMicroSlice(std::uint32_t index)
  {
    indexMicroSlices();
    if (index >= _micros.size()) return false;
    // Checked while indexing: placed without checking again.
    MicroIndex const& micro = _micros[index];
    _floatingMicro.adopt(_Buffer + micro.offset, micro.sizeWords,
                         std::span<std::uint32_t const>{_nanoOffsets}.subspan(
                           micro.firstNano, micro.endNano - micro.firstNano));
    return true;
  }

} // namespace quill
