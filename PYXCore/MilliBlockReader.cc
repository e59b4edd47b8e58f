// Milliblock decoding (see PYXCore/MilliBlockReader.h).

#include "PYXCore/MilliBlockReader.h"

#include "PYXCore/MilliSliceHits.h"
#include "quill/RawMilliSliceHeader.h"
#include "quill/RawNanoSlice.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

namespace kelopyx {

  namespace {

    // Taken from the struct itself, so the copy in readMilliBlockHeader fills it exactly. It is
    // also the offset of the first millislice in read.
    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);
    // The smallest nanoslice (version 0, 3 words): no milliblock holds more
    // hits than its millislice bytes divided by this.
    constexpr std::size_t kMinBytesPerHit = 4 * quill::version0::rawnano::RAWNANOSLICE_SIZE;

    std::string hex(std::uint32_t value)
    {
      // The prefix, at most eight hex digits and the closing zero need 11 bytes, so no 32-bit
      // value is cut short.
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", value);
      return text;
    }

    // What is wrong with the header of the millislice in the first nbytes
    // bytes at `data` (marker, version, SliceSize against the bytes there),
    // before it is handed over; "" when nothing is.
    std::string milliSliceHeaderProblem(std::uint8_t const* data, std::size_t nbytes)
    {
      namespace hdr = quill::rawmillihdr;
      // The marker, version and size are all taken from these two words, so the WORD_ indices used
      // with field must be 0 or 1.
      constexpr std::size_t kPrefixBytes = 2 * sizeof(std::uint32_t);
      if (nbytes < kPrefixBytes)
        return "only " + std::to_string(nbytes) + " bytes, less than a millislice header";
      std::uint32_t words[2];
      // Copied rather than cast, because a byte pointer gives no promise of alignment for 32-bit
      // words.
      std::memcpy(words, data, kPrefixBytes);
      auto field = [&](std::uint32_t word, std::uint32_t mask, std::uint32_t shift) {
        return (words[word] & mask) >> shift;
      };
      std::uint32_t const marker = field(hdr::WORD_Marker, hdr::MASK_Marker, hdr::SHIFT_Marker);
      if (marker != hdr::Marker_value[0] && marker != hdr::Marker_value[1])
        return "millislice header marker " + hex(marker) + " is neither 0x7777 nor 0x7778";
      std::uint32_t const version = field(hdr::WORD_Version, hdr::MASK_Version, hdr::SHIFT_Version);
      if (version != kMilliSliceVersion)
        return "millislice header version " + std::to_string(version) +
               " is not the version read here (" + std::to_string(kMilliSliceVersion) + ")";
      std::uint32_t const size = field(hdr::WORD_SliceSize, hdr::MASK_SliceSize, hdr::SHIFT_SliceSize);
      // This lower bound also keeps read moving: it advances by 4 * SliceSize bytes, so a size of
      // 0 would leave it on the same millislice.
      if (size < hdr::MILLISLICEHEADER_SIZE)
        return "millislice SliceSize " + std::to_string(size) + " is below the " +
               std::to_string(hdr::MILLISLICEHEADER_SIZE) + " words of its header";
      if (size > kMaxMilliSliceWords)
        return "millislice SliceSize " + std::to_string(size) + " words is above the limit of " +
               std::to_string(kMaxMilliSliceWords);
      // Widened to 64 bits so that the product cannot wrap, whatever the limit above is. A
      // SliceSize of 10 claims 40 bytes and is refused when 36 are left.
      if (std::uint64_t{4} * size > nbytes)
        return "the millislice claims " + std::to_string(std::uint64_t{4} * size) + " bytes, only " +
               std::to_string(nbytes) + " are there";
      return {};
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
    // A cause may have a cause of its own, so the walk goes on until cause() gives null. The text
    // runs from the outermost message to the innermost.
    for (cet::exception const* c = cause(); c != nullptr; c = c->cause())
      text += ": " + c->explain_self();
    // Without a line break find gives npos, which erase would answer with out_of_range. The
    // minimum turns it into the size, where erase removes nothing.
    text.erase(std::min(text.find('\n'), text.size()));
    return text;
  }

  // ---------------------------------------------------------------- tally

