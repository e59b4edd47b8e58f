// Tests of the milliblock reader: the hits of a milliblock equal what was
// written (for nanoslice versions 0, 2 and 3), the event header's fields,
// and payloads that lie about their sizes or hold corrupted content, which
// must give a MilliBlock error and never a read out of bounds.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/test/MilliSliceRecording.h"

#include "cetlib/exception.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testdata;
  using td::HitSpec;
  using td::MicroSpec;
  using td::Words;

  std::span<std::uint8_t const> bytesOf(std::vector<std::uint64_t> const& payload)
  {
    return {reinterpret_cast<std::uint8_t const*>(payload.data()), 8 * payload.size()};
  }

  // A millislice with its microslices, as written.
  struct MilliSpec {
    unsigned diblock, dcm;
    std::vector<MicroSpec> micros;
    bool missingData = false;
  };

  // Hits over several DCMs of both views (diblock 15's last DCM among
  // them), microslices with different upper time words, an empty
  // microslice and a millislice without microslices.  Pulse heights go up
  // to the largest the version can carry.
  std::vector<MilliSpec> sampleBlock(std::uint32_t version)
  {
    std::uint32_t const top = version == 0 ? 4095 : 4096;
    auto hit = [&](std::uint32_t plane, std::uint32_t cell, std::uint32_t ts, std::uint32_t adc,
                   bool overflow = false) { return HitSpec{plane, cell, ts, adc, version, overflow}; };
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

  Words build(MilliSpec const& m, std::uint32_t seq = 0)
  {
    auto h = td::headerFor(m.diblock, m.dcm, seq, 1000, 500);
    h.missingData = m.missingData;
    return td::milliSlice(h, m.micros);
  }

  std::vector<Words> buildAll(std::vector<MilliSpec> const& specs)
  {
    std::vector<Words> out;
    for (auto const& s : specs) out.push_back(build(s));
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
    auto const specs = sampleBlock(GetParam());
    auto const millis = buildAll(specs);
    auto const payload = td::packMilliBlock(td::headerOf(millis, 777), millis);

    artdaq::Fragment frag(payload.size());
    std::memcpy(frag.dataBeginBytes(), payload.data(), 8 * payload.size());
    frag.setSequenceID(41);
    kelopyx::MilliBlockEvent const event = kelopyx::readMilliBlock(frag);

    std::size_t i = 0;
    for (auto const& m : specs)
      for (auto const& micro : m.micros)
        for (HitSpec const& w : micro.hits) {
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
    std::function<void(RawMilliBlockHeader&, std::vector<MilliSpec>&)> change;
    bool missing;
  };

  class MilliBlockMissingData : public ::testing::TestWithParam<MissingCase> {};

  TEST_P(MilliBlockMissingData, FollowsTheFlags)
  {
    auto specs = sampleBlock(0);
    RawMilliBlockHeader h = td::headerOf(buildAll(specs));
    GetParam().change(h, specs);
    auto const payload = td::packMilliBlock(h, buildAll(specs));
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
      BadCase{"NanoSliceVersion4", [](auto&, auto& m) { m[1][kFirstNano] = (m[1][kFirstNano] & ~kVersionBits) | (4u << 21); }, "version-4 nanoslice needs 9"},
      BadCase{"DetectorWithoutMap", [](auto&, auto& m) { m[1][2] = (m[1][2] & ~0xE000u) | (3u << 13); }, "no channel map for detector id 3"}),
    [](auto const& info) { return std::string{info.param.name}; });

  // Errors that DAQHit raises while the structure is sound: pulse heights
  // it rejects and versions without enough pre-trigger samples.
  TEST(MilliBlockReader, HitErrorsNameWhereTheyHappenedAndKeepTheCause)
  {
    HitSpec falling{180, 64, 5, 0, 2};
    auto m = build({4, 2, {{.time = 0, .hits = {{180, 65, 4, 1, 2}, falling}}}});
    // Sample 3 below sample 0: the difference wraps past the 4096 limit.
    std::size_t const nano = 12 + 6; // the second nanoslice
    m[nano + 2] = (m[nano + 2] & 0x0000FFFF) | (500u << 16); // sample 0 = 500
    m[nano + 3] = (m[nano + 3] & 0xFFFF0000) | 100u;          // sample 3 = 100
    std::vector<Words> const millis{td::emptyMilliSlice(1, 1), m};
    auto const payload = td::packMilliBlock(td::headerOf(millis), millis);

    kelopyx::MilliBlockReader reader;
    kelopyx::HitList hits;
    kelopyx::EventHeader header{};
    ::testing::internal::CaptureStderr();
    try {
      reader.read(bytesOf(payload), 1, hits, header);
      ADD_FAILURE() << "no error";
    }
    catch (cet::exception const& e) {
      std::string const text = e.what();
      EXPECT_EQ(e.category(), "MilliBlock");
      EXPECT_NE(text.find("millislice 1 (diblock 4, DCM 2) at byte 68 of the milliblock, "
                          "microslice 0, nanoslice 1"),
                std::string::npos)
        << text;
      ASSERT_NE(e.cause(), nullptr);
      EXPECT_EQ(e.cause()->category(), "DAQHit");
      EXPECT_NE(text.find("Invalid ADC Value: 65136"), std::string::npos) << text;
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Invalid ADC Value: 65136\n");
    EXPECT_TRUE(hits.empty());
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
