// Tests of the records that modules put besides hits: trigger decisions,
// 2D and 3D tracks, clusters and the event header.  They are copied by
// value into std::vector products and persisted member by member, so the
// defaults, the place each constructor argument lands in and the types the
// accessors hand out all matter to their readers.

#include "PYXBaseDataProducts/Cluster.h"
#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXBaseDataProducts/test/ClusterMaker.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

namespace {

  using kelopyx::Cluster;
  using kelopyx::ClusterMaker;
  using kelopyx::EventHeader;
  using kelopyx::TDC;
  using kelopyx::Track;
  using kelopyx::Track3D;
  using kelopyx::TriggerDecision;

  // The largest tick count a 64-bit time can hold. Cases using it fail if a constructor or
  // accessor narrows the value to 32 bits.
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

  // TDC{val} leaves the fraction at 0, as the EndT() checks below confirm, so a non-zero fraction
  // has to be set afterwards. withFrac(300, 50) gives val 300 and frac 50.
  TDC withFrac(std::uint64_t val, std::uint8_t frac)
  {
    TDC t{val};
    t.frac = frac;
    return t;
  }

  // ---- all records ------------------------------------------------------------

  template <typename R>
  constexpr bool plainValueRecord = !std::is_polymorphic_v<R> && std::is_trivially_copyable_v<R> &&
                                    std::is_default_constructible_v<R>;

  TEST(RecordProducts, AreBaselessValueClassesCopiedMemberWise)
  {
    // These checks run at compile time. Adding a virtual function or a hand-written copy
    // constructor to one of the five records breaks the build here, before any product is written
    // with a changed layout.
    static_assert(plainValueRecord<TriggerDecision>);
    static_assert(plainValueRecord<Track>);
    static_assert(plainValueRecord<Track3D>);
    static_assert(plainValueRecord<Cluster>);
    static_assert(plainValueRecord<EventHeader>);

    // A copy in a vector product carries every member along.
    std::vector<Track> tracks;
    // The arguments go view, inverse beta, start V, Z and T, then end V, Z and T. The checks on
    // the copy take a member from the front, the nested fraction in the middle and one near the
    // end.
    tracks.push_back(Track{2, 1.5f, 10.f, 20.f, withFrac(300, 50), 11.f, 40.f, TDC{360}});
    auto const copy = tracks;
    EXPECT_EQ(copy[0].View(), 2u);
    EXPECT_EQ(copy[0].StartT().frac, 50u);
    EXPECT_FLOAT_EQ(copy[0].EndZ(), 40.f);
  }

  // ---- TriggerDecision --------------------------------------------------------

  TEST(TriggerDecision, DefaultIsAnEmptyNullDecisionWithPrescaleOne)
  {
    // A const object without an initializer compiles only if the class itself gives its members
    // values. Dropping the default member values would therefore stop the build here rather than
    // leave random contents; the same holds for the const defaults of Track, Track3D and Cluster
    // below.
    TriggerDecision const d;
    EXPECT_EQ(d.start(), 0u);
    EXPECT_EQ(d.duration(), 0u);
    EXPECT_EQ(d.mask(), quill::TRIG_ID_NULL);
    EXPECT_EQ(d.prescale(), 1u); // not 0: a default decision is not "never kept"
    EXPECT_EQ(d.extra_info(), 0);
  }

  // Runs the five-argument constructor over ordinary and extreme values and reads each argument
  // back through its accessor.
  TEST(TriggerDecision, KeepsEveryArgumentInItsOwnPlace)
  {
    struct Case {
      TDC start, duration;
      quill::trigID mask;
      std::uint32_t prescale;
      std::int64_t extra;
    };
    // The second row carries fractions of 50 that must not show in the tick counts. The third has
    // a start and duration one tick apart, so a swap is seen even at the limit. The fourth passes
    // a prescale of 0, which must be kept and not replaced by the default 1. The last has a start
    // of 2^40, which needs more than 32 bits.
    Case const cases[] = {
      {TDC{1000}, TDC{640}, quill::TRIG_ID_DATA_NUMU, 7, 0},
      {withFrac(1000, 50), withFrac(64, 50), quill::TRIG_ID_DATA_SLOWMONO, 1, 0x5},
      {TDC{kMax64}, TDC{kMax64 - 1}, quill::TRIG_ID_DATA_SUN, std::numeric_limits<std::uint32_t>::max(), -1},
      {TDC{0}, TDC{0}, quill::TRIG_ID_MAX, 0, std::numeric_limits<std::int64_t>::min()},
      {TDC{std::uint64_t{1} << 40}, TDC{3}, quill::TRIG_ID_DATA_MOON, 2,
       std::numeric_limits<std::int64_t>::max()},
    };
    for (auto const& c : cases) {
      TriggerDecision const d{c.start, c.duration, c.mask, c.prescale, c.extra};
      // All rows fail on the same source lines, so the trace tells which row a failure belongs to.
      SCOPED_TRACE(testing::Message() << "start " << c.start.val << " mask " << c.mask);
      // start() and duration() give the tick count only; the fraction is
      // not folded into them.
      EXPECT_EQ(d.start(), c.start.val);
      EXPECT_EQ(d.duration(), c.duration.val);
      EXPECT_EQ(d.mask(), c.mask);
      EXPECT_EQ(d.prescale(), c.prescale);
      EXPECT_EQ(d.extra_info(), c.extra);
    }
  }

