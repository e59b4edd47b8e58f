// Tests of the hit record: what each constructor fills in, the channel-map
// look-ups behind the channel constructor and getDCM, the conversions, and
// equality.

#include "PYXBaseDataProducts/DAQHit.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <type_traits>

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::TDC;

  // The fraction has to be set after construction, because making a TDC from a bare time clears
  // it.
  TDC tdc(std::uint64_t val, std::uint8_t frac = 0)
  {
    TDC t{val};
    t.frac = frac;
    return t;
  }

  // A far-detector hit read out at the given address.
  DAQHit farHit(std::uint32_t diblock, std::uint32_t dcm, std::uint32_t feb, std::uint32_t pixel)
  {
    // The map turns the address into a channel code, and the hit's constructor looks that code up
    // again for plane, cell and view, so a test sees both directions of the map.
    auto const& map = loom::Loom::getInstance(loom::kFAR_DET);
    return DAQHit{loom::kFAR_DET, map.encodeDChan(loom::kFAR_DET, diblock, dcm, feb, pixel),
                  ADC{100}, TDC{1000}};
  }

  // A far-detector hit on the given plane and cell.
  DAQHit farHitAt(std::uint32_t plane, std::uint32_t cell, TDC time)
  {
    // The reverse of farHit: the map says which diblock, DCM, board and pixel read the cell, and
    // that address is encoded into the channel the hit is made from.
    auto const& map = loom::Loom::getInstance(loom::kFAR_DET);
    auto const w = map.locate(plane, cell).value();
    return DAQHit{loom::kFAR_DET, map.encodeDChan(loom::kFAR_DET, w.diblock, w.dcm, w.feb, w.pixel),
                  ADC{500}, time};
  }

  TEST(DAQHitConstruction, DefaultAndTestHitsHaveOnlyWhatWasGiven)
  {
    DAQHit const none;
    DAQHit const probe{tdc(42, 50), ADC{600}, kelopyx::Plane{27}};

    EXPECT_EQ(none.TDC().val, 0u);
    EXPECT_EQ(none.TDC().frac, 0u);
    EXPECT_EQ(none.ADC().val, 0u);
    EXPECT_EQ(none.Plane().val, 0u);

    EXPECT_EQ(probe.TDC().val, 42u);
    EXPECT_EQ(probe.TDC().frac, 50u); // kept as passed
    EXPECT_EQ(probe.ADC().val, 600u);
    EXPECT_EQ(probe.Plane().val, 27u);

    // These are the members that neither constructor was given, so both hits must show zeros. The
    // detector id is among them, which is why the DCM look-up has no map to use.
    for (DAQHit const* h : {&none, &probe}) {
      EXPECT_EQ(h->Cell().val, 0u);
      EXPECT_EQ(h->View().val, 0u);
      EXPECT_EQ(h->Chan(), 0u);
      EXPECT_FALSE(h->FEBOverflowError());
      // Detector 0 has no channel map, so asking for the DCM fails there.
      try {
        (void)h->getDCM();
        ADD_FAILURE() << "detector 0 answered a DCM look-up";
      }
      catch (cet::exception const& e) {
        EXPECT_EQ(e.category(), "Loom");
        // The space after the 0 keeps a longer number that starts with 0 from matching.
        EXPECT_NE(e.explain_self().find("detector id 0 "), std::string::npos) << e.what();
      }
    }
  }

  TEST(DAQHitConstruction, ChannelConstructorFillsPlaneCellViewFromTheMap)
  {
    struct Case {
      std::uint32_t plane, cell, view;
    };
    Case const cases[] = {{27, 5, 1}, {28, 383, 2}, {0, 0, 0}, {2047, 511, 2}};
    // Each channel code is built from the plane, cell and view that the hit must then report. A
    // pulse height of 4096 and a fraction of 50 go in with it and must come out unchanged.
    for (auto const& c : cases) {
      loom::dchan const code = kelopyx::testing::testStandChannel(c.plane, c.cell, c.view);
      DAQHit const h{loom::kTEST_STAND, code, ADC{4096}, tdc(123456789012ull, 50)};
      EXPECT_EQ(h.Chan(), code);
      EXPECT_EQ(h.Plane().val, c.plane);
      EXPECT_EQ(h.Cell().val, c.cell);
      EXPECT_EQ(h.View().val, c.view);
      EXPECT_EQ(h.ADC().val, 4096u);
      EXPECT_EQ(h.TDC().val, 123456789012ull);
      EXPECT_EQ(h.TDC().frac, 50u); // the fraction is copied
      EXPECT_FALSE(h.FEBOverflowError());
    }

    // The same through the full detector's map: plane 131, cell 383 is read
    // by diblock 3, DCM 12, FEB 11, pixel 31.
    DAQHit const far = farHit(3, 12, 11, 31);
    EXPECT_EQ(far.Plane().val, 131u);
    EXPECT_EQ(far.Cell().val, 383u);
    EXPECT_EQ(far.View().val, 2u);
  }

  TEST(DAQHitConstruction, ChannelOfNoCellGetsTheMapsSentinels)
  {
    // A channel that reads no cell is not an error: the hit is made with the map's marker values
    // for plane and cell, and with view 0, the same as an unset View.
    DAQHit const h = farHit(1, 1, 63, 0); // unconnected board
    EXPECT_EQ(h.Plane().val, loom::kNO_PLANE);
    EXPECT_EQ(h.Cell().val, loom::kNO_CELL);
    EXPECT_EQ(h.View().val, 0u);
  }

  TEST(DAQHitConstruction, UnknownDetectorIsRefused)
  {
    // The extra parentheses keep the commas inside the braces from being read as separate macro
    // arguments.
    EXPECT_THROW((DAQHit{3, 0u, ADC{1}, TDC{1}}), cet::exception);
  }

  TEST(DAQHitDCM, GlobalNumberFromDiblockAndDCM)
  {
    struct Case {
      std::uint32_t diblock, dcm, global;
    };
    // The global number is (diblock - 1) * 12 + dcm, both counted from 1: (2 - 1) * 12 + 5 = 17
    // and (15 - 1) * 12 + 12 = 180. DCM 12 of diblock 1 and DCM 1 of diblock 2 give 12 and 13,
    // with no gap or overlap between diblocks.
    Case const cases[] = {{2, 5, 17}, {1, 1, 1}, {1, 12, 12}, {2, 1, 13}, {15, 12, 180}};
    for (auto const& c : cases) {
      DAQHit const h = farHit(c.diblock, c.dcm, 0, 0);
      EXPECT_EQ(h.getDCM().val, c.global) << "diblock " << c.diblock << " DCM " << c.dcm;
      // The conversion to DCM must agree with getDCM.
      EXPECT_EQ(static_cast<kelopyx::DCM>(h).val, c.global);
    }
    // On the test stand the DCM is the full detector's for that plane and
    // cell: plane 70, cell 100 is read by diblock 2, DCM 2.
    DAQHit const bench{loom::kTEST_STAND, kelopyx::testing::testStandChannel(70, 100, 1), ADC{1}, TDC{1}};
    // (2 - 1) * 12 + 2 = 14.
    EXPECT_EQ(bench.getDCM().val, 14u);
  }

  TEST(DAQHitConversion, EachValueTypeGivesItsMember)
  {
    // Every value is different, so a conversion that returned the wrong member would show.
    DAQHit const h{loom::kTEST_STAND, kelopyx::testing::testStandChannel(70, 100, 2), ADC{321}, tdc(99, 50)};
    // Copy-initialisation compiles only while the conversions are implicit; marking one of them
    // explicit would break the lines below.
    kelopyx::TDC const t = h;
    kelopyx::Plane const p = h;
    kelopyx::Cell const c = h;
    kelopyx::View const v = h;
    kelopyx::ADC const a = h;
    EXPECT_EQ(t.val, 99u);
    EXPECT_EQ(t.frac, 50u);
    EXPECT_EQ(p.val, 70u);
    EXPECT_EQ(c.val, 100u);
    EXPECT_EQ(v.val, 2u);
    EXPECT_EQ(a.val, 321u);
  }

  TEST(DAQHitEquality, OnlyTimePlaneAndCellCount)
  {
    auto const code = [](std::uint32_t plane, std::uint32_t cell, std::uint32_t view) {
      return kelopyx::testing::testStandChannel(plane, cell, view);
    };
    DAQHit const base{loom::kTEST_STAND, code(10, 20, 1), ADC{500}, tdc(1000)};
    struct Case {
      char const* what;
      DAQHit other;
      bool equal;
    };
    // Each entry differs from the base hit in a chosen way: ADC, view, channel, fraction and
    // detector must not matter, while one step in time, plane or cell must. A hit of the far
    // detector therefore equals one of the test stand at the same time and place.
    Case const cases[] = {
      {"same", base, true},
      {"other ADC", DAQHit{loom::kTEST_STAND, code(10, 20, 1), ADC{7}, tdc(1000)}, true},
      {"other view and channel", DAQHit{loom::kTEST_STAND, code(10, 20, 2), ADC{500}, tdc(1000)},
       true},
      {"other fraction", DAQHit{loom::kTEST_STAND, code(10, 20, 1), ADC{500}, tdc(1000, 50)}, true},
      {"other detector", farHitAt(10, 20, tdc(1000)), true},
      {"other time", DAQHit{loom::kTEST_STAND, code(10, 20, 1), ADC{500}, tdc(1001)}, false},
      {"other plane", DAQHit{loom::kTEST_STAND, code(11, 20, 1), ADC{500}, tdc(1000)}, false},
      {"other cell", DAQHit{loom::kTEST_STAND, code(10, 21, 1), ADC{500}, tdc(1000)}, false},
    };
    for (auto const& c : cases) {
      // Compared both ways round, since equality has to be symmetric.
      EXPECT_EQ(base == c.other, c.equal) << c.what;
      EXPECT_EQ(c.other == base, c.equal) << c.what;
    }
  }

  TEST(DAQHitHousekeeping, PrintWritesNothingAndResetChangesNothing)
  {
    DAQHit h{loom::kTEST_STAND, kelopyx::testing::testStandChannel(5, 6, 2), ADC{77}, tdc(88, 50)};
    // Copied before print and reset run, as the reference for the channel and DCM checks at the
    // end.
    DAQHit const before = h;

    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both streams are already being captured, so any output from print would turn up in the two
    // checks that follow.
    h.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");

    h.reset();
    EXPECT_EQ(h.Chan(), before.Chan());
    EXPECT_EQ(h.Plane().val, 5u);
    EXPECT_EQ(h.Cell().val, 6u);
    EXPECT_EQ(h.View().val, 2u);
    EXPECT_EQ(h.ADC().val, 77u);
    EXPECT_EQ(h.TDC().val, 88u);
    EXPECT_EQ(h.TDC().frac, 50u);
    // The DCM look-up goes through the detector id as well as the channel, so it also shows that
    // reset left the detector id usable.
    EXPECT_EQ(h.getDCM().val, before.getDCM().val);
  }

  TEST(DAQHitLayout, FixedSizePlainRecord)
  {
    // Trivially copyable means a hit may be copied as plain bytes; standard layout keeps its
    // members in declaration order with no hidden parts. A virtual function or a member that owns
    // memory would stop the build here.
    static_assert(std::is_trivially_copyable_v<DAQHit>);
    static_assert(std::is_standard_layout_v<DAQHit>);
    SUCCEED();
  }

} // namespace
