/*
 * Turns channel codes and raw nanoslices into hits, and answers the global DCM question from a
 * stored hit. The raw constructor ties most of it together: the millislice header gives the
 * detector id, mapOf gives that detector's map, the encoded channel gives plane, cell and view,
 * and ADC_Extraction gives the pulse height, which is then held against the limit. getDCM returns
 * to the map later with the stored detector id and channel, so those two fields must stay a
 * matching pair. The map pointers cached in mapOf are the state that hits share, across threads
 * too.
 */
#include "PYXBaseDataProducts/DAQHit.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <atomic>
#include <iostream>
#include <string>

namespace kelopyx {

  namespace {

    // The channel map of a detector id from a millislice header (3 bits),
    // looked up once; other ids (and ids without a map, so that the error
    // is raised each time) go to Loom::getInstance.
    loom::Loom const& mapOf(std::int32_t detID)
    {
      // A null slot means that id has not been looked up successfully yet. The pointers are kept
      // until the process ends, so this relies on getInstance returning a reference to an object
      // that stays alive and in place.
      static std::atomic<loom::Loom const*> known[8]{};
      // The check must come before the indexing: getDCM passes on whatever int the channel
      // constructor was given, negative values included.
      if (detID < 0 || detID >= 8) return loom::Loom::getInstance(detID);
      std::atomic<loom::Loom const*>& slot = known[detID];
      if (loom::Loom const* map = slot.load(std::memory_order_acquire)) return *map;
      loom::Loom const& map = loom::Loom::getInstance(detID);
      // Two threads may both find the slot null and both look the map up; the later store then
      // replaces the earlier one. Release here pairs with the acquire load above, so a thread that
      // sees the pointer also sees the map's contents.
      slot.store(&map, std::memory_order_release);
      return map;
    }

  } // namespace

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
    // The zeros set above for plane, cell and view are placeholders until the map is consulted. If
    // the lookup throws, no hit comes into being.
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
    loom::Loom const& map = mapOf(_theDetID);
    _theChannel = map.encodeDChan(_theDetID,
                                  milliHeader->getDiblockId(),
                                  milliHeader->getDCMId(),
                                  nanoHeader->getFEBId(),
                                  nanoHeader->getPixelAddr());
    // The map is a pure function: one decode serves plane and cell.
    loom::lchan const logical = map.getLogicalChannel(_theChannel);
    _thePlane = kelopyx::Plane{static_cast<kelopyx::Plane::value_type>(map.getPlane(logical))};
    _theCell = kelopyx::Cell{static_cast<kelopyx::Cell::value_type>(map.getCell(logical))};
    _theView = kelopyx::View{static_cast<kelopyx::View::value_type>(map.getView(_theChannel))};

    _FEBOverflowError = nanoHeader->getOverflowError();

    // The high word is widened to 64 bits before the shift, since shifting a 32-bit value by 32 is
    // undefined. High word 2 with time stamp 5 gives 2 * 4294967296 + 5 = 8589934597.
    std::uint64_t const high = theMilli->getFloatingMicroSlice()->getHighWord();
    std::uint64_t const low = theNano->getTimeStamp();
    _theTDC = kelopyx::TDC{(high << 32) | low};

    _theADC = ADC_Extraction(theNano);
    // The limit itself passes: 4096 is kept, 4097 throws.
    if (_theADC.val > kMaxValidADC) rejectADC(_theADC);
  }

  void DAQHit::rejectADC(kelopyx::ADC adc)
  {
    std::cerr << "Invalid ADC Value: " << adc.val << std::endl;
    throw cet::exception("DAQHit") << invalidADCText(adc);
  }

  std::string DAQHit::invalidADCText(kelopyx::ADC adc)
  {
    return "Invalid ADC Value: " + std::to_string(adc.val) + " (the largest valid pulse height is " +
           std::to_string(kMaxValidADC) + ")";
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
    // Sample nPretrig is read below, counting from 0, so there must be at least nPretrig + 1
    // samples.
    if (!(nSamples > nPretrig))
      throw cet::exception("DAQHit") << "nanoslice version " << version << " fails nSamples > nPretrig ("
                                     << nSamples << " samples, " << nPretrig << " before the trigger)";
    // Without this the unsigned subtraction in the second index would wrap: 2 - 3 gives
    // 4294967295.
    if (!(nPretrig >= kDCSDistance))
      throw cet::exception("DAQHit") << "nanoslice version " << version
                                     << " fails nPretrig >= kDCSDistance (" << nPretrig
                                     << " samples before the trigger, " << kDCSDistance
                                     << " needed)";

    // With nPretrig 3 this is sample 3 minus sample 0: 350 - 200 gives 150. A fall from 203 to 200
    // gives 65533 once cut to 16 bits, which the raw constructor then rejects.
    std::uint32_t const dcs =
      theNano->getValue(nPretrig) - theNano->getValue(nPretrig - kDCSDistance);
    return kelopyx::ADC{static_cast<kelopyx::ADC::value_type>(dcs)};
  }

  kelopyx::DCM DAQHit::getDCM() const
  {
    loom::Loom const& map = mapOf(_theDetID);
    loom::dcm_id_t const dcm = map.getDCM(_theChannel);
    int const diblock = map.getDiBlock(_theChannel);
    // Diblocks count from 1, so the first adds nothing: diblock 1, DCM 3 gives 3, and diblock 2,
    // DCM 3 gives 15.
    return kelopyx::DCM{(static_cast<std::uint32_t>(diblock) - 1u) * 12u + dcm};
  }

  void DAQHit::print() const {}

  void DAQHit::reset() {}

} // namespace kelopyx
