// Tests of the shape table maker and of kelo-shape-table: the sample each
// code stands for, the index inverse, the calibration content against the
// waveform service's own fit, the written file, and the command line.

#include "tools/ShapeTableMaker.h"

#include "TFile.h"
#include "TTree.h"
#include "testing/TempDir.h"
#include "testing/TreeColumns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

  namespace fs = std::filesystem;
  namespace st = kelopyx::shapetable;
  using kelopyx::kNumTableEntries;

  int code(int v) { return kelopyx::NBitInt2Float(static_cast<float>(v), 12, 5, 3); }

  using kelopyx::testing::TempDir;
  std::string file(TempDir const& dir, std::string const& name) { return (dir / name).string(); }

  // Each code's sample codes back to it and is the middle of the code's
  // range: ((c & 31) + 32.5) * 2^(c / 32 - 1) - 0.5 rounded down for codes
  // from 64, the code itself below.
  TEST(ShapeTableMaker, RepresentativeSamples)
  {
    for (int c = 1; c <= 511; ++c) {
      int const s = st::representativeSample(c);
      ASSERT_EQ(code(s), c) << "sample " << s;
      int const k = c >= 256 ? c - 256 : 256 - c;
      double const centre = k < 64 ? k : ((k & 31) + 32.5) * std::ldexp(1.0, k / 32 - 1) - 0.5;
      ASSERT_EQ(std::abs(s), static_cast<int>(std::floor(centre))) << c;
    }
    EXPECT_EQ(st::representativeSample(256 + 64), 64); // decoded 64.5
    EXPECT_EQ(st::representativeSample(256 + 82), 100); // decoded 100.5
    EXPECT_EQ(st::representativeSample(511), 4063);
    EXPECT_EQ(st::representativeSample(174), -100);
    EXPECT_THROW(st::representativeSample(0), std::out_of_range);
    EXPECT_THROW(st::representativeSample(512), std::out_of_range);
  }

  TEST(ShapeTableMaker, CodedSamplesInvertTheIndex)
  {
    auto check = [](std::uint32_t n) {
      auto const c = st::codedSamplesOf(n);
      ASSERT_TRUE(kelopyx::InShapeTableDomain(c.a1, c.a2, c.a3)) << n;
      ASSERT_EQ(kelopyx::ShapeTableIndex(c.a1, c.a2, c.a3), n);
    };
    for (std::uint32_t n = 0; n < kNumTableEntries; n += 997)
      check(n);
    for (std::uint32_t n : {0u, 331u, 332u, 41831u, 41832u, kNumTableEntries - 1})
      check(n);
    auto const last = st::codedSamplesOf(kNumTableEntries - 1);
    EXPECT_EQ(last.a1, 560);
    EXPECT_EQ(last.a2, 511);
    EXPECT_EQ(last.a3, 511);
    EXPECT_THROW(st::codedSamplesOf(kNumTableEntries), std::out_of_range);
  }

  // The norm of the fit at an offset, for the expected pulse height.
  double normAt(int offset, std::int16_t s1, std::int16_t s2, std::int16_t s3, double rise, double fall)
  {
    double chisq = 0;
    return kelopyx::detail::ShapeFitTrial(offset, rise, fall, {0, double(s1), double(s2), double(s3)}, chisq);
  }

  void expectAgreesWithFit(st::CalibrationModel const& model, std::int16_t s1, std::int16_t s2, std::int16_t s3,
                           double rise, double fall)
  {
    bool good = false;
    auto const offset = kelopyx::ADCShapeFit(s1, s2, s3, rise, fall, good);
    auto const e = model.entryForSamples(s1, s2, s3);
    ASSERT_EQ(int(e.offset), int(offset)) << s1 << " " << s2 << " " << s3;
    ASSERT_EQ(e.good, good) << s1 << " " << s2 << " " << s3;
    long const adc = good ? std::clamp(std::lround(normAt(offset, s1, s2, s3, rise, fall) * model.peak()), 0L, 65535L) : 0;
    ASSERT_EQ(long(e.adc), adc) << s1 << " " << s2 << " " << s3;
  }

  // The table's shortcut (projections, then the fit's own trials near the
  // best) gives exactly what ADCShapeFit gives: at table indices all over
  // the table, and for arbitrary samples, including the degenerate ones.
  TEST(ShapeTableMaker, CalibrationAgreesWithTheFit)
  {
    for (auto [rise, fall] : {std::pair{st::kDefaultRiseTime, st::kDefaultFallTime}, std::pair{0.3, 2.0},
                              std::pair{0.0, 5.0}}) {
      SCOPED_TRACE("rise " + std::to_string(rise) + " fall " + std::to_string(fall));
      st::CalibrationModel const model{rise, fall};
      for (std::uint32_t n = 0; n < kNumTableEntries; n += 24989) {
        auto const c = st::codedSamplesOf(n);
        if (c.a1 > 511) { // no samples code that high
          auto const e = model.entry(n);
          EXPECT_EQ(int(e.offset), 64);
          EXPECT_FALSE(e.good);
          EXPECT_EQ(e.adc, 0);
          continue;
        }
        expectAgreesWithFit(model, st::representativeSample(c.a1), st::representativeSample(c.a2),
                            st::representativeSample(c.a3), rise, fall);
      }
      std::mt19937 rng{5};
      std::uniform_int_distribution<int> any{-4095, 4095}, small{-3, 3};
      for (int i = 0; i < 300; ++i)
        expectAgreesWithFit(model, any(rng), any(rng), any(rng), rise, fall);
      for (int i = 0; i < 100; ++i)
        expectAgreesWithFit(model, small(rng), small(rng), small(rng), rise, fall);
      for (std::int16_t v : {0, 1, -1, 4095, -4095})
        expectAgreesWithFit(model, v, v, v, rise, fall);
    }
  }

  // Clean pulses of the template (less the baseline sample, as the samples
  // come): the entry's offset is the pulse's start and its pulse height the
  // template's peak times the amplitude.  Starts between samples 2 and 3
  // (offsets from 192) are not tried: a lone third sample fits any of them.
  TEST(ShapeTableMaker, CalibrationOfTemplatePulses)
  {
    st::CalibrationModel const model{st::kDefaultRiseTime, st::kDefaultFallTime};
    double const rise = st::kDefaultRiseTime, fall = st::kDefaultFallTime;
    // The peak of exp(-t/fall)(1 - exp(-t/rise)), found numerically.
    double peak = 0;
    for (double t = 0; t < 20; t += 1e-4)
      peak = std::max(peak, std::exp(-t / fall) * (1 - std::exp(-t / rise)));
    EXPECT_NEAR(model.peak(), peak, 1e-6);
    for (int offset : {20, 64, 65, 130, 191}) {
      double const t0 = offset / 64.0 - 1;
      auto f = [&](int t) { return t > t0 ? std::exp(-(t - t0) / fall) * (1 - std::exp(-(t - t0) / rise)) : 0.0; };
      auto s = [&](int t) { return static_cast<std::int16_t>(std::lround(2500 * (f(t) - f(0)))); };
      auto const e = model.entryForSamples(s(1), s(2), s(3));
      EXPECT_EQ(int(e.offset), offset);
      EXPECT_TRUE(e.good);
      EXPECT_NEAR(e.adc, 2500 * peak, 2500 * peak * 0.01) << offset;
    }
    EXPECT_THROW(st::CalibrationModel(-0.1, 1.0), std::invalid_argument);
    EXPECT_THROW(st::CalibrationModel(0.5, 0.0), std::invalid_argument);
    EXPECT_THROW(st::CalibrationModel(std::nan(""), 1.0), std::invalid_argument);
  }

  // A reduced calibration table (the first row of a3 and part of the
  // second), made by several threads, read back through TFile.
  TEST(ShapeTableMaker, WritesAReducedCalibrationTable)
  {
    TempDir dir;
    st::Options options;
    options.entries = 50000;
    options.threads = 3;
    st::writeShapeTable(file(dir, "reduced.root"), options);

    TFile f(file(dir, "reduced.root").c_str());
    ASSERT_FALSE(f.IsZombie());
    auto* tree = f.Get<TTree>("shape_lookup");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetEntries(), 50000);
    // Each branch has the type the service binds it with (readColumn
    // refuses another type).
    auto const offset = kelopyx::testing::readColumn<UChar_t>(*tree, "offset");
    auto const good = kelopyx::testing::readColumn<Bool_t>(*tree, "good");
    auto const adc = kelopyx::testing::readColumn<UShort_t>(*tree, "adc");
    st::CalibrationModel const model{options.riseTime, options.fallTime};
    int goodCount = 0;
    for (std::uint32_t n = 0; n < 50000; n += 7) {
      auto const e = model.entry(n);
      ASSERT_EQ(offset[n], e.offset) << n;
      ASSERT_EQ(good[n], e.good) << n;
      ASSERT_EQ(adc[n], e.adc) << n;
      goodCount += e.good;
    }
    EXPECT_GT(goodCount, 0);
    EXPECT_THROW(st::writeShapeTable(file(dir, "x.root"), st::Options{.entries = kNumTableEntries + 1}),
                 std::invalid_argument);
    ::testing::internal::CaptureStderr();
    try {
      st::writeShapeTable(file(dir, "no/such/dir.root"), st::Options{.entries = 10});
      ADD_FAILURE() << "wrote into a missing directory";
    }
    catch (std::runtime_error const& e) {
      EXPECT_NE(std::string(e.what()).find(file(dir, "no/such/dir.root")), std::string::npos) << e.what();
    }
    // ROOT's own line says why.
    auto const err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("Error in <TFile::TFile>: cannot create file " + file(dir, "no/such/dir.root") +
                       ": No such file or directory"),
              std::string::npos)
      << err;
  }

  // ---------------------------------------------------------------- program

  struct Result {
    int status = -1;
    std::string out, err;
  };

  Result run(TempDir const& dir, std::string const& args)
  {
    std::string const out = file(dir, "stdout"), err = file(dir, "stderr");
    int const rc = std::system((std::string(SHAPE_TABLE_PROGRAM) + " " + args + " >" + out + " 2>" + err).c_str());
    auto slurp = [](std::string const& p) {
      std::ifstream in{p};
      std::stringstream ss;
      ss << in.rdbuf();
      return ss.str();
    };
    return {WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, slurp(out), slurp(err)};
  }

  TEST(KeloShapeTable, WritesThePatternTable)
  {
    TempDir dir;
    auto const r = run(dir, "--content pattern --entries 1000 --threads 2 " + file(dir, "p.root"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("wrote 1000 entries of tree shape_lookup (pattern)"), std::string::npos) << r.out;
    TFile f(file(dir, "p.root").c_str());
    auto* tree = f.Get<TTree>("shape_lookup");
    ASSERT_NE(tree, nullptr);
    ASSERT_EQ(tree->GetEntries(), 1000);
    UChar_t offset = 0;
    Bool_t good = false;
    UShort_t adc = 0;
    ASSERT_EQ(tree->SetBranchAddress("offset", &offset), 0);
    ASSERT_EQ(tree->SetBranchAddress("good", &good), 0);
    ASSERT_EQ(tree->SetBranchAddress("adc", &adc), 0);
    for (std::uint32_t n = 0; n < 1000; ++n) {
      tree->GetEntry(n);
      auto const e = st::patternEntry(n);
      ASSERT_EQ(offset, e.offset);
      ASSERT_EQ(good, e.good);
      ASSERT_EQ(adc, e.adc);
    }
  }

  TEST(KeloShapeTable, UsageAndWriteErrors)
  {
    TempDir dir;
    struct {
      std::string args;
      int status;
      const char* message;
    } const cases[] = {
      {"", 2, "no output file"},
      {"--content nonsense x.root", 2, "unknown content"},
      {"--entries 21545473 x.root", 2, "--entries"},
      {"--entries -1 x.root", 2, "--entries"},
      {"--rise abc x.root", 2, "--rise needs a number"},
      {"--fall 0 --entries 5 x.root", 2, "fall time"},
      {"--bogus x.root", 2, "unknown option"},
      {"a.root b.root", 2, "more than one output file"},
      {"--entries 5 " + file(dir, "missing/dir/t.root"), 1, "cannot create file"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.args);
      auto const r = run(dir, c.args);
      EXPECT_EQ(r.status, c.status) << r.err;
      EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    auto const help = run(dir, "--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: kelo-shape-table"), std::string::npos);
  }

} // namespace
