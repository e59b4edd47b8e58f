// The fast way of making the hits of a millislice (see
// PYXCore/MilliSliceHits.h).  The one file of the system that uses what the
// raw-format and channel-map libraries here offer beyond their reading
// interfaces (quill/MilliSliceInPlace.h, loom/DCMChannels.h): the
// millislice looked at in place, a one-pass walk over its nanoslices, the
// nanoslice decoders, and the DCM's channels decoded ahead.

#include "PYXCore/MilliSliceHits.h"

#include "PYXCore/RawHitMaker.h"
#include "loom/DCMChannels.h"
#include "loom/Loom.h"
#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <array>
#include <span>
#include <utility>

namespace kelopyx {

  static_assert(kMaxMilliSliceWords == quill::kMaxMilliSliceWords,
                "the reader takes the millislices the raw-format library reads");

  namespace {

    namespace nh = quill::version0::nanosliceheader;

    constexpr std::uint32_t kVersionShift = 21; // of nh::MASK_Version
    constexpr std::uint32_t kFEBShift = 3;      // of nh::MASK_FEBId
    constexpr std::uint32_t kPixelShift = 16;   // of nh::MASK_PixelAddr
    constexpr std::uint32_t kVersions = 32;     // a 5-bit field

    // How the pulse height of one nanoslice version is read straight from
    // its words: ((word A >> shift A) & mask A) minus ((word B >> shift B) &
    // mask B), in unsigned arithmetic kept to 16 bits.  Not direct for the
    // versions whose hits go the careful way (the version table refuses
    // them, or they lack pre-trigger samples).
    struct PulseHeightRule {
      bool direct;
      std::uint8_t wordA, shiftA, wordB, shiftB;
      std::uint32_t maskA, maskB;
    };

    kelopyx::ADC pulseHeightOf(PulseHeightRule const& rule, std::uint32_t const* nano)
    {
      std::uint32_t const a = (nano[rule.wordA] >> rule.shiftA) & rule.maskA;
      std::uint32_t const b = (nano[rule.wordB] >> rule.shiftB) & rule.maskB;
      return kelopyx::ADC{static_cast<kelopyx::ADC::value_type>(a - b)};
    }

    // Sample i of the sampled versions sits in word 2 + i / 2 (even samples
    // in the upper half), as RawNanoSlice.h lays them out.
    constexpr std::uint32_t kFirstSampleWord = 2;

    PulseHeightRule sampleOf(std::uint32_t index)
    {
      return {true, static_cast<std::uint8_t>(kFirstSampleWord + index / 2),
              static_cast<std::uint8_t>(index % 2 == 0 ? 16 : 0), 0, 0, 0xFFFFu, 0};
    }

    // A nanoslice whose 16-bit halves all differ, to check a rule against
    // the library's own decoder.
    std::array<std::uint32_t, quill::kMaxNanoSliceWords> probeWords()
    {
      std::array<std::uint32_t, quill::kMaxNanoSliceWords> words{};
      for (std::uint32_t k = 0; k < words.size(); ++k)
        words[k] = ((0x0A01u + 2 * k) << 16) | (0x0B02u + 2 * k);
      return words;
    }

    // The rule of one version, read off the version table and checked
    // against the decoder; not direct when either disagrees with the raw
    // constructor's way (ADC_Extraction).
    PulseHeightRule ruleFor(std::uint32_t version, quill::NanoSliceVersionConvention const& table)
    {
      PulseHeightRule const none{false, 0, 0, 0, 0, 0, 0};
      quill::NanoSliceDecoder const* decoder = quill::getNanoSliceDecoder(version);
      auto const ver = static_cast<quill::version_t>(version);
      if (decoder == nullptr || !table.checkVersion(ver, false)) return none;
      auto const probe = probeWords();

      if (version == 0) {
        namespace v0 = quill::version0::rawnano;
        PulseHeightRule const rule{
          true, v0::WORD_PulseHeight, static_cast<std::uint8_t>(v0::SHIFT_PulseHeight), 0, 0,
          v0::MASK_PulseHeight >> v0::SHIFT_PulseHeight, 0};
        bool const same = pulseHeightOf(rule, probe.data()).val ==
                          static_cast<kelopyx::ADC::value_type>(decoder->pulseHeight(probe.data()));
        return same ? rule : none;
      }

      std::uint32_t const nSamples = table.getNSamples(ver);
      std::uint32_t const nPretrig = table.getNPretriggeredSamples(ver);
      if (!(nSamples > nPretrig) || !(nPretrig >= kDCSDistance) || nPretrig >= decoder->nSamples)
        return none;
      PulseHeightRule const at = sampleOf(nPretrig);
      PulseHeightRule const before = sampleOf(nPretrig - kDCSDistance);
      PulseHeightRule const rule{true, at.wordA, at.shiftA, before.wordA, before.shiftA, 0xFFFFu, 0xFFFFu};
      std::uint32_t const expected = decoder->value(probe.data(), nPretrig) -
                                     decoder->value(probe.data(), nPretrig - kDCSDistance);
      bool const same =
        pulseHeightOf(rule, probe.data()).val == static_cast<kelopyx::ADC::value_type>(expected);
      return same && rule.wordA < decoder->sizeWords && rule.wordB < decoder->sizeWords ? rule : none;
    }

    class FastMilliSliceHits final : public MilliSliceHits {
    public:
      FastMilliSliceHits()
      {
        quill::NanoSliceVersionConvention const table;
        for (std::uint32_t v = 0; v < kVersions; ++v) rules_[v] = ruleFor(v, table);
      }

