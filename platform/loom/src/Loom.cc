// The channel maps of the full detector and of the test stand; the layouts
// are described in loom/Loom.h.

#include "loom/Loom.h"

#include "loom/DCMChannels.h"

#include "cetlib/exception.h"

namespace loom {

  namespace {

    using u32 = std::uint32_t;

    // Fields of the full detector's channel code.
    constexpr u32 kPixelShift = 0, kPixelMask = 0x1Fu;
    // The FEB mask covers 0..63, all boards of a DCM, and the 6-bit DCM and diblock fields reach
    // 63. A field can therefore hold numbers that are not wired, and fdChannel, not the masks,
    // sorts those out.
    constexpr u32 kFebShift = 5, kFebMask = 0x3Fu;
    constexpr u32 kDcmShift = 11, kDcmMask = 0x3Fu;
    constexpr u32 kDiblockShift = 17, kDiblockMask = 0x3Fu;
    constexpr u32 kFdCodeBits = 23; // bits above these are always zero

    // Fields of the test stand's channel code.
    constexpr u32 kTsCellMask = 0x1FFu;
    constexpr u32 kTsPlaneShift = 9, kTsPlaneMask = 0x7FFu;
    constexpr u32 kTsViewShift = 20, kTsViewMask = 0x3u;
    constexpr u32 kTsCodeBits = 22;

    constexpr u32 kDCMsPerView = kDCMS_PER_DIBLOCK / 2;

    // The result serves as a board count too: half of the planes belong to each view and each
    // plane takes two boards of a DCM, so a DCM has as many connected boards as its diblock has
    // planes. For diblock 15 that is 896 - 14*60 = 56, so FEBs 0..55.
    u32 planesInDiblock(u32 diblock)
    {
      return diblock == kFD_NUM_DIBLOCKS ? kFD_NUM_PLANES - (kFD_NUM_DIBLOCKS - 1) * kPLANES_PER_DIBLOCK
                                         : kPLANES_PER_DIBLOCK;
    }

    // Plane, cell and view that the full detector reads at an address;
    // kNO_LCHAN and INIT_VIEW when nothing is connected there.  Plain
    // arithmetic: this is on the path of every hit.
    ChannelInfo fdChannel(u32 diblock, u32 dcm, u32 feb, u32 pixel)
    {
      // diblock - 1 and dcm - 1 wrap round for 0, so one comparison checks
      // each range.
      if (diblock - 1 >= kFD_NUM_DIBLOCKS || dcm - 1 >= kDCMS_PER_DIBLOCK ||
          pixel >= kPIXELS_PER_FEB || feb >= planesInDiblock(diblock))
        return {kNO_LCHAN, INIT_VIEW};
      // The inverse of fdLocate. Diblock 3, DCM 12, FEB 11, pixel 31: yView is 1, k = 11 - 6 = 5,
      // plane = 120 + 10 + 1 = 131, cell = 320 + 32 + 31 = 383.
      u32 const yView = dcm > kDCMsPerView ? 1 : 0;
      u32 const k = dcm - 1 - yView * kDCMsPerView;
      // feb / 2 must stay an integer division: boards 10 and 11 both give 10 here, the same plane,
      // and the odd one only moves the cell up by 32 below.
      u32 const plane = (diblock - 1) * kPLANES_PER_DIBLOCK + 2 * (feb / 2) + yView;
      u32 const cell = k * kCELLS_PER_DCM + (feb % 2) * kPIXELS_PER_FEB + pixel;
      return {Loom::encodeLChan(plane, cell), yView ? Y_VIEW : X_VIEW};
    }

    std::optional<ReadoutAddress> fdLocate(u32 plane, u32 cell)
    {
      // Both limits are checked before any division, so the address built below is always a
      // connected one.
      if (plane >= kFD_NUM_PLANES || cell >= kFD_NUM_CELLS) return std::nullopt;
      u32 const local = plane % kPLANES_PER_DIBLOCK;
      // Parity within the diblock equals the parity of the plane itself, because every diblock
      // starts at a multiple of 60, an even number.
      bool const yView = local % 2 == 1;
      u32 const index = local / 2;
      return ReadoutAddress{plane / kPLANES_PER_DIBLOCK + 1,
                            cell / kCELLS_PER_DCM + 1 + (yView ? kDCMsPerView : 0),
                            2 * index + (cell % kCELLS_PER_DCM) / kPIXELS_PER_FEB,
                            cell % kPIXELS_PER_FEB};
    }

    class FarDetectorLoom final : public Loom {
    public:
      FarDetectorLoom() : Loom{kFAR_DET} {}

      lchan getLogicalChannel(dchan channel) const override { return decode(channel).logical; }
      DetView_TYPE getView(dchan channel) const override { return decode(channel).view; }
      ChannelInfo getChannelInfo(dchan channel) const override { return decode(channel); }

      dchan encodeDChan(int, u32 diblock, u32 dcm, u32 feb, u32 pixel) const override
      {
        // Masking keeps an oversized argument from spilling into the next field, but it also folds
        // it: diblock 65 is packed as diblock 1.
        return ((diblock & kDiblockMask) << kDiblockShift) | ((dcm & kDcmMask) << kDcmShift) |
               ((feb & kFebMask) << kFebShift) | ((pixel & kPixelMask) << kPixelShift);
      }

      int getDiBlock(dchan channel) const override
      {
        return static_cast<int>((channel >> kDiblockShift) & kDiblockMask);
      }
      dcm_id_t getDCM(dchan channel) const override { return (channel >> kDcmShift) & kDcmMask; }
      u32 getFEB(dchan channel) const override { return (channel >> kFebShift) & kFebMask; }
      u32 getPixel(dchan channel) const override { return (channel >> kPixelShift) & kPixelMask; }