  std::vector<std::string> SkipTally::addHits(SkippedHits const& skipped, std::uint64_t milliblock)
  {
    std::vector<std::string> warnings;
    for (SkippedHits::PerDCM const& d : skipped.dcms) {
      Counts& c = dcms_[d.dcm];
      // Tested before the count is added, so it holds only until the first hit left out. A DCM
      // known so far just from broken milliblocks still has 0 hits here and gets this warning too.
      if (c.hits == 0)
        warnings.push_back(describe(d.dcm) + ": milliblock " + std::to_string(milliblock) +
                           ": a hit that cannot be made is left out (" + d.firstReason +
                           "). Later hits of this DCM that cannot be made are left out too, "
                           "counted, and listed at the end of the job.");
      c.hits += d.count;
      // Right only if a DCM has one entry per milliblock, which read ensures by merging its
      // millislices. Two entries would count the milliblock twice.
      ++c.milliblocksWithHits;
    }
    return warnings;
  }

  std::optional<std::string> SkipTally::addBroken(MilliBlockError const& error, std::uint64_t milliblock)
  {
    std::string const what = "milliblock " + std::to_string(milliblock) +
                             " is broken and skipped whole (" + error.reason() + ").";
    if (!error.dcm()) {
      // The post-increment counts every milliblock while the test sees the old value: the first
      // sees 0 and gives the warning, the second sees 1 and gives nothing.
      if (unplaced_++ != 0) return std::nullopt;
      return what + " Later broken milliblocks are skipped too, counted, and listed at the end "
                    "of the job.";
    }
    Counts& c = dcms_[*error.dcm()];
    // Independent of the hit count, so a DCM already warned about for single hits still gets one
    // warning for its first broken milliblock.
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
      // With 3 hits from 2 milliblocks and 1 broken milliblock the line goes on: 3 hits left out
      // (in 2 milliblocks), 1 milliblock skipped whole. An entry with only one kind shows that
      // part without the comma.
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
    // read takes total_bytes as the end of its walk and relies on both bounds: below the header
    // size its subtraction for the reserve would wrap, and beyond the payload it would read
    // foreign bytes.
    if (header.total_bytes < kHeaderBytes)
      throw MilliBlockError() << "milliblock total_bytes " << header.total_bytes << " is below the "
                              << kHeaderBytes << " bytes of its own header";
    if (header.total_bytes > payload.size())
      throw MilliBlockError() << "milliblock total_bytes " << header.total_bytes
                              << " runs past the payload of " << payload.size() << " bytes";
    return header;
  }

  MilliBlockReader::MilliBlockReader() : MilliBlockReader{makeMilliSliceHits()} {}
  // slices must not be null, because read dereferences it without asking.
  MilliBlockReader::MilliBlockReader(std::unique_ptr<MilliSliceHits> slices)
    : slices_{std::move(slices)}
  {}
  MilliBlockReader::~MilliBlockReader() = default;
  // The moved-from reader is left without slices_, so it must be assigned a new reader before it
  // reads again.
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

