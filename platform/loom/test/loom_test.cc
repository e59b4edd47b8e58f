// Tests of the channel map: the full detector's layout in both directions,
// channels that do not exist, the test stand's codes, and the choice of map
// by detector id.

#include "loom/Loom.h"

#include "loom/DCMChannels.h"

#include "cetlib/exception.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

  using loom::Loom;
  using loom::ReadoutAddress;
  using u32 = std::uint32_t;

  Loom const& farDet() { return Loom::getInstance(loom::kFAR_DET); }
  Loom const& testStand() { return Loom::getInstance(loom::kTEST_STAND); }

  // ---- full detector: every plane and cell, both ways ----------------------

  TEST(FarDetectorMap, EveryPlaneAndCellHasItsOwnChannelAndComesBack)
  {
    Loom const& map = farDet();
    // One flag for each 23-bit code, about 8.4 million, which vector<bool> typically packs into
    // about 1 MiB.
    std::vector<bool> seen(u32{1} << 23, false);
    u32 channels = 0;
    for (u32 plane = 0; plane < loom::kFD_NUM_PLANES; ++plane) {
      for (u32 cell = 0; cell < loom::kFD_NUM_CELLS; ++cell) {
        auto const where = map.locate(plane, cell);
        // A fatal assertion, because the lines below dereference the optional; it also stops the
        // test at the first bad cell instead of reporting hundreds of thousands.
        ASSERT_TRUE(where) << "plane " << plane << " cell " << cell;
        ASSERT_GE(where->diblock, 1u);
        ASSERT_LE(where->diblock, loom::kFD_NUM_DIBLOCKS);
        ASSERT_GE(where->dcm, 1u);
        ASSERT_LE(where->dcm, loom::kDCMS_PER_DIBLOCK);
        ASSERT_LT(where->feb, loom::kFEBS_PER_DCM);
        ASSERT_LT(where->pixel, loom::kPIXELS_PER_FEB);

        loom::dchan const code =
          map.encodeDChan(loom::kFAR_DET, where->diblock, where->dcm, where->feb, where->pixel);
        // Must hold before the code is used as an index into seen.
        ASSERT_LT(code, u32{1} << 23);
        // No flag may be set twice, so together with the range check above this shows that the
        // encoding is one-to-one over the whole detector.
        ASSERT_FALSE(seen[code]) << "two cells share channel " << code;
        seen[code] = true;
        ++channels;

        // The way back uses only the code, not the address, so an error in the packing shows up
        // here even if locate is right.
        loom::lchan const logical = map.getLogicalChannel(code);
        ASSERT_EQ(map.getPlane(logical), plane);
        ASSERT_EQ(map.getCell(logical), cell);
        ASSERT_EQ(map.getView(code), plane % 2 == 0 ? loom::X_VIEW : loom::Y_VIEW);
        ASSERT_EQ(map.getDiBlock(code), static_cast<int>(where->diblock));
        ASSERT_EQ(map.getDCM(code), where->dcm);
        ASSERT_EQ(map.getFEB(code), where->feb);
        ASSERT_EQ(map.getPixel(code), where->pixel);
      }
    }
    // 896 planes times 384 cells, which shows that the loops really covered the whole detector.
    EXPECT_EQ(channels, 344064u);
  }

  // Every address of every DCM: the connected ones are exactly as many as
  // the cells and lead back to themselves; the others name no channel.
  TEST(FarDetectorMap, EveryReadoutAddressIsEitherACellOrNothing)
  {
    Loom const& map = farDet();
    u32 connected = 0;
    for (u32 diblock = 1; diblock <= loom::kFD_NUM_DIBLOCKS; ++diblock)
      for (u32 dcm = 1; dcm <= loom::kDCMS_PER_DIBLOCK; ++dcm)
        for (u32 feb = 0; feb < loom::kFEBS_PER_DCM; ++feb)
          for (u32 pixel = 0; pixel < loom::kPIXELS_PER_FEB; ++pixel) {
            loom::dchan const code = map.encodeDChan(loom::kFAR_DET, diblock, dcm, feb, pixel);
            loom::lchan const logical = map.getLogicalChannel(code);
            // The limits are written out as numbers instead of being derived from the map's
            // constants, so that a wrong constant cannot make the test agree with itself.
            bool const wired = feb < (diblock == 15 ? 56u : 60u);
            if (!wired) {
              ASSERT_EQ(logical, loom::kNO_LCHAN) << diblock << '/' << dcm << '/' << feb;
              ASSERT_EQ(map.getView(code), loom::INIT_VIEW);
              // An unconnected address has no plane or cell to look up, so the round trip below is
              // left out for it.
              continue;
            }
            ++connected;
            auto const back = map.locate(map.getPlane(logical), map.getCell(logical));
            ASSERT_TRUE(back);
            // The opposite direction to the test above: from address to cell and back to the same
            // address, which fails if two addresses lead to one cell.
            ASSERT_EQ(*back, (ReadoutAddress{diblock, dcm, feb, pixel}));
            ASSERT_EQ(map.getView(code), dcm <= 6 ? loom::X_VIEW : loom::Y_VIEW);
          }
    // 14 diblocks * 12 DCMs * 60 boards * 32 pixels = 322560, plus 12 * 56 * 32 = 21504 for
    // diblock 15, makes 344064, the number of cells.
    EXPECT_EQ(connected, 344064u);
  }

  TEST(FarDetectorMap, WorkedExamplesOfTheLayout)
  {
    struct Case {
      u32 plane, cell;
      ReadoutAddress where;
    };
    // Expected addresses are worked out by hand. Plane 59, cell 383: diblock 59/60 + 1 = 1; local
    // plane 59 is odd with index 29, so DCM 5 + 1 + 6 = 12, FEB 58 + 63/32 = 59 and pixel 31.
    // Plane 895 is local plane 55 with index 27, so FEB 54 + 1 = 55.
    Case const cases[] = {
      {0, 0, {1, 1, 0, 0}},
      {1, 0, {1, 7, 0, 0}},       // first Y plane
      {59, 383, {1, 12, 59, 31}}, // last plane of diblock 1
      {60, 0, {2, 1, 0, 0}},      // first plane of diblock 2
      {70, 100, {2, 2, 11, 4}},
      {131, 383, {3, 12, 11, 31}},
      {840, 64, {15, 2, 0, 0}},    // first plane of the short diblock
      {895, 383, {15, 12, 55, 31}}, // last channel of the detector
    };
    for (auto const& c : cases) {
      auto const where = farDet().locate(c.plane, c.cell);
      // Only a missing address ends the test; a wrong one is reported below and the other cases
      // still run.
      ASSERT_TRUE(where);
      EXPECT_EQ(*where, c.where) << "plane " << c.plane << " cell " << c.cell;
    }
    // The packing of the channel code that the header shows.
    EXPECT_EQ(farDet().encodeDChan(loom::kFAR_DET, 2, 2, 11, 4), 0x41164u);
  }

  TEST(FarDetectorMap, CodesThatNameNoChannelGiveTheSentinels)
  {
    Loom const& map = farDet();
    struct Case {
      char const* what;
      loom::dchan code;
    };
    // The bad values, such as 16, 13 and 60, all fit their 6-bit fields, so encodeDChan packs them
    // unchanged and it is the decoding that has to reject them. In the case with bits above the
    // code, the low 23 bits name a real channel, so only the check of the high bits can refuse it.
    Case const cases[] = {
      {"diblock 0", map.encodeDChan(loom::kFAR_DET, 0, 1, 0, 0)},
      {"diblock 16", map.encodeDChan(loom::kFAR_DET, 16, 1, 0, 0)},
      {"DCM 0", map.encodeDChan(loom::kFAR_DET, 1, 0, 0, 0)},
      {"DCM 13", map.encodeDChan(loom::kFAR_DET, 1, 13, 0, 0)},
      {"FEB 60 of diblock 14", map.encodeDChan(loom::kFAR_DET, 14, 3, 60, 0)},
      {"FEB 63 of diblock 1", map.encodeDChan(loom::kFAR_DET, 1, 12, 63, 31)},
      {"FEB 56 of diblock 15", map.encodeDChan(loom::kFAR_DET, 15, 1, 56, 0)},
      {"bits above the code", (1u << 23) | map.encodeDChan(loom::kFAR_DET, 1, 1, 0, 0)},
      {"all ones", 0xFFFFFFFFu},
    };
    for (auto const& c : cases) {
      loom::lchan const logical = map.getLogicalChannel(c.code);
      EXPECT_EQ(logical, loom::kNO_LCHAN) << c.what;
      // getPlane and getCell have no special case for kNO_LCHAN: its two 16-bit halves are 0xFFFF
      // each, which are kNO_PLANE and kNO_CELL.
      EXPECT_EQ(map.getPlane(logical), loom::kNO_PLANE) << c.what;
      EXPECT_EQ(map.getCell(logical), loom::kNO_CELL) << c.what;
      EXPECT_EQ(map.getView(c.code), loom::INIT_VIEW) << c.what;
    }
    // ... while the last wired FEB of the short diblock still is a channel.
    loom::lchan const last = map.getLogicalChannel(map.encodeDChan(loom::kFAR_DET, 15, 12, 55, 31));
    EXPECT_EQ(map.getPlane(last), 895u);
    EXPECT_EQ(map.getCell(last), 383u);
  }

  // Every possible 23-bit code: exactly the 344064 wired ones name a
  // channel, and locate leads each back to the fields of its code.
  TEST(FarDetectorMap, EveryCodeDecodesToItsOwnAddressOrToTheSentinels)
  {
    Loom const& map = farDet();
    u32 named = 0;
    // Going through raw codes also reaches diblock fields 0 and 16..63 and DCM fields 0 and
    // 13..63, which the loops over real addresses above never produce.
    for (loom::dchan code = 0; code < (u32{1} << 23); ++code) {
      loom::ChannelInfo const info = map.getChannelInfo(code);
      // The combined call has to agree with the two single ones for unconnected codes too, so
      // these checks come before the sentinel case is skipped.
      ASSERT_EQ(info.logical, map.getLogicalChannel(code)) << code;
      ASSERT_EQ(info.view, map.getView(code)) << code;
      if (info.logical == loom::kNO_LCHAN) {
        ASSERT_EQ(info.view, loom::INIT_VIEW) << code;
        continue;
      }
      ++named;
      u32 const plane = map.getPlane(info.logical);
      auto const back = map.locate(plane, map.getCell(info.logical));
      ASSERT_TRUE(back) << code;
      // The expected side comes from the field decoders and the other from locate, so the two must
      // agree on every connected code.
      ASSERT_EQ(*back,
                (ReadoutAddress{static_cast<u32>(map.getDiBlock(code)), map.getDCM(code),
                                map.getFEB(code), map.getPixel(code)}))
        << code;
      // The plane's parity gives the expected view independently of the DCM number, from which the
      // map derives it.
      ASSERT_EQ(info.view, plane % 2 == 0 ? loom::X_VIEW : loom::Y_VIEW) << code;
    }
    EXPECT_EQ(named, 344064u);
  }

  TEST(FarDetectorMap, LocateRefusesPlanesAndCellsOutsideTheDetector)
  {
    // 896 and 384 are the first values past each limit, each paired with a valid partner so that
    // both checks are exercised alone. The last line takes the highest plane and cell still
    // inside.
    EXPECT_FALSE(farDet().locate(896, 0));
    EXPECT_FALSE(farDet().locate(0, 384));
    // The halves of kNO_LCHAN: looking up the plane and cell of a channel that does not exist
    // finds no address.
    EXPECT_FALSE(farDet().locate(0xFFFF, 0xFFFF));
    EXPECT_TRUE(farDet().locate(895, 383));
  }

  // ---- test stand ------------------------------------------------------------

  TEST(TestStandMap, ChannelCodeCarriesPlaneCellAndView)
  {
    // The view is the raw 2-bit field here, kept apart from the expected enum value because field
    // value 3 has no view of its own.
    struct Case {
      u32 plane, cell, view;
      loom::DetView_TYPE expectedView;
    };
    // 2047 and 511 fill their fields completely, and planes 1000 and 2047 lie outside the full
    // detector; they still come back, because this map does not check plane and cell against that
    // geometry.
    Case const cases[] = {
      {0, 0, 0, loom::INIT_VIEW},
      {27, 5, 1, loom::X_VIEW},
      {28, 5, 2, loom::Y_VIEW}, // the packed view wins over the plane's parity
      {2047, 511, 2, loom::Y_VIEW},
      {1000, 500, 3, loom::INIT_VIEW},
    };
    Loom const& map = testStand();
    for (auto const& c : cases) {
      loom::dchan const code = kelopyx::testing::testStandChannel(c.plane, c.cell, c.view);
      loom::lchan const logical = map.getLogicalChannel(code);
      EXPECT_EQ(map.getPlane(logical), c.plane);
      EXPECT_EQ(map.getCell(logical), c.cell);
      EXPECT_EQ(map.getView(code), c.expectedView) << "view field " << c.view;
    }
    // Ties the helper's packing to the documented bit positions. Without it, the loop above would
    // show only that helper and map agree with each other.
    EXPECT_EQ(kelopyx::testing::testStandChannel(3, 7, 2), (2u << 20) | (3u << 9) | 7u);
  }

  TEST(TestStandMap, ReadoutAddressIsTheFullDetectorsOrZero)
  {
    Loom const& map = testStand();
    // The header's example plane and cell, so the expected address is the far detector's: diblock
    // 2, DCM 2, FEB 11, pixel 4.
    loom::dchan const inside = kelopyx::testing::testStandChannel(70, 100, 1);
    EXPECT_EQ(map.getDiBlock(inside), 2);
    EXPECT_EQ(map.getDCM(inside), 2u);
    EXPECT_EQ(map.getFEB(inside), 11u);
    EXPECT_EQ(map.getPixel(inside), 4u);

    // The first two codes lie just past the last plane and the last cell. The third is plane 0,
    // cell 0 with a bit above the code; if that bit were ignored, it would give diblock 1 and DCM
    // 1 instead of zeros.
    for (loom::dchan const outside :
         {kelopyx::testing::testStandChannel(896, 0, 1), kelopyx::testing::testStandChannel(0, 384, 1), 1u << 22}) {
      EXPECT_EQ(map.getDiBlock(outside), 0);
      EXPECT_EQ(map.getDCM(outside), 0u);
      EXPECT_EQ(map.getFEB(outside), 0u);
      EXPECT_EQ(map.getPixel(outside), 0u);
    }
    // The low 22 bits are a valid code for plane 1, cell 1 in X view, so the sentinels can come
    // only from the check of the high bits.
    loom::dchan const highBits = (1u << 22) | kelopyx::testing::testStandChannel(1, 1, 1);
    EXPECT_EQ(map.getLogicalChannel(highBits), loom::kNO_LCHAN);
    EXPECT_EQ(map.getView(highBits), loom::INIT_VIEW);
  }

  TEST(TestStandMap, EncodeGivesThePlaneAndCellTheFullDetectorReadsThere)
  {
    Loom const& map = testStand();
    // Diblock 3, DCM 12, FEB 11, pixel 31 is the header's second example: plane 120 + 10 + 1 =
    // 131, cell 320 + 32 + 31 = 383, an odd plane and so Y view.
    loom::dchan const code = map.encodeDChan(loom::kTEST_STAND, 3, 12, 11, 31);
    loom::lchan const logical = map.getLogicalChannel(code);
    EXPECT_EQ(map.getPlane(logical), 131u);
    EXPECT_EQ(map.getCell(logical), 383u);
    EXPECT_EQ(map.getView(code), loom::Y_VIEW);

    // FEB 60 is the first unconnected board of diblock 1.
    loom::dchan const unwired = map.encodeDChan(loom::kTEST_STAND, 1, 1, 60, 0);
    EXPECT_EQ(unwired, loom::kNO_DCHAN);
    // kNO_DCHAN has bits set above the 22 of a test-stand code, so a failed encoding can be
    // decoded again and still names no channel.
    EXPECT_EQ(map.getLogicalChannel(unwired), loom::kNO_LCHAN);
  }

  // ---- a DCM's channels decoded ahead ---------------------------------------------

  // For every diblock and DCM a millislice header can name (8 and 5 bits,
  // so also those the far detector's code cuts to 6 bits and those that
  // exist nowhere), every FEB and pixel: the same code, logical channel
  // and view as the per-channel calls, on both maps.
  TEST(DCMChannels, EqualThePerChannelCallsForEveryHeaderAddress)
  {
    for (int const det : {loom::kFAR_DET, loom::kTEST_STAND}) {
      Loom const& map = Loom::getInstance(det);
      u32 named = 0;
      // 256 * 32 * 64 * 32 comes to about 16.8 million channels for each map.
      for (u32 diblock = 0; diblock < 256; ++diblock)
        for (u32 dcm = 0; dcm < 32; ++dcm) {
          // Built once per DCM, outside the FEB and pixel loops, which is how the table is meant
          // to be used.
          loom::DCMChannels const channels = loom::dcmChannels(map, det, diblock, dcm);
          for (u32 feb = 0; feb < 64; ++feb)
            for (u32 pixel = 0; pixel < 32; ++pixel) {
              loom::dchan const code = map.encodeDChan(det, diblock, dcm, feb, pixel);
              // The expected entry is put together from the per-channel calls for this very pixel,
              // while the table was filled from pixel 0 of each board only.
              loom::DCMChannels::Channel const expected{code, map.getLogicalChannel(code),
                                                        map.getView(code)};
              // The code is compared as well, so on the test stand an unconnected board must give
              // kNO_DCHAN for every pixel, not just for pixel 0.
              ASSERT_EQ(channels(feb, pixel), expected)
                << "detector " << det << ", " << diblock << '/' << dcm << '/' << feb << '/' << pixel;
              // DCMs 0..31 fit the far detector's 6-bit field unchanged, so only the diblock can
              // add repeated channels to this count.
              if (expected.logical != loom::kNO_LCHAN) ++named;
            }
        }
      // The far detector's 6-bit diblock field makes diblocks 64 apart the
      // same (1..15, 65..79, 129..143, 193..207); the test stand takes
      // them as they are.
      EXPECT_EQ(named, det == loom::kFAR_DET ? 4 * 344064u : 344064u) << "detector " << det;
    }
  }

  TEST(DCMChannels, DropTheBitsAboveTheFEBAndPixelFields)
  {
    loom::DCMChannels const channels = loom::dcmChannels(farDet(), loom::kFAR_DET, 2, 2);
    // 75 cut to 6 bits is 11, and 36 cut to 5 bits is 4.
    EXPECT_EQ(channels(11 + 64, 4 + 32), channels(11, 4));
    // Board 63 of diblock 2 is not connected, so this also compares an entry that has a proper
    // code but the sentinel logical channel.
    EXPECT_EQ(channels(0xFFFFFFFFu, 0xFFFFFFFFu), channels(63, 31));
    EXPECT_EQ(channels(11, 4).code, 0x41164u); // the worked example of the header
    EXPECT_EQ(farDet().getPlane(channels(11, 4).logical), 70u);
    EXPECT_EQ(farDet().getCell(channels(11, 4).logical), 100u);
  }

  TEST(DCMChannels, DefaultNamesNoChannel)
  {
    loom::DCMChannels const none;
    // The first and last board with the first and last pixel; pixel 31 sets all the pixel bits and
    // must still leave the sentinels as they are.
    for (u32 feb : {0u, 63u})
      for (u32 pixel : {0u, 31u})
        EXPECT_EQ(none(feb, pixel),
                  (loom::DCMChannels::Channel{loom::kNO_DCHAN, loom::kNO_LCHAN, loom::INIT_VIEW}));
  }

  // ---- choice of map -----------------------------------------------------------

  TEST(LoomInstance, OneMapPerKnownDetector)
  {
    // Addresses are compared, not contents: repeated calls must hand out the same object, and the
    // two detectors different ones.
    EXPECT_EQ(&farDet(), &Loom::getInstance(loom::kFAR_DET));
    EXPECT_NE(&farDet(), &testStand());
    EXPECT_EQ(farDet().getDetId(), loom::kFAR_DET);
    EXPECT_EQ(testStand().getDetId(), loom::kTEST_STAND);
  }

  TEST(LoomInstance, FindGivesTheSameMapsAndNullForUnknownIds)
  {
    EXPECT_EQ(loom::findLoom(loom::kFAR_DET), &farDet());
    EXPECT_EQ(loom::findLoom(loom::kTEST_STAND), &testStand());
    // 0..7 without 2 and 5 are the remaining identifiers a 3-bit field can carry; 8, -1 and 1000
    // lie outside that range.
    for (int const id : {0, 1, 3, 4, 6, 7, 8, -1, 1000})
      EXPECT_EQ(loom::findLoom(id), nullptr) << id;
  }

  TEST(LoomInstance, UnknownDetectorIdIsRefusedByName)
  {
    for (int const id : {0, 1, 3, 4, 6, 7, 8, -1, 1000}) {
      // A try block rather than EXPECT_THROW, because the category and the message of the
      // exception are examined too.
      try {
        Loom::getInstance(id);
        // Reached only when nothing was thrown. It records a failure without leaving the loop, so
        // the remaining ids are still tried.
        ADD_FAILURE() << "detector id " << id << " was accepted";
      }
      catch (cet::exception const& e) {
        EXPECT_EQ(e.category(), "Loom");
        // The space after the number makes the match exact: a message about id 1000 would not pass
        // for id 1.
        EXPECT_NE(e.explain_self().find("detector id " + std::to_string(id) + " "),
                  std::string::npos)
          << e.what();
      }
    }
  }

} // namespace
