/*
 * Decodes one milliblock payload in a single pass: header first, then each millislice, its
 * microslices and their nanoslices, appending to hits. The cursor pos and the counters count,
 * micro and nano are shared by reference with the lambdas that word the messages, so they must be
 * current before anything can throw. A nanoslice whose hit cannot be built is tallied per DCM in
 * skipped, while a structural error ends the read with both lists empty.
 */
#ifndef PYXCore_test_ReferenceMilliBlockReader_h
#define PYXCore_test_ReferenceMilliBlockReader_h
// The yardstick of the milliblock reader's fast path: milliblock decoding
// the plain way, as MilliBlockReader.h describes it, with quill's copying
// readData, the floating microslice and nanoslice, and one DAQHit raw
// constructor per nanoslice, whose errors leave the hit out.  Same hits,
// hits left out (with their reasons), header and errors (texts included)
// as kelopyx::MilliBlockReader, only slower, and with the raw
// constructor's own output on standard error.

#include "PYXCore/MilliBlockReader.h"

#include "cetlib/exception.h"
#include "quill/DataFormatException.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <string_view>

namespace kelopyx::testdata {

  inline void referenceRead(std::span<std::uint8_t const> payload,
                            std::uint64_t eventNumber,
                            HitList& hits,
                            EventHeader& header,
                            SkippedHits& skipped)
  {
    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);
    auto shortText = [](std::exception const& e) {
      // The view points into the exception's own text, so it may be used only while that exception
      // is alive.
      std::string_view text = e.what();
      if (auto const cut = text.find("\n    Stack trace:"); cut != std::string_view::npos)
        text = text.substr(0, cut);
      return text;
    };

    // Cleared ahead of the header read, which lies outside the try block, so a throw there leaves
    // no earlier hits behind either.
    hits.clear();
    skipped.dcms.clear();
    RawMilliBlockHeader const block = readMilliBlockHeader(payload);
    std::size_t const end = block.total_bytes;
    // An expected count of 12 with a millislice_count of 10 marks data missing; an expected count
    // of 0 is not compared.
    bool missing = block.flags.incomplete || block.flags.truncated ||
                   (block.flags.expected_count > 0 &&
                    static_cast<std::uint32_t>(block.flags.expected_count) > block.millislice_count);

    quill::RawMilliSlice milli(19, 0);
    std::size_t pos = kHeaderBytes;
    std::uint32_t count = 0;
    // Tells where() what it may quote: the millislice header only once readData has completed, the
    // microslice and nanoslice numbers only inside the hit loops.
    enum class Stage { reading, indexing, hits } stage = Stage::reading;
    std::uint32_t micro = 0;
    std::uint32_t nano = 0;
    auto where = [&] {
      std::string text = "millislice " + std::to_string(count);
      if (stage != Stage::reading)
        text += " (diblock " + std::to_string(milli.getHeader()->getDiblockId()) + ", DCM " +
                std::to_string(milli.getHeader()->getDCMId()) + ")";
      text += " at byte " + std::to_string(pos) + " of the milliblock";
      if (stage == Stage::hits)
        text += ", microslice " + std::to_string(micro) + ", nanoslice " + std::to_string(nano);
      return text + ": ";
    };
    auto dcm = [&] {
      quill::RawMilliSliceHeader const& h = *milli.getHeader();
      return DCMAddress{h.getDetId(), h.getDiblockId(), h.getDCMId()};
    };
    // Keeps one entry per DCM with the first reason only: three refused hits of one DCM give a
    // count of 3 and the first one's text.
    auto skip = [&](std::string const& reason) {
      for (auto& s : skipped.dcms)
        if (s.dcm == dcm()) {
          ++s.count;
          return;
        }
      skipped.dcms.push_back({dcm(), 1, where() + reason});
    };

    try {
      while (pos < end) {
        stage = Stage::reading;
        micro = nano = 0;
        // Tested before reading, so surplus bytes are never decoded as a further millislice; too
        // few millislices show up after the loop.
        if (count == block.millislice_count)
          throw MilliBlockError()
            << "the milliblock holds more millislices than its millislice_count "
            << block.millislice_count << ": " << (end - pos) << " of its total_bytes " << end
            << " are left after them";
        if (milli.readData(payload.data() + pos, end - pos) != quill::rds_complete)
          throw MilliBlockError() << where() << milli.getReadErrorText();
        stage = Stage::indexing;
        try {
          std::uint32_t const nMicro = milli.getNumMicroSlices();
          stage = Stage::hits;
          for (micro = 0; micro < nMicro; ++micro) {
            milli.setFloatingMicroSlice(micro);
            quill::RawMicroSlice* const microSlice = milli.getFloatingMicroSlice();
            std::uint32_t const nNano = microSlice->getNumNanoSlices();
            for (nano = 0; nano < nNano; ++nano) {
              microSlice->setFloatingNanoSlice(nano);
              // Only failures in here cost a single hit; a DataFormatException from the calls
              // outside this inner try rejects the whole milliblock.
              try {
                hits.emplace_back(&milli, microSlice->getFloatingNanoSlice());
              }
              catch (cet::exception const& e) {
                skip(e.explain_self());
              }
              catch (std::exception const& e) {
                std::string const text = e.what();
                skip(text.substr(0, text.find('\n')));
              }
            }
            // Otherwise an error while opening the next microslice would quote the last one's
            // final nanoslice number.
            nano = 0;
          }
        }
        catch (quill::DataFormatException const& cause) {
          throw MilliBlockError(dcm()) << where() << shortText(cause);
        }
        if (milli.getHeader()->getMissingData()) missing = true;
        // sizeofdata counts 4-byte words, so 100 advances pos by 400 bytes.
        pos += std::size_t{4} * milli.sizeofdata();
        ++count;
      }
      if (count != block.millislice_count)
        throw MilliBlockError()
          << "the milliblock's total_bytes " << end << " hold " << count
          << " millislices, not its millislice_count " << block.millislice_count;
    }
    catch (...) {
      hits.clear();
      skipped.dcms.clear();
      throw;
    }

    // Reached only on success, so after a throw the caller's header is unchanged.
    header.timeStart = block.timeStart;
    header.eventNumber = eventNumber;
    header.missingData = missing;
    header.totalBytes = block.total_bytes;
    header.datablockCount = block.millislice_count;
  }

} // namespace kelopyx::testdata

#endif
