#ifndef PYXCore_test_ReferenceMilliBlockReader_h
#define PYXCore_test_ReferenceMilliBlockReader_h
// The yardstick of the milliblock reader's fast path: milliblock decoding
// the plain way, as MilliBlockReader.h describes it, with quill's copying
// readData, the floating microslice and nanoslice, and one DAQHit raw
// constructor per nanoslice.  Same hits, header and errors (texts
// included) as kelopyx::MilliBlockReader, only slower.

#include "PYXCore/MilliBlockReader.h"

#include "cetlib/exception.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <exception>
#include <span>
#include <string_view>

namespace kelopyx::testdata {

  inline void referenceRead(std::span<std::uint8_t const> payload,
                            std::uint64_t eventNumber,
                            HitList& hits,
                            EventHeader& header)
  {
    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);
    auto shortText = [](std::exception const& e) {
      std::string_view text = e.what();
      if (auto const cut = text.find("\n    Stack trace:"); cut != std::string_view::npos)
        text = text.substr(0, cut);
      return text;
    };

    hits.clear();
    RawMilliBlockHeader const block = readMilliBlockHeader(payload);
    std::size_t const end = block.total_bytes;
    bool missing = block.flags.incomplete || block.flags.truncated ||
                   (block.flags.expected_count > 0 &&
                    static_cast<std::uint32_t>(block.flags.expected_count) > block.millislice_count);

    quill::RawMilliSlice milli(19, 0);
    std::size_t pos = kHeaderBytes;
    std::uint32_t count = 0;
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
        if (milli.readData(payload.data() + pos, end - pos) != quill::rds_complete) {
          cet::exception e("MilliBlock");
          where(e) << milli.getReadErrorText();
          throw e;
        }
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
              hits.emplace_back(&milli, microSlice->getFloatingNanoSlice());
            }
            nano = 0;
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

} // namespace kelopyx::testdata

#endif
