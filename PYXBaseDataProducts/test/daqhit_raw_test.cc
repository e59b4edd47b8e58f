// Tests of the hit made from a raw millislice and one of its nanoslices:
// every field of the worked example, the time assembly, the board's
// overflow flag, the pulse height of each nanoslice version with the 4096
// limit, and the versions that cannot give a pulse height.

#include "PYXBaseDataProducts/DAQHit.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/DataFormatException.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMilliSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <stdexcept>
#include <string>

namespace {

  using kelopyx::DAQHit;
  using quill::NanoSliceFields;
  using std::uint32_t;
  using std::uint64_t;

  // High word 0x12 and low word 0x89ABCDEF, so a test can tell which half of a hit's time came
  // from the microslice.
  constexpr uint64_t kExampleTime = 0x1289ABCDEFull;

  // A far-detector millislice of diblock 5, DCM 3, holding one microslice at
  // `microTime` with the given nanoslice, read back and placed on it.
  class RawHitSource {
  public:
    // The millislice is written and then read back, so the hit is made from words that passed the
    // reader's own decoding. The header's start time stays kExampleTime even when the microslice
    // is given another time.
    explicit RawHitSource(NanoSliceFields const& nano, uint64_t microTime = kExampleTime)
    {
      quill::MilliSliceHeaderFields h;
      h.detId = loom::kFAR_DET;
      h.diblockId = 5;
      h.dcmId = 3;
      h.timeStart = kExampleTime;
      quill::MilliSliceWriter writer{h};
      writer.beginMicroSlice({.time = microTime});
      writer.addNanoSlice(nano);
      auto const& words = writer.finish();
      // The length is passed in bytes, four for each word. Anything but a complete read with
      // exactly one microslice throws, so a broken set-up fails by itself and is not taken for a
      // wrong hit.
      if (milli_.readData(words.data(), 4 * words.size()) != quill::rds_complete ||
          milli_.getNumMicroSlices() != 1)
        throw std::runtime_error("the test millislice cannot be read");
    }

    quill::RawMilliSlice const* milli() const { return &milli_; }
    quill::RawNanoSlice const* nano() const
    {
      return milli_.getFloatingMicroSlice()->getFloatingNanoSlice();
    }
    // The raw constructor runs anew on each call, so its errors come from here and not from
    // building the source; the tests below can catch and capture around this call alone.
    DAQHit hit() const { return DAQHit{milli(), nano()}; }

  private:
    quill::RawMilliSlice milli_{19, 0};
  };

  // Fills the samples from index 0 in the order given and leaves later ones at their default.
  // Board 11 and pixel 4 are the worked example's address, so the channel look-up succeeds and
  // only the pulse height decides the outcome.
  NanoSliceFields sampled(uint32_t version, std::initializer_list<uint16_t> samples)
  {
    NanoSliceFields n{.version = version, .febId = 11, .pixelAddr = 4, .timeStamp = 1};
    uint32_t i = 0;
    for (uint16_t s : samples) n.samples[i++] = s;
    return n;
  }

  TEST(DAQHitFromRaw, WorkedExampleFillsEveryField)
  {
    // The time stamp 0x89ABCE00 differs from the microslice's low word 0x89ABCDEF, so the expected
    // 0x1289ABCE00 can only come from the high word 0x12 joined with the nanoslice's own stamp.
    RawHitSource const source{
      {.febId = 11, .pixelAddr = 4, .timeStamp = 0x89ABCE00, .pulseHeight = 300}};
    DAQHit const h = source.hit();

    auto const& map = loom::Loom::getInstance(loom::kFAR_DET);
    EXPECT_EQ(h.Chan(), map.encodeDChan(loom::kFAR_DET, 5, 3, 11, 4));
    EXPECT_EQ(h.Plane().val, 250u);
    EXPECT_EQ(h.Cell().val, 164u);
    EXPECT_EQ(h.View().val, loom::X_VIEW);
    EXPECT_EQ(h.TDC().val, 0x1289ABCE00ull);
    EXPECT_EQ(h.TDC().frac, 0u);
    EXPECT_EQ(h.ADC().val, 300u);
    EXPECT_FALSE(h.FEBOverflowError());
    // (5 - 1) * 12 + 3 = 51.
    EXPECT_EQ(h.getDCM().val, (5u - 1u) * 12u + 3u); // the detector id reached the map
    // The channel constructor agrees on the geometry.
    DAQHit const same{loom::kFAR_DET, h.Chan(), h.ADC(), h.TDC()};
    // Equality covers time, plane and cell only, hence the separate check of the view.
    EXPECT_TRUE(same == h);
    EXPECT_EQ(same.View().val, h.View().val);
  }

  TEST(DAQHitFromRaw, TimeIsTheMicroSliceHighWordOverTheTimeStamp)
  {
    struct Case {
      uint64_t microTime;
      uint32_t timeStamp;
      uint64_t expected;
    };
    // The second case has every bit of the low word set, which would expose a sign extension or a
    // carry into the high word.
    Case const cases[] = {
      {(2ull << 32) | 0x12345678, 5, 2ull * (1ull << 32) + 5}, // the marker's Lo plays no part
      {0x00FFFFFF00000000ull, 0xFFFFFFFF, 0x00FFFFFFFFFFFFFFull},
      {0, 0, 0},
      {0xFFFFFFFFull, 7, 7}, // Lo only: high word 0
    };
    for (Case const& c : cases) {
      // Only the time stamp is set; the other nanoslice fields keep their defaults, since the
      // address does not matter for the time.
      RawHitSource const source{{.timeStamp = c.timeStamp}, c.microTime};
      DAQHit const h = source.hit();
      EXPECT_EQ(h.TDC().val, c.expected) << std::hex << c.microTime;
      EXPECT_EQ(h.TDC().frac, 0u);
    }
  }