  TEST(TriggerDecision, TakesBareTimesAndIdentifiersAndDefaultsTheExtraInformation)
  {
    // Uses the four-argument form with plain integers for both times. The left-out extra
    // information must come back as 0.
    TriggerDecision const d{std::uint64_t{123456789}, std::uint64_t{640}, quill::TRIG_ID_DATA_FASTMONO, 4};
    EXPECT_EQ(d.start(), 123456789u);
    EXPECT_EQ(d.duration(), 640u);
    EXPECT_EQ(d.mask(), quill::TRIG_ID_DATA_FASTMONO);
    EXPECT_EQ(d.prescale(), 4u);
    EXPECT_EQ(d.extra_info(), 0);

    // Readers get plain values, not the stored wrappers.
    static_assert(std::is_same_v<decltype(d.start()), std::uint64_t>);
    // decltype of a call keeps any reference, so these checks fail if an accessor starts to return
    // a const reference or the TDC itself, even though the value comparisons above might still
    // pass.
    static_assert(std::is_same_v<decltype(d.duration()), std::uint64_t>);
    static_assert(std::is_same_v<decltype(d.mask()), quill::trigID>);
    static_assert(std::is_same_v<decltype(d.prescale()), std::uint32_t>);
    static_assert(std::is_same_v<decltype(d.extra_info()), std::int64_t>);
  }

  // ---- Track ------------------------------------------------------------------

  TEST(Track, DefaultIsViewZeroAtTheOriginAtTimeZero)
  {
    Track const t;
    EXPECT_EQ(t.View(), 0u);
    EXPECT_EQ(t.InverseBeta(), 0.0f);
    EXPECT_EQ(t.StartV(), 0.0f);
    EXPECT_EQ(t.StartZ(), 0.0f);
    EXPECT_EQ(t.StartT().val, 0u);
    // The ticks and the fraction are checked separately because a time is zero only when both
    // parts are.
    EXPECT_EQ(t.StartT().frac, 0u);
    EXPECT_EQ(t.EndV(), 0.0f);
    EXPECT_EQ(t.EndZ(), 0.0f);
    EXPECT_EQ(t.EndT().val, 0u);
    EXPECT_EQ(t.EndT().frac, 0u);
  }

  TEST(Track, KeepsEveryArgumentInItsOwnPlaceUnchanged)
  {
    // Distinct values everywhere, so that two swapped fields show.
    Track const t{1, -0.25f, 12.5f, 300.75f, withFrac(5000, 50), 40.125f, 310.5f, TDC{kMax64}};
    EXPECT_EQ(t.View(), 1u);
    // The float checks here can demand exact equality because every literal is a sum of powers of
    // two: 40.125 is 321/8 and 300.75 is 1203/4. A value such as 0.1 would bring rounding into the
    // comparison.
    EXPECT_EQ(t.InverseBeta(), -0.25f);
    EXPECT_EQ(t.StartV(), 12.5f);
    EXPECT_EQ(t.StartZ(), 300.75f);
    EXPECT_EQ(t.StartT().val, 5000u);
    EXPECT_EQ(t.StartT().frac, 50u);
    EXPECT_EQ(t.EndV(), 40.125f);
    EXPECT_EQ(t.EndZ(), 310.5f);
    EXPECT_EQ(t.EndT().val, kMax64);
    // The start time has a fraction of 50 and the end time none, so a fraction stored with the
    // wrong time shows up in one of the two checks.
    EXPECT_EQ(t.EndT().frac, 0u);

    // Unlike those of TriggerDecision, these accessors return references into the track. A caller
    // that keeps one must not outlive the track or the vector element it came from.
    static_assert(std::is_same_v<decltype(t.View()), std::uint8_t const&>);
    static_assert(std::is_same_v<decltype(t.InverseBeta()), float const&>);
    static_assert(std::is_same_v<decltype(t.StartT()), TDC const&>);
    static_assert(std::is_same_v<decltype(t.EndT()), TDC const&>);
  }

