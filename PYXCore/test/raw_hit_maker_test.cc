// The hits of single millislices, made the portable way and (when it is
// built) the fast way (PYXCore/MilliSliceHits.h), against DAQHit's raw
// constructor: for nanoslices of every version (accepted, rejected for
// their pulse height, without enough pre-trigger samples), boards and
// pixels wired and not, detectors with and without a map, and header
// addresses the map cuts or refuses, each way gives the constructor's hit
// in every field, or leaves the hit out with the constructor's error
// message as the reason, and writes nothing to standard error (where the
// constructor complains about a pulse height).  With a timing, a hit is
// the constructor's hit with its time and pulse height replaced, and the
// timing is asked only for hits that are made.

#include "PYXCore/MilliSliceHits.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/DataFormatException.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using std::uint32_t;
  using Words = std::vector<uint32_t>;

  struct Way {
    char const* name;
    std::function<std::unique_ptr<kelopyx::MilliSliceHits>()> make;
  };

  std::vector<Way> ways()
  {
    std::vector<Way> all{{"portable", kelopyx::makePortableMilliSliceHits}};
#if KELO_FAST_RAW_DECODING
    all.push_back({"fast", kelopyx::makeFastMilliSliceHits});
#endif
    return all;
  }

  // The constructor's hit of every nanoslice, or its error message (the
  // text without stack trace), and what it wrote to standard error.
  struct Made {
    bool ok = false;
    DAQHit hit;
    std::string message;
    std::string stderrText;
  };

  std::vector<Made> byConstructor(Words const& words)
  {
    quill::RawMilliSlice milli{19, 0};
    EXPECT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
    std::vector<Made> made;
    for (uint32_t m = 0; m < milli.getNumMicroSlices(); ++m) {
      milli.setFloatingMicroSlice(m);
      quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
      for (uint32_t n = 0; n < micro->getNumNanoSlices(); ++n) {
        micro->setFloatingNanoSlice(n);
        Made one;
        testing::internal::CaptureStderr();
        try {
          one.hit = DAQHit{&milli, micro->getFloatingNanoSlice()};
          one.ok = true;
        }
        catch (cet::exception const& e) {
          one.message = e.explain_self();
        }
        catch (quill::DataFormatException const& e) {
          std::string const text = e.what();
          one.message = text.substr(0, text.find('\n'));
        }
        one.stderrText = testing::internal::GetCapturedStderr();
        made.push_back(one);
      }
    }
    return made;
  }

  void expectSameHit(DAQHit const& g, DAQHit const& w, std::string const& what)
  {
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

  // The hits of `words` made by `way`, checked against the constructor's:
  // every hit made in order, the others counted, the first one's reason
  // and place; with and without a timing.
  void compareWay(Way const& way, Words const& words, std::vector<Made> const& want, std::string const& what)
  {
    SCOPED_TRACE(std::string{way.name} + ", " + what);
    std::uint64_t bad = 0;
    std::size_t firstBad = want.size();
    for (std::size_t k = 0; k < want.size(); ++k)
      if (!want[k].ok && bad++ == 0) firstBad = k;

    for (bool timed : {false, true}) {
      auto slice = way.make();
      ASSERT_TRUE(slice->take(reinterpret_cast<std::uint8_t const*>(words.data()),
                              static_cast<uint32_t>(words.size())));
      kelopyx::HitList hits{DAQHit{}}; // appended to, not replaced
      std::size_t timings = 0;
      kelopyx::HitTiming timing;
      if (timed)
        timing = [&](quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano, kelopyx::TDC& tdc,
                     kelopyx::ADC& adc) {
          ++timings;
          tdc = kelopyx::TDC{((std::uint64_t{micro.getHighWord()} << 32) | nano.getTimeStamp()) + 7};
          tdc.frac = 50;
          adc = kelopyx::ADC{65000};
        };
      testing::internal::CaptureStderr();
      kelopyx::MilliSliceReport const report = slice->appendHits(hits, timing);
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
      EXPECT_EQ(report.malformed, "");
      EXPECT_EQ(report.leftOut, bad);
      if (bad != 0) {
        EXPECT_EQ(report.firstReason, want[firstBad].message);
        EXPECT_EQ(report.firstMicro, 0u);
        EXPECT_EQ(report.firstNano, firstBad);
      }
      ASSERT_EQ(hits.size(), 1 + want.size() - bad);
      std::size_t h = 1;
      for (Made const& w : want) {
        if (!w.ok) continue;
        EXPECT_EQ(w.stderrText, "");
        DAQHit const& g = hits[h];
        std::string const which = "hit " + std::to_string(h++);
        if (!timed) {
          expectSameHit(g, w.hit, which);
          continue;
        }
        EXPECT_EQ(g.TDC().val, w.hit.TDC().val + 7) << which;
        EXPECT_EQ(g.TDC().frac, 50) << which;
        EXPECT_EQ(g.ADC().val, 65000u);
        EXPECT_EQ(g.Chan(), w.hit.Chan());
        EXPECT_EQ(g.Plane().val, w.hit.Plane().val);
        EXPECT_EQ(g.Cell().val, w.hit.Cell().val);
        EXPECT_EQ(g.View().val, w.hit.View().val);
        EXPECT_EQ(g.FEBOverflowError(), w.hit.FEBOverflowError());
      }
      if (timed) {
        EXPECT_EQ(timings, want.size() - bad);
      }
    }
  }

  Words milliSliceOf(quill::MilliSliceHeaderFields const& h, std::vector<quill::NanoSliceFields> const& nanos)
  {
    quill::MilliSliceWriter writer{h};
    writer.beginMicroSlice({.time = 0x00ABCDEF12345678ull});
    for (auto const& n : nanos) writer.addNanoSlice(n);
    return writer.finish();
  }

  // Each nanoslice alone in a millislice (so that its own reason is the
  // one told), then all of them in one.
  void compareMilliSlices(quill::MilliSliceHeaderFields const& h,
                          std::vector<quill::NanoSliceFields> const& nanos,
                          std::string const& what)
  {
    for (Way const& way : ways()) {
      for (std::size_t k = 0; k < nanos.size(); ++k) {
        Words const words = milliSliceOf(h, {nanos[k]});
        compareWay(way, words, byConstructor(words), what + ", nanoslice " + std::to_string(k));
        if (testing::Test::HasFatalFailure()) return;
      }
      Words const words = milliSliceOf(h, nanos);
      compareWay(way, words, byConstructor(words), what + ", all nanoslices");
    }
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

  TEST(MilliSliceHits, GiveTheConstructorsHitOrReasonForEveryKindOfNanoSlice)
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
      compareMilliSlices(h, nanos,
                         "detector " + std::to_string(a.det) + ", " + std::to_string(a.diblock) + "/" +
                           std::to_string(a.dcm));
      if (HasFatalFailure()) return;
    }
  }

  TEST(MilliSliceHits, PulseHeightLimitAndWrapAreTheConstructors)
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
    compareMilliSlices(h, nanos, "limits");
    // The constructor's own complaint on standard error, which the two ways
    // keep quiet.
    Words const words = milliSliceOf(h, {nanos[1]});
    EXPECT_EQ(byConstructor(words).at(0).stderrText, "Invalid ADC Value: 4097\n");
  }

  // Malformed content is told, with no hit appended.
  TEST(MilliSliceHits, MalformedContentIsToldWithoutHits)
  {
    quill::MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 5;
    h.dcmId = 3;
    quill::MilliSliceWriter writer{h};
    writer.beginMicroSlice({.time = 1});
    writer.addNanoSlice({.version = 3, .febId = 11});
    writer.beginMicroSlice({.time = 2});
    writer.addNanoSlice({.version = 0, .febId = 11});
    Words words = writer.finish();
    words[9 + 3 + 4] = 0; // the second microslice's ByteCount
    for (Way const& way : ways()) {
      SCOPED_TRACE(way.name);
      auto slice = way.make();
      ASSERT_TRUE(slice->take(reinterpret_cast<std::uint8_t const*>(words.data()),
                              static_cast<uint32_t>(words.size())));
      kelopyx::HitList hits;
      kelopyx::MilliSliceReport const report = slice->appendHits(hits, {});
      EXPECT_EQ(report.malformed.rfind("microslice 1 at word 16 of the millislice: microslice ByteCount is 0\n", 0), 0u)
        << report.malformed;
      EXPECT_EQ(report.malformed.find("Stack trace"), std::string::npos) << report.malformed;
      EXPECT_TRUE(hits.empty());
    }
  }

} // namespace
