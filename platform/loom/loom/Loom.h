#ifndef loom_Loom_h
#define loom_Loom_h
// loom::Loom, the channel map: from a DAQ channel code (diblock, DCM,
// front-end board, pixel) to plane, cell and view, and back.  There is one
// map per detector, got with Loom::getInstance(detId).
//
// Full detector (kFAR_DET)
// ------------------------
// 896 planes (0..895) of 384 cells (0..383); even planes are X view (1),
// odd planes Y view (2).  15 diblocks of 12 DCMs; a DCM has 64 front-end
// boards (FEBs 0..63) of 32 pixels (0..31).
//
//  * Diblock d (1..14) holds the 60 planes (d-1)*60 .. (d-1)*60+59;
//    diblock 15 holds the remaining 56 planes 840..895.
//  * DCMs 1..6 read the X planes of their diblock, DCMs 7..12 the Y planes.
//    DCM k of a view (k = 1..6, i.e. DCM k for X, DCM 6+k for Y) reads
//    cells (k-1)*64 .. (k-1)*64+63 of every plane of that view in the
//    diblock.
//  * Let i be the index of the plane among the diblock's planes of its view
//    (0..29; 0..27 in diblock 15).  The plane's 64 cells of one DCM sit on
//    two boards: FEB = 2*i + (cell % 64) / 32, pixel = cell % 32.
//  * FEBs 60..63 (diblocks 1..14) and 56..63 (diblock 15) are not
//    connected to any plane.
//
// Worked example, plane 70, cell 100: diblock 70/60 + 1 = 2; plane 70 is
// plane 10 of that diblock, even, so X view, and it is X plane i = 5 of the
// diblock; DCM 100/64 + 1 = 2; FEB 2*5 + 36/32 = 11; pixel 100 % 32 = 4.
// And plane 131, cell 383: diblock 3, plane 11 of it, Y view, i = 5;
// DCM 6 + 383/64 + 1 = 12; FEB 2*5 + 63/32 = 11; pixel 31.
//
// The far detector's channel code (what encodeDChan packs):
//
//   bits  0- 4  pixel       bits 11-16  DCM
//   bits  5-10  FEB         bits 17-22  diblock     bits 23-31  zero
//
// so plane 70, cell 100 is (2 << 17) | (2 << 11) | (11 << 5) | 4 = 0x41164.
// encodeDChan keeps the low bits of each argument that fit its field and
// checks nothing; the decoders getDiBlock, getDCM, getFEB, getPixel return
// the fields as they are.
//
// Test stand (kTEST_STAND)
// ------------------------
// A bench set-up whose channel code holds plane, cell and view directly, so
// that any hit can be made from a channel code:
//
//   bits  0- 8  cell (0..511)    bits  9-19  plane (0..2047)
//   bits 20-21  view (0, 1, 2; 3 is read as INIT_VIEW)    bits 22-31  zero
//
// Its getDiBlock, getDCM, getFEB and getPixel give where the full detector
// reads that plane and cell (the packed view plays no part), or 0 for all
// four when the plane or cell lies outside the full detector (diblock 0
// marks those).  Its encodeDChan goes the other way: the full detector's
// readout address becomes the test-stand code of the plane and cell read
// there, with the view of that plane.
//
// Channels that do not exist
// --------------------------
// The map is trusted by the code that builds hits, so the per-channel
// functions never throw.  A code that names no channel (a diblock outside
// 1..15, a DCM outside 1..12, an unconnected FEB, bits set where the code
// has none, ...) gives the logical channel kNO_LCHAN, whose plane and cell
// are kNO_PLANE and kNO_CELL (0xFFFF; no detector has such a plane or
// cell), and the view INIT_VIEW.  Test-stand codes to encode an unconnected
// far-detector address are kNO_DCHAN.
//
// Only getInstance refuses: a detector id without a map raises
// cet::exception("Loom") (loom::findLoom answers null instead).  The maps
// are built on first use and never change, so every function may be
// called from any thread.
//
// Beyond these calls, loom/DCMChannels.h decodes the channels of one DCM
// ahead, for readers that make many hits of one DCM, and finds a map
// without an exception.

#include "loom/LoomTypes.h"

