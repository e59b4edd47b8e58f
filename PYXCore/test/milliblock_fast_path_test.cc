// The milliblock reader making its hits the fast way (millislices read in
// place, content checked and hits made in one pass) against the portable
// way (the raw-format library's reading interface alone, each hit by
// DAQHit's raw constructor), PYXCore/MilliSliceHits.h: the same hits, hits
// left out (reasons included), header and errors (texts and DCMs
// included), on varied milliblocks, on every single-byte corruption of
// one, on random payloads and on payloads that sit off a word boundary.
// Neither writes anything to standard error.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/MilliSliceHits.h"
#include "PYXCore/test/MilliSliceRecording.h"

#include "cetlib/exception.h"
#include "loom/Loom.h"
#include "quill/MilliSliceWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

  namespace td = kelopyx::testing;
  using td::Words;

  // What a read gives: the hits and header, or the error; and what was
  // written to standard error.
  struct Outcome {
    kelopyx::HitList hits;
    kelopyx::EventHeader header{};
    kelopyx::SkippedHits skipped;
    std::string error;    // "" when the milliblock decoded
    std::string category; // of the error
    std::optional<kelopyx::DCMAddress> dcm; // of the error
    std::string stderrText;
  };

  using Read = std::function<void(std::span<std::uint8_t const>, Outcome&)>;

  Outcome outcomeOf(Read const& read, std::span<std::uint8_t const> payload)
  {
    Outcome out;
    ::testing::internal::CaptureStderr();
    try {
      read(payload, out);
    }
    catch (kelopyx::MilliBlockError const& e) {
      out.error = e.what();
      out.category = e.category();
      out.dcm = e.dcm();
    }
    out.stderrText = ::testing::internal::GetCapturedStderr();
    return out;
  }

  Outcome read(kelopyx::MilliBlockReader& reader, std::span<std::uint8_t const> payload)
  {
    return outcomeOf(
      [&](auto p, Outcome& out) {
        reader.read(p, 17, out.hits, out.header);
        out.skipped = reader.skipped();
      },
      payload);
  }

  kelopyx::MilliBlockReader fastReader()
  {
    return kelopyx::MilliBlockReader{kelopyx::makeFastMilliSliceHits()};
  }

  Outcome fast(std::span<std::uint8_t const> payload)
  {
    kelopyx::MilliBlockReader reader = fastReader();
    return read(reader, payload);
  }

  // The yardstick: a fresh reader that makes its hits the portable way.
  Outcome reference(std::span<std::uint8_t const> payload)
  {
    kelopyx::MilliBlockReader reader{kelopyx::makePortableMilliSliceHits()};
    return read(reader, payload);
  }

  // Every field of every hit, the hits left out, the header and the
  // error; nothing on standard error from either.
  void expectSame(Outcome const& got, Outcome const& want, std::string const& what)
  {
    SCOPED_TRACE(what);
    ASSERT_EQ(got.error, want.error);
    ASSERT_EQ(got.category, want.category);
    ASSERT_EQ(got.dcm, want.dcm);
    ASSERT_EQ(got.stderrText, "");
    ASSERT_EQ(want.stderrText, "");
    ASSERT_EQ(got.skipped.dcms.size(), want.skipped.dcms.size());
    for (std::size_t i = 0; i < got.skipped.dcms.size(); ++i) {
      ASSERT_EQ(got.skipped.dcms[i].dcm, want.skipped.dcms[i].dcm) << "DCM " << i;
      ASSERT_EQ(got.skipped.dcms[i].count, want.skipped.dcms[i].count) << "DCM " << i;
      ASSERT_EQ(got.skipped.dcms[i].firstReason, want.skipped.dcms[i].firstReason) << "DCM " << i;
    }
    ASSERT_EQ(got.hits.size(), want.hits.size());
    for (std::size_t i = 0; i < got.hits.size(); ++i) {
      kelopyx::DAQHit const& g = got.hits[i];
      kelopyx::DAQHit const& w = want.hits[i];
      ASSERT_EQ(g.Chan(), w.Chan()) << "hit " << i;
      ASSERT_EQ(g.Plane().val, w.Plane().val) << "hit " << i;
      ASSERT_EQ(g.Cell().val, w.Cell().val) << "hit " << i;
      ASSERT_EQ(g.View().val, w.View().val) << "hit " << i;
      ASSERT_EQ(g.ADC().val, w.ADC().val) << "hit " << i;
      ASSERT_EQ(g.TDC().val, w.TDC().val) << "hit " << i;
      ASSERT_EQ(g.TDC().frac, w.TDC().frac) << "hit " << i;
      ASSERT_EQ(g.FEBOverflowError(), w.FEBOverflowError()) << "hit " << i;
      ASSERT_EQ(g.getDCM().val, w.getDCM().val) << "hit " << i; // the detector id
    }
    if (got.error.empty()) {
      EXPECT_EQ(got.header.timeStart, want.header.timeStart);
      EXPECT_EQ(got.header.eventNumber, want.header.eventNumber);
      EXPECT_EQ(got.header.missingData, want.header.missingData);
      EXPECT_EQ(got.header.totalBytes, want.header.totalBytes);
      EXPECT_EQ(got.header.datablockCount, want.header.datablockCount);
    }
  }

  std::span<std::uint8_t const> bytesOf(std::vector<std::uint64_t> const& payload)
  {
    return {reinterpret_cast<std::uint8_t const*>(payload.data()), 8 * payload.size()};
  }

  // A nanoslice of a random board and pixel (unwired boards included) with
  // a pulse height the hit accepts.
  quill::NanoSliceFields randomNano(std::uint32_t version, std::mt19937& random)
  {
    quill::NanoSliceFields n{.version = version,
                             .febId = static_cast<std::uint32_t>(random() % 64),
                             .pixelAddr = static_cast<std::uint32_t>(random() % 32),
                             .timeStamp = static_cast<std::uint32_t>(random()),
                             .overflowError = random() % 5 == 0};
    n.febStatus = static_cast<std::uint32_t>(random() % 128) & ~0x20u;
    n.sequence = static_cast<std::uint32_t>(random() % 8);
    if (version == 0) {
      n.pulseHeight = static_cast<std::uint32_t>(random() % 4096);
      n.reserved = static_cast<std::uint32_t>(random() % 65536);
    }
    else {
      for (auto& s : n.samples) s = static_cast<std::uint16_t>(random() % 65536);
      auto const base = static_cast<std::uint16_t>(random() % 60000);
      n.samples[0] = base;
      n.samples[3] = static_cast<std::uint16_t>(base + random() % 4097);
    }
    return n;
  }

  // A millislice of the header's DCM: up to `maxMicros` microslices (some
  // empty, both formats, random upper time words) of nanoslices of the
  // given versions.
  Words randomMilliSlice(quill::MilliSliceHeaderFields const& header,
                         std::vector<std::uint32_t> const& versions,
                         unsigned maxMicros,
                         std::mt19937& random)
  {
    quill::MilliSliceWriter writer{header};
    unsigned const micros = random() % (maxMicros + 1);
    for (unsigned m = 0; m < micros; ++m) {
      writer.beginMicroSlice({.time = (std::uint64_t{random() % 0x1000000u} << 32) | random(),
                              .version = static_cast<std::uint32_t>(random() % 2)});
      unsigned const nanos = random() % 9;
      for (unsigned k = 0; k < nanos; ++k)
        writer.addNanoSlice(randomNano(versions[random() % versions.size()], random));
    }
    return writer.finish();
  }

  quill::MilliSliceHeaderFields header(unsigned det, unsigned diblock, unsigned dcm, unsigned seq)
  {
    quill::MilliSliceHeaderFields h = td::headerFor(diblock, dcm, seq, 1000 + seq, 320000);
    h.detId = det;
    return h;
  }

  std::vector<std::uint64_t> pack(std::vector<Words> const& millis)
  {
    return td::packMilliBlock(td::headerOf(millis, 0x1234), millis);
  }

  // Every DCM of the full detector with mixed versions 0, 2 and 3, then
  // test-stand millislices and header addresses that the map cuts or
  // refuses, one with its MissingData flag.
  std::vector<Words> variedBlock(std::mt19937& random, unsigned maxMicros)
  {
    std::vector<Words> millis;
    unsigned seq = 0;
    for (unsigned d = 1; d <= td::kDiblocks; ++d)
      for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
        millis.push_back(randomMilliSlice(header(loom::kFAR_DET, d, n, seq++), {0, 2, 3}, maxMicros, random));
    struct Extra {
      unsigned det, diblock, dcm;
    };
    for (Extra const e : {Extra{loom::kTEST_STAND, 3, 12}, Extra{loom::kTEST_STAND, 16, 1},
                          Extra{loom::kFAR_DET, 65, 7}, Extra{loom::kFAR_DET, 0, 0},
                          Extra{loom::kFAR_DET, 200, 31}}) {
      millis.push_back(randomMilliSlice(header(e.det, e.diblock, e.dcm, seq++), {0, 2, 3}, maxMicros, random));
    }
    quill::MilliSliceHeaderFields flagged = header(loom::kFAR_DET, 9, 9, seq++);
    flagged.missingData = true;
    millis.push_back(randomMilliSlice(flagged, {3}, maxMicros, random));
    return millis;
  }

  TEST(MilliBlockFastPath, VariedMilliBlocksGiveTheReferenceHits)
  {
    std::mt19937 random{8675309};
    for (int round = 0; round < 3; ++round) {
      auto const payload = pack(variedBlock(random, 6));
      Outcome const want = reference(bytesOf(payload));
      ASSERT_EQ(want.error, "");
      ASSERT_GT(want.hits.size(), 2000u);
      expectSame(fast(bytesOf(payload)), want, "round " + std::to_string(round));
    }
  }

  // A reader keeps its buffers between milliblocks; good and bad ones
  // mixed must each give what a fresh reference read gives.
  TEST(MilliBlockFastPath, ReusedReaderMatchesTheReferenceBlockAfterBlock)
  {
    std::mt19937 random{42};
    kelopyx::MilliBlockReader reader = fastReader();
    for (int round = 0; round < 12; ++round) {
      auto millis = variedBlock(random, 3);
      if (round % 3 == 1) millis[random() % millis.size()][9] = 0; // a microslice ByteCount of 0
      if (round % 3 == 2) millis[5][1] += 1;                          // a SliceSize past the rest
      auto const payload = pack(millis);
      expectSame(read(reader, bytesOf(payload)), reference(bytesOf(payload)),
                 "round " + std::to_string(round));
    }
  }

  // Hits that cannot be made, alone, in two millislices of one DCM, or with
  // malformed content in the same millislice (which breaks the milliblock
  // whatever came before): the same hits left out, with the same reason
  // and where it was.
  TEST(MilliBlockFastPath, HitsLeftOutAndErrorsAreTheReferences)
  {
    struct Case {
      char const* name;
      std::function<void(std::vector<Words>&, std::mt19937&)> spoil;
      std::uint64_t leftOut; // hits
      bool broken;
    };
    auto nanoOf = [](std::uint32_t version, std::uint16_t s0, std::uint16_t s3) {
      quill::NanoSliceFields n{.version = version, .febId = 3, .pixelAddr = 9, .timeStamp = 77};
      n.samples[0] = s0;
      n.samples[3] = s3;
      return n;
    };
    // A millislice whose second microslice holds the given nanoslice
    // between good ones.
    auto withNano = [&](unsigned det, quill::NanoSliceFields const& bad, bool brokenLater) {
      quill::MilliSliceWriter w{header(det, 4, 2, 0)};
      w.beginMicroSlice({.time = 5});
      w.addNanoSlice(nanoOf(3, 10, 20));
      w.beginMicroSlice({.time = 6});
      w.addNanoSlice(nanoOf(2, 10, 20));
      w.addNanoSlice(bad);
      w.addNanoSlice(nanoOf(0, 0, 0));
      w.beginMicroSlice({.time = 7});
      w.addNanoSlice(nanoOf(3, 10, 20));
      Words m = w.finish();
      if (brokenLater) m[m.size() - 1 - 4 - 2] |= 0x0000FFF0u; // the last microslice's ByteCount
      return m;
    };
    Case const cases[] = {
      {"FallingPulseWraps", [&](auto& m, auto&) { m[7] = withNano(2, nanoOf(2, 500, 100), false); }, 1, false},
      {"JustAboveTheLimit", [&](auto& m, auto&) { m[7] = withNano(2, nanoOf(3, 0, 4097), false); }, 1, false},
      {"ExactlyTheLimit", [&](auto& m, auto&) { m[7] = withNano(2, nanoOf(3, 0, 4096), false); }, 0, false},
      {"Version4HasNoPreTriggerSamples", [&](auto& m, auto&) { m[7] = withNano(2, nanoOf(4, 0, 9), false); }, 1, false},
      {"Version5HasNoPreTriggerSamples", [&](auto& m, auto&) { m[7] = withNano(5, nanoOf(5, 0, 9), false); }, 1, false},
      {"DetectorWithoutMap", [&](auto& m, auto&) { m[7] = withNano(3, nanoOf(3, 0, 9), false); }, 5, false},
      {"DetectorWithoutMapButNoHits", [&](auto& m, auto&) { m[7] = td::milliSlice(header(6, 1, 1, 0), {}); }, 0, false},
      {"TwoMilliSlicesOfOneDCM", [&](auto& m, auto&) {
         m[7] = withNano(2, nanoOf(2, 500, 100), false);
         m[30] = withNano(2, nanoOf(4, 0, 9), false);
       }, 2, false},
      {"BadPulseThenMalformedMicroSlice", [&](auto& m, auto&) { m[7] = withNano(2, nanoOf(2, 500, 100), true); }, 0, true},
      {"NoMapThenMalformedMicroSlice", [&](auto& m, auto&) { m[7] = withNano(1, nanoOf(2, 0, 1), true); }, 0, true},
      {"BadPulseInTheLastMilliSlice", [&](auto& m, auto&) { m.back() = withNano(2, nanoOf(3, 9, 1), false); }, 1, false},
    };
    for (Case const& c : cases) {
      std::mt19937 random{7};
      auto millis = variedBlock(random, 2);
      c.spoil(millis, random);
      auto const payload = pack(millis);
      Outcome const want = reference(bytesOf(payload));
      EXPECT_EQ(want.skipped.total(), c.leftOut) << c.name;
      EXPECT_EQ(!want.error.empty(), c.broken) << c.name << want.error;
      expectSame(fast(bytesOf(payload)), want, c.name);
    }
  }

  // Every single-byte change of a milliblock with nanoslices of versions
  // 0, 2 and 3 (and the odd 4 and 5), and every cut: the reference's hits
  // or the reference's error, every time.
  TEST(MilliBlockFastPath, EveryByteChangedGivesTheReferenceOutcome)
  {
    std::mt19937 random{99};
    std::vector<Words> millis;
    millis.push_back(randomMilliSlice(header(loom::kFAR_DET, 1, 1, 0), {0, 2, 3}, 3, random));
    millis.push_back(randomMilliSlice(header(loom::kFAR_DET, 15, 12, 1), {3, 4, 5}, 2, random));
    millis.push_back(randomMilliSlice(header(loom::kTEST_STAND, 7, 8, 2), {0, 2}, 3, random));
    millis.push_back(td::emptyMilliSlice(2, 2));
    auto const payload = pack(millis);
    std::size_t const bytes = td::headerOf(millis).total_bytes;
    ASSERT_GT(bytes, 200u);

    std::size_t errors = 0, decoded = 0;
    for (std::size_t at = 0; at < bytes; ++at)
      for (std::uint8_t value : {0x00, 0xFF, 0x80, 0x01, 0x20}) {
        std::vector<std::uint8_t> spoilt(bytes);
        std::memcpy(spoilt.data(), payload.data(), bytes);
        spoilt[at] ^= value == 0x00 ? spoilt[at] : value;
        Outcome const want = reference(spoilt);
        expectSame(fast(spoilt), want, "byte " + std::to_string(at) + " ^ " + std::to_string(value));
        if (::testing::Test::HasFatalFailure()) return;
        (want.error.empty() ? decoded : errors) += 1;
      }
    for (std::size_t size = 0; size < bytes; size += 4) {
      std::vector<std::uint8_t> cut(payload.size() * 8);
      std::memcpy(cut.data(), payload.data(), cut.size());
      auto* h = reinterpret_cast<RawMilliBlockHeader*>(cut.data());
      if (size >= sizeof *h) h->total_bytes = static_cast<std::uint32_t>(size);
      cut.resize(size);
      expectSame(fast(cut), reference(cut), "cut at " + std::to_string(size));
      if (::testing::Test::HasFatalFailure()) return;
    }
    EXPECT_GT(errors, 100u);
    EXPECT_GT(decoded, 100u);
  }

  TEST(MilliBlockFastPath, RandomPayloadsGiveTheReferenceOutcome)
  {
    std::mt19937 random{20240611};
    auto const millis = variedBlock(random, 2);
    RawMilliBlockHeader const good = td::headerOf(millis);
    for (int round = 0; round < 1500; ++round) {
      std::size_t const words = 8 + random() % 96;
      std::vector<std::uint8_t> payload(32 + 4 * words);
      RawMilliBlockHeader h = good;
      h.total_bytes = static_cast<std::uint32_t>(payload.size() - (random() % 2) * 4 * (random() % words));
      h.millislice_count = random() % 3;
      std::memcpy(payload.data(), &h, sizeof h);
      Words const& model = millis[random() % millis.size()];
      for (std::size_t w = 0; w < words; ++w) {
        std::uint32_t const word = w < model.size() && random() % 8 != 0 ? model[w]
                                                                          : static_cast<std::uint32_t>(random());
        std::memcpy(payload.data() + 32 + 4 * w, &word, 4);
      }
      expectSame(fast(payload), reference(payload), "round " + std::to_string(round));
      if (::testing::Test::HasFatalFailure()) return;
    }
  }

  // A payload off a word boundary cannot be looked at in place; it is
  // copied millislice by millislice and gives the same hits.
  TEST(MilliBlockFastPath, PayloadOffAWordBoundaryGivesTheSameHits)
  {
    std::mt19937 random{5};
    auto const payload = pack(variedBlock(random, 2));
    Outcome const want = reference(bytesOf(payload));
    ASSERT_EQ(want.error, "");
    for (std::size_t shift : {1u, 2u, 3u}) {
      std::vector<std::uint8_t> storage(8 * payload.size() + shift);
      std::memcpy(storage.data() + shift, payload.data(), 8 * payload.size());
      std::span<std::uint8_t const> const shifted{storage.data() + shift, 8 * payload.size()};
      expectSame(fast(shifted), want, "shifted by " + std::to_string(shift));
    }
  }

} // namespace
