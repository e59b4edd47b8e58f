#ifndef loom_DCMChannels_h
#define loom_DCMChannels_h
// Decoding many hits of one DCM, beyond the per-channel calls of
// loom::Loom: a reader that makes the hits of a millislice (one DCM) can
// decode the DCM's channels ahead with dcmChannels and look each hit up
// without a virtual call.  This rests on a property of every map here:
// within one DCM, the channel code and the logical channel of (FEB f,
// pixel p) are those of (f, pixel 0) with p in their five low bits (which
// are zero for pixel 0), or all ones (kNO_DCHAN, kNO_LCHAN) for every pixel
// of the board; the view does not depend on the pixel.
//
//   if (loom::Loom const* map = loom::findLoom(detId)) {
//     loom::DCMChannels const channels = loom::dcmChannels(*map, detId, diblock, dcm);
//     loom::DCMChannels::Channel const c = channels(feb, pixel);
//   }

#include "loom/Loom.h"

#include <cstdint>

namespace loom {

  // The channels of one DCM, decoded ahead by dcmChannels: for FEB 0..63
  // and pixel 0..31 (higher bits of either are dropped), the code that
  // encodeDChan gives and its logical channel and view.  A plain value of
  // 64 entries; copying it is cheap and looking up costs no call.
  class DCMChannels {
  public:
    struct Channel {
      dchan code;
      lchan logical;
      DetView_TYPE view;

      friend bool operator==(Channel const&, Channel const&) = default;
    };

    // Every channel names nothing (code kNO_DCHAN).
    DCMChannels();

    Channel operator()(std::uint32_t feb, std::uint32_t pixel) const
    {
      Channel const& board = boards_[feb & (kBoards - 1)];
      std::uint32_t const p = pixel & kPixelBits;
      return {board.code | p, board.logical | p, board.view};
    }

  private:
    friend DCMChannels dcmChannels(Loom const& map, int detId, std::uint32_t diblock, std::uint32_t dcm);
    static constexpr std::uint32_t kBoards = 64;    // a 6-bit FEB field
    static constexpr std::uint32_t kPixelBits = 31; // a 5-bit pixel field
    Channel boards_[kBoards];                       // each board's pixel 0
  };

  // The channels of DCM `dcm` of diblock `diblock` (the values of a
  // millislice header, as encodeDChan takes them) on `map`: for every FEB f
  // and pixel p, dcmChannels(map, detId, diblock, dcm)(f, p) holds
  // map.encodeDChan(detId, diblock, dcm, f, p) and its getChannelInfo.
  DCMChannels dcmChannels(Loom const& map, int detId, std::uint32_t diblock, std::uint32_t dcm);

  // The map of detector detId, or null for a detector id without one
  // (never throws; Loom::getInstance raises its error instead).
  Loom const* findLoom(int detId) noexcept;

} // namespace loom

#endif