  // ---- Track3D ----------------------------------------------------------------

  TEST(Track3D, DefaultIsNotThreeDimensionalWithViewZeroAndZeroPoints)
  {
    Track3D const t;
    EXPECT_FALSE(t.Is3D());
    EXPECT_EQ(t.View(), 0);
    // TVector3 compares its components exactly, without a tolerance, so the default points must be
    // true zeros.
    EXPECT_EQ(t.Start(), TVector3(0, 0, 0));
    EXPECT_EQ(t.End(), TVector3(0, 0, 0));
  }

  TEST(Track3D, KeepsFlagViewCodeAndBothPoints)
  {
    // The view is signed 32-bit here, while Track hands out an unsigned 8-bit one, so -1 is a
    // legal stored value and must come back unchanged.
    struct Case {
      bool is3D;
      std::int32_t view;
      TVector3 start, end;
    };
    // The view codes the merger sets, and a signed one nobody sets.
    Case const cases[] = {
      {true, 2, {10.5, 200.25, 30}, {12, 190, 95}},
      {false, 1, {1, 0, 7}, {3, 0, 9}},
      {false, 0, {0, 383, 895}, {0, 380, 890}},
      {false, -1, {-1, -2, -3}, {4, 5, 6}},
    };
    for (auto const& c : cases) {
      Track3D const t{c.is3D, c.view, c.start, c.end};
      SCOPED_TRACE(testing::Message() << "view " << c.view);
      EXPECT_EQ(t.Is3D(), c.is3D);
      EXPECT_EQ(t.View(), c.view);
      EXPECT_EQ(t.Start(), c.start);
      EXPECT_EQ(t.End(), c.end);
    }
    // The operand of decltype is not evaluated, so no temporary track is made and no reference is
    // left dangling.
    static_assert(std::is_same_v<decltype(Track3D{}.View()), std::int32_t const&>);
    static_assert(std::is_same_v<decltype(Track3D{}.Start()), TVector3 const&>);
  }

  // ---- Cluster ----------------------------------------------------------------

  TEST(Cluster, DefaultHasEveryBoundAndMeasureZero)
  {
    Cluster const c;
    EXPECT_EQ(c.LowCellX().val, 0u);
    EXPECT_EQ(c.LowCellY().val, 0u);
    EXPECT_EQ(c.HighCellX().val, 0u);
    EXPECT_EQ(c.HighCellY().val, 0u);
    EXPECT_EQ(c.LowPlane().val, 0u);
    EXPECT_EQ(c.HighPlane().val, 0u);
    EXPECT_EQ(c.EarliestTDC().val, 0u);
    EXPECT_EQ(c.EarliestTDC().frac, 0u);
    EXPECT_EQ(c.LatestTDC().val, 0u);
    EXPECT_EQ(c.LatestTDC().frac, 0u);
    EXPECT_EQ(c.TotalADC(), 0u);
    // The widths and the extent are compared with signed zeros and the ADC sum with an unsigned
    // one, following the types the accessors return.
    EXPECT_EQ(c.WidthX(), 0);
    EXPECT_EQ(c.WidthY(), 0);
    EXPECT_EQ(c.Extent(), 0);
    EXPECT_EQ(c.Volume(), 0.0f);
  }

  TEST(Cluster, EachAccessorReadsItsOwnMember)
  {
    // Designated initializers must follow the order in which the fields are declared. Each field
    // gets its own number, so an accessor reading a neighbouring member returns a value that
    // fails.
    auto const c = ClusterMaker::make({.lowxc = 11,
                                       .lowyc = 12,
                                       .highxc = 21,
                                       .highyc = 22,
                                       .lowp = 100,
                                       .highp = 130,
                                       .lowt = withFrac(7000, 50),
                                       .hight = TDC{7400},
                                       .adcsum = 4000000000u,
                                       .widthx = 3,
                                       .widthy = 4,
                                       .extent = 5});
    EXPECT_EQ(c.LowCellX().val, 11u);
    EXPECT_EQ(c.LowCellY().val, 12u);
    EXPECT_EQ(c.HighCellX().val, 21u);
    EXPECT_EQ(c.HighCellY().val, 22u);
    EXPECT_EQ(c.LowPlane().val, 100u);
    EXPECT_EQ(c.HighPlane().val, 130u);
    EXPECT_EQ(c.EarliestTDC().val, 7000u);
    EXPECT_EQ(c.EarliestTDC().frac, 50u);
    EXPECT_EQ(c.LatestTDC().val, 7400u);
    EXPECT_EQ(c.TotalADC(), 4000000000u); // unsigned: above the signed range
    EXPECT_EQ(c.WidthX(), 3);
    EXPECT_EQ(c.WidthY(), 4);
    EXPECT_EQ(c.Extent(), 5);
    // The volume is computed from the three sizes: 3 * 4 * 5 = 60.
    EXPECT_EQ(c.Volume(), 60.0f);
  }

