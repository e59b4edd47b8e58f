// Tests of the format's header code: field shifts, field reads of every
// header view, the nanoslice version table, the exception text and the
// milliblock header layout.

#include "quill/DataFormatException.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawEventFormat.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliBlockHeader.h"
#include "quill/RawMilliSliceHeader.h"
#include "quill/RawNanoSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using std::uint32_t;

  // The shift equals the number of zero bits below the mask's lowest set bit: 0x000001F8 covers
  // bits 3 to 8 and gives 3. A zero mask has no such bit, and the last case fixes its answer at 0.
  TEST(FieldShift, IsTheIndexOfTheLowestSetBit)
  {
    struct Case {
      uint32_t mask, shift;
    };
    for (Case c : {Case{0xFFFF0000, 16}, Case{0x000001F8, 3}, Case{0x00000001, 0},
                   Case{0xFFFFFFFF, 0}, Case{0x80000000, 31}, Case{0x0FFF0000, 16},
                   Case{0x00000000, 0}})
      EXPECT_EQ(quill::calculateShiftFromAGivenMask(c.mask), c.shift) << std::hex << c.mask;
  }

  // The SHIFT_ variables are filled while this program loads, before any
  // test runs; a variable left at zero would misread its field.
  TEST(FieldShift, VariablesAreFilledAtLoadTime)
  {
    namespace mh = quill::rawmillihdr;
    namespace nh = quill::version0::nanosliceheader;
    // The value is copied from the variable while the test runs, so it shows what loading left
    // there.
    struct Case {
      char const* name;
      uint32_t value, expected;
    };
    // The expected shifts are written as numbers, not worked out from the masks by the function
    // that fills the variables; a wrong calculation would otherwise agree with itself. Each list
    // entry pairs a variable with the lowest bit of its field, such as 3 for FEBId, which sits
    // above three single-bit flags.
    Case const cases[] = {
      {"rawmillihdr Marker", mh::SHIFT_Marker, 16},
      {"rawmillihdr Partition", mh::SHIFT_Partition, 26},
      {"rawmillihdr DetId", mh::SHIFT_DetId, 13},
      {"rawmillihdr DCMId", mh::SHIFT_DCMId, 8},
      {"rawmillihdr FrameSEQ", mh::SHIFT_FrameSEQ, 22},
      {"rawmillihdr MilliSliceIndexUsed", mh::SHIFT_MilliSliceIndexUsed, 31},
      {"rawmillidcm DetId", quill::rawmillidcm::SHIFT_DetId, 13},
      {"rawmuhdr Extra", quill::version0::rawmuhdr::SHIFT_Extra, 22},
      {"rawmuhdr v1 Status", quill::version1::rawmuhdr::SHIFT_Status, 22},
      {"rawmuhdr Version", quill::version0::rawmuhdr::SHIFT_Version, 17},
      {"nanosliceheader FEBId", nh::SHIFT_FEBId, 3},
      {"nanosliceheader OverflowError", nh::SHIFT_OverflowError, 14},
      {"nanosliceheader Version", nh::SHIFT_Version, 21},
      {"nanosliceheader Pad3", nh::SHIFT_Pad3, 29},
      {"rawnano PulseHeight", quill::version0::rawnano::SHIFT_PulseHeight, 16},
      {"rawnano Value1", quill::version1::rawnano::SHIFT_Value1, 16},
      {"raweventhdr Subrun", quill::version0::raweventhdr::SHIFT_Subrun, 24},
      {"raweventhdr v1 TailFilled", quill::version1::raweventhdr::SHIFT_TailFilled, 27},
      {"raweventtail Version", quill::version0::raweventtail::SHIFT_Version, 8},
      {"datablockheader CloseConnection",
       quill::version0::datablockheader::SHIFT_CloseConnection, 31},
      {"rawmicroblockhdr v0 V0", quill::version0::rawmicroblockhdr::SHIFT_V0, 25},
      {"millisliceindexheader IndexNumber",
       quill::millisliceindexheader::SHIFT_IndexNumber, 16},
    };
    // EXPECT lets the loop run on, so one run names every variable that is wrong.
    for (Case const& c : cases) EXPECT_EQ(c.value, c.expected) << c.name;
  }

  // The mask 0x0000E000 covers bits 13 to 15. Writing 2, binary 010, clears bits 15 and 13 and
  // keeps 14, which turns the digit F into 5 because bit 12 lies outside the field.
  TEST(FieldAccess, SetFieldKeepsTheRestOfTheWordAndFieldHoldsChecksTheWidth)
  {
    uint32_t word = 0xFFFFFFFF;
    quill::setField(word, 0x0000E000, 13, 2);
    EXPECT_EQ(word, 0xFFFF5FFFu);
    quill::setField(word, 0x0000E000, 13, 0xF); // extra bits are cut
    EXPECT_EQ(word, 0xFFFFFFFFu);
    // The field is three bits wide: 7 just fills it and 8 needs a fourth. The last line takes a
    // field as wide as the word, where no value is too large.
    EXPECT_TRUE(quill::fieldHolds(0x0000E000, 13, 7));
    EXPECT_FALSE(quill::fieldHolds(0x0000E000, 13, 8));
    EXPECT_TRUE(quill::fieldHolds(0xFFFFFFFF, 0, 0xFFFFFFFF));
  }

  // ---------------------------------------------------------------------------
  // Header views

  TEST(MilliSliceHeader, ReadsEveryFieldOfItsWords)
  {
    // Unused bits are set on purpose, so that a mask that is too wide shows up: with bits 12 to 15
    // included, the version would read 0xF123 and not 0x123. Neighbouring fields hold different
    // values, so a getter that reads the wrong one is noticed as well.
    uint32_t const words[9] = {
      0x7778F123, // marker 0x7778, unused bits 12-15 set, version 0x123
      0x00000ABC, // slice size
      0xAD57A305, // partition 43, dest buffer 0x157, detector 5, DCM 3, diblock 5
      0xDEADBEEF, // sequence
      0x89ABCDEF, // start time low
      0xFF123456, // start time high 0x123456; bits 24-31 unused
      0x02345678, // time length, no flags
      0x12BFFFFF, // frame 0x4A, microslice number 0x3FFFFF
      0x9ABC1234, // MilliSliceIndexUsed, bit 28 (unused) set, usec 0xABC, index 0x1234
    };
    quill::RawMilliSliceHeader const h{words};
    EXPECT_EQ(h.getMarker(), 0x7778u);
    EXPECT_EQ(h.getVersion(), 0x123u);
    EXPECT_EQ(h.getSliceSize(), 0xABCu);
    // Word 2 is 0xAD57A305. Its top six bits, 101011, are 43; the next ten are 0x157. In the lower
    // half, 0xA305, the top three bits give 5, the next five give 3 and the low byte gives 5.
    EXPECT_EQ(h.getPartition(), 43u);
    EXPECT_EQ(h.getDestBuffID(), 0x157u);
    EXPECT_EQ(h.getDetId(), 5u);
    EXPECT_EQ(h.getDCMId(), 3u);
    EXPECT_EQ(h.getDiblockId(), 5u);
    // The global number is the lower half of the word, detector, DCM and diblock side by side: 5
    // << 13, 3 << 8 and 5 add up to 0xA305.
    EXPECT_EQ(h.getGlobalDCMID(), 0xA305u);
    EXPECT_EQ(h.getMilliSliceSEQ(), 0xDEADBEEFu);
    EXPECT_EQ(h.getTimeStartLow(), 0x89ABCDEFu);
    EXPECT_EQ(h.getTimeStartHigh(), 0x123456u);
    // The high part goes above the 32 low bits: 0x123456 followed by 0x89ABCDEF. The unused top
    // byte 0xFF must not appear in the result.
    EXPECT_EQ(h.getTimeStart(), 0x12345689ABCDEFull);
    EXPECT_EQ(h.getTimeLength(), 0x2345678u);
    // Word 7 is split at bit 22: 0x12BFFFFF >> 22 is 0x4A, and the 22 bits below are all ones, the
    // largest number they can hold.
    EXPECT_EQ(h.getMicrosliceNumber(), 0x3FFFFFu);
    EXPECT_EQ(h.getFrameSEQ(), 0x4Au);
    EXPECT_EQ(h.getMilliSliceIndexNumber(), 0x1234u);
    EXPECT_EQ(h.getMicroSliceTimeLength_usec(), 0xABCu);
    EXPECT_TRUE(h.getMilliSliceIndexUsed());
    EXPECT_FALSE(h.getCRCCalculationUsed());
    EXPECT_FALSE(h.getMonteCarloFlag()); // bit 28 is not bit 29
    EXPECT_FALSE(h.getComplete());
    // The same address comes back, so the view reads the caller's words and holds no copy.
    EXPECT_EQ(h.getBuffer(), words);

    // This view covers a single word, so it is placed on word 2 of the header and must agree with
    // the header's own getters.
    quill::RawDCMChan const chan{&words[2]};
    EXPECT_EQ(chan.getDetId(), 5u);
    EXPECT_EQ(chan.getDCMId(), 3u);
    EXPECT_EQ(chan.getDiblockId(), 5u);
    EXPECT_EQ(chan.getGlobalDCMID(), 0xA305u);
  }

  // Tests each flag in both directions: its bit alone set among zeros, then its bit alone clear
  // among ones. The first finds a getter that reads a neighbour's bit, the second one whose mask
  // takes in more than its own bit.
  TEST(MilliSliceHeader, EachFlagReadsOnlyItsOwnBit)
  {
    using Getter = bool (quill::RawMilliSliceHeader::*)() const;
    // Word and bit say where the flag sits in the nine header words; the member pointer lets one
    // loop call all the getters.
    struct Case {
      char const* name;
      uint32_t word, bit;
      Getter get;
    };
    using H = quill::RawMilliSliceHeader;
    Case const cases[] = {
      {"Complete", 6, 26, &H::getComplete},
      {"Mode", 6, 27, &H::getMode},
      {"ConnectionInitialization", 6, 28, &H::getConnectionInitialization},
      {"CloseConnection", 6, 29, &H::getCloseConnection},
      {"CorruptData", 6, 30, &H::getCorruptData},
      {"MissingData", 6, 31, &H::getMissingData},
      {"MonteCarloFlag", 8, 29, &H::getMonteCarloFlag},
      {"CRCCalculationUsed", 8, 30, &H::getCRCCalculationUsed},
      {"MilliSliceIndexUsed", 8, 31, &H::getMilliSliceIndexUsed},
    };
    for (Case const& c : cases) {
      uint32_t words[9] = {};
      // The view is placed while the words are still zero. It reads through its pointer, so the
      // changes made below are seen without placing it again.
      H const h{words};
      words[c.word] = 1u << c.bit;
      // Every getter is called for every flag set. Comparing addresses expects true only for the
      // flag's own entry, which works because both loops take references into the same array.
      for (Case const& other : cases)
        EXPECT_EQ((h.*other.get)(), &other == &c) << c.name << " set, " << other.name << " read";
      words[c.word] = ~(1u << c.bit);
      EXPECT_FALSE((h.*c.get)()) << c.name << " clear among set bits";
    }
    uint32_t words[9] = {};
    // The six flags fill bits 26 to 31 above the time length. With all of them set and nothing
    // else, a length mask that reached into them would give a value other than 0.
    words[6] = 0xFC000000; // every flag, no length
    EXPECT_EQ(H{words}.getTimeLength(), 0u);
  }

  TEST(MilliSliceHeader, ViewThatWasNeverPlacedReadsZero)
  {
    quill::RawMilliSliceHeader const h;
    EXPECT_EQ(h.getMarker(), 0u);
    EXPECT_EQ(h.getSliceSize(), 0u);
    EXPECT_EQ(h.getTimeStart(), 0u);
    // The default view has words behind it, so the getters above can read zeros instead of
    // following a null pointer.
    EXPECT_NE(h.getBuffer(), nullptr);
  }

  TEST(MicroSliceHeader, ReadsItsFieldsAndTheTimingMarker)
  {
    // The first word starts with the bits 1101010110. After three single bits the next seven,
    // 1010110, are 0x56. Then come 10011, which is 0x13, one bit for the timeout, and the lower
    // half 0xFFFC as byte count.
    uint32_t const words[3] = {0xD5A7FFFC, 0x01234567, 0xAB89ABCD};
    quill::RawMicroSliceHeader const h{words};
    EXPECT_TRUE(h.getDataPresent());
    EXPECT_TRUE(h.getMonteCarloFlag());
    EXPECT_EQ(h.getExtra(), 0x56u);
    // Version 0 calls these bits Extra and version 1 calls them Status; both getters read the same
    // place, so both give 0x56.
    EXPECT_EQ(h.getStatus(), 0x56u);
    EXPECT_EQ(h.getVersion(), 0x13u);
    EXPECT_TRUE(h.getTimeout());
    EXPECT_EQ(h.getByteCount(), 0xFFFCu);

    // The timing marker is the two words after the first one, low word first, so its view is
    // placed on word 1. The top byte 0xAB of the last word is set to show that it is cut off.
    quill::RawTimingMarker const t{&words[1]};
    EXPECT_EQ(t.getLo(), 0x01234567u);
    EXPECT_EQ(t.getHi(), 0x89ABCDu); // 24 bits: the top byte is not part of it
    EXPECT_EQ(t.getTime(), 0x89ABCD01234567ull);
  }

  TEST(NanoSliceHeader, OverflowFlagIsBit14WhateverTheOtherBits)
  {
    // Bit 14 is set in all three words: alone, among ones, and in a mixed pattern. A getter that
    // compared the whole word or a wider field with one value would fail on at least one of them.
    for (uint32_t word : {0x00004000u, 0xFFFFFFFFu, 0x2064405Bu}) {
      quill::version0::RawNanoSliceHeader const h{&word};
      EXPECT_TRUE(h.getOverflowError()) << std::hex << word;
    }
    // 0xFFFFBFFF has every bit but 14 set, so a mask that covers any other bit is found here.
    for (uint32_t word : {0x00000000u, 0xFFFFBFFFu}) {
      quill::version0::RawNanoSliceHeader const h{&word};
      EXPECT_FALSE(h.getOverflowError()) << std::hex << word;
    }
  }

  TEST(NanoSliceHeader, ReadsEveryField)
  {
    // Pad3 5, sequence 6, version 3 (0b00011), pixel 31, status 0b1010101,
    // FEB 45, debug mode, no data present, link status.
    uint32_t const word = (5u << 29) | (6u << 26) | (3u << 21) | (31u << 16) | (0x55u << 9) |
                          (45u << 3) | 0x4u | 0x1u;
    quill::version0::RawNanoSliceHeader const h{&word};
    EXPECT_EQ(h.getPad3(), 5u);
    EXPECT_EQ(h.getSequence(), 6u);
    EXPECT_EQ(h.getVersion(), 3u);
    EXPECT_EQ(h.getPixelAddr(), 31u);
    EXPECT_EQ(h.getFEBStatus(), 0x55u);
    EXPECT_TRUE(h.getDAQEnabled());   // status bit 0
    EXPECT_FALSE(h.getBufferEmpty()); // 1
    EXPECT_TRUE(h.getBufferFull());   // 2
    EXPECT_FALSE(h.getCommError());   // 3
    EXPECT_TRUE(h.getPacketError());  // 4
    EXPECT_FALSE(h.getOverflowError()); // 5
    EXPECT_TRUE(h.getADCError());     // 6
    EXPECT_EQ(h.getFEBId(), 45u);
    EXPECT_TRUE(h.getDebugMode());
    EXPECT_FALSE(h.getDataPresent());
    EXPECT_TRUE(h.getLinkStatus());
  }

  // ---------------------------------------------------------------------------
  // Version table

  TEST(NanoSliceVersionTable, RowsOfTheAcceptedVersions)
  {
    struct Case {
      quill::version_t version;
      uint32_t samples, pretrig;
    };
    quill::NanoSliceVersionConvention const table;
    // Version 1 is missing from the list because the getters throw for a refused version; its row
    // is looked at directly below.
    for (Case c : {Case{0, 1, 0}, Case{2, 8, 3}, Case{3, 4, 3}, Case{4, 14, 0}, Case{5, 20, 0}}) {
      EXPECT_EQ(table.getNSamples(c.version), c.samples) << "version " << c.version;
      EXPECT_EQ(table.getNPretriggeredSamples(c.version), c.pretrig) << "version " << c.version;
    }
    // ASSERT ends the test on a wrong count, since the lines below index into the rows. A row's
    // place is its version.
    ASSERT_EQ(table.getRegisters().size(), 6u); // version 1 has a row, though refused
    EXPECT_EQ(table.getRegisters()[1].getNSamples(), 0u);
    EXPECT_EQ(table.getRegisters()[0].getEncode(), quill::DCSENCODE_12_in_16);
    EXPECT_EQ(table.getRegisters()[2].getEncode(), quill::RAWENCODE_12_in_16);
  }

  // With false as the second argument the answer comes back as a bool and nothing is thrown. The
  // cases take in both sides of the upper limit, 5 and 6, the hole at 1, negative numbers, which
  // the signed type allows, and 31, the largest value of the header's five-bit field.
  TEST(NanoSliceVersionTable, CheckVersionWithoutThrowing)
  {
    quill::NanoSliceVersionConvention const table;
    struct Case {
      quill::version_t version;
      bool accepted;
    };
    for (Case c : {Case{0, true}, Case{1, false}, Case{2, true}, Case{3, true}, Case{4, true},
                   Case{5, true}, Case{6, false}, Case{7, false}, Case{-1, false},
                   Case{-7, false}, Case{31, false}})
      EXPECT_EQ(table.checkVersion(c.version, false), c.accepted) << "version " << c.version;
  }

  // Gives the lines behind the first occurrence of the marker, without their newlines. A missing
  // marker and a marker with nothing behind it both give an empty list. A newline at the very end
  // adds no empty line.
  std::vector<std::string> linesAfter(std::string const& text, std::string const& marker)
  {
    std::vector<std::string> lines;
    auto const at = text.find(marker);
    if (at == std::string::npos) return lines;
    std::istringstream rest{text.substr(at + marker.size())};
    for (std::string line; std::getline(rest, line);) lines.push_back(line);
    return lines;
  }

  // Takes a refused version through a getter, so the text checked is the one that checkVersion
  // composes, and then takes that text apart piece by piece.
  TEST(NanoSliceVersionTable, RefusedVersionThrowsWithTheComposedText)
  {
    quill::NanoSliceVersionConvention const table;
    std::string text;
    try {
      (void)table.getNSamples(7);
      // FAIL leaves the test at once, so the checks below do not run on an empty text.
      FAIL() << "version 7 was accepted";
    }
    catch (quill::DataFormatException const& e) {
      // Copied out because the exception object ends with the handler.
      text = e.what();
    }
    std::string const head =
      "NanoSlice Version 7 is not allowed\n DataFormatException generated in function";
    // Searching backwards from position 0 can match only at the start, so this asks whether the
    // text begins with the head.
    ASSERT_EQ(text.rfind(head, 0), 0u) << text;
    // The function is checkVersion, the file the table's own header.
    EXPECT_NE(text.find("checkVersion"), std::string::npos) << text;
    EXPECT_NE(text.find("NanoSliceVersionConvention.h Line:"), std::string::npos) << text;
    // No class or constructor name: the line part ends in two points and
    // the back trace follows directly.
    auto const line = text.find(" Line:");
    auto const trace = text.find("..\n    Stack trace:\n");
    ASSERT_NE(trace, std::string::npos) << text;
    // The six characters of " Line:" are skipped and the number runs up to the first of the two
    // points. For " Line:57.." the length is trace - line - 6 = 2 and the piece is "57".
    std::string const number = text.substr(line + 6, trace - line - 6);
    EXPECT_GT(std::stoi(number), 0) << number;
    // std::stoi stops at the first character that is not a digit, so this line is needed to show
    // that nothing else stands in the piece.
    EXPECT_EQ(number.find_first_not_of("0123456789"), std::string::npos) << number;
    EXPECT_EQ(text.find("DataFormat Class"), std::string::npos);

    auto const frames = linesAfter(text, "\n    Stack trace:\n");
    // What the frames say depends on platform and build, so only their number and their indent of
    // six spaces are checked.
    EXPECT_GE(frames.size(), 1u);
    EXPECT_LE(frames.size(), 10u);
    for (auto const& f : frames) EXPECT_EQ(f.rfind("      ", 0), 0u) << f;
    EXPECT_EQ(text.back(), '\n');

    // Version 1 has a row in the table and is refused all the same: having a row does not make a
    // version accepted.
    EXPECT_THROW((void)table.getNPretriggeredSamples(1), quill::DataFormatException);
    EXPECT_THROW((void)table.checkVersion(-1, true), quill::DataFormatException);
    EXPECT_NO_THROW((void)table.checkVersion(5, true));
  }

  // ---------------------------------------------------------------------------
  // Exception text

  TEST(DataFormatExceptionText, EachPartAppearsOnlyWhenGiven)
  {
    // An empty string or a line number below 1 counts as not given. The expected text stops before
    // the back trace, which differs from run to run.
    struct Case {
      char const* name;
      std::string function, file;
      int line;
      std::string cls, ctor;
      std::string expected; // up to the back trace
    };
    Case const cases[] = {
      {"message only", "", "", 0, "", "", "m\n DataFormatException generated."},
      {"everything", "void f()", "a.cc", 12, "C", "K",
       "m\n DataFormatException generated in functionvoid f() in File a.cc Line:12.\n"
       "DataFormat Class: C. DataFormat Constructor: K.."},
      {"negative line left out", "", "b.h", -3, "", "",
       "m\n DataFormatException generated in File b.h."},
      {"class without constructor", "", "", 1, "C", "",
       "m\n DataFormatException generated Line:1.\nDataFormat Class: C.."},
      {"constructor without class", "", "", 0, "", "K",
       "m\n DataFormatException generated DataFormat Constructor: K.."},
    };
    for (Case const& c : cases) {
      quill::DataFormatException const e{c.function, c.file, c.line, "m", c.cls, c.ctor};
      std::string const text = e.what();
      // When the trace heading is missing, find gives npos and the whole text is compared; the
      // check after this one then reports the missing heading.
      EXPECT_EQ(text.substr(0, text.find("\n    Stack trace:\n")), c.expected) << c.name;
      EXPECT_NE(text.find("\n    Stack trace:\n      "), std::string::npos) << c.name;
    }
  }

  TEST(DataFormatExceptionText, KeepsItsTextAfterTheArgumentsAreGone)
  {
    // The message is a local string of the lambda and is gone when it returns. The exception must
    // own its text, or what() would point at released memory.
    auto make = [] {
      std::string const message = "short-lived " + std::to_string(42);
      return quill::DataFormatException{"fn", "file", 3, message, "Cls", "Ctor"};
    };
    quill::DataFormatException const copy = make();
    EXPECT_EQ(std::string{copy.what()}.rfind("short-lived 42\n", 0), 0u);
    // Handlers often catch std::exception, so what() must give the same text when called through
    // the base class.
    std::exception const& base = copy;
    EXPECT_STREQ(base.what(), copy.what());
  }

  // ---------------------------------------------------------------------------
  // Milliblock header

  TEST(MilliBlockHeaderLayout, FieldsSitAtTheirByteOffsets)
  {
    // Each multi-byte value is made of differing bytes, so swapped fields or a wrong offset change
    // the result. Starting from h{} zeroes the flag bits that are not set below.
    RawMilliBlockHeader h{};
    h.total_bytes = 0x11223344;
    h.seqNum = 0x55667788;
    h.timeStart = 0x0102030405060708ull;
    h.timeEnd = 0x1112131415161718ull;
    h.flags.incomplete = 1;
    h.flags.truncated = 0;
    h.flags.overflowCorruption = 1;
    h.flags.expected_count = -2;
    h.millislice_count = 180;

    // Copying with memcpy is the defined way to look at an object's bytes.
    unsigned char bytes[32];
    std::memcpy(bytes, &h, sizeof bytes);
    // Values lie with their lowest byte first. Byte 24 is 0x05 because incomplete is bit 0 and
    // overflowCorruption bit 2. The count -2 is 0xFFFE as 16 bits and shows as FE FF at bytes 26
    // and 27; the millislice count follows at byte 28.
    unsigned char const expected[32] = {
      0x44, 0x33, 0x22, 0x11, 0x88, 0x77, 0x66, 0x55, 0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,
      0x18, 0x17, 0x16, 0x15, 0x14, 0x13, 0x12, 0x11, 0x05, 0x00, 0xFE, 0xFF, 180,  0,    0,    0};
    for (int i = 0; i < 32; ++i) EXPECT_EQ(bytes[i], expected[i]) << "byte " << i;
  }

  TEST(MilliBlockHeaderLayout, FlagBitsAreIndependentOfTheExpectedCount)
  {
    RawMilliBlockHeader h{};
    h.total_bytes = 32; // a milliblock without millislices
    h.millislice_count = 0;
    // No bit set, all bits set, and all but the sign bit: if the count shared a bit with the
    // flags, one of these would disturb them.
    for (int16_t count : {int16_t{0}, int16_t{-1}, int16_t{0x7FFF}}) {
      h.flags.expected_count = count;
      // The numbers 0 to 7 run through every combination of the three flags, bit 0 for incomplete,
      // bit 1 for truncated and bit 2 for overflowCorruption. For 5 the first and the last are
      // set.
      for (unsigned bits = 0; bits < 8; ++bits) {
        h.flags.incomplete = bits & 1u;
        h.flags.truncated = (bits >> 1) & 1u;
        h.flags.overflowCorruption = (bits >> 2) & 1u;
        unsigned char bytes[32];
        std::memcpy(bytes, &h, sizeof bytes);
        // The mask keeps the three flag bits and leaves the other bits of the byte out of the
        // comparison.
        EXPECT_EQ(bytes[24] & 0x7u, bits);
        int16_t stored;
        // The count is read from its byte offset as well as through the member, after the flags
        // were written, so a flag write that spills over into it is seen.
        std::memcpy(&stored, bytes + 26, sizeof stored);
        EXPECT_EQ(stored, count);
        EXPECT_EQ(h.flags.expected_count, count);
      }
    }
  }

} // namespace
