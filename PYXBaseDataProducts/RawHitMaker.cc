// Hits of one millislice from the words of its nanoslices (see
// PYXBaseDataProducts/RawHitMaker.h).

#include "PYXBaseDataProducts/RawHitMaker.h"

#include "cetlib/exception.h"
#include "quill/NanoSliceVersionConvention.h"

#include <algorithm>
#include <array>
#include <exception>
#include <string>

namespace kelopyx {

  namespace {

    // Nanoslice words as RawNanoSlice.h lays them out: the PulseHeight of
    // version 0, and sample i of the sampled versions in word 2 + i / 2
    // (even samples in the upper half).
    constexpr std::uint32_t kFirstSampleWord = 2;

    // A nanoslice of up to kMaxNanoSliceWords words whose 16-bit halves all
    // differ, to check a rule against quill's own decoder.
    std::array<std::uint32_t, quill::kMaxNanoSliceWords> probeWords()
    {
      std::array<std::uint32_t, quill::kMaxNanoSliceWords> words{};
      for (std::uint32_t k = 0; k < words.size(); ++k)
        words[k] = ((0x0A01u + 2 * k) << 16) | (0x0B02u + 2 * k);
      return words;
    }

    std::uint32_t apply(RawHitMaker::PulseHeightRule const& r, std::uint32_t const* nano)
    {
      return static_cast<kelopyx::ADC::value_type>(((nano[r.wordA] >> r.shiftA) & r.maskA) -
                                                   ((nano[r.wordB] >> r.shiftB) & r.maskB));
    }

    RawHitMaker::PulseHeightRule sampleOf(std::uint32_t index)
    {
      return {true, static_cast<std::uint8_t>(kFirstSampleWord + index / 2),
              static_cast<std::uint8_t>(index % 2 == 0 ? 16 : 0), 0, 0, 0xFFFFu, 0};
    }

    // The rule of one version, or a rule that is not direct when the
    // constructor would refuse the version or its decoder reads otherwise.
    RawHitMaker::PulseHeightRule ruleFor(std::uint32_t version,
                                        quill::NanoSliceVersionConvention const& table)
    {
      RawHitMaker::PulseHeightRule const none{false, 0, 0, 0, 0, 0, 0};
      quill::NanoSliceDecoder const* decoder = quill::getNanoSliceDecoder(version);
      auto const ver = static_cast<quill::version_t>(version);
      if (decoder == nullptr || !table.checkVersion(ver, false)) return none;
      auto const probe = probeWords();

      if (version == 0) {
        namespace v0 = quill::version0::rawnano;
        RawHitMaker::PulseHeightRule const rule{
          true, v0::WORD_PulseHeight, static_cast<std::uint8_t>(v0::SHIFT_PulseHeight), 0, 0,
          v0::MASK_PulseHeight >> v0::SHIFT_PulseHeight, 0};
        bool const same =
          apply(rule, probe.data()) ==
          static_cast<kelopyx::ADC::value_type>(decoder->pulseHeight(probe.data()));
        return same ? rule : none;
      }

      std::uint32_t const nSamples = table.getNSamples(ver);
      std::uint32_t const nPretrig = table.getNPretriggeredSamples(ver);
      if (!(nSamples > nPretrig) || !(nPretrig >= kDCSDistance) || nPretrig >= decoder->nSamples)
        return none;
      RawHitMaker::PulseHeightRule const at = sampleOf(nPretrig);
      RawHitMaker::PulseHeightRule const before = sampleOf(nPretrig - kDCSDistance);
      RawHitMaker::PulseHeightRule const rule{true, at.wordA, at.shiftA, before.wordA,
                                              before.shiftA, 0xFFFFu, 0xFFFFu};
      std::uint32_t const expected = decoder->value(probe.data(), nPretrig) -
                                     decoder->value(probe.data(), nPretrig - kDCSDistance);
      bool const same = apply(rule, probe.data()) ==
                        static_cast<kelopyx::ADC::value_type>(expected);
      return same && rule.wordA < decoder->sizeWords && rule.wordB < decoder->sizeWords ? rule
                                                                                         : none;
    }

  } // namespace

