// The portable way of making the hits of a millislice, and what both ways
// share (see PYXCore/MilliSliceHits.h).

#include "PYXCore/MilliSliceHits.h"

#include "PYXCore/RawHitMaker.h"
#include "quill/DataFormatException.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <string_view>
#include <utility>

namespace kelopyx {

  MilliSliceHits::~MilliSliceHits() = default;

  std::string detail::contentComplaint(std::exception const& e)
  {
    // Only a view of the exception's own text, hence the copy into a string on return.
    std::string_view text = e.what();
    if (auto const cut = text.find("\n    Stack trace:"); cut != std::string_view::npos)
      text = text.substr(0, cut);
    return std::string{text};
  }

  namespace {

    // The millislice copied, placed microslice by microslice and nanoslice
    // by nanoslice, each hit made by DAQHit's raw constructor.
    class PortableMilliSliceHits final : public MilliSliceHits {
    public:
      bool take(std::uint8_t const* data, std::uint32_t words) override
      {
        // The caller must have checked that this many bytes are there. Any answer but rds_complete
        // counts as a failure, and read then gives up the milliblock.
        return milli_.readData(data, std::size_t{4} * words) == quill::rds_complete;
      }

      quill::RawMilliSliceHeader const& header() const override { return *milli_.getHeader(); }

      // Malformed content is reported before any hit is added, while a single hit that cannot be
      // made is counted and passed over.
      MilliSliceReport appendHits(HitList& hits, HitTiming const& timing) override
      {
        MilliSliceReport report;
        std::uint32_t nMicro = 0;
        try {
          // Alone in the try block, so that exceptions thrown later, such as those of the timing,
          // reach the caller instead of being reported as malformed content.
          nMicro = milli_.getNumMicroSlices(); // checks the whole content
        }
        catch (quill::DataFormatException const& e) {
          report.malformed = detail::contentComplaint(e);
          return report;
        }
        auto const detID = static_cast<std::int32_t>(header().getDetId());
        for (std::uint32_t m = 0; m < nMicro; ++m) {
          // Place first, then fetch. The references serve this round only, as the next placing may
          // change what they refer to.
          milli_.setFloatingMicroSlice(m);
          quill::RawMicroSlice& micro = *milli_.getFloatingMicroSlice();
          std::uint32_t const nNano = micro.getNumNanoSlices();
          for (std::uint32_t n = 0; n < nNano; ++n) {
            micro.setFloatingNanoSlice(n);
            quill::RawNanoSlice const& nano = *micro.getFloatingNanoSlice();
            // Asked first, so that the constructor never writes its
            // complaint to standard error.
            if (std::string why = RawHitMaker::fault(detID, nano); !why.empty()) {
              // Only the first fault sets the place and reason: faults at nanoslices 4, 7 and 9 of
              // microslice 0 give leftOut 3 and firstNano 4.
              if (report.leftOut++ == 0) {
                report.firstMicro = m;
                report.firstNano = n;
                report.firstReason = std::move(why);
              }
              continue;
            }
            // An empty timing must not be called. As the fault check comes first, a timing is not
            // asked about hits that are left out.
            if (!timing) {
              hits.emplace_back(&milli_, &nano);
              continue;
            }
            kelopyx::TDC tdc{0};
            kelopyx::ADC adc{0};
            timing(micro, nano, tdc, adc);
            hits.push_back(RawHitMaker::retimed(DAQHit{&milli_, &nano}, tdc, adc));
          }
        }
        return report;
      }

    private:
      // Reused for each millislice, so a new take changes what header() shows.
      quill::RawMilliSlice milli_{19, kMilliSliceVersion};
    };

  } // namespace

  std::unique_ptr<MilliSliceHits> makePortableMilliSliceHits()
  {
    return std::make_unique<PortableMilliSliceHits>();
  }

  std::unique_ptr<MilliSliceHits> makeMilliSliceHits()
  {
#if KELO_FAST_RAW_DECODING
    return makeFastMilliSliceHits();
#else
    // Also taken when KELO_FAST_RAW_DECODING is not defined, since the preprocessor reads an
    // unknown name as 0.
    return makePortableMilliSliceHits();
#endif
  }

} // namespace kelopyx
