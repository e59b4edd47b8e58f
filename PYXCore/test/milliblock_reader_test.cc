// Tests of the milliblock reader: the hits of a milliblock equal what was
// written (for nanoslice versions 0, 2 and 3), the event header's fields,
// hits that cannot be made (left out and reported per DCM), hits timed from
// elsewhere, payloads that lie about their sizes or hold corrupted content,
// which must give a MilliBlock error and never a read out of bounds, and
// the tally the input source keeps of what was left out.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/test/MilliSliceRecording.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawNanoSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testing;
  using td::WrittenHit;
  using td::WrittenMicroSlice;
  using td::Words;

  std::span<std::uint8_t const> bytesOf(std::vector<std::uint64_t> const& payload)
  {
    return {reinterpret_cast<std::uint8_t const*>(payload.data()), 8 * payload.size()};
  }

  // A millislice with its microslices, as written.
  struct WrittenMilliSlice {
    unsigned diblock, dcm;
    std::vector<WrittenMicroSlice> micros;
    bool missingData = false;
  };

  // Hits over several DCMs of both views (diblock 15's last DCM among
  // them), microslices with different upper time words, an empty
  // microslice and a millislice without microslices.  Pulse heights go up
  // to the largest the version can carry.
  std::vector<WrittenMilliSlice> sampleBlock(std::uint32_t version)
  {
    std::uint32_t const top = version == 0 ? 4095 : 4096;
    auto hit = [&](std::uint32_t plane, std::uint32_t cell, std::uint32_t ts, std::uint32_t adc,
                   bool overflow = false) { return WrittenHit{plane, cell, ts, adc, version, overflow}; };
    return {
      {1, 1,
       {{.time = 0x12'0000'0100ull, .hits = {hit(0, 5, 0x100, 300), hit(2, 63, 0x180, 17, true)}},
        {.time = 0x13'0000'0000ull, .hits = {hit(58, 40, 0xFFFFFFF0u, top)}}}},
      {3, 4, {{.time = 0x13'0000'0000ull, .hits = {hit(178, 255, 7, 0)}}, {.time = 0x14'0000'0000ull, .hits = {}}}},
      {7, 7, {}},
      {15, 12,
       {{.time = 0xFF'FFFF'FFFF'0000ull,
         .hits = {hit(895, 383, 0xFFFFFFFFu, 1), hit(841, 320, 0, 2048), hit(893, 380, 9, 12)}}}},
    };
  }

  Words build(WrittenMilliSlice const& m, std::uint32_t seq = 0)
  {
    auto h = td::headerFor(m.diblock, m.dcm, seq, 1000, 500);
    h.missingData = m.missingData;
    return td::milliSlice(h, m.micros);
  }

  std::vector<Words> buildAll(std::vector<WrittenMilliSlice> const& slices)
  {
    std::vector<Words> out;
    for (auto const& s : slices) out.push_back(build(s));
    return out;
  }

  // The reader's error for `payload`, "" when it decodes.
  std::string errorOf(std::span<std::uint8_t const> payload)
  {
    kelopyx::MilliBlockReader reader;
    kelopyx::HitList hits(3);
    kelopyx::EventHeader header{};
    try {
      reader.read(payload, 1, hits, header);
    }
    catch (cet::exception const& e) {
      EXPECT_EQ(e.category(), "MilliBlock");
      EXPECT_TRUE(hits.empty()) << "no hits are left after an error";
      return e.what();
    }
    return "";
  }

  // ---- Hits ----------------------------------------------------------------------

  class MilliBlockHits : public ::testing::TestWithParam<std::uint32_t> {};

  TEST_P(MilliBlockHits, EqualWhatWasWrittenInTheOrderWritten)
  {
    auto const slices = sampleBlock(GetParam());
    auto const millis = buildAll(slices);
    auto const payload = td::packMilliBlock(td::headerOf(millis, 777), millis);

    artdaq::Fragment frag(payload.size());
    std::memcpy(frag.dataBeginBytes(), payload.data(), 8 * payload.size());
    frag.setSequenceID(41);
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(frag);

    std::size_t i = 0;
    for (auto const& m : slices)
      for (auto const& micro : m.micros)
        for (WrittenHit const& w : micro.hits) {
          SCOPED_TRACE("hit " + std::to_string(i));
          ASSERT_LT(i, event.hits.size());
          kelopyx::DAQHit const& h = event.hits[i++];
          EXPECT_EQ(h.Plane().val, w.plane);
          EXPECT_EQ(h.Cell().val, w.cell);
          EXPECT_EQ(h.View().val, w.plane % 2 == 0 ? 1 : 2);
          EXPECT_EQ(h.TDC().val, (micro.time >> 32 << 32) | w.timeStamp);
          EXPECT_EQ(h.TDC().frac, 0);
          EXPECT_EQ(h.ADC().val, w.adc);
          EXPECT_EQ(h.FEBOverflowError(), w.overflow);
          EXPECT_EQ(h.getDCM().val, (m.diblock - 1) * 12 + m.dcm);
        }
    EXPECT_EQ(event.hits.size(), i);

    EXPECT_EQ(event.header.timeStart, 777u);
    EXPECT_EQ(event.header.eventNumber, 41u);
    EXPECT_EQ(event.header.totalBytes, td::headerOf(millis).total_bytes);
    EXPECT_EQ(event.header.datablockCount, 4u);
    EXPECT_FALSE(event.header.missingData);
  }

  INSTANTIATE_TEST_SUITE_P(NanoSliceVersions, MilliBlockHits, ::testing::Values(0u, 2u, 3u));

  TEST(MilliBlockReader, EmptyMilliBlockGivesNoHits)
  {
    auto const payload = td::packMilliBlock(td::headerOf({}, 5), {});
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(bytesOf(payload), 3);
    EXPECT_TRUE(event.hits.empty());
    EXPECT_EQ(event.header.totalBytes, 32u);
    EXPECT_EQ(event.header.datablockCount, 0u);
    EXPECT_EQ(event.header.eventNumber, 3u);
    EXPECT_EQ(event.header.timeStart, 5u);
  }

  // One reader for many milliblocks: each read replaces the list, and a
  // failed read does not spoil the next.
  TEST(MilliBlockReader, ReusedReaderReplacesTheListAndRecoversFromErrors)
  {
    auto const bigMillis = buildAll(sampleBlock(2));
    auto const big = td::packMilliBlock(td::headerOf(bigMillis), bigMillis);
    std::vector<Words> const smallMillis{build({4, 2, {{.time = 0, .hits = {{180, 64, 5, 9}}}}})};
    auto const small = td::packMilliBlock(td::headerOf(smallMillis), smallMillis);
    auto broken = big;
    reinterpret_cast<RawMilliBlockHeader*>(broken.data())->millislice_count = 9;

    kelopyx::MilliBlockReader reader;
    kelopyx::HitList hits;
    kelopyx::EventHeader header{};
    reader.read(bytesOf(big), 1, hits, header);
    EXPECT_EQ(hits.size(), 7u);
    EXPECT_THROW(reader.read(bytesOf(broken), 2, hits, header), cet::exception);
    EXPECT_EQ(header.eventNumber, 1u) << "the header is left alone by a failed read";
    reader.read(bytesOf(small), 3, hits, header);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits[0].Plane().val, 180u);
    EXPECT_EQ(hits[0].Cell().val, 64u);
    EXPECT_EQ(header.datablockCount, 1u);
    EXPECT_EQ(header.eventNumber, 3u);
  }

  // ---- Event header ----------------------------------------------------------------

  struct MissingCase {
    char const* name;
    std::function<void(RawMilliBlockHeader&, std::vector<WrittenMilliSlice>&)> change;
    bool missing;
  };

  class MilliBlockMissingData : public ::testing::TestWithParam<MissingCase> {};

  TEST_P(MilliBlockMissingData, FollowsTheFlags)
  {
    auto slices = sampleBlock(0);
    RawMilliBlockHeader h = td::headerOf(buildAll(slices));
    GetParam().change(h, slices);
    auto const payload = td::packMilliBlock(h, buildAll(slices));
    EXPECT_EQ(kelopyx::readMilliBlock(bytesOf(payload), 1).header.missingData, GetParam().missing);
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    MilliBlockMissingData,
    ::testing::Values(
      MissingCase{"NothingSet", [](auto&, auto&) {}, false},
      MissingCase{"Incomplete", [](auto& h, auto&) { h.flags.incomplete = 1; }, true},
      MissingCase{"Truncated", [](auto& h, auto&) { h.flags.truncated = 1; }, true},
      MissingCase{"OverflowCorruptionOnly", [](auto& h, auto&) { h.flags.overflowCorruption = 1; }, false},
      MissingCase{"ReservedBitsOnly", [](auto& h, auto&) { h.flags.unused = 0x1FFF; }, false},
      MissingCase{"ExpectedMore", [](auto& h, auto&) { h.flags.expected_count = 5; }, true},
      MissingCase{"ExpectedAsMany", [](auto& h, auto&) { h.flags.expected_count = 4; }, false},
      MissingCase{"ExpectedNegative", [](auto& h, auto&) { h.flags.expected_count = -1; }, false},
      MissingCase{"MilliSliceFlag", [](auto&, auto& s) { s[2].missingData = true; }, true}),
    [](auto const& info) { return std::string{info.param.name}; });

  // ---- Payloads that cannot be trusted ------------------------------------------------

  // A corruption of the sample milliblock (4 millislices; the second's
  // first microslice has one nanoslice), and a phrase the error must hold.
  struct BadCase {
    char const* name;
    std::function<void(RawMilliBlockHeader&, std::vector<Words>&)> spoil;
    char const* says;
    int extraBytes = 0; // payload bytes added (or, negative, removed) after packing
  };

  class MilliBlockCorrupted : public ::testing::TestWithParam<BadCase> {};

  TEST_P(MilliBlockCorrupted, IsAMilliBlockError)
  {
    auto millis = buildAll(sampleBlock(0));
    RawMilliBlockHeader h = td::headerOf(millis);
    GetParam().spoil(h, millis);
    auto payload = td::packMilliBlock(h, millis);
    std::size_t size = 8 * payload.size();
    // Payload sizes not on a word boundary: cut the span, not the vector.
    size = static_cast<std::size_t>(static_cast<long>(size) + GetParam().extraBytes);
    if (GetParam().extraBytes > 0) payload.resize(payload.size() + 1, 0);
    ::testing::internal::CaptureStderr(); // DAQHit reports bad pulse heights there
    std::string const error =
      errorOf({reinterpret_cast<std::uint8_t const*>(payload.data()), size});
    ::testing::internal::GetCapturedStderr();
    ASSERT_NE(error, "") << "decoded without an error";
    EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
  }

  constexpr std::uint32_t kVersionBits = 0x03E00000; // of a nanoslice header
  // Word offsets within the sample's second millislice (diblock 3, DCM 4).
  constexpr std::size_t kFirstMicro = 9, kFirstNano = 12;

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    MilliBlockCorrupted,
    ::testing::Values(
      BadCase{"PayloadShorterThanHeader", [](auto&, auto& m) { m.clear(); }, "cannot hold the 32-byte", -24},
      BadCase{"TotalBytesZero", [](auto& h, auto&) { h.total_bytes = 0; }, "total_bytes 0 is below"},
      BadCase{"TotalBytesBelowHeader", [](auto& h, auto&) { h.total_bytes = 31; }, "total_bytes 31 is below"},
      BadCase{"TotalBytesPastPayload", [](auto& h, auto&) { h.total_bytes += 8; }, "runs past the payload"},
      BadCase{"TotalBytesHuge", [](auto& h, auto&) { h.total_bytes = 0xFFFFFFFF; }, "runs past the payload"},
      BadCase{"PayloadCutShort", [](auto&, auto&) {}, "runs past the payload", -12},
      BadCase{"TotalBytesCutsLastMilliSlice", [](auto& h, auto&) { h.total_bytes -= 4; },
              "millislice 3 at byte"},
      BadCase{"SliceSizeZero", [](auto&, auto& m) { m[1][1] = 0; }, "SliceSize 0"},
      BadCase{"SliceSizeBelowHeader", [](auto&, auto& m) { m[1][1] = 8; }, "SliceSize 8"},
      BadCase{"SliceSizePastTotal", [](auto&, auto& m) { m[1][1] += 1; }, "millislice 1"},
      BadCase{"SliceSizeHuge", [](auto&, auto& m) { m[3][1] = 0x1FFFFFFF; }, "millislice 3"},
      BadCase{"SliceSizeShrunk", [](auto&, auto& m) { m[0][1] -= 3; }, "millislice 0"},
      BadCase{"CountTooSmall", [](auto& h, auto&) { h.millislice_count = 3; }, "more millislices than its millislice_count 3"},
      BadCase{"CountZero", [](auto& h, auto&) { h.millislice_count = 0; }, "millislice_count 0"},
      BadCase{"CountTooLarge", [](auto& h, auto&) { h.millislice_count = 5; }, "hold 4 millislices, not its millislice_count 5"},
      BadCase{"BadMarker", [](auto&, auto& m) { m[2][0] = 0xABCD0000; }, "marker"},
      BadCase{"WrongHeaderVersion", [](auto&, auto& m) { m[2][0] |= 1; }, "version 1"},
      BadCase{"GarbageMilliSlice", [](auto&, auto& m) { std::fill(m[1].begin(), m[1].end(), 0x5A5A5A5A); }, "millislice 1"},
      BadCase{"MicroSliceByteCountZero", [](auto&, auto& m) { m[1][kFirstMicro] &= ~0xFFFFu; }, 
              "millislice 1 (diblock 3, DCM 4) at byte 128 of the milliblock: microslice 0 at word 9 "
              "of the millislice: microslice ByteCount is 0"},
      BadCase{"MicroSliceByteCountPastEnd", [](auto&, auto& m) { m[1][kFirstMicro] |= 0xFFF0u; }, "runs past"},
      BadCase{"NanoSliceVersion7", [](auto&, auto& m) { m[1][kFirstNano] = (m[1][kFirstNano] & ~kVersionBits) | (7u << 21); }, "NanoSlice Version 7"},
      BadCase{"NanoSliceVersion1", [](auto&, auto& m) { m[1][kFirstNano] = (m[1][kFirstNano] & ~kVersionBits) | (1u << 21); }, "NanoSlice Version 1"},
      // A version 4 nanoslice (9 words) would run past its microslice.
      BadCase{"NanoSliceVersion4", [](auto&, auto& m) { m[1][kFirstNano] = (m[1][kFirstNano] & ~kVersionBits) | (4u << 21); }, "version-4 nanoslice needs 9"}),
    [](auto const& info) { return std::string{info.param.name}; });

  // ---- Hits that cannot be made --------------------------------------------------

  // A nanoslice of diblock 4, DCM 2 (plane 180, cell 64 + k) of version 2
  // with sample 3 - sample 0 = adc.
  quill::NanoSliceFields goodNano(std::uint32_t k, std::uint32_t adc = 50)
  {
    return td::nanoFor(WrittenHit{180, 64 + k, 1000 + k, adc, 2});
  }

  // A millislice of diblock 4, DCM 2 (of detector `det`) with these
  // nanoslices in one microslice.
  Words dcm42(std::vector<quill::NanoSliceFields> const& nanos, std::uint32_t det = loom::kFAR_DET)
  {
    auto h = td::headerFor(4, 2, 0, 1000, 500);
    h.detId = det;
    quill::MilliSliceWriter w{h};
    w.beginMicroSlice({.time = 0x7'0000'0000ull});
    for (auto const& n : nanos) w.addNanoSlice(n);
    return w.finish();
  }

  struct LeftOutCase {
    char const* name;
    quill::NanoSliceFields bad;       // between two good nanoslices
    std::uint32_t det;                // of the millislice
    std::size_t kept;                 // hits of the milliblock kept
    std::uint64_t leftOut;
    std::string firstReason;
  };

  void PrintTo(LeftOutCase const& c, std::ostream* os) { *os << c.name; }

  class MilliBlockLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

  // DAQHit's own errors while the structure is sound leave the hit out; the
  // hits before and after it stay, the reading goes on with the next
  // millislice, nothing goes to standard error, and the reason names where
  // the hit was and why.
  TEST_P(MilliBlockLeftOut, TheHitIsLeftOutAndTheReadGoesOn)
  {
    LeftOutCase const& c = GetParam();
    std::vector<Words> const millis{td::emptyMilliSlice(1, 1), dcm42({goodNano(0), c.bad, goodNano(2)}, c.det),
                                    build({5, 3, {{.time = 0, .hits = {{242, 130, 9, 77}}}}})};
    auto const payload = td::packMilliBlock(td::headerOf(millis, 55), millis);

    kelopyx::MilliBlockReader reader;
    kelopyx::HitList hits;
    kelopyx::EventHeader header{};
    ::testing::internal::CaptureStderr();
    reader.read(bytesOf(payload), 8, hits, header);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(hits.size(), c.kept);
    if (c.kept == 3) { // the good hits of diblock 4, DCM 2 around the bad one
      EXPECT_EQ(hits[0].Cell().val, 64u);
      EXPECT_EQ(hits[1].Cell().val, 66u);
    }
    EXPECT_EQ(hits.back().Plane().val, 242u) << "the next millislice is read";
    EXPECT_EQ(hits.back().Cell().val, 130u);
    EXPECT_EQ(header.eventNumber, 8u);
    EXPECT_EQ(header.timeStart, 55u);
    EXPECT_EQ(header.datablockCount, 3u);

    auto const& skipped = reader.skipped();
    EXPECT_EQ(skipped.total(), c.leftOut);
    if (c.leftOut != 0) {
      ASSERT_EQ(skipped.dcms.size(), 1u);
      EXPECT_EQ(skipped.dcms[0].dcm, (kelopyx::DCMAddress{c.det, 4, 2}));
      EXPECT_EQ(skipped.dcms[0].count, c.leftOut);
      EXPECT_EQ(skipped.dcms[0].firstReason, c.firstReason);
    }
    else {
      EXPECT_TRUE(skipped.empty());
    }

    // The next read starts afresh.
    reader.read(bytesOf(td::packMilliBlock(td::headerOf({}), {})), 9, hits, header);
    EXPECT_TRUE(reader.skipped().empty());
  }

  quill::NanoSliceFields sampled(std::uint32_t version, std::uint16_t s0, std::uint16_t s3)
  {
    quill::NanoSliceFields n = goodNano(1);
    n.version = version;
    n.samples.fill(0);
    n.samples[0] = s0;
    n.samples[3] = s3;
    return n;
  }

  std::string const kSecondNano =
    "millislice 1 (diblock 4, DCM 2) at byte 68 of the milliblock, microslice 0, nanoslice 1: ";

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    MilliBlockLeftOut,
    ::testing::Values(
      // Sample 3 below sample 0: the difference wraps past the 4096 limit.
      LeftOutCase{"FallingPulse", sampled(2, 500, 100), loom::kFAR_DET, 3, 1,
                  kSecondNano + "Invalid ADC Value: 65136 (the largest valid pulse height is 4096)"},
      LeftOutCase{"JustAboveTheLimit", sampled(3, 0, 4097), loom::kFAR_DET, 3, 1,
                  kSecondNano + "Invalid ADC Value: 4097 (the largest valid pulse height is 4096)"},
      LeftOutCase{"ExactlyTheLimitIsKept", sampled(3, 0, 4096), loom::kFAR_DET, 4, 0, ""},
      LeftOutCase{"Version4HasNoPreTriggerSamples", sampled(4, 0, 9), loom::kFAR_DET, 3, 1,
                  kSecondNano + "nanoslice version 4 fails nPretrig >= kDCSDistance (0 samples before the "
                                "trigger, 3 needed)"},
      // Every hit of the millislice: the first reason is its first hit's.
      LeftOutCase{"DetectorWithoutMap", goodNano(1), 3, 1, 3,
                  "millislice 1 (diblock 4, DCM 2) at byte 68 of the milliblock, microslice 0, nanoslice 0: "
                  "no channel map for detector id 3 (known ids: 2 full detector, 5 test stand)"}),
    [](auto const& info) { return std::string{info.param.name}; });

  // Several DCMs with hits left out, one of them in two millislices: one
  // entry a DCM, in the order of their first hit left out, each with its
  // own first reason and count.
  TEST(MilliBlockReader, HitsLeftOutAreCountedPerDCM)
  {
    auto m15 = td::headerFor(15, 12, 0, 0, 0);
    quill::MilliSliceWriter w{m15};
    w.beginMicroSlice({.time = 0});
    quill::NanoSliceFields bad = td::nanoFor(WrittenHit{895, 383, 1, 1, 3});
    bad.samples[0] = 9;
    bad.samples[3] = 1;
    w.addNanoSlice(bad);
    std::vector<Words> const millis{dcm42({goodNano(0), sampled(2, 500, 100), sampled(3, 1, 0)}), w.finish(),
                                    dcm42({sampled(4, 0, 1), goodNano(5)})};
    auto const payload = td::packMilliBlock(td::headerOf(millis), millis);
    ::testing::internal::CaptureStderr();
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(bytesOf(payload), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ASSERT_EQ(event.hits.size(), 2u);
    EXPECT_EQ(event.hits[0].Cell().val, 64u);
    EXPECT_EQ(event.hits[1].Cell().val, 69u);
    ASSERT_EQ(event.skipped.dcms.size(), 2u);
    EXPECT_EQ(event.skipped.dcms[0].dcm, (kelopyx::DCMAddress{loom::kFAR_DET, 4, 2}));
    EXPECT_EQ(event.skipped.dcms[0].count, 3u);
    EXPECT_NE(event.skipped.dcms[0].firstReason.find("millislice 0 (diblock 4, DCM 2) at byte 32 of the "
                                                     "milliblock, microslice 0, nanoslice 1: Invalid ADC "
                                                     "Value: 65136"),
              std::string::npos)
      << event.skipped.dcms[0].firstReason;
    EXPECT_EQ(event.skipped.dcms[1].dcm, (kelopyx::DCMAddress{loom::kFAR_DET, 15, 12}));
    EXPECT_EQ(event.skipped.dcms[1].count, 1u);
    EXPECT_NE(event.skipped.dcms[1].firstReason.find("millislice 1 (diblock 15, DCM 12)"), std::string::npos);
    EXPECT_EQ(event.skipped.total(), 4u);
  }

  // A broken milliblock names the DCM whose millislice broke it when that
  // millislice's header is sound, and its reason fits on one line.
  TEST(MilliBlockReader, BrokenMilliBlockNamesItsDCMWhenItCan)
  {
    struct Case {
      char const* name;
      std::function<void(RawMilliBlockHeader&, std::vector<Words>&)> spoil;
      std::optional<kelopyx::DCMAddress> dcm;
      char const* reason;
    } const cases[] = {
      {"TotalBytes", [](auto& h, auto&) { h.total_bytes = 31; }, std::nullopt,
       "milliblock total_bytes 31 is below the 32 bytes of its own header"},
      {"Count", [](auto& h, auto&) { h.millislice_count = 5; }, std::nullopt,
       "the milliblock's total_bytes 320 hold 4 millislices, not its millislice_count 5"},
      {"Marker", [](auto&, auto& m) { m[2][0] = 0xABCD0000; }, std::nullopt,
       "millislice 2 at byte 200 of the milliblock: millislice header marker 0xABCD is neither 0x7777 nor "
       "0x7778"},
      {"MicroSliceByteCount", [](auto&, auto& m) { m[1][kFirstMicro] &= ~0xFFFFu; },
       kelopyx::DCMAddress{loom::kFAR_DET, 3, 4},
       "millislice 1 (diblock 3, DCM 4) at byte 128 of the milliblock: microslice 0 at word 9 of the "
       "millislice: microslice ByteCount is 0"},
      {"NanoSliceVersion7", [](auto&, auto& m) { m[1][kFirstNano] = (m[1][kFirstNano] & ~kVersionBits) | (7u << 21); },
       kelopyx::DCMAddress{loom::kFAR_DET, 3, 4},
       "millislice 1 (diblock 3, DCM 4) at byte 128 of the milliblock: microslice 0 at word 9 of the "
       "millislice: nanoslice 0 at word 3 of the microslice: NanoSlice Version 7 is not allowed"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.name);
      auto millis = buildAll(sampleBlock(0));
      RawMilliBlockHeader h = td::headerOf(millis);
      c.spoil(h, millis);
      auto const payload = td::packMilliBlock(h, millis);
      try {
        kelopyx::readMilliBlock(bytesOf(payload), 1);
        ADD_FAILURE() << "no error";
      }
      catch (kelopyx::MilliBlockError const& e) {
        EXPECT_EQ(e.dcm(), c.dcm);
        EXPECT_EQ(e.reason(), c.reason);
      }
    }
  }

  // With a timing, the time and pulse height are the timing's, and the
  // rest (the overflow flag too) the hit's own; the timing gets each hit's
  // microslice and nanoslice; hits that cannot be made are left out as
  // without one.
  TEST(MilliBlockReader, TimingReplacesTimeAndPulseHeightOnly)
  {
    auto slices = sampleBlock(3);
    auto millis = buildAll(slices);
    millis.push_back(dcm42({goodNano(0), sampled(2, 500, 100)}));
    auto const payload = td::packMilliBlock(td::headerOf(millis), millis);

    kelopyx::MilliBlockReader reader;
    kelopyx::HitList plain, timed;
    kelopyx::EventHeader header{};
    reader.read(bytesOf(payload), 1, plain, header);
    kelopyx::SkippedHits const plainSkipped = reader.skipped();
    std::size_t calls = 0;
    reader.setTiming([&](quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano, kelopyx::TDC& tdc,
                         kelopyx::ADC& adc) {
      ++calls;
      tdc = kelopyx::TDC{((std::uint64_t{micro.getHighWord()} << 32) | nano.getTimeStamp()) + 7};
      tdc.frac = 50;
      adc = kelopyx::ADC{static_cast<std::uint16_t>(nano.getValue(3) - nano.getValue(0) + 1000)};
    });
    reader.read(bytesOf(payload), 1, timed, header);

    ASSERT_EQ(timed.size(), plain.size());
    EXPECT_EQ(calls, plain.size());
    ASSERT_EQ(reader.skipped().dcms.size(), 1u);
    EXPECT_EQ(reader.skipped().dcms[0].firstReason, plainSkipped.dcms[0].firstReason);
    std::size_t overflows = 0;
    for (std::size_t i = 0; i < timed.size(); ++i) {
      SCOPED_TRACE("hit " + std::to_string(i));
      EXPECT_EQ(timed[i].Chan(), plain[i].Chan());
      EXPECT_EQ(timed[i].Plane().val, plain[i].Plane().val);
      EXPECT_EQ(timed[i].Cell().val, plain[i].Cell().val);
      EXPECT_EQ(timed[i].View().val, plain[i].View().val);
      EXPECT_EQ(timed[i].getDCM().val, plain[i].getDCM().val);
      EXPECT_EQ(timed[i].FEBOverflowError(), plain[i].FEBOverflowError());
      EXPECT_EQ(timed[i].TDC().val, plain[i].TDC().val + 7);
      EXPECT_EQ(timed[i].TDC().frac, 50);
      EXPECT_EQ(timed[i].ADC().val, plain[i].ADC().val + 1000);
      overflows += timed[i].FEBOverflowError();
    }
    EXPECT_EQ(overflows, 1u) << "the sample block holds one hit with the overflow flag";

    // Back to the hits' own.
    reader.setTiming({});
    kelopyx::HitList again;
    reader.read(bytesOf(payload), 1, again, header);
    ASSERT_EQ(again.size(), plain.size());
    EXPECT_EQ(again.front().TDC().val, plain.front().TDC().val);
  }

  // The tally over a job: a warning the first time for each DCM (hits left
  // out; milliblocks broken there) and once for broken milliblocks without
  // a DCM; the counts in DCM order at the end; nothing to say when nothing
  // was left out.
  TEST(SkipTally, WarnsOncePerDCMAndCountsEverything)
  {
    kelopyx::SkipTally tally;
    EXPECT_TRUE(tally.empty());
    EXPECT_EQ(tally.summary(), "");

    kelopyx::DCMAddress const a{2, 4, 2}, b{2, 1, 7};
    kelopyx::SkippedHits first;
    first.dcms = {{a, 3, "millislice 0 ...: Invalid ADC Value: 65136"}};
    auto w = tally.addHits(first, 2);
    ASSERT_EQ(w.size(), 1u);
    EXPECT_EQ(w[0].rfind("diblock 4 DCM 2 (detector 2): milliblock 2: a hit that cannot be made is left out "
                         "(millislice 0 ...: Invalid ADC Value: 65136).",
                         0),
              0u)
      << w[0];
    kelopyx::SkippedHits second;
    second.dcms = {{b, 1, "why b"}, {a, 2, "why a again"}};
    w = tally.addHits(second, 5);
    ASSERT_EQ(w.size(), 1u) << "diblock 4 DCM 2 was warned about before";
    EXPECT_NE(w[0].find("diblock 1 DCM 7 (detector 2): milliblock 5: a hit that cannot be made is left out (why b)"),
              std::string::npos);
    EXPECT_TRUE(tally.addHits({}, 6).empty());

    kelopyx::MilliBlockError atA{a};
    atA << "millislice 3 (diblock 4, DCM 2) at byte 9: bad";
    auto const broken = tally.addBroken(atA, 7);
    ASSERT_TRUE(broken.has_value());
    EXPECT_EQ(broken->rfind("diblock 4 DCM 2 (detector 2): milliblock 7 is broken and skipped whole "
                            "(millislice 3 (diblock 4, DCM 2) at byte 9: bad).",
                            0),
              0u)
      << *broken;
    EXPECT_FALSE(tally.addBroken(atA, 8).has_value());
    kelopyx::MilliBlockError nowhere;
    nowhere << "milliblock total_bytes 0 is below the 32 bytes of its own header";
    ASSERT_TRUE(tally.addBroken(nowhere, 9).has_value());
    EXPECT_FALSE(tally.addBroken(nowhere, 10).has_value());

    EXPECT_EQ(tally.summary(),
              "KeloPYX: hits and milliblocks left out because they could not be read:\n"
              "  diblock 1 DCM 7 (detector 2): 1 hit left out (in 1 milliblock)\n"
              "  diblock 4 DCM 2 (detector 2): 5 hits left out (in 2 milliblocks), 2 milliblocks skipped whole\n"
              "  broken before any DCM could be named: 2 milliblocks skipped whole\n");
  }

  // Every single-byte change of a small milliblock, and every shorter
  // payload, either decodes or gives a MilliBlock error: no crash, no read
  // out of bounds (this runs under the sanitizers in CI).
  TEST(MilliBlockReader, AnyByteChangedOrCutNeverReadsOutOfBounds)
  {
    auto const millis = buildAll(sampleBlock(3));
    auto const payload = td::packMilliBlock(td::headerOf(millis), millis);
    std::size_t const bytes = td::headerOf(millis).total_bytes;
    ::testing::internal::CaptureStderr();

    std::size_t errors = 0;
    for (std::size_t at = 0; at < bytes; ++at)
      for (std::uint8_t value : {0x00, 0xFF, 0x80, 0x01}) {
        // A separate heap block of exactly the payload's size, so that a
        // read past it is caught.
        std::vector<std::uint8_t> spoilt(bytes);
        std::memcpy(spoilt.data(), payload.data(), bytes);
        spoilt[at] ^= value == 0x00 ? spoilt[at] : value; // 0x00: clear the byte
        try {
          kelopyx::readMilliBlock(spoilt, 1);
        }
        catch (cet::exception const& e) {
          ASSERT_EQ(e.category(), "MilliBlock") << "byte " << at;
          ++errors;
        }
      }
    for (std::size_t size = 0; size < bytes; ++size) {
      std::vector<std::uint8_t> cut(payload.size() * 8);
      std::memcpy(cut.data(), payload.data(), cut.size());
      cut.resize(size);
      cut.shrink_to_fit();
      EXPECT_THROW(kelopyx::readMilliBlock(cut, 1), cet::exception) << "size " << size;
    }
    ::testing::internal::GetCapturedStderr();
    EXPECT_GT(errors, 0u);
  }

  TEST(MilliBlockReader, RandomPayloadsNeverReadOutOfBounds)
  {
    std::mt19937 random{20240611};
    auto const millis = buildAll(sampleBlock(2));
    RawMilliBlockHeader const good = td::headerOf(millis);
    ::testing::internal::CaptureStderr();
    for (int round = 0; round < 2000; ++round) {
      // A believable header over random words, half of them taken from a
      // real millislice so that decoding gets past the first checks.
      std::size_t const words = 8 + random() % 64;
      std::vector<std::uint8_t> payload(32 + 4 * words);
      RawMilliBlockHeader h = good;
      h.total_bytes = static_cast<std::uint32_t>(payload.size() - (random() % 2) * 4 * (random() % words));
      h.millislice_count = random() % 3;
      std::memcpy(payload.data(), &h, sizeof h);
      for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t const word =
          round % 2 == 0 && w < millis[0].size() && random() % 4 != 0 ? millis[0][w]
                                                                      : static_cast<std::uint32_t>(random());
        std::memcpy(payload.data() + 32 + 4 * w, &word, 4);
      }
      try {
        kelopyx::readMilliBlock(payload, 1);
      }
      catch (cet::exception const& e) {
        ASSERT_EQ(e.category(), "MilliBlock") << "round " << round;
      }
    }
    ::testing::internal::GetCapturedStderr();
  }

} // namespace