  RawHitMaker::PulseHeightRule const* RawHitMaker::pulseHeightRules()
  {
    static auto const rules = [] {
      quill::NanoSliceVersionConvention const table;
      std::array<PulseHeightRule, 32> all{};
      for (std::uint32_t v = 0; v < all.size(); ++v) all[v] = ruleFor(v, table);
      return all;
    }();
    return rules.data();
  }

  RawHitMaker::RawHitMaker(quill::RawMilliSliceHeader const& header)
    : detID_{static_cast<std::int32_t>(header.getDetId())}
    , map_{loom::Loom::find(detID_)}
    , rules_{pulseHeightRules()}
  {
    if (map_ != nullptr)
      channels_ = map_->dcmChannels(detID_, header.getDiblockId(), header.getDCMId());
  }

  DAQHit RawHitMaker::makeThroughTheConstructor(std::uint32_t highWord,
                                                std::uint32_t const* nano) const
  {
    // The raw constructor's steps in its order: the map first (without one
    // getInstance raises the constructor's error) ...
    if (map_ == nullptr) loom::Loom::getInstance(detID_);
    namespace nh = quill::version0::nanosliceheader;
    std::uint32_t const head = nano[0];
    loom::DCMChannels::Channel const channel =
      channels_((head & nh::MASK_FEBId) >> kFEBShift, (head & nh::MASK_PixelAddr) >> kPixelShift);
    DAQHit hit{detID_,
               channel.code,
               kelopyx::Plane{static_cast<kelopyx::Plane::value_type>(channel.logical >> 16)},
               kelopyx::Cell{static_cast<kelopyx::Cell::value_type>(channel.logical & 0xFFFFu)},
               kelopyx::View{static_cast<kelopyx::View::value_type>(channel.view)},
               kelopyx::ADC{0},
               kelopyx::TDC{(std::uint64_t{highWord} << 32) | nano[1]},
               (head & nh::MASK_OverflowError) != 0};
    // ... then the pulse height, by the constructor's own code.
    hit._theADC = pulseHeightThroughTheConstructor(hit, nano);
    if (hit._theADC.val > kMaxValidADC) DAQHit::rejectADC(hit._theADC);
    return hit;
  }

  kelopyx::ADC RawHitMaker::pulseHeightThroughTheConstructor(DAQHit const& hit,
                                                            std::uint32_t const* nano) const
  {
    // A version without a layout is refused by the view with the version
    // table's error, as ADC_Extraction would refuse it.
    std::uint32_t const version =
      (nano[0] & quill::version0::nanosliceheader::MASK_Version) >> kVersionShift;
    quill::NanoSliceDecoder const* decoder = quill::getNanoSliceDecoder(version);
    quill::RawNanoSlice const view{nano, decoder != nullptr ? decoder->sizeWords : 1};
    return hit.ADC_Extraction(&view);
  }

  DAQHit RawHitMaker::make(std::uint32_t highWord,
                           std::uint32_t const* nano,
                           kelopyx::TDC tdc,
                           kelopyx::ADC adc) const
  {
    DAQHit hit{*this, highWord, nano};
    hit._theTDC = tdc;
    hit._theADC = adc;
    return hit;
  }

  std::string RawHitMaker::fault(std::uint32_t const* nano) const
  {
    if (makesDirectly(nano)) return {};
    // The errors in the constructor's order: the map, then the pulse height.
    try {
      if (map_ == nullptr) loom::Loom::getInstance(detID_);
      kelopyx::ADC const adc = pulseHeightThroughTheConstructor(DAQHit{}, nano);
      return adc.val > kMaxValidADC ? DAQHit::invalidADCText(adc) : std::string{};
    }
    catch (cet::exception const& e) {
      return e.explain_self();
    }
    catch (std::exception const& e) {
      // quill's text goes on with where it was raised and a stack trace.
      std::string text = e.what();
      text.erase(std::min(text.find('\n'), text.size()));
      return text;
    }
  }

} // namespace kelopyx