#include <cstdint>
#include <optional>

namespace loom {

  // Full-detector geometry.
  inline constexpr std::uint32_t kFD_NUM_DIBLOCKS = 15;
  inline constexpr std::uint32_t kDCMS_PER_DIBLOCK = 12;
  inline constexpr std::uint32_t kFEBS_PER_DCM = 64;
  inline constexpr std::uint32_t kPIXELS_PER_FEB = 32;
  inline constexpr std::uint32_t kFD_NUM_PLANES = 896;
  inline constexpr std::uint32_t kFD_NUM_CELLS = 384;
  inline constexpr std::uint32_t kPLANES_PER_DIBLOCK = 60; // 56 in diblock 15
  inline constexpr std::uint32_t kCELLS_PER_DCM = 64;

  // What the map gives for channels that do not exist.
  inline constexpr lchan kNO_LCHAN = 0xFFFFFFFFu;
  inline constexpr std::uint32_t kNO_PLANE = 0xFFFFu;
  inline constexpr std::uint32_t kNO_CELL = 0xFFFFu;
  inline constexpr dchan kNO_DCHAN = 0xFFFFFFFFu;

  // Where a channel is read out: diblock 1..15, DCM 1..12, FEB 0..63,
  // pixel 0..31.
  struct ReadoutAddress {
    std::uint32_t diblock;
    std::uint32_t dcm;
    std::uint32_t feb;
    std::uint32_t pixel;

    friend bool operator==(ReadoutAddress const&, ReadoutAddress const&) = default;
  };

  // Plane and cell (as a logical channel) and view of a channel code,
  // decoded together.
  struct ChannelInfo {
    lchan logical;
    DetView_TYPE view;

    friend bool operator==(ChannelInfo const&, ChannelInfo const&) = default;
  };

  class Loom {
  public:
    // The map of detector detId, built on first use.  Throws
    // cet::exception("Loom") for a detector id without a map.
    static Loom const& getInstance(int detId);

    Loom(Loom const&) = delete;
    Loom& operator=(Loom const&) = delete;
    virtual ~Loom();

    // Plane and cell of a channel, as a logical channel (kNO_LCHAN for a
    // code that names no channel).
    virtual lchan getLogicalChannel(dchan channel) const = 0;
    // View of a channel (INIT_VIEW for a code that names no channel).
    virtual DetView_TYPE getView(dchan channel) const = 0;
    // Both of the above in one call.
    virtual ChannelInfo getChannelInfo(dchan channel) const = 0;

    // The channel code of a readout address.  detId names the detector the
    // caller means; the packing is always this map's own (callers get the
    // map with the same id).
    virtual dchan encodeDChan(int detId,
                              std::uint32_t diblock,
                              std::uint32_t dcm,
                              std::uint32_t feb,
                              std::uint32_t pixel) const = 0;

    // Readout address of a channel code (see the banner for each detector).
    virtual int getDiBlock(dchan channel) const = 0;   // from 1
    virtual dcm_id_t getDCM(dchan channel) const = 0;  // 1..12 within the diblock
    virtual std::uint32_t getFEB(dchan channel) const = 0;
    virtual std::uint32_t getPixel(dchan channel) const = 0;

    // Plane and cell of a logical channel; kNO_PLANE and kNO_CELL for
    // kNO_LCHAN.
    std::uint32_t getPlane(lchan logical) const { return logical >> 16; }
    std::uint32_t getCell(lchan logical) const { return logical & 0xFFFFu; }

    static constexpr lchan encodeLChan(std::uint32_t plane, std::uint32_t cell)
    {
      return ((plane & 0xFFFFu) << 16) | (cell & 0xFFFFu);
    }

    // Where the full detector reads plane `plane`, cell `cell`; empty for a
    // plane or cell outside the full detector.  The same on every map (the
    // test stand borrows the full detector's readout layout).
    std::optional<ReadoutAddress> locate(std::uint32_t plane, std::uint32_t cell) const;

    // The detector this map belongs to.
    int getDetId() const { return detId_; }

  protected:
    explicit Loom(int detId) : detId_{detId} {}

  private:
    int detId_;
  };

} // namespace loom

#endif