  // Walks the millislices from the end of the header to total_bytes. Each one is checked, handed
  // to slices_ with take and turned into hits by appendHits, which adds to the one list. The event
  // header is filled only after the loop has ended well, which is why a throw leaves it unchanged.
  void MilliBlockReader::read(std::span<std::uint8_t const> payload,
                              std::uint64_t eventNumber,
                              HitList& hits,
                              EventHeader& header)
  {
    // Cleared before the header is read, because readMilliBlockHeader throws outside the try block
    // and the handler there would not empty them.
    hits.clear();
    skipped_.dcms.clear();
    RawMilliBlockHeader const block = readMilliBlockHeader(payload);
    std::size_t const end = block.total_bytes;
    // Room for the upper bound at once, so that appending need not grow the list. At 12 bytes a
    // hit, a total_bytes of 1232 reserves (1232 - 32) / 12 = 100 hits.
    hits.reserve((end - kHeaderBytes) / kMinBytesPerHit);

    // The sign of expected_count is tested before the cast: -1 would turn into 4294967295 and make
    // nearly every milliblock look short.
    bool missing = block.flags.incomplete || block.flags.truncated ||
                   (block.flags.expected_count > 0 &&
                    static_cast<std::uint32_t>(block.flags.expected_count) > block.millislice_count);

    MilliSliceHits& slice = *slices_;
    std::size_t pos = kHeaderBytes;
    // During the loop the index of the current millislice, after it the number found.
    std::uint32_t count = 0;
    // Where decoding stands, for the error messages.
    enum class Stage { reading, indexing, hits } stage = Stage::reading;
    std::uint32_t micro = 0;
    std::uint32_t nano = 0;
    // Reads the variables as they stand when it is called. The slice header is asked only past
    // Stage::reading, since before take has succeeded the slice does not hold this millislice.
    auto where = [&](std::ostream& os) -> std::ostream& {
      os << "millislice " << count;
      if (stage != Stage::reading)
        os << " (diblock " << slice.header().getDiblockId() << ", DCM " << slice.header().getDCMId()
           << ")";
      os << " at byte " << pos << " of the milliblock";
      if (stage == Stage::hits) os << ", microslice " << micro << ", nanoslice " << nano;
      return os << ": ";
    };
    // Without a value the error is counted by SkipTally as broken before any DCM could be named.
    auto dcmOf = [&]() -> std::optional<DCMAddress> {
      if (stage == Stage::reading) return std::nullopt;
      quill::RawMilliSliceHeader const& h = slice.header();
      return DCMAddress{h.getDetId(), h.getDiblockId(), h.getDCMId()};
    };
    // Returns the error and leaves the throwing to the caller. The stage must be right before the
    // call, since both the text and the DCM follow from it.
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
        // Set back for each millislice, so that a bad header is not reported under the DCM of the
        // millislice before it.
        stage = Stage::reading;
        micro = nano = 0;
        // Asked before anything is decoded: with a millislice_count of 2, bytes left after the
        // second millislice end the reading here.
        if (count == block.millislice_count)
          throw MilliBlockError()
            << "the milliblock holds more millislices than its millislice_count "
            << block.millislice_count << ": " << (end - pos) << " of its total_bytes " << end
            << " are left after them";
        std::uint8_t const* const bytes = payload.data() + pos;
        if (std::string const problem = milliSliceHeaderProblem(bytes, end - pos); !problem.empty())
          throw fail(problem);
        std::uint32_t sliceSize;
        std::memcpy(&sliceSize, bytes + 4 * quill::rawmillihdr::WORD_SliceSize, sizeof sliceSize);
        if (!slice.take(bytes, sliceSize))
          throw fail("the raw-format library cannot read the millislice");
        // Set between take and appendHits, so that an error in the content can already name the
        // DCM.
        stage = Stage::indexing;
        MilliSliceReport const report = slice.appendHits(hits, timing_);
        if (!report.malformed.empty()) throw fail(report.malformed);
        if (report.leftOut != 0) {
          // Has a value here because the stage is past reading, so it may be dereferenced below.
          std::optional<DCMAddress> const dcm = dcmOf();
          auto const known = std::find_if(skipped_.dcms.begin(), skipped_.dcms.end(),
                                          [&](SkippedHits::PerDCM const& s) { return s.dcm == *dcm; });
          // Several millislices may share a DCM. If millislices 0 and 3 leave out 2 and 5 hits,
          // one entry of 7 remains, with the reason from millislice 0.
          if (known != skipped_.dcms.end())
            known->count += report.leftOut;
          else {
            // Only makes where add the microslice and nanoslice to the reason. This must come
            // before pos and count move on, or the place would be that of the next millislice.
            stage = Stage::hits;
            micro = report.firstMicro;
            nano = report.firstNano;
            std::ostringstream reason;
            where(reason) << report.firstReason;
            skipped_.dcms.push_back({*dcm, report.leftOut, reason.str()});
          }
        }
        if (slice.header().getMissingData()) missing = true;
        // The header check has shown that these bytes fit in end - pos, so pos can reach end but
        // not pass it, and end - pos cannot wrap.
        pos += std::size_t{4} * sliceSize;
        ++count;
      }
      // Too many millislices are caught at the top of the loop, too few here, for instance 2 found
      // where 3 were stated.
      if (count != block.millislice_count)
        throw MilliBlockError() << "the milliblock's total_bytes " << end << " hold " << count
                                << " millislices, not its millislice_count "
                                << block.millislice_count;
    }
    catch (...) {
      // Earlier millislices have already added their hits, so these go too and the caller gets a
      // whole milliblock or none. The bare throw keeps the type of the exception.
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
    // Copied, because skipped() refers into the reader, which ends with this function.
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
