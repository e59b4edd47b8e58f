#ifndef PYXCore_RawHitMaker_h
#define PYXCore_RawHitMaker_h
// kelopyx::RawHitMaker: what the milliblock reader's two ways of making
// hits (PYXCore/MilliSliceHits.h) need of the hit record beyond its
// constructors.  The one class the hit record lets set its fields.
//
//   * make: a hit with every field given, for a reader that has looked up
//     channel, plane, cell and view itself;
//   * retimed: a hit with its time and pulse height replaced (a reader
//     that takes them from the samples);
//   * fault: why DAQHit's raw constructor refuses a nanoslice, without the
//     constructor's output on standard error and without an exception, so
//     that a reader can leave such hits out quietly;
//   * pulseHeight: the raw constructor's pulse height of a nanoslice.

#include "PYXBaseDataProducts/DAQHit.h"

#include <cstdint>
#include <string>

namespace quill {
  class RawNanoSlice;
}

namespace kelopyx {

  class RawHitMaker {
  public:
    static DAQHit make(std::int32_t detID,
                       loom::dchan channel,
                       kelopyx::Plane plane,
                       kelopyx::Cell cell,
                       kelopyx::View view,
                       kelopyx::ADC adc,
                       kelopyx::TDC tdc,
                       bool overflow)
    {
      return DAQHit{detID, channel, plane, cell, view, adc, tdc, overflow};
    }

    static DAQHit retimed(DAQHit hit, kelopyx::TDC tdc, kelopyx::ADC adc)
    {
      hit._theTDC = tdc;
      hit._theADC = adc;
      return hit;
    }

    // The message of the error DAQHit's raw constructor raises for the hit
    // of `nano` in a millislice of detector detID, alone ("Invalid ADC
    // Value: 65136 (the largest valid pulse height is 4096)", "no channel
    // map for detector id 3 ...", "nanoslice version 4 fails nPretrig >=
    // kDCSDistance ...": without the framework's frame or the raw-format
    // library's stack trace), or "" when it makes the hit.  The errors come
    // in the constructor's order: the channel map first, then the pulse
    // height.  Writes nothing to standard error and raises nothing.
    static std::string fault(std::int32_t detID, quill::RawNanoSlice const& nano);

    // The pulse height of `nano` as the raw constructor takes it (with its
    // errors, but without the check of the limit).
    static kelopyx::ADC pulseHeight(quill::RawNanoSlice const& nano);
  };

} // namespace kelopyx

#endif
