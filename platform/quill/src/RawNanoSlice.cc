// The nanoslice decoders, one per version with a layout, and the nanoslice
// view that binds them (layouts in quill/RawNanoSlice.h).

#include "quill/RawNanoSlice.h"

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"

#include <string>

namespace quill {

  namespace {

    namespace nanohdr = version0::nanosliceheader;
    namespace v0 = version0::rawnano;
    namespace first = version1::rawnano;
    namespace second = version2::rawnano;

    // Word of the first sample word, counted from the nanoslice's header.
    constexpr std::uint32_t kFirstSampleWord = 2;

    // Shared by all the decoders below that have a layout.
    std::uint32_t timeStamp(std::uint32_t const* nano)
    {
      return getField(nano[v0::WORD_TimeStamp], v0::MASK_TimeStamp, v0::SHIFT_TimeStamp);
    }

    std::uint32_t pulseHeightV0(std::uint32_t const* nano)
    {
      return getField(nano[v0::WORD_PulseHeight], v0::MASK_PulseHeight, v0::SHIFT_PulseHeight);
    }

    // Stands in for versions that carry samples only, so a decoder with a layout has no null
    // function to test for.
    std::uint32_t noPulseHeight(std::uint32_t const*) { return 0; }

    // Version 0 holds the board's DCS result: a step from a zero baseline.
    std::uint32_t valueV0(std::uint32_t const* nano, std::uint32_t index)
    {
      // Any index but 0 gives the pulse height, with no upper bound. For a pulse height of 300,
      // indices 0 and 1 give 0 and 300, so their difference is the height.
      return index == 0 ? 0 : pulseHeightV0(nano);
    }

    template <std::uint32_t NSamples>
    std::uint32_t sample(std::uint32_t const* nano, std::uint32_t index)
    {
      // Without this test an index past the last sample would read words of the next nanoslice or
      // beyond the buffer.
      if (index >= NSamples) return 0;
      // Two samples share a word, the even one in Value1 and the odd one in Value2. Index 5 reads
      // word 2 + 2 = 4 and takes Value2.
      std::uint32_t const word = nano[kFirstSampleWord + index / 2];
      return index % 2 == 0 ? getField(word, first::MASK_Value1, first::SHIFT_Value1)
                            : getField(word, second::MASK_Value2, second::SHIFT_Value2);
    }

    // Sample versions: 2 + nSamples / 2 words.
    template <std::uint32_t Version, std::uint32_t NSamples>
    constexpr NanoSliceDecoder sampleDecoder()
    {
      // Eight samples make 2 + 4 = 6 words, and 20 make 12. The division drops a remainder, so
      // NSamples must be even.
      return {Version, kFirstSampleWord + NSamples / 2, NSamples, &timeStamp, &noPulseHeight,
              &sample<NSamples>};
    }

    // The version is the index into this table, so rows must stay in version order without gaps. A
    // version without a layout keeps its place with a size of 0.
    constexpr NanoSliceDecoder kDecoders[] = {
      {0, v0::RAWNANOSLICE_SIZE, 1, &timeStamp, &pulseHeightV0, &valueV0},
      {1, 0, 0, nullptr, nullptr, nullptr}, // no layout
      sampleDecoder<2, 8>(),
      sampleDecoder<3, 4>(),
      sampleDecoder<4, 14>(),
      sampleDecoder<5, 20>(),
    };

    static_assert(kDecoders[2].sizeWords == version2::RAWNANOSLICE_SIZE);
    static_assert(kDecoders[3].sizeWords == version3::RAWNANOSLICE_SIZE);
    static_assert(kDecoders[4].sizeWords == version4::RAWNANOSLICE_SIZE);
    static_assert(kDecoders[5].sizeWords == version5::RAWNANOSLICE_SIZE);
    // nanoSliceWords states the same sizes a second time. All 32 values of the five-bit version
    // field are compared, so changing one place without the other stops the build.
    static_assert([] {
      for (std::uint32_t v = 0; v < 32; ++v)
        if (nanoSliceWords(v) != (v < std::size(kDecoders) ? kDecoders[v].sizeWords : 0))
          return false;
      return true;
    }());

    // Built on the first call and then shared, so its construction does not depend on the order in
    // which other files' variables are filled.
    NanoSliceVersionConvention const& versionTable()
    {
      static NanoSliceVersionConvention const table;
      return table;
    }

  } // namespace

  // Null stands both for a version beyond the table and for a row without a layout. Otherwise the
  // pointer leads into the constant table and stays valid for the whole run.
  NanoSliceDecoder const* getNanoSliceDecoder(std::uint32_t version)
  {
    if (version >= std::size(kDecoders) || kDecoders[version].sizeWords == 0) return nullptr;
    return &kDecoders[version];
  }

  // A view not yet placed has the version 0 decoder, so _decoder is not null.
  RawNanoSlice::RawNanoSlice() : _header{}, _decoder{&kDecoders[0]} {}

  RawNanoSlice::RawNanoSlice(std::uint32_t const* words, std::size_t availableWords)
    : RawNanoSlice{}
  {
    setBufferSource(words, availableWords);
  }

  // Each check relies on the one before: the version comes from the first word, the layout from
  // the version, the needed length from the layout. All of them come before bind(), so a throw
  // leaves the view where it was. More words than needed are fine.
  void RawNanoSlice::setBufferSource(std::uint32_t const* words, std::size_t availableWords)
  {
    if (words == nullptr || availableWords == 0)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "no words for a nanoslice header", "RawNanoSlice", "");
    std::uint32_t const version =
      getField(words[0], nanohdr::MASK_Version, nanohdr::SHIFT_Version);
    // With true as its second argument this throws for a refused version instead of returning
    // false.
    versionTable().checkVersion(static_cast<version_t>(version), true);
    NanoSliceDecoder const* decoder = getNanoSliceDecoder(version);
    if (decoder == nullptr)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "NanoSlice Version " + std::to_string(version) +
                                  " has no known layout",
                                "RawNanoSlice", "");
    // A version 5 nanoslice takes 12 words, so 11 are refused here and 12 pass.
    if (decoder->sizeWords > availableWords)
      throw DataFormatException(__PRETTY_FUNCTION__, __FILE__, __LINE__,
                                "a version-" + std::to_string(version) + " nanoslice needs " +
                                  std::to_string(decoder->sizeWords) + " words, only " +
                                  std::to_string(availableWords) + " are there",
                                "RawNanoSlice", "");
    bind(words, decoder);
  }

  // Buffer, header and decoder are reset together, so that the decoder in use fits the words the
  // view points at.
  void RawNanoSlice::clear()
  {
    _Buffer = zeroWords();
    _header.setBufferSource(_Buffer);
    _decoder = &kDecoders[0];
  }

  // Checks nothing. The caller must already know that the decoder belongs to the version in these
  // words and that all its words are there.
  void RawNanoSlice::bind(std::uint32_t const* words, NanoSliceDecoder const* decoder)
  {
    _Buffer = words;
    _header.setBufferSource(words);
    _decoder = decoder;
  }

} // namespace quill