  TEST(DAQHitFromRaw, OverflowFlagIsTheBoardsOwn)
  {
    NanoSliceFields flagged{.febId = 11};
    flagged.overflowError = true;
    EXPECT_TRUE(RawHitSource{flagged}.hit().FEBOverflowError());

    NanoSliceFields others{.febId = 11};
    // 0x7F without 0x20 is 0x5F. With its neighbours and the debug flag set, a mask that is too
    // wide or shifted by one bit would report an overflow here.
    others.febStatus = 0x7F & ~0x20u; // every status bit but the overflow
    others.debugMode = true;
    EXPECT_FALSE(RawHitSource{others}.hit().FEBOverflowError());
  }

  TEST(DAQHitFromRaw, PulseHeightOfEachVersionAndTheLimit)
  {
    struct Case {
      char const* name;
      NanoSliceFields nano;
      uint32_t adc;  // when accepted
      bool rejected; // with "Invalid ADC Value: <adc>"
    };
    // For the sampled versions the expected height is sample 3 minus sample 0: 612 - 100 = 512,
    // while using sample 1 or 2 would give 511 or 513. The limit is inclusive, so 4096 passes and
    // 4097 does not. A falling pulse, 90 - 100 = -10, becomes 65526 in 16 bits and is refused as
    // too large.
    Case const cases[] = {
      {"version 0", {.version = 0, .pulseHeight = 4095}, 4095, false},
      {"version 0, zero", {.version = 0, .pulseHeight = 0}, 0, false},
      {"version 2, DCS of samples 3 and 0", sampled(2, {100, 101, 99, 612, 9000, 9000, 9000, 9000}),
       512, false},
      {"version 3, DCS of samples 3 and 0", sampled(3, {100, 101, 99, 612}), 512, false},
      {"version 2, exactly 4096", sampled(2, {0, 0, 0, 4096}), 4096, false},
      {"version 3, exactly 4096", sampled(3, {100, 0, 0, 4196}), 4096, false},
      {"version 2, 4097", sampled(2, {100, 0, 0, 4197}), 4097, true},
      {"version 2, falling pulse wraps", sampled(2, {100, 101, 99, 90}), 65526, true},
      {"version 3, largest sample", sampled(3, {0, 0, 0, 0xFFFF}), 65535, true},
    };
    for (Case const& c : cases) {
      RawHitSource const source{c.nano};
      // Capture starts after the source is built, so only output from making the hit counts.
      // GoogleTest allows one stderr capture at a time, so both the accepted and the rejected path
      // must fetch it before the next case.
      testing::internal::CaptureStderr();
      if (!c.rejected) {
        DAQHit const h = source.hit();
        EXPECT_EQ(h.ADC().val, c.adc) << c.name;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.name;
        continue;
      }
      try {
        (void)source.hit();
        // Records the failure without leaving the test, so the capture is still ended below.
        ADD_FAILURE() << c.name << ": accepted";
      }
      catch (cet::exception const& e) {
        EXPECT_EQ(e.category(), "DAQHit") << c.name;
        // The framework puts its own text around the message, so the search is for a part of it;
        // the standard error text below has to match exactly.
        EXPECT_NE(e.explain_self().find("Invalid ADC Value: " + std::to_string(c.adc)),
                  std::string::npos)
          << c.name << ": " << e.what();
      }
      EXPECT_EQ(testing::internal::GetCapturedStderr(),
                "Invalid ADC Value: " + std::to_string(c.adc) + "\n")
        << c.name;
    }
  }

  TEST(DAQHitFromRaw, VersionsWithoutPreTriggerSamplesNameTheFailedCondition)
  {
    // The samples would give 100 - 0 = 100, well within the limit, so the failure is due to the
    // version and not to the height.
    for (uint32_t version : {4u, 5u}) {
      RawHitSource const source{sampled(version, {0, 0, 0, 100})};
      testing::internal::CaptureStderr();
      try {
        (void)source.hit();
        ADD_FAILURE() << "version " << version << " gave a pulse height";
      }
      catch (cet::exception const& e) {
        EXPECT_EQ(e.category(), "DAQHit");
        EXPECT_NE(e.explain_self().find("nPretrig >= kDCSDistance"), std::string::npos)
          << e.what();
      }
      // Unlike the height limit, this error goes out through the exception alone and prints
      // nothing.
      EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << version;
    }
  }

  TEST(DAQHitFromRaw, VersionRefusedByTheTablePassesItsExceptionOn)
  {
    // The reader never places a nanoslice of a refused version, so the view
    // is put on a sound version-0 nanoslice whose version is changed under
    // it.
    RawHitSource const source{{.febId = 11}};
    for (uint32_t version : {1u, 6u, 31u}) {
      // Built afresh on each pass, so the version field is 0 again before the OR below; otherwise
      // bits of the previous version would remain.
      uint32_t words[3] = {0x20000000, 5, 0};
      // Must come before the version is changed: the view is made while the words still describe
      // version 0.
      quill::RawNanoSlice const nano{words, 3};
      // The version field begins at bit 21: version 1 adds 0x200000 and version 31 fills all five
      // bits with 0x3E00000. The view is const, but the words beneath it are not.
      words[0] |= version << 21;
      try {
        DAQHit const h{source.milli(), &nano};
        ADD_FAILURE() << "version " << version << " made a hit";
      }
      catch (quill::DataFormatException const& e) {
        std::string const head = "NanoSlice Version " + std::to_string(version) + " is not allowed";
        // rfind from position 0 can match only at the very start, so this is a prefix test that
        // leaves room for whatever follows the message.
        EXPECT_EQ(std::string{e.what()}.rfind(head, 0), 0u) << e.what();
      }
    }
  }

} // namespace