  TEST(Cluster, VolumeIsTheSignedThirtyTwoBitProductAsAFloat)
  {
    struct Case {
      std::int32_t widthx, widthy, extent;
      float volume;
    };
    // The 384 x 384 x 896 row equals 63 * 2^21, which a float holds exactly. In the last row 46341
    // squared is 2147488281, just above the signed maximum of 2147483647; less 2^32 it becomes
    // -2147479015.
    Case const cases[] = {
      {3, 4, 5, 60.0f},
      {1, 1, 1, 1.0f},
      {0, 4, 5, 0.0f},
      {7, 9, 0, 0.0f},
      {-3, 4, 5, -60.0f}, // signed, not unsigned
      {384, 384, 896, 132120576.0f},
      // Integer product first, then one rounding: 24929 * 673 = 2^24 + 1 is
      // no float, and multiplying in float would round it before the * 3
      // and end at 50331648 instead of 50331652.
      {24929, 673, 3, 50331652.0f},
      // Beyond the 32-bit range the product wraps as 32-bit arithmetic does.
      {65536, 65536, 1, 0.0f},
      {46341, 46341, 1, static_cast<float>(std::int32_t{-2147479015})},
    };
    for (auto const& c : cases) {
      // Only the three sizes are named, because the volume depends on nothing else in the cluster;
      // the other fields keep their defaults.
      auto const cluster = ClusterMaker::make({.widthx = c.widthx, .widthy = c.widthy, .extent = c.extent});
      // The comparison is exact on purpose. A tolerant float check would accept 50331648 for
      // 50331652, which are neighbouring floats, and miss the rounding order this test guards.
      EXPECT_EQ(cluster.Volume(), c.volume) << c.widthx << " x " << c.widthy << " x " << c.extent;
    }
    static_assert(std::is_same_v<decltype(Cluster{}.Volume()), float>);
  }

  // ---- EventHeader ------------------------------------------------------------

  TEST(EventHeader, PublicMembersInRecordOrderLeftUnsetByDefault)
  {
    // The reader assigns every member; the default constructor does nothing.
    static_assert(std::is_trivially_default_constructible_v<EventHeader>);
    // offsetof is guaranteed to work only for standard-layout types, so this check must hold for
    // the ones that follow.
    static_assert(std::is_standard_layout_v<EventHeader>);
    // The checks fix the order of the members and not their exact offsets, so the padding after
    // the bool may differ between platforms.
    static_assert(offsetof(EventHeader, timeStart) < offsetof(EventHeader, eventNumber));
    static_assert(offsetof(EventHeader, eventNumber) < offsetof(EventHeader, missingData));
    static_assert(offsetof(EventHeader, missingData) < offsetof(EventHeader, totalBytes));
    static_assert(offsetof(EventHeader, totalBytes) < offsetof(EventHeader, datablockCount));
    static_assert(std::is_same_v<decltype(EventHeader::timeStart), std::uint64_t>);
    static_assert(std::is_same_v<decltype(EventHeader::eventNumber), std::uint64_t>);
    static_assert(std::is_same_v<decltype(EventHeader::missingData), bool>);
    static_assert(std::is_same_v<decltype(EventHeader::totalBytes), std::uint64_t>);
    static_assert(std::is_same_v<decltype(EventHeader::datablockCount), std::uint32_t>);

    // The members hold indeterminate values at this point. All five are assigned before the copy
    // is taken, and none may be read earlier.
    EventHeader h;
    h.timeStart = kMax64;
    h.eventNumber = 42;
    h.missingData = true;
    // 2^33 is 8589934592, too large for 32 bits, so a narrowed byte count would come back as 0.
    h.totalBytes = std::uint64_t{1} << 33;
    h.datablockCount = 180;
    EventHeader const copy = h;
    EXPECT_EQ(copy.timeStart, kMax64);
    EXPECT_EQ(copy.eventNumber, 42u);
    EXPECT_TRUE(copy.missingData);
    EXPECT_EQ(copy.totalBytes, std::uint64_t{1} << 33);
    EXPECT_EQ(copy.datablockCount, 180u);
  }

} // namespace
