#ifndef PYXBaseDataProducts_RawHitMaker_h
#define PYXBaseDataProducts_RawHitMaker_h
// kelopyx::RawHitMaker: the hits of one millislice, made from the words of
// its nanoslices, for readers that walk a millislice themselves.
//
// make(highWord, nano) gives exactly the hit that the raw constructor
// DAQHit(milli, theNano) gives for the nanoslice at `nano`, when the
// millislice has this header and its floating microslice has high word
// `highWord`: the same fields, and the same errors in the same order (a
// detector id without a channel map first, then the pulse height's).  What
// that constructor looks up for every hit is looked up once here:
//
//   * the channel map and the DCM's channels (loom::DCMChannels), when the
//     maker is made; a detector id without a map is only reported by make,
//     so a millislice without hits makes no error, as with the constructor;
//   * how each nanoslice version gives its pulse height, from the version
//     table, once per program: version 0 its PulseHeight field, the
//     sampled versions sample nPretrig minus sample nPretrig - kDCSDistance
//     (kept to 16 bits); versions the constructor refuses go through the
//     constructor's own code, so they fail in the same way.
//
// The per-hit part is inline and makes no call on the way of a good hit.
//
//   kelopyx::RawHitMaker const maker{*milli.getHeader()};
//   for (std::uint32_t offset : micro->getNanoSliceOffsets())
//     hits.push_back(maker.make(micro->getHighWord(), micro->getBuffer() + offset));
//
// `nano` must point at a nanoslice whose words have been checked as quill's
// microslice checks them (all its words may be read; for a version without
// a layout, at least its header word).

#include "PYXBaseDataProducts/DAQHit.h"
#include "loom/Loom.h"
#include "quill/RawMilliSliceHeader.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <string>

namespace kelopyx {

  class RawHitMaker {
  public:
    // For the millislice with this header (detector, diblock and DCM).
    explicit RawHitMaker(quill::RawMilliSliceHeader const& header);

    DAQHit make(std::uint32_t highWord, std::uint32_t const* nano) const
    {
      return DAQHit{*this, highWord, nano};
    }

    // The same hit with the time and pulse height given instead of its own,
    // for readers that take them from the samples (the input source with
    // the waveform service): detector, channel, plane, cell, view and the
    // overflow flag as make gives them.  Fails as make fails.
    DAQHit make(std::uint32_t highWord,
                std::uint32_t const* nano,
                kelopyx::TDC tdc,
                kelopyx::ADC adc) const;

    // Why make fails for this nanoslice: the message of the error it would
    // raise, alone ("Invalid ADC Value: 65136 (the largest valid pulse
    // height is 4096)", "no channel map for detector id 3 ...", "NanoSlice
    // Version 7 is not allowed", ...; without the framework's frame or the
    // raw-format library's stack trace), or "" when it makes the hit.
    // Writes nothing to standard error and raises nothing, so that a reader
    // can leave out the hits that cannot be made without an exception each.
    std::string fault(std::uint32_t const* nano) const;

    // Whether make gives the hit of this nanoslice without an error and
    // without the constructor's own code (a map, a version whose pulse
    // height is read directly, a pulse height of at most kMaxValidADC).
    // For readers that must not report a hit's error before they know the
    // whole millislice is sound.
    bool makesDirectly(std::uint32_t const* nano) const
    {
      PulseHeightRule const& rule = ruleOf(nano[0]);
      return map_ != nullptr && rule.direct && pulseHeight(rule, nano).val <= kMaxValidADC;
    }

    // How the pulse height of one nanoslice version is read when it can be
    // read straight from the words: ((word A >> shift A) & mask A) minus
    // ((word B >> shift B) & mask B), in unsigned arithmetic kept to 16
    // bits.  direct is false for versions that go through the constructor.
    struct PulseHeightRule {
      bool direct;
      std::uint8_t wordA, shiftA, wordB, shiftB;
      std::uint32_t maskA, maskB;
    };
    // The rules of nanoslice versions 0..31 (a 5-bit field).
    static PulseHeightRule const* pulseHeightRules();

  private:
    friend class DAQHit;

    static constexpr std::uint32_t kVersionShift = 21; // of nanosliceheader::MASK_Version
    static constexpr std::uint32_t kFEBShift = 3;      // of MASK_FEBId
    static constexpr std::uint32_t kPixelShift = 16;   // of MASK_PixelAddr

    PulseHeightRule const& ruleOf(std::uint32_t head) const
    {
      return rules_[(head & quill::version0::nanosliceheader::MASK_Version) >> kVersionShift];
    }

    static kelopyx::ADC pulseHeight(PulseHeightRule const& rule, std::uint32_t const* nano)
    {
      std::uint32_t const a = (nano[rule.wordA] >> rule.shiftA) & rule.maskA;
      std::uint32_t const b = (nano[rule.wordB] >> rule.shiftB) & rule.maskB;
      return kelopyx::ADC{static_cast<kelopyx::ADC::value_type>(a - b)};
    }

    // The hit as DAQHit's raw constructor makes it (with its errors).
    DAQHit makeThroughTheConstructor(std::uint32_t highWord, std::uint32_t const* nano) const;
    // The pulse height by the constructor's own code (ADC_Extraction, with
    // its errors; no check of the limit).
    kelopyx::ADC pulseHeightThroughTheConstructor(DAQHit const& hit, std::uint32_t const* nano) const;

    std::int32_t detID_;
    loom::Loom const* map_; // null: no map for detID_
    PulseHeightRule const* rules_;
    loom::DCMChannels channels_;
  };

  inline DAQHit::DAQHit(RawHitMaker const& maker, std::uint32_t highWord, std::uint32_t const* nano)
  {
    namespace nh = quill::version0::nanosliceheader;
    std::uint32_t const head = nano[0];
    RawHitMaker::PulseHeightRule const& rule = maker.ruleOf(head);
    kelopyx::ADC const adc = RawHitMaker::pulseHeight(rule, nano);
    if (maker.map_ == nullptr || !rule.direct || adc.val > kMaxValidADC) [[unlikely]] {
      *this = maker.makeThroughTheConstructor(highWord, nano);
      return;
    }
    // Field by field into place: no copy of a whole hit.
    loom::DCMChannels::Channel const channel =
      maker.channels_((head & nh::MASK_FEBId) >> RawHitMaker::kFEBShift,
                      (head & nh::MASK_PixelAddr) >> RawHitMaker::kPixelShift);
    _theDetID = maker.detID_;
    _theChannel = channel.code;
    _thePlane = kelopyx::Plane{static_cast<kelopyx::Plane::value_type>(channel.logical >> 16)};
    _theCell = kelopyx::Cell{static_cast<kelopyx::Cell::value_type>(channel.logical & 0xFFFFu)};
    _theView = kelopyx::View{static_cast<kelopyx::View::value_type>(channel.view)};
    _theADC = adc;
    _theTDC = kelopyx::TDC{(std::uint64_t{highWord} << 32) | nano[1]};
    _FEBOverflowError = (head & nh::MASK_OverflowError) != 0;
  }

} // namespace kelopyx

#endif
