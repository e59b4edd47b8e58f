// Milliblock decoding (see PYXCore/MilliBlockReader.h).

#include "PYXCore/MilliBlockReader.h"

#include "PYXBaseDataProducts/RawHitMaker.h"
#include "cetlib/exception.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstring>
#include <exception>
#include <string>
#include <string_view>

namespace kelopyx {

  namespace {

    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);
    // The smallest nanoslice (version 0, 3 words): no milliblock holds more
    // hits than its millislice bytes divided by this.
    constexpr std::size_t kMinBytesPerHit = 4 * quill::version0::rawnano::RAWNANOSLICE_SIZE;

    // The text of a non-framework error, without the raw-format library's
    // stack trace.
    std::string_view shortText(std::exception const& e)
    {
      std::string_view text = e.what();
      if (auto const cut = text.find("\n    Stack trace:"); cut != std::string_view::npos)
        text = text.substr(0, cut);
      return text;
    }

  } // namespace

  RawMilliBlockHeader readMilliBlockHeader(std::span<std::uint8_t const> payload)
  {
    if (payload.size() < kHeaderBytes)
      throw cet::exception("MilliBlock")
        << "a payload of " << payload.size() << " bytes cannot hold the " << kHeaderBytes
        << "-byte milliblock header";
    RawMilliBlockHeader header;
    std::memcpy(&header, payload.data(), kHeaderBytes);
    if (header.total_bytes < kHeaderBytes)
      throw cet::exception("MilliBlock") << "milliblock total_bytes " << header.total_bytes
                                         << " is below the " << kHeaderBytes
                                         << " bytes of its own header";
    if (header.total_bytes > payload.size())
      throw cet::exception("MilliBlock") << "milliblock total_bytes " << header.total_bytes
                                         << " runs past the payload of " << payload.size()
                                         << " bytes";
    return header;
  }

  MilliBlockReader::MilliBlockReader() : milli_{std::make_unique<quill::RawMilliSlice>(19, 0)} {}
  MilliBlockReader::~MilliBlockReader() = default;
  MilliBlockReader::MilliBlockReader(MilliBlockReader&&) noexcept = default;
  MilliBlockReader& MilliBlockReader::operator=(MilliBlockReader&&) noexcept = default;

  void MilliBlockReader::read(artdaq::Fragment const& fragment, HitList& hits, EventHeader& header)
  {
    read(std::span<std::uint8_t const>{fragment.dataBeginBytes(), fragment.dataSizeBytes()},
         fragment.sequenceID(),
         hits,
         header);
  }

  void MilliBlockReader::read(std::span<std::uint8_t const> payload,
                              std::uint64_t eventNumber,
                              HitList& hits,
                              EventHeader& header)
  {
    hits.clear();
    RawMilliBlockHeader const block = readMilliBlockHeader(payload);
    std::size_t const end = block.total_bytes;
    hits.reserve((end - kHeaderBytes) / kMinBytesPerHit);

    bool missing = block.flags.incomplete || block.flags.truncated ||
                   (block.flags.expected_count > 0 &&
                    static_cast<std::uint32_t>(block.flags.expected_count) > block.millislice_count);

    quill::RawMilliSlice& milli = *milli_;
    std::size_t pos = kHeaderBytes;
    std::uint32_t count = 0;
    // Where decoding stands, for the error messages.
    enum class Stage { reading, indexing, hits } stage = Stage::reading;
    std::uint32_t micro = 0;
    std::uint32_t nano = 0;
    auto where = [&](cet::exception& e) -> cet::exception& {
      e << "millislice " << count;
      if (stage != Stage::reading)
        e << " (diblock " << milli.getHeader()->getDiblockId() << ", DCM "
          << milli.getHeader()->getDCMId() << ")";
      e << " at byte " << pos << " of the milliblock";
      if (stage == Stage::hits) e << ", microslice " << micro << ", nanoslice " << nano;
      return e << ": ";
    };

    try {
      while (pos < end) {
        stage = Stage::reading;
        micro = nano = 0;
        if (count == block.millislice_count)
          throw cet::exception("MilliBlock")
            << "the milliblock holds more millislices than its millislice_count "
            << block.millislice_count << ": " << (end - pos) << " of its total_bytes " << end
            << " are left after them";
        // In place: the millislice's words are read where they are.
        if (milli.view(payload.data() + pos, end - pos) != quill::rds_complete) {
          cet::exception e("MilliBlock");
          where(e) << milli.getReadErrorText();
          throw e;
        }
        stage = Stage::indexing;
        try {
          // What DAQHit's raw constructor looks up for each hit, once for
          // the millislice.
          RawHitMaker const maker{*milli.getHeader()};
          // One pass that checks the content and makes the hits, as long as
          // nothing is wrong.  When anything is (malformed content, a hit
          // that would fail), the hits of the millislice are made again
          // below in the order that reports the errors: the whole content
          // checked first, then hit by hit.
          std::size_t const before = hits.size();
          bool const made = milli.visitNanoSlices([&](std::uint32_t high, std::uint32_t const* nano) {
            if (!maker.makesDirectly(nano)) return false;
            hits.emplace_back(maker, high, nano);
            return true;
          });
          if (!made) {
            hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
            std::uint32_t const nMicro = milli.getNumMicroSlices();
            stage = Stage::hits;
            for (micro = 0; micro < nMicro; ++micro) {
              milli.setFloatingMicroSlice(micro);
              quill::RawMicroSlice const& microSlice = *milli.getFloatingMicroSlice();
              std::uint32_t const high = microSlice.getHighWord();
              std::uint32_t const* const words = microSlice.getBuffer();
              std::span<std::uint32_t const> const offsets = microSlice.getNanoSliceOffsets();
              for (nano = 0; nano < offsets.size(); ++nano)
                hits.emplace_back(maker, high, words + offsets[nano]);
              nano = 0;
            }
          }
        }
        catch (cet::exception const& cause) {
          cet::exception e("MilliBlock");
          where(e) << "cannot be decoded";
          throw cet::exception("MilliBlock", e.explain_self(), cause);
        }
        catch (std::exception const& cause) {
          cet::exception e("MilliBlock");
          where(e) << shortText(cause);
          throw e;
        }
        if (milli.getHeader()->getMissingData()) missing = true;
        pos += std::size_t{4} * milli.sizeofdata();
        ++count;
      }
      if (count != block.millislice_count)
        throw cet::exception("MilliBlock")
          << "the milliblock's total_bytes " << end << " hold " << count
          << " millislices, not its millislice_count " << block.millislice_count;
    }
    catch (...) {
      hits.clear();
      throw;
    }

    header.timeStart = block.timeStart;
    header.eventNumber = eventNumber;
    header.missingData = missing;
    header.totalBytes = block.total_bytes;
    header.datablockCount = block.millislice_count;
  }

  MilliBlockEvent readMilliBlock(artdaq::Fragment const& fragment)
  {
    MilliBlockEvent event;
    MilliBlockReader{}.read(fragment, event.hits, event.header);
    return event;
  }

  MilliBlockEvent readMilliBlock(std::span<std::uint8_t const> payload, std::uint64_t eventNumber)
  {
    MilliBlockEvent event;
    MilliBlockReader{}.read(payload, eventNumber, event.hits, event.header);
    return event;
  }

} // namespace kelopyx
