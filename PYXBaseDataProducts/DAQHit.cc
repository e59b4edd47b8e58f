#include "PYXBaseDataProducts/DAQHit.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <iostream>

namespace kelopyx {

  DAQHit::DAQHit()
    : _theDetID{0}
    , _theChannel{0}
    , _thePlane{0}
    , _theCell{0}
    , _theView{0}
    , _theADC{0}
    , _theTDC{0}
    , _FEBOverflowError{false}
  {}

  DAQHit::DAQHit(kelopyx::TDC tdc, kelopyx::ADC adc, kelopyx::Plane plane)
    : _theDetID{0}
    , _theChannel{0}
    , _thePlane{plane}
    , _theCell{0}
    , _theView{0}
    , _theADC{adc}
    , _theTDC{tdc}
    , _FEBOverflowError{false}
  {}

  DAQHit::DAQHit(int detID, loom::dchan channel, kelopyx::ADC adc, kelopyx::TDC tdc)
    : _theDetID{detID}
    , _theChannel{channel}
    , _thePlane{0}
    , _theCell{0}
    , _theView{0}
    , _theADC{adc}
    , _theTDC{tdc}
    , _FEBOverflowError{false}
  {
    loom::Loom const& map = loom::Loom::getInstance(_theDetID);
    _thePlane = kelopyx::Plane{
      static_cast<kelopyx::Plane::value_type>(map.getPlane(map.getLogicalChannel(_theChannel)))};
    _theCell = kelopyx::Cell{
      static_cast<kelopyx::Cell::value_type>(map.getCell(map.getLogicalChannel(_theChannel)))};
    _theView = kelopyx::View{static_cast<kelopyx::View::value_type>(map.getView(_theChannel))};
  }

  DAQHit::DAQHit(quill::RawMilliSlice const* theMilli, quill::RawNanoSlice const* theNano)
    : _theDetID{0}
    , _theChannel{0}
    , _thePlane{0}
    , _theCell{0}
    , _theView{0}
    , _theADC{0}
    , _theTDC{0}
    , _FEBOverflowError{false}
  {
    quill::RawMilliSliceHeader const* milliHeader = theMilli->getHeader();
    quill::version0::RawNanoSliceHeader const* nanoHeader = theNano->getHeader();

    _theDetID = static_cast<std::int32_t>(milliHeader->getDetId());
    loom::Loom const& map = loom::Loom::getInstance(_theDetID);
    _theChannel = map.encodeDChan(_theDetID,
                                  milliHeader->getDiblockId(),
                                  milliHeader->getDCMId(),
                                  nanoHeader->getFEBId(),
                                  nanoHeader->getPixelAddr());
    _thePlane = kelopyx::Plane{
      static_cast<kelopyx::Plane::value_type>(map.getPlane(map.getLogicalChannel(_theChannel)))};
    _theCell = kelopyx::Cell{
      static_cast<kelopyx::Cell::value_type>(map.getCell(map.getLogicalChannel(_theChannel)))};
    _theView = kelopyx::View{static_cast<kelopyx::View::value_type>(map.getView(_theChannel))};

    _FEBOverflowError = nanoHeader->getOverflowError();

    std::uint64_t const high = theMilli->getFloatingMicroSlice()->getHighWord();
    std::uint64_t const low = theNano->getTimeStamp();
    _theTDC = kelopyx::TDC{(high << 32) | low};

    _theADC = ADC_Extraction(theNano);
    if (_theADC.val > kMaxValidADC) {
      std::cerr << "Invalid ADC Value: " << _theADC.val << std::endl;
      throw cet::exception("DAQHit") << "Invalid ADC Value: " << _theADC.val
                                     << " (the largest valid pulse height is " << kMaxValidADC
                                     << ")";
    }
  }

  kelopyx::ADC DAQHit::ADC_Extraction(quill::RawNanoSlice const* theNano) const
  {
    std::uint32_t const version = theNano->getHeader()->getVersion();
    if (version == 0)
      return kelopyx::ADC{static_cast<kelopyx::ADC::value_type>(theNano->getPulseHeight())};

    static quill::NanoSliceVersionConvention const versionTable;
    auto const ver = static_cast<quill::version_t>(version);
    std::uint32_t const nSamples = versionTable.getNSamples(ver);
    std::uint32_t const nPretrig = versionTable.getNPretriggeredSamples(ver);
    if (!(nSamples > nPretrig))
      throw cet::exception("DAQHit") << "nanoslice version " << version << " fails nSamples > nPretrig ("
                                     << nSamples << " samples, " << nPretrig << " before the trigger)";
    if (!(nPretrig >= kDCSDistance))
      throw cet::exception("DAQHit") << "nanoslice version " << version
                                     << " fails nPretrig >= kDCSDistance (" << nPretrig
                                     << " samples before the trigger, " << kDCSDistance
                                     << " needed)";

    std::uint32_t const dcs =
      theNano->getValue(nPretrig) - theNano->getValue(nPretrig - kDCSDistance);
    return kelopyx::ADC{static_cast<kelopyx::ADC::value_type>(dcs)};
  }

  kelopyx::DCM DAQHit::getDCM() const
  {
    loom::dcm_id_t const dcm = loom::Loom::getInstance(_theDetID).getDCM(_theChannel);
    int const diblock = loom::Loom::getInstance(_theDetID).getDiBlock(_theChannel);
    return kelopyx::DCM{(static_cast<std::uint32_t>(diblock) - 1u) * 12u + dcm};
  }

  void DAQHit::print() const {}

  void DAQHit::reset() {}

} // namespace kelopyx