    private:
      ChannelInfo decode(dchan channel) const
      {
        // The field getters mask away the high bits, so without this test a code with stray bits
        // on top would decode as the channel in its low 23 bits.
        if (channel >> kFdCodeBits) return {kNO_LCHAN, INIT_VIEW};
        return fdChannel(static_cast<u32>(getDiBlock(channel)), getDCM(channel), getFEB(channel),
                         getPixel(channel));
      }
    };

    class TestStandLoom final : public Loom {
    public:
      TestStandLoom() : Loom{kTEST_STAND} {}

      lchan getLogicalChannel(dchan channel) const override
      {
        if (channel >> kTsCodeBits) return kNO_LCHAN;
        // Planes and cells beyond the full detector are passed on as they are. The largest, 2047
        // and 511, fit the 16-bit halves and stay clear of kNO_LCHAN.
        return encodeLChan(plane(channel), cell(channel));
      }

      DetView_TYPE getView(dchan channel) const override
      {
        if (channel >> kTsCodeBits) return INIT_VIEW;
        switch ((channel >> kTsViewShift) & kTsViewMask) {
        case X_VIEW: return X_VIEW;
        case Y_VIEW: return Y_VIEW;
        default: return INIT_VIEW;
        }
      }

      ChannelInfo getChannelInfo(dchan channel) const override
      {
        return {getLogicalChannel(channel), getView(channel)};
      }

      dchan encodeDChan(int, u32 diblock, u32 dcm, u32 feb, u32 pixel) const override
      {
        // The arguments go in unmasked, unlike in the far detector's packing, so diblock 65 is
        // refused here instead of turning into diblock 1.
        ChannelInfo const fd = fdChannel(diblock, dcm, feb, pixel);
        // This has to come before the packing: kNO_LCHAN cut to the field widths would give plane
        // 2047, cell 511, which is a valid test-stand code.
        if (fd.logical == kNO_LCHAN) return kNO_DCHAN;
        // The enum values 1 and 2 are the view field's own values. Plane 131, cell 383 in Y view
        // becomes (2 << 20) | (131 << 9) | 383 = 0x21077F.
        return ((static_cast<u32>(fd.view) & kTsViewMask) << kTsViewShift) |
               (((fd.logical >> 16) & kTsPlaneMask) << kTsPlaneShift) | (fd.logical & kTsCellMask);
      }

      int getDiBlock(dchan channel) const override
      {
        return static_cast<int>(address(channel).diblock);
      }
      dcm_id_t getDCM(dchan channel) const override { return address(channel).dcm; }
      u32 getFEB(dchan channel) const override { return address(channel).feb; }
      u32 getPixel(dchan channel) const override { return address(channel).pixel; }

    private:
      static u32 plane(dchan channel) { return (channel >> kTsPlaneShift) & kTsPlaneMask; }
      static u32 cell(dchan channel) { return channel & kTsCellMask; }

      // The full detector's address of the code's plane and cell; all zero
      // when there is none.
      static ReadoutAddress address(dchan channel)
      {
        // Empty braces set all four members to zero. Real diblocks count from 1, so diblock 0
        // cannot be mistaken for an address, while FEB 0 or pixel 0 alone says nothing.
        if (channel >> kTsCodeBits) return {};
        return fdLocate(plane(channel), cell(channel)).value_or(ReadoutAddress{});
      }
    };

  } // namespace

  Loom::~Loom() = default;

  DCMChannels::DCMChannels()
  {
    // Both sentinels have all bits set, so putting a pixel into their low bits leaves them
    // unchanged.
    for (Channel& board : boards_) board = {kNO_DCHAN, kNO_LCHAN, INIT_VIEW};
  }

  DCMChannels dcmChannels(Loom const& map, int detId, std::uint32_t diblock, std::uint32_t dcm)
  {
    // Pixel 0 of each board; the lookup puts the pixel into the low bits
    // (see loom/DCMChannels.h).
    DCMChannels channels;
    for (u32 feb = 0; feb < DCMChannels::kBoards; ++feb) {
      // Pixel 0 leaves the low five bits clear in the code and in the logical channel of a
      // connected board, since its first cell is a multiple of 32. All 32 pixels of a board share
      // plane and view, so one entry per board is enough.
      dchan const code = map.encodeDChan(detId, diblock, dcm, feb, 0);
      // Decoding the packed code rather than the address keeps the table equal to the per-channel
      // calls even where the packing folds an oversized diblock.
      ChannelInfo const info = map.getChannelInfo(code);
      channels.boards_[feb] = {code, info.logical, info.view};
    }
    return channels;
  }

  Loom const* findLoom(int detId) noexcept
  {
    switch (detId) {
    case kFAR_DET: {
      // A function-local static is built once, on the first call that gets here, even with several
      // threads calling, and its address stays valid until the program ends.
      static FarDetectorLoom const farDet;
      return &farDet;
    }
    case kTEST_STAND: {
      static TestStandLoom const testStand;
      return &testStand;
    }
    default: return nullptr;
    }
  }

  Loom const& Loom::getInstance(int detId)
  {
    if (Loom const* map = findLoom(detId)) return *map;
    // The message lists the known ids by hand, so a new case in findLoom needs an entry here too.
    throw cet::exception("Loom") << "no channel map for detector id " << detId << " (known ids: "
                                 << kFAR_DET << " full detector, " << kTEST_STAND << " test stand)";
  }

  std::optional<ReadoutAddress> Loom::locate(std::uint32_t plane, std::uint32_t cell) const
  {
    return fdLocate(plane, cell);
  }

} // namespace loom