      bool take(std::uint8_t const* data, std::uint32_t words) override
      {
        // In place: the millislice's words are read where they are.
        return quill::viewMilliSlice(milli_, data, std::size_t{4} * words) == quill::rds_complete;
      }

      quill::RawMilliSliceHeader const& header() const override { return *milli_.getHeader(); }

      MilliSliceReport appendHits(HitList& hits, HitTiming const& timing) override
      {
        quill::RawMilliSliceHeader const& h = header();
        detID_ = static_cast<std::int32_t>(h.getDetId());
        map_ = loom::findLoom(detID_);
        channels_ = map_ != nullptr ? loom::dcmChannels(*map_, detID_, h.getDiblockId(), h.getDCMId())
                                    : loom::DCMChannels{};
        // One pass that checks the content and makes the hits, as long as
        // nothing is unusual.
        std::size_t const before = hits.size();
        if (!timing && map_ != nullptr &&
            quill::visitNanoSlices(milli_, [&](std::uint32_t high, std::uint32_t const* nano) {
              // direct(nano), with the pulse height read once.
              PulseHeightRule const& rule = ruleOf(nano[0]);
              if (!rule.direct) return false;
              kelopyx::ADC const adc = pulseHeightOf(rule, nano);
              if (adc.val > kMaxValidADC) return false;
              hits.push_back(hitOf(high, nano, adc));
              return true;
            }))
          return {};
        hits.erase(hits.begin() + static_cast<std::ptrdiff_t>(before), hits.end());
        return carefully(hits, timing);
      }

    private:
      PulseHeightRule const& ruleOf(std::uint32_t head) const
      {
        return rules_[(head & nh::MASK_Version) >> kVersionShift];
      }

      // Whether the hit of `nano` is made straight from its words: a map, a
      // version whose pulse height is read directly, a pulse height within
      // the limit.
      bool direct(std::uint32_t const* nano) const
      {
        PulseHeightRule const& rule = ruleOf(nano[0]);
        return map_ != nullptr && rule.direct && pulseHeightOf(rule, nano).val <= kMaxValidADC;
      }

      // The hit of `nano` from the tables, with the pulse height given.
      DAQHit hitOf(std::uint32_t high, std::uint32_t const* nano, kelopyx::ADC adc) const
      {
        std::uint32_t const head = nano[0];
        loom::DCMChannels::Channel const channel =
          channels_((head & nh::MASK_FEBId) >> kFEBShift, (head & nh::MASK_PixelAddr) >> kPixelShift);
        return RawHitMaker::make(
          detID_, channel.code,
          kelopyx::Plane{static_cast<kelopyx::Plane::value_type>(channel.logical >> 16)},
          kelopyx::Cell{static_cast<kelopyx::Cell::value_type>(channel.logical & 0xFFFFu)},
          kelopyx::View{static_cast<kelopyx::View::value_type>(channel.view)}, adc,
          kelopyx::TDC{(std::uint64_t{high} << 32) | nano[1]}, (head & nh::MASK_OverflowError) != 0);
      }

      DAQHit directHit(std::uint32_t high, std::uint32_t const* nano) const
      {
        return hitOf(high, nano, pulseHeightOf(ruleOf(nano[0]), nano));
      }

      // The content checked first, then nanoslice by nanoslice; hits that
      // cannot be made are left out, the others made from the tables (the
      // pulse height by the raw constructor's way where no rule reads it).
      MilliSliceReport carefully(HitList& hits, HitTiming const& timing)
      {
        MilliSliceReport report;
        std::uint32_t nMicro = 0;
        try {
          nMicro = milli_.getNumMicroSlices();
        }
        catch (quill::DataFormatException const& e) {
          report.malformed = detail::contentComplaint(e);
          return report;
        }
        for (std::uint32_t m = 0; m < nMicro; ++m) {
          milli_.setFloatingMicroSlice(m);
          quill::RawMicroSlice& micro = *milli_.getFloatingMicroSlice();
          std::uint32_t const high = micro.getHighWord();
          std::uint32_t const* const words = micro.getBuffer();
          std::span<std::uint32_t const> const offsets = quill::nanoSliceOffsets(micro);
          for (std::uint32_t n = 0; n < offsets.size(); ++n) {
            std::uint32_t const* const nano = words + offsets[n];
            bool const isDirect = direct(nano);
            if (!isDirect || timing) micro.setFloatingNanoSlice(n);
            if (!isDirect) {
              if (std::string why = RawHitMaker::fault(detID_, *micro.getFloatingNanoSlice()); !why.empty()) {
                if (report.leftOut++ == 0) {
                  report.firstMicro = m;
                  report.firstNano = n;
                  report.firstReason = std::move(why);
                }
                continue;
              }
            }
            DAQHit const hit = isDirect ? directHit(high, nano)
                                        : hitOf(high, nano, RawHitMaker::pulseHeight(*micro.getFloatingNanoSlice()));
            if (!timing) {
              hits.push_back(hit);
              continue;
            }
            kelopyx::TDC tdc{0};
            kelopyx::ADC adc{0};
            timing(micro, *micro.getFloatingNanoSlice(), tdc, adc);
            hits.push_back(RawHitMaker::retimed(hit, tdc, adc));
          }
        }
        return report;
      }

      quill::RawMilliSlice milli_{19, kMilliSliceVersion};
      std::array<PulseHeightRule, kVersions> rules_{};
      // Of the millislice taken.
      std::int32_t detID_ = 0;
      loom::Loom const* map_ = nullptr;
      loom::DCMChannels channels_;
    };

  } // namespace

  std::unique_ptr<MilliSliceHits> makeFastMilliSliceHits()
  {
    return std::make_unique<FastMilliSliceHits>();
  }

} // namespace kelopyx
