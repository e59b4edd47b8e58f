// Tests of RawHitMaker against DAQHit's raw constructor: for nanoslices of
// every version (accepted, rejected for their pulse height, refused by the
// version table), boards and pixels wired and not, detectors with and
// without a map, and header addresses the map cuts or refuses, the maker's
// hit equals the constructor's in every field, or both fail with the same
// error and the same output; makesDirectly says which hits go without
// error, fault says why the others fail (with the error's own message,
// without output), and a hit made with a time and pulse height given is
// the constructor's hit with those two replaced.

#include "PYXBaseDataProducts/RawHitMaker.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/DataFormatException.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMilliSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using kelopyx::RawHitMaker;
  using std::uint32_t;

  // A hit, or the error (kind, category, text without stack trace) and
  // what went to standard error.
  struct Made {
    bool ok = false;
    DAQHit hit;
    std::string error;
    std::string message; // the error's own text
    std::string stderrText;
  };

  Made attempt(std::function<DAQHit()> const& make)
  {
    Made m;
    testing::internal::CaptureStderr();
    try {
      m.hit = make();
      m.ok = true;
    }
    catch (cet::exception const& e) {
      m.error = "cet::exception " + e.category() + ": " + e.explain_self();
      m.message = e.explain_self();
    }
    catch (quill::DataFormatException const& e) {
      std::string const text = e.what();
      m.message = text.substr(0, text.find("\n"));
      m.error = "DataFormatException: " + m.message;
    }
    m.stderrText = testing::internal::GetCapturedStderr();
    return m;
  }

  void expectSame(Made const& got, Made const& want, std::string const& what)
  {
    ASSERT_EQ(got.ok, want.ok) << what << ": " << got.error << " / " << want.error;
    EXPECT_EQ(got.error, want.error) << what;
    EXPECT_EQ(got.stderrText, want.stderrText) << what;
    if (!got.ok) return;
    DAQHit const& g = got.hit;
    DAQHit const& w = want.hit;
    EXPECT_EQ(g.Chan(), w.Chan()) << what;
    EXPECT_EQ(g.Plane().val, w.Plane().val) << what;
    EXPECT_EQ(g.Cell().val, w.Cell().val) << what;
    EXPECT_EQ(g.View().val, w.View().val) << what;
    EXPECT_EQ(g.ADC().val, w.ADC().val) << what;
    EXPECT_EQ(g.TDC().val, w.TDC().val) << what;
    EXPECT_EQ(g.TDC().frac, w.TDC().frac) << what;
    EXPECT_EQ(g.FEBOverflowError(), w.FEBOverflowError()) << what;
    EXPECT_EQ(g.getDCM().val, w.getDCM().val) << what; // the detector id
  }

  quill::NanoSliceFields nano(uint32_t version, uint32_t feb, uint32_t pixel, std::mt19937& random)
  {
    quill::NanoSliceFields n{.version = version,
                             .febId = feb,
                             .pixelAddr = pixel,
                             .timeStamp = static_cast<uint32_t>(random()),
                             .overflowError = random() % 2 == 0};
    n.pulseHeight = random() % 4096;
    for (auto& s : n.samples) s = static_cast<std::uint16_t>(random());
    // Most sampled pulses within the limit, some rising too far, some falling.
    switch (random() % 4) {
    case 0: break;
    case 1: n.samples[3] = static_cast<std::uint16_t>(n.samples[0] - random() % 50); break;
    default: n.samples[3] = static_cast<std::uint16_t>(n.samples[0] + random() % 4097); break;
    }
    return n;
  }

  // Every nanoslice of a millislice of the given header, made both ways.
  void compareMilliSlice(quill::MilliSliceHeaderFields const& h,
                         std::vector<quill::NanoSliceFields> const& nanos,
                         std::string const& what)
  {
    quill::MilliSliceWriter writer{h};
    writer.beginMicroSlice({.time = 0x00ABCDEF12345678ull});
    for (auto const& n : nanos) writer.addNanoSlice(n);
    auto const& words = writer.finish();
    quill::RawMilliSlice milli{19, 0};
    ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
    ASSERT_EQ(milli.getNumMicroSlices(), 1u);
    quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
    RawHitMaker const maker{*milli.getHeader()};
    for (uint32_t k = 0; k < micro->getNumNanoSlices(); ++k) {
      micro->setFloatingNanoSlice(k);
      quill::RawNanoSlice const* theNano = micro->getFloatingNanoSlice();
      std::string const where = what + ", nanoslice " + std::to_string(k) + " (version " +
                                std::to_string(theNano->getHeader()->getVersion()) + ")";
      Made const want = attempt([&] { return DAQHit{&milli, theNano}; });
      Made const got = attempt([&] { return maker.make(micro->getHighWord(), theNano->getBuffer()); });
      expectSame(got, want, where);
      bool const direct = maker.makesDirectly(theNano->getBuffer());
      EXPECT_TRUE(!direct || want.ok) << where << ": direct, but the constructor fails";
      if (want.ok && direct) {
        EXPECT_EQ(want.stderrText, "") << where;
      }
      // Made in place, as a reader's emplace_back makes it.
      Made const inPlace = attempt([&] { return DAQHit{maker, micro->getHighWord(), theNano->getBuffer()}; });
      expectSame(inPlace, want, where + ", in place");

      // Why it fails, quietly.
      testing::internal::CaptureStderr();
      std::string const fault = maker.fault(theNano->getBuffer());
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << where;
      EXPECT_EQ(fault, want.message) << where;

      // With a time and pulse height from elsewhere: those two replaced,
      // everything else (the overflow flag too) the constructor's.
      kelopyx::TDC time{0x1234'5678'9ABCull};
      time.frac = 50;
      Made const timed = attempt([&] {
        return maker.make(micro->getHighWord(), theNano->getBuffer(), time, kelopyx::ADC{65000});
      });
      ASSERT_EQ(timed.ok, want.ok) << where;
      EXPECT_EQ(timed.error, want.error) << where;
      EXPECT_EQ(timed.stderrText, want.stderrText) << where;
      if (timed.ok) {
        EXPECT_EQ(timed.hit.TDC().val, time.val) << where;
        EXPECT_EQ(timed.hit.TDC().frac, 50) << where;
        EXPECT_EQ(timed.hit.ADC().val, 65000u) << where;
        EXPECT_EQ(timed.hit.Chan(), want.hit.Chan()) << where;
        EXPECT_EQ(timed.hit.Plane().val, want.hit.Plane().val) << where;
        EXPECT_EQ(timed.hit.Cell().val, want.hit.Cell().val) << where;
        EXPECT_EQ(timed.hit.View().val, want.hit.View().val) << where;
        EXPECT_EQ(timed.hit.FEBOverflowError(), want.hit.FEBOverflowError()) << where;
        EXPECT_EQ(timed.hit.getDCM().val, want.hit.getDCM().val) << where;
      }
    }
  }

  TEST(RawHitMaker, GivesTheConstructorsHitOrErrorForEveryKindOfNanoSlice)
  {
    std::mt19937 random{2718};
    struct Address {
      uint32_t det, diblock, dcm;
    };
    Address const addresses[] = {
      {2, 1, 1}, {2, 15, 12}, {2, 5, 3}, {2, 7, 7},     // wired DCMs of both views
      {2, 0, 1}, {2, 16, 1}, {2, 1, 0}, {2, 1, 13},     // no such diblock or DCM
      {2, 65, 7}, {2, 255, 31},                          // cut to 6 bits by the map
      {5, 3, 12}, {5, 15, 1}, {5, 16, 2}, {5, 0, 0},     // the test stand
      {0, 1, 1}, {3, 5, 3}, {7, 1, 1},                   // detectors without a map
    };
    for (Address const& a : addresses) {
      quill::MilliSliceHeaderFields h;
      h.detId = a.det;
      h.diblockId = a.diblock;
      h.dcmId = a.dcm;
      std::vector<quill::NanoSliceFields> nanos;
      for (uint32_t version : {0u, 2u, 3u, 4u, 5u})
        for (uint32_t feb : {0u, 1u, 31u, 55u, 56u, 59u, 60u, 63u})
          nanos.push_back(nano(version, feb, random() % 32, random));
      nanos.push_back(nano(3, 11, 0, random));
      nanos.push_back(nano(3, 11, 31, random));
      compareMilliSlice(h, nanos,
                        "detector " + std::to_string(a.det) + ", " + std::to_string(a.diblock) +
                          "/" + std::to_string(a.dcm));
      if (HasFatalFailure()) return;
    }
  }

  TEST(RawHitMaker, PulseHeightLimitAndWrapAreTheConstructors)
  {
    struct Case {
      uint32_t version;
      std::uint16_t s0, s3;
    };
    Case const cases[] = {{2, 0, 4096}, {2, 0, 4097}, {3, 100, 4196}, {3, 100, 4197},
                          {3, 100, 99}, {2, 0xFFFF, 0},  {3, 0, 0xFFFF}, {2, 7, 7}};
    std::vector<quill::NanoSliceFields> nanos;
    for (Case const& c : cases) {
      quill::NanoSliceFields n{.version = c.version, .febId = 11, .pixelAddr = 4, .timeStamp = 3};
      n.samples[0] = c.s0;
      n.samples[3] = c.s3;
      nanos.push_back(n);
    }
    nanos.push_back({.version = 0, .febId = 11, .pixelAddr = 4, .pulseHeight = 4095});
    quill::MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 5;
    h.dcmId = 3;
    compareMilliSlice(h, nanos, "limits");
  }

  // Versions the table refuses never pass quill's checks, but the maker
  // still fails like the constructor if it gets one.
  TEST(RawHitMaker, VersionRefusedByTheTableFailsLikeTheConstructor)
  {
    quill::MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 5;
    h.dcmId = 3;
    quill::MilliSliceWriter writer{h};
    writer.beginMicroSlice({.time = 0});
    writer.addNanoSlice({.febId = 11});
    auto const& words = writer.finish();
    quill::RawMilliSlice milli{19, 0};
    ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
    ASSERT_EQ(milli.getNumMicroSlices(), 1u);
    RawHitMaker const maker{*milli.getHeader()};
    for (uint32_t version : {1u, 6u, 17u, 31u}) {
      uint32_t nanoWords[3] = {0x20000000, 5, 0};
      quill::RawNanoSlice const view{nanoWords, 3};
      nanoWords[0] |= version << 21;
      Made const want = attempt([&] { return DAQHit{&milli, &view}; });
      Made const got = attempt([&] { return maker.make(0, nanoWords); });
      ASSERT_FALSE(want.ok);
      expectSame(got, want, "version " + std::to_string(version));
      EXPECT_FALSE(maker.makesDirectly(nanoWords));
    }
  }

  // The rules are what the version table and quill's decoders say: direct
  // for 0, 2 and 3; through the constructor for the rest.
  TEST(RawHitMaker, DirectPulseHeightRulesFollowTheVersionTable)
  {
    RawHitMaker::PulseHeightRule const* rules = RawHitMaker::pulseHeightRules();
    for (uint32_t v = 0; v < 32; ++v)
      EXPECT_EQ(rules[v].direct, v == 0 || v == 2 || v == 3) << v;
    // Sample 3 (second half of word 3) minus sample 0 (first half of word 2).
    EXPECT_EQ(rules[3].wordA, 3u);
    EXPECT_EQ(rules[3].shiftA, 0u);
    EXPECT_EQ(rules[3].wordB, 2u);
    EXPECT_EQ(rules[3].shiftB, 16u);
  }

} // namespace
