// Milliblock decoding (see PYXCore/MilliBlockReader.h).

#include "PYXCore/MilliBlockReader.h"

#include "PYXBaseDataProducts/RawHitMaker.h"
#include "quill/DataFormatException.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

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

    std::string plural(std::uint64_t n, char const* one, char const* many)
    {
      return std::to_string(n) + " " + (n == 1 ? one : many);
    }

  } // namespace

  std::string describe(DCMAddress const& dcm)
  {
    return "diblock " + std::to_string(dcm.diblock) + " DCM " + std::to_string(dcm.dcm) +
           " (detector " + std::to_string(dcm.detector) + ")";
  }

  std::uint64_t SkippedHits::total() const
  {
    std::uint64_t n = 0;
    for (PerDCM const& d : dcms) n += d.count;
    return n;
  }

  MilliBlockError::MilliBlockError(std::optional<DCMAddress> dcm)
    : cet::exception{"MilliBlock"}, dcm_{dcm}
  {}

  MilliBlockError::MilliBlockError(std::optional<DCMAddress> dcm,
                                   std::string const& message,
                                   cet::exception const& cause)
    : cet::exception{"MilliBlock", message, cause}, dcm_{dcm}
  {}

  std::string MilliBlockError::reason() const
  {
    std::string text = explain_self();
    for (cet::exception const* c = cause(); c != nullptr; c = c->cause())
      text += ": " + c->explain_self();
    text.erase(std::min(text.find('\n'), text.size()));
    return text;
  }

  // ---------------------------------------------------------------- tally

  std::vector<std::string> SkipTally::addHits(SkippedHits const& skipped, std::uint64_t milliblock)
  {
    std::vector<std::string> warnings;
    for (SkippedHits::PerDCM const& d : skipped.dcms) {
      Counts& c = dcms_[d.dcm];
      if (c.hits == 0)
        warnings.push_back(describe(d.dcm) + ": milliblock " + std::to_string(milliblock) +
                           ": a hit that cannot be made is left out (" + d.firstReason +
                           "). Later hits of this DCM that cannot be made are left out too, "
                           "counted, and listed at the end of the job.");
      c.hits += d.count;
      ++c.milliblocksWithHits;
    }
    return warnings;
  }

  std::optional<std::string> SkipTally::addBroken(MilliBlockError const& error, std::uint64_t milliblock)
  {
    std::string const what = "milliblock " + std::to_string(milliblock) +
                             " is broken and skipped whole (" + error.reason() + ").";
    if (!error.dcm()) {
      if (unplaced_++ != 0) return std::nullopt;
      return what + " Later broken milliblocks are skipped too, counted, and listed at the end "
                    "of the job.";
    }
    Counts& c = dcms_[*error.dcm()];
    if (c.brokenMilliblocks++ != 0) return std::nullopt;
    return describe(*error.dcm()) + ": " + what +
           " Later milliblocks broken at this DCM are skipped too, counted, and listed at the end "
           "of the job.";
  }

  std::string SkipTally::summary() const
  {
    if (empty()) return {};
    std::ostringstream os;
    os << "KeloPYX: hits and milliblocks left out because they could not be read:\n";
    for (auto const& [dcm, c] : dcms_) {
      os << "  " << describe(dcm) << ":";
      if (c.hits != 0)
        os << " " << plural(c.hits, "hit", "hits") << " left out (in "
           << plural(c.milliblocksWithHits, "milliblock", "milliblocks") << ")";
      if (c.hits != 0 && c.brokenMilliblocks != 0) os << ",";
      if (c.brokenMilliblocks != 0)
        os << " " << plural(c.brokenMilliblocks, "milliblock", "milliblocks") << " skipped whole";
      os << "\n";
    }
    if (unplaced_ != 0)
      os << "  broken before any DCM could be named: "
         << plural(unplaced_, "milliblock", "milliblocks") << " skipped whole\n";
    return os.str();
  }

  // ---------------------------------------------------------------- reader

  RawMilliBlockHeader readMilliBlockHeader(std::span<std::uint8_t const> payload)
  {
    if (payload.size() < kHeaderBytes)
      throw MilliBlockError()
        << "a payload of " << payload.size() << " bytes cannot hold the " << kHeaderBytes
        << "-byte milliblock header";
    RawMilliBlockHeader header;
    std::memcpy(&header, payload.data(), kHeaderBytes);
    if (header.total_bytes < kHeaderBytes)
      throw MilliBlockError() << "milliblock total_bytes " << header.total_bytes << " is below the "
                              << kHeaderBytes << " bytes of its own header";
    if (header.total_bytes > payload.size())
      throw MilliBlockError() << "milliblock total_bytes " << header.total_bytes
                              << " runs past the payload of " << payload.size() << " bytes";
    return header;
  }

  MilliBlockReader::MilliBlockReader() : milli_{std::make_unique<quill::RawMilliSlice>(19, 0)} {}
  MilliBlockReader::~MilliBlockReader() = default;
  MilliBlockReader::MilliBlockReader(MilliBlockReader&&) noexcept = default;
  MilliBlockReader& MilliBlockReader::operator=(MilliBlockReader&&) noexcept = default;

  void MilliBlockReader::setTiming(Timing timing)
  {
    timing_ = std::move(timing);
  }

  void MilliBlockReader::read(artdaq::Fragment const& fragment, HitList& hits, EventHeader& header)
  {
    read(std::span<std::uint8_t const>{fragment.dataBeginBytes(), fragment.dataSizeBytes()},
         fragment.sequenceID(),
         hits,
         header);
  }

  void MilliBlockReader::skip(DCMAddress const& dcm, std::function<std::string()> const& reason)
  {
    for (SkippedHits::PerDCM& s : skipped_.dcms)
      if (s.dcm == dcm) {
        ++s.count;
        return;
      }
    skipped_.dcms.push_back({dcm, 1, reason()});
  }

  void MilliBlockReader::read(std::span<std::uint8_t const> payload,
                              std::uint64_t eventNumber,
                              HitList& hits,
                              EventHeader& header)
  {
    hits.clear();
    skipped_.dcms.clear();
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
    auto where = [&](std::ostream& os) -> std::ostream& {
      os << "millislice " << count;
      if (stage != Stage::reading)
        os << " (diblock " << milli.getHeader()->getDiblockId() << ", DCM "
           << milli.getHeader()->getDCMId() << ")";
      os << " at byte " << pos << " of the milliblock";
      if (stage == Stage::hits) os << ", microslice " << micro << ", nanoslice " << nano;
      return os << ": ";
    };
    auto dcmOf = [&]() -> std::optional<DCMAddress> {
      if (stage == Stage::reading) return std::nullopt;
      quill::RawMilliSliceHeader const& h = *milli.getHeader();
      return DCMAddress{h.getDetId(), h.getDiblockId(), h.getDCMId()};
    };
    auto fail = [&](auto const&... what) {
      MilliBlockError e{dcmOf()};
      std::ostringstream text;
      where(text);
      (text << ... << what);
      e << text.str();
      return e;
    };

    try {
      while (pos < end) {
        stage = Stage::reading;
        micro = nano = 0;
        if (count == block.millislice_count)
          throw MilliBlockError()
            << "the milliblock holds more millislices than its millislice_count "
            << block.millislice_count << ": " << (end - pos) << " of its total_bytes " << end
            << " are left after them";
        // In place: the millislice's words are read where they are.
        if (milli.view(payload.data() + pos, end - pos) != quill::rds_complete)
          throw fail(milli.getReadErrorText());
        stage = Stage::indexing;
        quill::RawMilliSliceHeader const& milliHeader = *milli.getHeader();
        DCMAddress const dcm{milliHeader.getDetId(), milliHeader.getDiblockId(), milliHeader.getDCMId()};
        // What DAQHit's raw constructor looks up for each hit, once for the
        // millislice.
        RawHitMaker const maker{milliHeader};
        // One pass that checks the content and makes the hits, as long as
        // nothing is wrong.  When anything is (malformed content, a hit that
        // cannot be made) or the hits are timed, the millislice is read
        // again below the plain way: the whole content checked first, then
        // hit by hit.
        std::size_t const before = hits.size();
        bool const made =
          !timing_ && milli.visitNanoSlices([&](std::uint32_t high, std::uint32_t const* words) {
            if (!maker.makesDirectly(words)) return false;
            hits.emplace_back(maker, high, words);
            return true;
          });
        if (!made) {
          hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
          std::uint32_t nMicro = 0;
          try {
            nMicro = milli.getNumMicroSlices(); // checks the whole content
          }
          catch (quill::DataFormatException const& cause) {
            throw fail(shortText(cause));
          }
          stage = Stage::hits;
          for (micro = 0; micro < nMicro; ++micro) {
            milli.setFloatingMicroSlice(micro);
            quill::RawMicroSlice& microSlice = *milli.getFloatingMicroSlice();
            std::uint32_t const high = microSlice.getHighWord();
            std::uint32_t const* const words = microSlice.getBuffer();
            std::span<std::uint32_t const> const offsets = microSlice.getNanoSliceOffsets();
            for (nano = 0; nano < offsets.size(); ++nano) {
              std::uint32_t const* const nanoWords = words + offsets[nano];
              if (!maker.makesDirectly(nanoWords)) {
                if (std::string const why = maker.fault(nanoWords); !why.empty()) {
                  skip(dcm, [&] {
                    std::ostringstream reason;
                    where(reason) << why;
                    return reason.str();
                  });
                  continue;
                }
              }
              if (!timing_) {
                hits.emplace_back(maker, high, nanoWords);
                continue;
              }
              microSlice.setFloatingNanoSlice(nano);
              kelopyx::TDC tdc{0};
              kelopyx::ADC adc{0};
              timing_(microSlice, *microSlice.getFloatingNanoSlice(), tdc, adc);
              hits.push_back(maker.make(high, nanoWords, tdc, adc));
            }
            nano = 0;
          }
        }
        if (milliHeader.getMissingData()) missing = true;
        pos += std::size_t{4} * milli.sizeofdata();
        ++count;
      }
      if (count != block.millislice_count)
        throw MilliBlockError() << "the milliblock's total_bytes " << end << " hold " << count
                                << " millislices, not its millislice_count "
                                << block.millislice_count;
    }
    catch (...) {
      hits.clear();
      skipped_.dcms.clear();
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
    MilliBlockReader reader;
    reader.read(fragment, event.hits, event.header);
    event.skipped = reader.skipped();
    return event;
  }

  MilliBlockEvent readMilliBlock(std::span<std::uint8_t const> payload, std::uint64_t eventNumber)
  {
    MilliBlockEvent event;
    MilliBlockReader reader;
    reader.read(payload, eventNumber, event.hits, event.header);
    event.skipped = reader.skipped();
    return event;
  }

} // namespace kelopyx
