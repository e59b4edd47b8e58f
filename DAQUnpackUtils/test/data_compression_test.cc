// The decoders of the 8-bit ADC code and the audit that checks them.

#include "DAQUnpackUtils/CompressionAudit.h"
#include "DAQUnpackUtils/DataCompression.h"
#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

  namespace ca = compressionaudit;

  TEST(DataCompression, DecodesTheCodesAtTheEdgesOfTheirRanges)
  {
    struct Case {
      unsigned code;
      float value;
    };
    // 63/64: the step from exact values to the exponent part; 95/96: the
    // first exponent step; 254/255: the top of the expected table and of
    // the look-up table.
    Case const cases[]{{0, 0.f},      {1, 1.f},       {63, 63.f},       {64, 64.5f},
                       {65, 66.5f},   {95, 126.5f},   {96, 129.5f},     {128, 259.5f},
                       {254, 3999.5f}, {255, 4063.5f}};
    DataCompression const dc;
    for (auto const& c : cases) {
      SCOPED_TRACE("code " + std::to_string(c.code));
      EXPECT_EQ(DataCompression::decodeVal8Bit(c.code), c.value);
      EXPECT_EQ(dc.lookup(static_cast<int>(c.code)), c.value);
      EXPECT_EQ(DataCompression::decodeVal(c.code, 5, 3), c.value);
    }
  }

  TEST(DataCompression, GeneralDecoderWithFiveMantissaBitsIsTheEightBitDecoder)
  {
    DataCompression const dc;
    for (unsigned i = 0; i != 256; ++i) {
      EXPECT_EQ(DataCompression::decodeVal(i, 5, 3), DataCompression::decodeVal8Bit(i)) << "code " << i;
      EXPECT_EQ(dc.lookup(static_cast<int>(i)), DataCompression::decodeVal8Bit(i)) << "code " << i;
      // The exponent width takes no part.
      EXPECT_EQ(DataCompression::decodeVal(i, 5, 0), DataCompression::decodeVal(i, 5, 7)) << "code " << i;
    }
    // The audit's expected values say the same, independently written out.
    for (unsigned i = 0; i != ca::kExpectedValues.size(); ++i)
      EXPECT_EQ(ca::kExpectedValues[i], DataCompression::decodeVal8Bit(i)) << "code " << i;
  }

  TEST(DataCompression, MaskKeepsTheLowBits)
  {
    struct Case {
      unsigned n, mask;
    };
    Case const cases[]{{0, 0xFFFFFFFFu}, {1, 0x1u}, {5, 0x1Fu}, {31, 0x7FFFFFFFu}, {32, 0xFFFFFFFFu}};
    for (auto const& c : cases)
      EXPECT_EQ(DataCompression::nbitMask(c.n), c.mask) << "n " << c.n;
  }

  TEST(CompressionAudit, ToleranceIsOneInclusive)
  {
    struct Case {
      float a, b;
      bool disagree;
    };
    Case const cases[]{{64.5f, 64.5f, false}, {64.5f, 65.5f, false}, {65.5f, 64.5f, false},
                       {64.5f, 65.51f, true}, {0.f, 1.01f, true},    {1.01f, 0.f, true}};
    for (auto const& c : cases)
      EXPECT_EQ(ca::disagree(c.a, c.b), c.disagree) << c.a << " against " << c.b;
  }

  // runAudit on decoders with one made-up fault each: status and output.
  struct Fault {
    char const* name;
    float directShift, tableShift, generalShift; // added at code 100
    int status;
    std::string output;
  };

  std::string auditOutput(Fault const& f, int& status)
  {
    ca::Decoders const d{
      [&f](unsigned i) { return DataCompression::decodeVal8Bit(i) + (i == 100 ? f.directShift : 0.f); },
      [&f](int i) { return DataCompression::decodeVal8Bit(static_cast<unsigned>(i)) + (i == 100 ? f.tableShift : 0.f); },
      [&f](unsigned i, unsigned m, int e) {
        return DataCompression::decodeVal(i, m, e) + (i == 100 ? f.generalShift : 0.f);
      },
    };
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* out = ::open_memstream(&buffer, &size);
    status = ca::runAudit(d, out);
    std::fclose(out);
    std::string text{buffer, size};
    std::free(buffer);
    return text;
  }

  TEST(CompressionAudit, FirstFailingStageGivesTheStatus)
  {
    // Code 100 decodes to 145.5.
    Fault const faults[]{
      {"none", 0.f, 0.f, 0.f, 0, ""},
      {"all shifted by exactly 1", 1.f, 1.f, 1.f, 0, ""},
      {"direct", 2.f, 0.f, 0.f, -1, "Error in decoding: 100 maps to 147.5000 (should be 145.5000)\n"},
      // A direct fault stops at stage 1 even when the table is wrong too.
      {"direct and table", 2.f, 2.f, 0.f, -1, "Error in decoding: 100 maps to 147.5000 (should be 145.5000)\n"},
      {"table", 0.f, -1.5f, 0.f, -2, "Error in decoding: 100 maps to 144.0000 (should be 145.5000)\n"},
      {"table against direct", -0.75f, 0.75f, 0.f, -3,
       "Error in decoding: 100 maps to 146.2500 (lookup table) 144.7500 (direct compute)\n"},
      {"general", 0.f, 0.f, 1.25f, -3,
       "Error in decoding: 100 maps to 145.5000 (lookup table) 146.7500 (generalized direct compute)\n"},
      // Each within 1 of the table, 1.5 apart: only the last stage sees it.
      {"general against direct", -0.75f, 0.f, 0.75f, 0, "Error"},
    };
    for (auto const& f : faults) {
      SCOPED_TRACE(f.name);
      int status = 99;
      std::string const out = auditOutput(f, status);
      EXPECT_EQ(status, f.status);
      EXPECT_EQ(out, f.output);
    }
  }

  TEST(CompressionAudit, ProgramPrintsNothingAndSucceeds)
  {
    kelopyx::testing::TempDir const dir{"compressionaudit"};
    auto const r = kelopyx::testing::runProgram(KELO_COMPRESSIONAUDIT, {}, dir.path());
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "");
  }

} // namespace
