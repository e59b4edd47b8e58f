#ifndef PYXBaseDataProducts_DAQHit_h
#define PYXBaseDataProducts_DAQHit_h
// kelopyx::DAQHit: one detector hit.  A fixed-size record without heap
// parts, copied by value; lists of hits are plain std::vectors (HitList.h).
//
// Two hits are equal (operator==) when plane, cell and TDC `val` agree;
// detector, channel, view, ADC, TDC `frac` and the overflow flag play no
// part, so equality matches the time order of CompareDAQHit<TDC>.
//
// Plane, cell and view of hits built from a channel code, and the global
// DCM number, come from the channel map of the hit's detector
// (loom::Loom::getInstance); a detector id without a map makes those calls
// throw cet::exception("Loom").  Hits made by the default constructor or
// from (TDC, ADC, Plane) belong to detector 0, which has no map.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/PersistFields.h"
#include "loom/LoomTypes.h"

#include <cstdint>
#include <string>

namespace quill {
  class RawMilliSlice;
  class RawNanoSlice;
}

namespace kelopyx {

  class RawHitMaker;

  // Double correlated sampling: the pulse height of a sampled nanoslice is
  // the sample at the trigger point minus the sample this many before it.
  inline constexpr std::uint32_t kDCSDistance = 3;
  // The largest valid pulse height.
  inline constexpr std::uint32_t kMaxValidADC = 4096;

  class DAQHit {
  public:
    // Everything 0 (TDC val and frac too), overflow flag false.
    DAQHit();
    // A test or demonstration hit: detector 0, channel 0, cell 0, view 0,
    // the given time (val and frac), pulse height and plane.
    DAQHit(kelopyx::TDC tdc, kelopyx::ADC adc, kelopyx::Plane plane);
    // A hit from a known channel: plane, cell and view through the channel
    // map of detID; the time is kept with its fraction; overflow flag false.
    DAQHit(int detID, loom::dchan channel, kelopyx::ADC adc, kelopyx::TDC tdc);
    // The hit of nanoslice theNano of millislice theMilli, whose floating
    // microslice must be the one holding theNano.  Detector, diblock and
    // DCM come from the millislice header, board, pixel and overflow flag
    // from the nanoslice header; plane, cell and view through the channel
    // map; the time is (microslice high word << 32) | nanoslice time stamp
    // with frac 0; the pulse height as ADC_Extraction gives it.
    // Throws:
    //  * cet::exception("DAQHit") for a pulse height above kMaxValidADC
    //    (after writing "Invalid ADC Value: <value>" to standard error) and
    //    for a nanoslice version with too few pre-trigger samples;
    //  * quill::DataFormatException for a version the version table
    //    refuses (1, 6 and above);
    //  * cet::exception("Loom") for a detector id without a channel map.
    DAQHit(quill::RawMilliSlice const* theMilli, quill::RawNanoSlice const* theNano);

    loom::dchan const& Chan() const { return _theChannel; }
    kelopyx::Plane const& Plane() const { return _thePlane; }
    kelopyx::Cell const& Cell() const { return _theCell; }
    kelopyx::View const& View() const { return _theView; }
    kelopyx::ADC const& ADC() const { return _theADC; }
    kelopyx::TDC const& TDC() const { return _theTDC; }
    bool FEBOverflowError() const { return _FEBOverflowError; }

    operator kelopyx::TDC() const { return _theTDC; }
    operator kelopyx::Plane() const { return _thePlane; }
    operator kelopyx::Cell() const { return _theCell; }
    operator kelopyx::View() const { return _theView; }
    operator kelopyx::ADC() const { return _theADC; }
    // The result of getDCM().
    operator kelopyx::DCM() const { return getDCM(); }

    // Global DCM number, (diblock - 1) * 12 + DCM within the diblock, from
    // the channel map of the hit's detector.
    kelopyx::DCM getDCM() const;

    bool operator==(DAQHit const& other) const
    {
      return _thePlane == other._thePlane && _theCell == other._theCell &&
             _theTDC.val == other._theTDC.val;
    }

    // Kept for clients that call them: print writes nothing, reset changes
    // nothing.
    void print() const;
    void reset();

  private:
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    // The milliblock reader's hit maker (PYXCore/RawHitMaker.h): hits of
    // raw slices made with what the raw constructor would look up per hit
    // looked up once per millislice, and the raw constructor's errors told
    // without raising them.
    friend class RawHitMaker;

    // Every field as given.
    DAQHit(std::int32_t detID,
           loom::dchan channel,
           kelopyx::Plane plane,
           kelopyx::Cell cell,
           kelopyx::View view,
           kelopyx::ADC adc,
           kelopyx::TDC tdc,
           bool overflow)
      : _theDetID{detID}
      , _theChannel{channel}
      , _thePlane{plane}
      , _theCell{cell}
      , _theView{view}
      , _theADC{adc}
      , _theTDC{tdc}
      , _FEBOverflowError{overflow}
    {}

    // The raw constructor's refusal of a pulse height above kMaxValidADC:
    // writes "Invalid ADC Value: <value>" to standard error and throws
    // cet::exception("DAQHit") with the text of invalidADCText.
    [[noreturn]] static void rejectADC(kelopyx::ADC adc);
    // "Invalid ADC Value: <value>" and the limit: the message of that error.
    static std::string invalidADCText(kelopyx::ADC adc);

    // The pulse height of a nanoslice: version 0 carries it (12 bits);
    // sampled versions give sample nPretrig minus sample nPretrig -
    // kDCSDistance, in unsigned 32-bit arithmetic kept to 16 bits (so a
    // falling pulse wraps to a value above kMaxValidADC).
    kelopyx::ADC ADC_Extraction(quill::RawNanoSlice const* theNano) const;

    std::int32_t _theDetID;
    loom::dchan _theChannel;
    kelopyx::Plane _thePlane;
    kelopyx::Cell _theCell;
    kelopyx::View _theView;
    kelopyx::ADC _theADC;
    kelopyx::TDC _theTDC;
    bool _FEBOverflowError;
  };

} // namespace kelopyx

#endif
