// The microslice view: checks a microslice against the words that may be
// read, keeps the places of its nanoslices and moves its floating
// nanoslice among them (layout in quill/RawMicroSlice.h).

#include "quill/RawMicroSlice.h"

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"

#include <string>
#include <utility>

namespace quill {

  namespace {
    namespace muhdr = version0::rawmuhdr;
    namespace nanohdr = version0::nanosliceheader;
  } // namespace

  RawMicroSlice::RawMicroSlice() : _sizeWords{0} {}

  // Delegating to the default constructor puts the members in the empty state before the words are
  // checked. A refused microslice makes the construction throw.
  RawMicroSlice::RawMicroSlice(std::uint32_t const* words, std::size_t availableWords)
    : RawMicroSlice{}
  {
    setBufferSource(words, availableWords);
  }

  void RawMicroSlice::setBufferSource(std::uint32_t const* words, std::size_t availableWords)
  {
    // place() reports problems as text, and only this wrapper turns them into exceptions. After a
    // refusal the view still shows its previous microslice, because place() changes it only once
    // the check has passed.
    std::string const problem = place(words, availableWords);
    if (!problem.empty())
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__, problem, "RawMicroSlice",
                                "");
  }

  void RawMicroSlice::clear()
  {
    _Buffer = zeroWords();
    // Both sub-views are moved to the zeros as well; otherwise they would go on pointing into the
    // old buffer.
    _header.setBufferSource(_Buffer);
    _timing.setBufferSource(_Buffer);
    _sizeWords = 0;
    _nanoOffsets.clear();
    _floatingNano.clear();
  }

  // Returns an empty string for a sound microslice. Offsets are appended without clearing the
  // list, and those found before a problem stay in it, so after a failure the caller must discard
  // them. sizeWordsOut is set only on success.
  std::string RawMicroSlice::check(std::uint32_t const* words,
                                   std::size_t availableWords,
                                   std::vector<std::uint32_t>& nanoOffsets,
                                   std::uint32_t& sizeWordsOut)
  {
    if (words == nullptr || availableWords < PREDETERMINED_MICROSLICE_SIZE)
      return "only " + std::to_string(words ? availableWords : 0) +
             " words left, a microslice needs at least " +
             std::to_string(PREDETERMINED_MICROSLICE_SIZE);

    std::uint32_t const byteCount =
      getField(words[0], muhdr::MASK_ByteCount, muhdr::SHIFT_ByteCount);
    std::uint32_t const version = getField(words[0], muhdr::MASK_Version, muhdr::SHIFT_Version);
    if (byteCount == 0) return "microslice ByteCount is 0";
    if (byteCount % 4 != 0)
      return "microslice ByteCount " + std::to_string(byteCount) + " is not a whole number of words";
    if (byteCount < 4 * PREDETERMINED_MICROSLICE_SIZE)
      return "microslice ByteCount " + std::to_string(byteCount) + " is below the " +
             std::to_string(4 * PREDETERMINED_MICROSLICE_SIZE) + " bytes of header and timing marker";
    std::uint32_t const sizeWords = byteCount / 4;
    // With 10 words available, a ByteCount of 44 means 11 words and is refused. The loop below
    // relies on this limit when it reads up to sizeWords.
    if (sizeWords > availableWords)
      return "microslice ByteCount " + std::to_string(byteCount) + " runs past the " +
             std::to_string(4 * availableWords) + " bytes left";
    if (version > kLastMicroSliceVersion)
      return "MicroSlice Version " + std::to_string(version) + " is not allowed";

    // Remembers the list's length on entry, so that error messages number the nanoslices from 0
    // even if the list already had entries.
    std::size_t const first = nanoOffsets.size();
    std::uint32_t pos = PREDETERMINED_MICROSLICE_SIZE;
    while (pos < sizeWords) {
      std::uint32_t const nanoVersion =
        getField(words[pos], nanohdr::MASK_Version, nanohdr::SHIFT_Version);
      std::uint32_t const nanoSize = nanoSliceWords(nanoVersion);
      // Size 0 marks an unknown version and would keep the loop from advancing. Since pos is below
      // sizeWords, the subtraction cannot wrap: with 12 words and pos at 10, a 4-word nanoslice is
      // refused because 2 are left.
      if (nanoSize == 0 || nanoSize > sizeWords - pos) [[unlikely]] {
        std::string const where = "nanoslice " + std::to_string(nanoOffsets.size() - first) +
                                  " at word " + std::to_string(pos) + " of the microslice: ";
        if (nanoSize == 0)
          return where + "NanoSlice Version " + std::to_string(nanoVersion) + " is not allowed";
        return where + "a version-" + std::to_string(nanoVersion) + " nanoslice needs " +
               std::to_string(nanoSize) + " words, the microslice has " +
               std::to_string(sizeWords - pos) + " left";
      }
      nanoOffsets.push_back(pos);
      // The size fits in what is left, so pos can reach sizeWords but not pass it. A sound
      // microslice is therefore filled exactly.
      pos += nanoSize;
    }
    sizeWordsOut = sizeWords;
    return {};
  }

  std::string RawMicroSlice::place(std::uint32_t const* words, std::size_t availableWords)
  {
    // The previous swap left old offsets here. Clearing them keeps the allocated space for reuse.
    _scratch.clear();
    std::uint32_t sizeWords = 0;
    std::string problem = check(words, availableWords, _scratch, sizeWords);
    if (!problem.empty()) return problem;
    // Sound: take it.
    std::swap(_nanoOffsets, _scratch);
    take(words, sizeWords);
    return {};
  }

  // Checks nothing: size and offsets must already have come from a successful check() of the same
  // words.
  void RawMicroSlice::adopt(std::uint32_t const* words,
                            std::uint32_t sizeWords,
                            std::span<std::uint32_t const> nanoOffsets)
  {
    _nanoOffsets.assign(nanoOffsets.begin(), nanoOffsets.end());
    take(words, sizeWords);
  }

  // _nanoOffsets must be filled before this call, as it decides whether there is a first nanoslice
  // to float to.
  void RawMicroSlice::take(std::uint32_t const* words, std::uint32_t sizeWords)
  {
    _Buffer = words;
    _header.setBufferSource(words);
    _timing.setBufferSource(words + version0::rawmuhdr::RAWMICROSLICEHEADER_SIZE);
    _sizeWords = sizeWords;
    if (_nanoOffsets.empty())
      _floatingNano.clear();
    else
      setFloatingNanoSlice(0);
  }

  std::span<std::uint32_t const> nanoSliceOffsets(RawMicroSlice const& micro)
  {
    // The span looks into the microslice's own list and goes stale when that view is placed again,
    // cleared or destroyed.
    return micro._nanoOffsets;
  }

  bool RawMicroSlice::setFloatingNanoSlice(std::uint32_t index)
  {
    // A bad index leaves the floating nanoslice where it was.
    if (index >= _nanoOffsets.size()) return false;
    std::uint32_t const* nano = _Buffer + _nanoOffsets[index];
    std::uint32_t const version = getField(nano[0], nanohdr::MASK_Version, nanohdr::SHIFT_Version);
    // The decoder is looked up on each move because nanoslices of one microslice may differ in
    // version.
    _floatingNano.bind(nano, getNanoSliceDecoder(version));
    return true;
  }

} // namespace quill
