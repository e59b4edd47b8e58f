// Tests of the millislice writer: the exact words it writes (the worked
// example of RawMilliSlice.h), round trips through the reader for every
// nanoslice version, the values it refuses, full microslices, misuse, and
// the offsets that tests use to break data on purpose.

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMilliSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace {

  using std::uint32_t;
  using quill::MicroSliceFields;
  using quill::MilliSliceHeaderFields;
  using quill::MilliSliceWriter;
  using quill::NanoSliceFields;

  // Each field gets a different value, so two swapped fields would show in the expected words.
  // timeStart needs more than 32 bits, which makes both of its words non-zero: 0x89ABCDEF low and
  // 0x12 high.
  MilliSliceHeaderFields exampleHeader()
  {
    MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 5;
    h.dcmId = 3;
    h.milliSliceSEQ = 7;
    h.timeStart = 0x1289ABCDEFull;
    h.timeLength = 8192;
    return h;
  }

  TEST(MilliSliceWriter, WritesTheWorkedExampleWordForWord)
  {
    MilliSliceWriter writer{exampleHeader()};
    writer.beginMicroSlice({.time = 0x1289ABCDEFull});
    writer.addNanoSlice({.febId = 11, .pixelAddr = 4, .timeStamp = 0x89ABCE00, .pulseHeight = 300});
    // A 9-word header, a 3-word microslice header and a 3-word nanoslice make 15 words, the 0x0F
    // in word 1. Word 2 packs 2 << 13, 3 << 8 and 5 into 0x4305. Word 9 has its top bit set over a
    // byte count of 0x18 = 24, the six words from there to the end. Word 12 holds pixel 4 << 16
    // and FEB 11 << 3, and pulse height 300 = 0x12C fills the upper half of the last word.
    std::vector<uint32_t> const expected = {
      0x77770000, 0x0000000F, 0x00004305, 0x00000007, 0x89ABCDEF, 0x00000012, 0x04002000,
      0x00000000, 0x00000000, 0x80000018, 0x89ABCDEF, 0x00000012, 0x2004005B, 0x89ABCE00,
      0x012C0000};
    EXPECT_EQ(writer.finish(), expected);
    EXPECT_EQ(writer.finish(), expected); // a second finish changes nothing
    EXPECT_TRUE(writer.isFinished());
  }

  TEST(MilliSliceWriter, SampleNanoSliceLayoutMatchesTheHeaderExample)
  {
    // The version-3 example of RawNanoSlice.h.
    MilliSliceWriter writer;
    writer.beginMicroSlice();
    NanoSliceFields nano{.version = 3, .febId = 11, .pixelAddr = 4, .timeStamp = 123456};
    nano.samples = {100, 101, 99, 612};
    writer.addNanoSlice(nano);
    auto const& words = writer.finish();
    // Version 3 stores four samples, two to a word, so its nanoslice is a header word, a time word
    // and two sample words.
    ASSERT_EQ(words.size(), 9u + 3u + 4u);
    // These are the bits of a version-0 nanoslice with the same FEB and pixel, plus the version
    // from bit 21 up: 0x2004005B + (3 << 21) = 0x2064005B.
    EXPECT_EQ(words[12], 0x2064005Bu);
    EXPECT_EQ(words[13], 0x0001E240u);
    // The earlier sample of a pair takes the upper half: 100 = 0x64 before 101 = 0x65, and in the
    // next word 99 = 0x63 before 612 = 0x264.
    EXPECT_EQ(words[14], 0x00640065u);
    EXPECT_EQ(words[15], 0x00630264u);
    EXPECT_EQ(words[9], 0x80000000u | 28u); // DataPresent, 7 words
  }

  // Every field written comes back through the reader, for every version
  // with a layout, in microslices of both formats.
  TEST(MilliSliceWriter, RoundTripThroughTheReader)
  {
    // Several fields get large values with all their bits set, such as 63, 1023 and 0x3FFFFF, so a
    // field cut short or spilling into its neighbour fails the comparison below.
    MilliSliceHeaderFields head = exampleHeader();
    head.marker = 0x7778;
    head.partition = 63;
    head.destBuffID = 1023;
    head.mode = true;
    head.missingData = true;
    head.microsliceNumber = 0x3FFFFF;
    head.frameSEQ = 1023;
    head.milliSliceIndexNumber = 0xFFFF;
    head.microSliceTimeLength_usec = 50;
    head.monteCarloFlag = true;
    head.timeStart = 0xFFFFFFFFFFFFFFull; // all 56 bits

    std::vector<quill::MicroSliceContent> micros;
    micros.push_back({{.time = 0x00AB00000010ull, .version = 0, .extra = 0xA5}, {}});
    micros.push_back({{.time = 0xFFFFFF00000000ull, .version = 1, .extra = 0x3C,
                       .monteCarloFlag = true, .timeout = true},
                      {}});
    uint32_t seq = 0;
    // FEB IDs come out as 60, 62, 63, 60, 61 and pixels as 31, 29, 28, 27, 26, so they stay at the
    // upper end of their ranges without passing 63 or 31.
    for (uint32_t version : {0u, 2u, 3u, 4u, 5u}) {
      NanoSliceFields n{.version = version, .febId = 60 + version % 4, .pixelAddr = 31 - version,
                        .timeStamp = 0xF0000000u + version, .pulseHeight = 4095,
                        .reserved = 0xBEEF};
      for (uint32_t i = 0; i < quill::kMaxNanoSliceSamples; ++i)
        n.samples[i] = static_cast<uint16_t>(0xFFFF - 1000 * version - i);
      n.overflowError = version % 2 == 1;
      n.febStatus = 0x01; // DAQEnabled
      n.sequence = (seq++) % 8;
      n.debugMode = true;
      // The remainder picks the microslice: versions 0, 2 and 4 go into the format-0 one, 3 and 5
      // into the format-1 one. The read-back loop relies on this order.
      micros[version % 2].nanos.push_back(n);
    }
    micros.push_back({{.time = 5}, {}}); // an empty microslice

    std::vector<uint32_t> const words = quill::buildMilliSlice(head, micros);
    quill::RawMilliSlice milli{19, 0};
    // readData takes a size in bytes, hence 4 per word, while the slice size checked below counts
    // words. The check is fatal because everything after it reads through milli.
    ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete)
      << quill::readErrorText(milli);
    auto const* h = milli.getHeader();
    EXPECT_EQ(h->getMarker(), 0x7778u);
    EXPECT_EQ(h->getSliceSize(), words.size());
    EXPECT_EQ(h->getPartition(), 63u);
    EXPECT_EQ(h->getDestBuffID(), 1023u);
    EXPECT_EQ(h->getDetId(), 2u);
    EXPECT_EQ(h->getDCMId(), 3u);
    EXPECT_EQ(h->getDiblockId(), 5u);
    EXPECT_EQ(milli.getMilliSliceSEQ(), 7u);
    EXPECT_EQ(milli.getTimeStart(), 0xFFFFFFFFFFFFFFull);
    EXPECT_EQ(milli.getTimeLength(), 8192u);
    // The test sets neither this flag nor the corrupt-data flag, so true here and false there are
    // what a header gets when they are left alone.
    EXPECT_TRUE(h->getComplete());
    EXPECT_TRUE(h->getMode());
    EXPECT_TRUE(h->getMissingData());
    EXPECT_FALSE(h->getCorruptData());
    EXPECT_EQ(h->getMicrosliceNumber(), 0x3FFFFFu);
    EXPECT_EQ(h->getFrameSEQ(), 1023u);
    EXPECT_EQ(h->getMilliSliceIndexNumber(), 0xFFFFu);
    EXPECT_EQ(h->getMicroSliceTimeLength_usec(), 50u);
    EXPECT_TRUE(h->getMonteCarloFlag());

    ASSERT_EQ(milli.getNumMicroSlices(), 3u);
    for (uint32_t m = 0; m < 3; ++m) {
      // The reader has one current microslice, so it must be moved to m before
      // getFloatingMicroSlice is asked for it.
      ASSERT_TRUE(milli.setFloatingMicroSlice(m));
      auto const* micro = milli.getFloatingMicroSlice();
      auto const& written = micros[m];
      EXPECT_EQ(micro->getTime(), written.fields.time) << m;
      // The high word is what lies above bit 31: 0xAB for the first microslice, 0xFFFFFF for the
      // second and 0 for the third.
      EXPECT_EQ(micro->getHighWord(), written.fields.time >> 32) << m;
      EXPECT_EQ(micro->getHeader()->getVersion(), written.fields.version) << m;
      EXPECT_EQ(micro->getHeader()->getExtra(), written.fields.extra) << m;
      EXPECT_EQ(micro->getHeader()->getMonteCarloFlag(), written.fields.monteCarloFlag) << m;
      EXPECT_EQ(micro->getHeader()->getTimeout(), written.fields.timeout) << m;
      // False for the third microslice alone, the one written without nanoslices.
      EXPECT_EQ(micro->getHeader()->getDataPresent(), !written.nanos.empty()) << m;
      ASSERT_EQ(micro->getNumNanoSlices(), written.nanos.size()) << m;
      for (uint32_t k = 0; k < written.nanos.size(); ++k) {
        // micro points to const, so the current nanoslice is moved through milli; micro then sees
        // the new one.
        ASSERT_TRUE(milli.getFloatingMicroSlice()->setFloatingNanoSlice(k));
        auto const* nano = micro->getFloatingNanoSlice();
        auto const& n = written.nanos[k];
        auto const* nh = nano->getHeader();
        SCOPED_TRACE("version " + std::to_string(n.version));
        EXPECT_EQ(nh->getVersion(), n.version);
        EXPECT_EQ(nh->getFEBId(), n.febId);
        EXPECT_EQ(nh->getPixelAddr(), n.pixelAddr);
        EXPECT_EQ(nh->getOverflowError(), n.overflowError);
        EXPECT_TRUE(nh->getDAQEnabled());
        EXPECT_EQ(nh->getSequence(), n.sequence);
        EXPECT_TRUE(nh->getDebugMode());
        // Link status, data present and the pad value are not set by this test either; they must
        // hold for a nanoslice that leaves them alone.
        EXPECT_TRUE(nh->getLinkStatus());
        EXPECT_TRUE(nh->getDataPresent());
        EXPECT_EQ(nh->getPad3(), 1u);
        EXPECT_EQ(nano->getTimeStamp(), n.timeStamp);
        // Version 0 carries a pulse height and the other versions carry samples. The loop stops at
        // getNSamples because samples was filled up to kMaxNanoSliceSamples, while a version
        // stores just its own number of them.
        if (n.version == 0) {
          EXPECT_EQ(nano->getPulseHeight(), 4095u);
        }
        else {
          for (uint32_t i = 0; i < nano->getNSamples(); ++i)
            EXPECT_EQ(nano->getValue(i), n.samples[i]) << "sample " << i;
        }
      }
    }
  }

  TEST(MilliSliceWriter, RefusesWhatTheFormatCannotHoldAndStaysAsItWas)
  {
    struct Case {
      char const* name;
      void (*act)(MilliSliceWriter&);
    };
    // Many cases lie one step past a limit: FEB 64, pixel 32 and pulse height 4096 are refused,
    // while the round trip above writes 63, 31 and 4095. The reset cases also show that a refused
    // header leaves the old millislice in place.
    Case const cases[] = {
      {"FEB 64", [](MilliSliceWriter& w) { w.addNanoSlice({.febId = 64}); }},
      {"pixel 32", [](MilliSliceWriter& w) { w.addNanoSlice({.pixelAddr = 32}); }},
      {"pulse height 4096", [](MilliSliceWriter& w) { w.addNanoSlice({.pulseHeight = 4096}); }},
      {"sequence 8", [](MilliSliceWriter& w) {
         NanoSliceFields n;
         n.sequence = 8;
         w.addNanoSlice(n);
       }},
      {"FEB status 128", [](MilliSliceWriter& w) {
         NanoSliceFields n;
         n.febStatus = 128;
         w.addNanoSlice(n);
       }},
      {"nanoslice version 1", [](MilliSliceWriter& w) { w.addNanoSlice({.version = 1}); }},
      {"nanoslice version 6", [](MilliSliceWriter& w) { w.addNanoSlice({.version = 6}); }},
      {"nanoslice version 40", [](MilliSliceWriter& w) { w.addNanoSlice({.version = 40}); }},
      {"microslice format 2", [](MilliSliceWriter& w) { w.beginMicroSlice({.version = 2}); }},
      {"microslice time past 56 bits",
       [](MilliSliceWriter& w) { w.beginMicroSlice({.time = 1ull << 56}); }},
      {"extra 256", [](MilliSliceWriter& w) { w.beginMicroSlice({.extra = 256}); }},
      {"header detector 8", [](MilliSliceWriter& w) {
         MilliSliceHeaderFields h;
         h.detId = 8;
         w.reset(h);
       }},
      {"header marker 0x7779", [](MilliSliceWriter& w) {
         MilliSliceHeaderFields h;
         h.marker = 0x7779;
         w.reset(h);
       }},
      {"header time length 2^26", [](MilliSliceWriter& w) {
         MilliSliceHeaderFields h;
         h.timeLength = 1u << 26;
         w.reset(h);
       }},
      {"header start past 56 bits", [](MilliSliceWriter& w) {
         MilliSliceHeaderFields h;
         h.timeStart = 1ull << 56;
         w.reset(h);
       }},
    };
    for (Case const& c : cases) {
      // A new writer for each case keeps one failure from spoiling the next.
      MilliSliceWriter writer{exampleHeader()};
      writer.beginMicroSlice({.time = 1});
      writer.addNanoSlice({.febId = 1, .timeStamp = 2});
      // This has to be a copy, since it is compared with the writer's words after the refused
      // call.
      std::vector<uint32_t> const before = writer.words();
      try {
        c.act(writer);
        ADD_FAILURE() << c.name << " was written";
      }
      catch (quill::DataFormatException const& e) {
        EXPECT_NE(std::string{e.what()}.find("\n"), std::string::npos) << c.name;
      }
      EXPECT_EQ(writer.words(), before) << c.name;
      // Still usable: the open microslice takes more nanoslices.
      writer.addNanoSlice({.febId = 2});
      // The added version-0 nanoslice is 3 words and finish appends none: 15 words before, 18
      // after.
      EXPECT_EQ(writer.finish().size(), before.size() + 3) << c.name;
    }
  }

  TEST(MilliSliceWriter, RefusedNanoSliceVersionUsesTheTableText)
  {
    MilliSliceWriter writer;
    writer.beginMicroSlice();
    try {
      writer.addNanoSlice({.version = 7});
      FAIL() << "version 7 was written";
    }
    catch (quill::DataFormatException const& e) {
      // rfind with position 0 can match only at the start, so the message must begin with this
      // text; more lines may follow it.
      EXPECT_EQ(std::string{e.what()}.rfind("NanoSlice Version 7 is not allowed\n", 0), 0u)
        << e.what();
    }
  }

  TEST(MilliSliceWriter, MicroSliceIsFullAtItsLargestByteCount)
  {
    MilliSliceWriter writer;
    writer.beginMicroSlice();
    uint32_t count = 0;
    // The argument of roomFor is a nanoslice version, not a number of words, so this asks whether
    // one more version-0 nanoslice fits.
    while (writer.roomFor(0)) {
      writer.addNanoSlice({.timeStamp = count});
      ++count;
    }
    // (16383 words - 3) / 3 words a nanoslice.
    EXPECT_EQ(count, 5460u);
    // The microslice is exactly full, as 3 + 3 * 5460 = 16383 words. That is why even the single
    // raw word below is refused.
    EXPECT_FALSE(writer.roomFor(3));
    EXPECT_THROW(writer.addNanoSlice({}), quill::DataFormatException);
    EXPECT_THROW(writer.addRawWords(std::vector<uint32_t>(1, 0)), quill::DataFormatException);

    // A new microslice has room again.
    writer.beginMicroSlice();
    EXPECT_TRUE(writer.roomFor(5));
    writer.addNanoSlice({.version = 5});

    auto const& words = writer.finish();
    quill::RawMilliSlice milli{0, 0};
    ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
    ASSERT_EQ(milli.getNumMicroSlices(), 2u);
    // No microslice has been selected since readData, so this is the first one, the full one.
    EXPECT_EQ(milli.getFloatingMicroSlice()->getHeader()->getByteCount(), quill::kMaxMicroSliceBytes);
    EXPECT_EQ(milli.getFloatingMicroSlice()->getNumNanoSlices(), 5460u);
  }

  TEST(MilliSliceWriter, MisuseIsALogicError)
  {
    MilliSliceWriter writer;
    // With no microslice open there is nothing to add to, so roomFor answers false where the add
    // calls throw.
    EXPECT_FALSE(writer.roomFor(0));
    EXPECT_THROW(writer.addNanoSlice({}), std::logic_error);
    EXPECT_THROW(writer.addRawWords(std::vector<uint32_t>{1}), std::logic_error);
    writer.beginMicroSlice();
    // finish closes the millislice: nanoslices and microslices are refused from here until reset.
    writer.finish();
    EXPECT_THROW(writer.addNanoSlice({}), std::logic_error);
    EXPECT_THROW(writer.beginMicroSlice(), std::logic_error);

    writer.reset(exampleHeader()); // usable again, empty
    // Nine words are the header alone, so nothing of the earlier microslice is left.
    EXPECT_EQ(writer.finish().size(), 9u);
    EXPECT_EQ(writer.getNumMicroSlices(), 0u);
  }

  TEST(MilliSliceWriter, KeepsTheOffsetsOfEveryMicroSliceAndNanoSlice)
  {
    MilliSliceWriter writer;
    writer.beginMicroSlice();
    writer.addNanoSlice({.version = 2});
    writer.addNanoSlice({.version = 0});
    writer.beginMicroSlice();
    writer.beginMicroSlice();
    writer.addNanoSlice({.version = 3});
    writer.finish();

    ASSERT_EQ(writer.getNumMicroSlices(), 3u);
    // Offsets count words from the start of the millislice, so the first microslice follows the 9
    // header words.
    EXPECT_EQ(writer.microSliceOffset(0), 9u);
    // The first microslice takes 3 header words, 6 for the version-2 nanoslice and 3 for the
    // version-0 one, which puts the second at 21.
    EXPECT_EQ(writer.microSliceOffset(1), 9u + 3u + 6u + 3u);
    EXPECT_EQ(writer.microSliceOffset(2), 21u + 3u);
    EXPECT_EQ(writer.getNumNanoSlices(0), 2u);
    EXPECT_EQ(writer.getNumNanoSlices(1), 0u);
    EXPECT_EQ(writer.getNumNanoSlices(2), 1u);
    EXPECT_EQ(writer.nanoSliceOffset(0, 0), 12u);
    EXPECT_EQ(writer.nanoSliceOffset(0, 1), 18u);
    EXPECT_EQ(writer.nanoSliceOffset(2, 0), 27u);
    // The last microslice starts at 24 and takes 3 header words and a 4-word version-3 nanoslice.
    EXPECT_EQ(writer.words().size(), 31u);
    // Microslice 1 exists but is empty, so even nanoslice index 0 is out of range; below, 3 is one
    // past the last microslice.
    EXPECT_THROW((void)writer.nanoSliceOffset(1, 0), std::out_of_range);
    EXPECT_THROW((void)writer.microSliceOffset(3), std::out_of_range);
  }

} // namespace
