// Tests of the waveform service: the 8-bit ADC code and its helpers, the
// shape table's index, the template fit, the configuration and the table
// load, and the timing of hits through both forms of setup, against a
// full-size pattern table (every entry a hash of its index).

#include "PYXCore/WaveformProcessor.h"
#include "PYXCore/test/ShapeTableFiles.h"

#include "TFile.h"
#include "TTree.h"
#include "art/Framework/Principal/Principal.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "quill/DataFormatException.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMicroSlice.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

  using kelopyx::ADCShapeFit;
  using kelopyx::NBitInt2Float;
  using kelopyx::ShapeTableIndex;
  using kelopyx::WaveformProcessor;
  using kelopyx::testing::ScopedEnv;
  using kelopyx::testing::ScratchDir;
  namespace shapetable = kelopyx::shapetable;

  constexpr double kRise = shapetable::kDefaultRiseTime;
  constexpr double kFall = shapetable::kDefaultFallTime;

  int code(double v) { return NBitInt2Float(static_cast<float>(v), 12, 5, 3); }

  // ================================================================ ADC code

  TEST(ADCCode, ListedValues)
  {
    float const nan = std::numeric_limits<float>::quiet_NaN();
    struct {
      float in;
      int out;
    } const cases[] = {
      {0, 256},     {63, 319},    {64, 320},   {65, 320},    {-1, 255},     {4096, 511},  {5000, 511},
      {-4095, 1},   {4095, 511},  {100, 338},  {128, 352},   {-100, 174},   {-64, 192},   {-65, 192},
      {0.9f, 256},  {-0.9f, 256}, {63.9f, 319}, {-63.9f, 193}, {1e30f, 511}, {-1e30f, 1},  {nan, 256},
      {-5000, 1},   {66, 321},    {127, 351},  {2048, 480},  {2047, 479},
    };
    for (auto const& c : cases)
      EXPECT_EQ(NBitInt2Float(c.in, 12, 5, 3), c.out) << "input " << c.in;
  }

  // Every integer sample lands in the code whose value range holds it (the
  // decoding rule: codes below 64 are exact, others cover (32 + M) 2^(E-1)
  // to (33 + M) 2^(E-1) - 1), and codes never go down as samples go up.
  TEST(ADCCode, EveryValueLandsInItsRange)
  {
    int previous = 0;
    for (int v = -5000; v <= 5000; ++v) {
      int const c = code(v);
      ASSERT_GE(c, 1);
      ASSERT_LE(c, 511);
      ASSERT_GE(c, previous) << v;
      previous = c;
      int const magnitude = std::min(std::abs(v), 4095);
      int const k = v >= 0 ? c - 256 : 256 - c;
      ASSERT_GE(k, 0) << v;
      if (k < 64) {
        ASSERT_EQ(k, magnitude) << v;
      }
      else {
        int const e = k / 32, m = k % 32;
        ASSERT_GE(magnitude, (32 + m) << (e - 1)) << v;
        ASSERT_LE(magnitude, ((33 + m) << (e - 1)) - 1) << v;
      }
    }
  }

  TEST(ADCCode, OtherBitWidths)
  {
    // Only the 11 low bits of 4095 count: 2047 -> exponent 6, mantissa 31.
    EXPECT_EQ(NBitInt2Float(4095, 11, 5, 3), 256 + 6 * 32 + 31);
    // A 4-bit mantissa: exact below 32; 100 -> shift 2, exponent 3, mantissa 9.
    EXPECT_EQ(NBitInt2Float(31, 12, 4, 3), 256 + 31);
    EXPECT_EQ(NBitInt2Float(100, 12, 4, 3), 256 + (3 << 4) + 9);
    // A 2-bit exponent keeps only the exponent's low bits: 4095 -> 7 & 3.
    EXPECT_EQ(NBitInt2Float(4095, 12, 5, 2), 256 + (3 << 5) + 31);
    EXPECT_THROW(NBitInt2Float(1, 12, 31, 3), std::invalid_argument);
    EXPECT_THROW(NBitInt2Float(1, -1, 5, 3), std::invalid_argument);
  }

  TEST(ADCCode, BitHelpers)
  {
    using kelopyx::bitMask;
    using kelopyx::highestBit;
    using kelopyx::nbitMask;
    struct {
      int n;
      std::uint32_t bit, low;
    } const masks[] = {
      {0, 1u, 0xFFFFFFFFu},          {1, 2u, 1u},          {5, 32u, 0x1Fu}, {12, 4096u, 0xFFFu},
      {31, 0x80000000u, 0x7FFFFFFFu}, {32, 0u, 0xFFFFFFFFu}, {40, 0u, 0xFFu}, {-1, 0u, 0x7FFFFFFFu},
    };
    for (auto const& m : masks) {
      EXPECT_EQ(bitMask(m.n), m.bit) << m.n;
      EXPECT_EQ(nbitMask(m.n), m.low) << m.n;
    }
    struct {
      std::uint32_t v;
      int bit;
    } const highs[] = {{0, -1}, {1, -1}, {2, 1}, {3, 1}, {64, 6}, {4095, 11}, {0x80000000u, 31}, {0xFFFFFFFFu, 31}};
    for (auto const& h : highs)
      EXPECT_EQ(highestBit(h.v), h.bit) << h.v;
    EXPECT_DOUBLE_EQ(kelopyx::sqr(-3.0), 9.0);
  }

  // ================================================================ index

  TEST(ShapeTableIndex, ListedIndices)
  {
    EXPECT_EQ(ShapeTableIndex(180, 180, 256), 0u);
    EXPECT_EQ(ShapeTableIndex(511, 511, 511), 332u * (126 * 255 + 255 * 254 / 2 + 331) + 331);
    EXPECT_EQ(ShapeTableIndex(560, 511, 511), kelopyx::kNumTableEntries - 1);
    EXPECT_EQ(ShapeTableIndex(180, 181, 256), 1u);
    EXPECT_EQ(ShapeTableIndex(181, 180, 256), 332u);
    EXPECT_EQ(ShapeTableIndex(180, 180, 257), 332u * 126);
  }

  TEST(ShapeTableIndex, DomainEdges)
  {
    using kelopyx::InShapeTableDomain;
    struct {
      int a1, a2, a3;
      bool in;
    } const cases[] = {
      {180, 180, 256, true},  {180, 180, 255, false}, {180, 180, 511, true},  {180, 180, 512, false},
      {179, 300, 300, false}, {349, 300, 300, true},  {350, 300, 300, false}, {300, 179, 300, false},
      {300, 511, 300, true},  {300, 512, 300, false}, {560, 511, 511, true},  {561, 511, 511, false},
    };
    for (auto const& c : cases)
      EXPECT_EQ(InShapeTableDomain(c.a1, c.a2, c.a3), c.in) << c.a1 << " " << c.a2 << " " << c.a3;
  }

  // The index numbers the domain without gaps or overlaps, in the order
  // (a3, a1, a2).
  TEST(ShapeTableIndex, NumbersTheDomainContiguously)
  {
    std::uint32_t expected = 0;
    for (int a3 = 256; a3 < 512; ++a3)
      for (int a1 = 180; a1 < a3 + 50; ++a1)
        for (int a2 = 180; a2 < 512; ++a2, ++expected)
          if (ShapeTableIndex(a1, a2, a3) != expected) {
            FAIL() << "index of (" << a1 << ", " << a2 << ", " << a3 << ") is " << ShapeTableIndex(a1, a2, a3)
                   << ", expected " << expected;
          }
    EXPECT_EQ(expected, kelopyx::kNumTableEntries);
  }

  // ================================================================ fit

  // The template the fit uses, for building test pulses.
  double pulse(double t, double t0, double rise = kRise, double fall = kFall)
  {
    return t > t0 ? std::exp(-(t - t0) / fall) * (1 - std::exp(-(t - t0) / rise)) : 0;
  }

  // The best offset of the chi-square scan, edges included (what
  // ADCShapeFit finds before it looks at the edges); nullopt if no offset
  // has norm >= 0.
  std::optional<int> scanBest(std::int16_t a1, std::int16_t a2, std::int16_t a3, double rise = kRise,
                              double fall = kFall)
  {
    std::array<double, 4> const obs{0, double(a1), double(a2), double(a3)};
    std::optional<int> best;
    double bestChisq = 1e10;
    for (int o = 0; o < 256; ++o) {
      double chisq = 0;
      if (kelopyx::detail::ShapeFitTrial(o, rise, fall, obs, chisq) < 0) continue;
      if (chisq < bestChisq) bestChisq = chisq, best = o;
    }
    return best;
  }

  TEST(ShapeFit, ExpectationsFitAnExactTemplate)
  {
    // obs = 250 * template + 7 at t0 = 0.5: the line fit recovers both.
    double const t0 = 0.5;
    std::array<double, 4> obs{};
    for (int t = 0; t < 4; ++t)
      obs[t] = 250 * pulse(t, t0) + 7;
    std::array<double, 4> exps{};
    double const norm = kelopyx::GetExpectations(t0, kRise, kFall, obs, exps);
    EXPECT_NEAR(norm, 250, 1e-9);
    for (int t = 0; t < 4; ++t)
      EXPECT_NEAR(exps[t], obs[t], 1e-9) << t;
    // The template is 0 up to and including t0: with t0 = 1 the points 0
    // and 1 both sit on the baseline.
    std::array<double, 4> const late{3, 3, 3 + 100 * pulse(2, 1), 3 + 100 * pulse(3, 1)};
    EXPECT_NEAR(kelopyx::GetExpectations(1.0, kRise, kFall, late, exps), 100, 1e-9);
    EXPECT_NEAR(exps[0], 3, 1e-9);
    EXPECT_NEAR(exps[1], 3, 1e-9);
  }

  // Samples of a pulse of the template started at t0, less the baseline
  // sample, as the readout gives them.
  std::array<std::int16_t, 3> templateSamples(double amplitude, double t0, double rise = kRise, double fall = kFall)
  {
    std::array<std::int16_t, 3> s{};
    for (int t = 1; t <= 3; ++t)
      s[t - 1] = static_cast<std::int16_t>(std::lround(amplitude * (pulse(t, t0, rise, fall) - pulse(0, t0, rise, fall))));
    return s;
  }

  // Pulses built from the template at a known start come back with that
  // start.  (From offset 192 on, the pulse starts after sample 2 and a lone
  // third sample fits every such start.)
  TEST(ShapeFit, FindsTheStartOfTemplatePulses)
  {
    for (int offset : {8, 40, 63, 64, 65, 101, 150, 191}) {
      auto const x = templateSamples(3000, offset / 64.0 - 1);
      auto sample = [&](int t) { return x[t - 1]; };
      bool good = false;
      EXPECT_EQ(ADCShapeFit(sample(1), sample(2), sample(3), kRise, kFall, good), offset);
      EXPECT_TRUE(good) << offset;
    }
  }

  // A best fit at either edge of the scan, or no fit with norm >= 0, is
  // reported as offset 64 with a time that is not good.
  TEST(ShapeFit, EdgesAndNoFitGiveOffset64NotGood)
  {
    struct {
      const char* what;
      std::int16_t a1, a2, a3;
      std::optional<int> scan;
    } const cases[] = {
      {"decaying from before the first sample", 900, 700, 500, 0},
      // Starts from offset 192 on leave only the third point above the
      // baseline, so they all fit alike; here rounding makes the last one
      // the smallest.
      {"late starts tie, the last wins by rounding", 48, -78, 81, 255},
      {"negative pulse", -100, -200, -300, std::nullopt},
      {"flat zero (all offsets tie, the first wins)", 0, 0, 0, 0},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.what);
      ASSERT_EQ(scanBest(c.a1, c.a2, c.a3), c.scan); // what the scan itself finds
      bool good = true;
      EXPECT_EQ(ADCShapeFit(c.a1, c.a2, c.a3, kRise, kFall, good), 64);
      EXPECT_FALSE(good);
    }
  }

  TEST(ShapeFit, ZeroFallTimeIsAnError)
  {
    bool good = false;
    try {
      ADCShapeFit(10, 200, 400, kRise, 0.0, good);
      FAIL() << "no exception";
    }
    catch (cet::exception const& e) {
      EXPECT_NE(std::string(e.what()).find("chisq >= 0"), std::string::npos) << e.what();
    }
    // A zero rise time is a step: no division trouble.
    EXPECT_NO_THROW(ADCShapeFit(10, 200, 400, 0.0, kFall, good));
  }

  // ================================================================ service

  struct Config {
    bool useMulti = true;
    bool useMulti4ADC = false;
    bool doHighADCFits = false;
    std::string table = kelopyx::testing::kPatternTableName;
    double rise = kRise;
    double fall = kFall;
  };

  std::string configText(Config const& c, std::string const& drop = "")
  {
    std::map<std::string, std::string> keys{
      {"SampleTime", "500"},
      {"RiseTime", std::to_string(c.rise)},
      {"FallTime", std::to_string(c.fall)},
      {"UseMulti", c.useMulti ? "true" : "false"},
      {"UseMulti4ADC", c.useMulti4ADC ? "true" : "false"},
      {"DoHighADCFits", c.doHighADCFits ? "true" : "false"},
      {"ShapeTableFilename", "\"" + c.table + "\""},
    };
    std::string text;
    for (auto const& [k, v] : keys)
      if (k != drop) text += k + ": " + v + "\n";
    return text;
  }

  // A service made the way the framework makes it, with its own registry;
  // beginRun() sends the post-begin-run signal.
  class Service {
  public:
    explicit Service(Config const& c = {})
      : service_{std::make_unique<WaveformProcessor>(fhicl::ParameterSet::make(configText(c)), registry_)}
    {}
    WaveformProcessor* operator->() { return service_.get(); }
    WaveformProcessor& get() { return *service_; }
    void beginRun(art::RunNumber_t run = 1)
    {
      art::RunPrincipal const principal{run, art::Timestamp{0}};
      registry_.sPostBeginRun.invoke(art::Run{principal});
    }

  private:
    art::ActivityRegistry registry_;
    std::unique_ptr<WaveformProcessor> service_;
  };

  // Finds tables through FW_SEARCH_PATH = the shared pattern table's folder.
  class WaveformService : public ::testing::Test {
  protected:
    ScopedEnv searchPath_{"FW_SEARCH_PATH", kelopyx::testing::sharedPatternTableDir().string()};
  };

  TEST_F(WaveformService, EveryKeyIsRequired)
  {
    for (auto const* key :
         {"SampleTime", "RiseTime", "FallTime", "UseMulti", "UseMulti4ADC", "DoHighADCFits", "ShapeTableFilename"}) {
      SCOPED_TRACE(key);
      art::ActivityRegistry registry;
      auto const pset = fhicl::ParameterSet::make(configText({}, key));
      try {
        WaveformProcessor w{pset, registry};
        ADD_FAILURE() << "made without " << key;
      }
      catch (std::exception const& e) {
        EXPECT_NE(std::string(e.what()).find(key), std::string::npos) << e.what();
      }
    }
  }

  TEST_F(WaveformService, ResolvesTheTableOnTheSearchPathAndPrintsTheConfiguredName)
  {
    ScratchDir first;
    std::ofstream{first.file(kelopyx::testing::kPatternTableName)} << "first";
    ScopedEnv path{"FW_SEARCH_PATH", "/nonexistent:" + first.path().string() + ":" +
                                       kelopyx::testing::sharedPatternTableDir().string()};
    testing::internal::CaptureStdout();
    Service s;
    std::string const out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, std::string(kelopyx::testing::kPatternTableName) + "\n");
    EXPECT_EQ(s->shapeTableFilename(), first.file(kelopyx::testing::kPatternTableName)); // earlier folders win
    EXPECT_FALSE(s->tableLoaded());
  }

  TEST_F(WaveformService, MissingTableFileFailsConstructionNamingIt)
  {
    for (std::optional<std::string> path : {std::optional<std::string>{"/nonexistent"}, std::optional<std::string>{}}) {
      std::optional<ScopedEnv> env;
      if (path) env.emplace("FW_SEARCH_PATH", *path);
      else ::unsetenv("FW_SEARCH_PATH");
      Config c;
      c.table = "no_such_table.root";
      c.useMulti = false; // resolved even when the table will never be loaded
      try {
        Service s{c};
        ADD_FAILURE() << "made without its table file";
      }
      catch (cet::exception const& e) {
        EXPECT_NE(std::string(e.what()).find("no_such_table.root"), std::string::npos) << e.what();
      }
    }
  }

  TEST_F(WaveformService, LoadsOnceAtTheFirstRunAndCountsLoads)
  {
    unsigned const before = kelopyx::nTableLoads;
    Service a;
    testing::internal::CaptureStdout();
    a.beginRun(1);
    a.beginRun(2); // later runs do not reload
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading table from file for " + std::to_string(before + 1) + " time.\n");
    EXPECT_TRUE(a->tableLoaded());

    // The counter is the process's: a second service's load is the next.
    Service b;
    testing::internal::CaptureStdout();
    b.beginRun(1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Loading table from file for " + std::to_string(before + 2) + " time.\n");
    EXPECT_EQ(kelopyx::nTableLoads, before + 2);
  }

  TEST_F(WaveformService, WithoutUseMultiTheTableIsNeverLoaded)
  {
    unsigned const before = kelopyx::nTableLoads;
    Config c;
    c.useMulti = false;
    Service s{c};
    testing::internal::CaptureStdout();
    s.beginRun();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_FALSE(s->tableLoaded());
    EXPECT_EQ(kelopyx::nTableLoads, before);
  }

  // Files that are not a usable shape table stop the load with the
  // condition named.
  TEST_F(WaveformService, UnusableTablesFailTheLoad)
  {
    ScratchDir dir;
    std::uint32_t const n = kelopyx::kNumTableEntries;
    // A full-length tree with only some branches, or "good" of a wrong type.
    auto writeTree = [&](std::string const& name, std::string const& treeName, bool withAdc, bool goodAsBytes,
                         std::uint32_t entries) {
      TFile f(dir.file(name).c_str(), "RECREATE");
      TTree t(treeName.c_str(), "");
      UChar_t o = 1, g8 = 1;
      Bool_t g = false;
      UShort_t a = 2;
      t.Branch("offset", &o);
      if (goodAsBytes)
        t.Branch("good", &g8);
      else
        t.Branch("good", &g);
      if (withAdc) t.Branch("adc", &a);
      for (std::uint32_t i = 0; i < entries; ++i)
        t.Fill();
      f.WriteTObject(&t);
    };
    std::ofstream{dir.file("garbage.root")} << "this is not a tree file at all, not even close";
    writeTree("other_tree.root", "something_else", true, false, 10);
    writeTree("short.root", "shape_lookup", true, false, 1000);
    writeTree("no_adc.root", "shape_lookup", false, false, n);
    writeTree("good_as_bytes.root", "shape_lookup", true, true, n);

    struct {
      const char* file;
      bool multi4ADC;
      const char* condition; // nullptr: loads
      const char* rootError; // ROOT's own line on standard error, if any
    } const cases[] = {
      {"garbage.root", false, "cannot be read", "Error in <TFile::TFile>: file "},
      {"other_tree.root", false, "no tree \"shape_lookup\"", nullptr},
      {"short.root", false, "has 1000 entries, not 21545472", nullptr},
      {"good_as_bytes.root", false, "branch \"good\" (Bool_t) cannot be read: it holds another type",
       "Error in <TTree::SetBranchAddress>: The pointer type given \"Bool_t\" does not correspond to the type "
       "needed \"UChar_t\" by the branch: good"},
      {"no_adc.root", true, "branch \"adc\" (UShort_t) cannot be read: the tree has no such branch", nullptr},
      {"no_adc.root", false, nullptr, nullptr}, // "adc" is read only for UseMulti4ADC
    };
    ScopedEnv path{"FW_SEARCH_PATH", dir.path().string()};
    for (auto const& c : cases) {
      SCOPED_TRACE(c.file);
      Config config;
      config.table = c.file;
      config.useMulti4ADC = c.multi4ADC;
      Service s{config};
      testing::internal::CaptureStderr();
      if (c.condition == nullptr) {
        EXPECT_NO_THROW(s.beginRun());
        EXPECT_TRUE(s->tableLoaded());
      }
      else {
        try {
          s.beginRun();
          ADD_FAILURE() << "loaded";
        }
        catch (cet::exception const& e) {
          EXPECT_NE(std::string(e.what()).find(c.condition), std::string::npos) << e.what();
          EXPECT_NE(std::string(e.what()).find(c.file), std::string::npos) << e.what();
        }
        EXPECT_FALSE(s->tableLoaded());
      }
      auto const err = testing::internal::GetCapturedStderr();
      if (c.rootError != nullptr) {
        EXPECT_NE(err.find(c.rootError), std::string::npos) << err;
        if (std::string_view{c.file} == "garbage.root") {
          EXPECT_NE(err.find(dir.file(c.file) + " is not a tree file"), std::string::npos) << err;
        }
      }
    }

    // A file that goes away after construction.
    Config gone;
    gone.table = "short.root";
    Service s{gone};
    std::filesystem::remove(dir.file("short.root"));
    EXPECT_THROW(s.beginRun(), cet::exception);
  }

  // ---------------------------------------------------------------- timing

  // What setup must give for samples in the table's domain, from the
  // pattern table's content.
  struct Expected {
    std::uint64_t val;
    int frac;
    std::uint16_t adc;
  };
  Expected expectedInTable(std::uint32_t t0, std::uint64_t high, std::int16_t a1, std::int16_t a2, std::int16_t a3,
                           bool multi4ADC)
  {
    auto const e = shapetable::patternEntry(ShapeTableIndex(code(a1), code(a2), code(a3)));
    if (!e.good) return {(high << 32) | t0, 0, static_cast<std::uint16_t>(a3)};
    return {(high << 32) + t0 + e.offset / 2, e.offset % 2 ? 50 : 0,
            multi4ADC ? e.adc : static_cast<std::uint16_t>(a3)};
  }

  // Samples whose table entry has this offset and goodness.
  std::array<std::int16_t, 3> samplesWithEntry(int offset, bool good)
  {
    for (std::uint32_t n = 0; n < kelopyx::kNumTableEntries; ++n) {
      auto const e = shapetable::patternEntry(n);
      if (e.offset != offset || e.good != good) continue;
      auto const c = shapetable::codedSamplesOf(n);
      return {static_cast<std::int16_t>(shapetable::representativeSample(c.a1)),
              static_cast<std::int16_t>(shapetable::representativeSample(c.a2)),
              static_cast<std::int16_t>(shapetable::representativeSample(c.a3))};
    }
    throw std::logic_error("no such entry");
  }

  void expectHit(WaveformProcessor& w, Expected const& x, std::string const& what)
  {
    EXPECT_EQ(w.getTDC().val, x.val) << what;
    EXPECT_EQ(int(w.getTDC().frac), x.frac) << what;
    EXPECT_EQ(w.getADC().val, x.adc) << what;
  }

  TEST_F(WaveformService, TableLookUpsFollowTheTable)
  {
    for (bool multi4ADC : {false, true}) {
      SCOPED_TRACE(multi4ADC ? "UseMulti4ADC" : "adc3 as pulse height");
      Config c;
      c.useMulti4ADC = multi4ADC;
      Service s{c};
      testing::internal::CaptureStdout();
      s.beginRun();
      testing::internal::GetCapturedStdout();

      // The domain's corners, then samples all over it.
      std::vector<std::array<std::int16_t, 3>> samples = {
        {-88, -88, 0},   // codes (180, 180, 256): index 0
        {4095, 4095, 4095}, // codes (511, 511, 511)
        {-88, 4000, 0},  {30, -88, 4095}, {64, 65, 66}, {-3, 2, 1},
      };
      std::mt19937 rng{17};
      std::uniform_int_distribution<int> any{-200, 4095};
      while (samples.size() < 3000) {
        std::array<std::int16_t, 3> const s3{std::int16_t(any(rng)), std::int16_t(any(rng)), std::int16_t(any(rng))};
        if (kelopyx::InShapeTableDomain(code(s3[0]), code(s3[1]), code(s3[2]))) samples.push_back(s3);
      }
      std::uniform_int_distribution<std::uint32_t> stamp;
      for (auto const& x : samples) {
        std::uint32_t const t0 = stamp(rng) >> 1; // no carry out of 32 bits
        std::uint64_t const high = stamp(rng) & 0xFFFFFF;
        ASSERT_TRUE(kelopyx::InShapeTableDomain(code(x[0]), code(x[1]), code(x[2])));
        s->setup(t0, high, x[0], x[1], x[2], std::int16_t{-7});
        expectHit(s.get(), expectedInTable(t0, high, x[0], x[1], x[2], multi4ADC),
                  std::to_string(x[0]) + " " + std::to_string(x[1]) + " " + std::to_string(x[2]));
      }
    }
  }

  // Offsets 64 and 65 put the hit 32 ticks later, 65 half a tick more; the
  // offset is added to the whole 64-bit time, so that a stamp near the end
  // of its 32 bits carries into the high word (and the hit does not jump
  // 2^32 ticks back).
  TEST_F(WaveformService, OffsetsBecomeTicksAndHalfTicks)
  {
    Config c;
    c.useMulti4ADC = true;
    Service s{c};
    testing::internal::CaptureStdout();
    s.beginRun();
    testing::internal::GetCapturedStdout();
    auto const at64 = samplesWithEntry(64, true);
    auto const at65 = samplesWithEntry(65, true);
    auto const notGood = samplesWithEntry(200, false);
    struct {
      std::array<std::int16_t, 3> samples;
      std::uint32_t t0;
      std::uint64_t high;
      std::uint64_t val;
      int frac;
    } const cases[] = {
      {at64, 1000, 3, (3ull << 32) | 1032, 0},
      {at65, 1000, 3, (3ull << 32) | 1032, 50},
      {at64, 0xFFFFFFF0u, 4, 0x500000010ull, 0}, // the carry lands on the high word
      {at64, 0xFFFFFFF0u, 5, 0x600000010ull, 0}, // ...added to it, whatever its low bit
      {at65, 0xFFFFFFFFu, 7, 0x80000001Full, 50},
      {at64, 0xFFFFFFDFu, 5, 0x5FFFFFFFFull, 0}, // just no carry
      {at64, 0xFFFFFFE0u, 0xFFFFFF, 0x100000000000000ull, 0}, // past the 24 bits of a microslice's
      {notGood, 0xFFFFFFFFu, 5, 0x5FFFFFFFFull, 0},
      {notGood, 1000, 3, (3ull << 32) | 1000, 0},
    };
    for (auto const& k : cases) {
      s->setup(k.t0, k.high, k.samples[0], k.samples[1], k.samples[2], std::int16_t{0});
      EXPECT_EQ(s->getTDC().val, k.val);
      EXPECT_EQ(int(s->getTDC().frac), k.frac);
    }
    // Not good: the third sample is the pulse height, even with UseMulti4ADC.
    EXPECT_EQ(s->getADC().val, static_cast<std::uint16_t>(notGood[2]));
  }

  // Outside the table's domain: the fit with DoHighADCFits (with the
  // configured template), else the raw time stamp and the third sample.
  TEST_F(WaveformService, OutsideTheDomain)
  {
    // A fast-decaying pulse (FallTime 1): its first sample's code is 50 or
    // more above the third's.  And a pulse that goes below the baseline.
    double const fall = 1.0;
    std::array<std::int16_t, 3> const early = templateSamples(12000, 80 / 64.0 - 1, kRise, fall);
    std::array<std::int16_t, 3> const negative{-100, -200, -300};
    for (auto const& x : {early, negative})
      ASSERT_FALSE(kelopyx::InShapeTableDomain(code(x[0]), code(x[1]), code(x[2])));
    bool good = false;
    ASSERT_EQ(ADCShapeFit(early[0], early[1], early[2], kRise, fall, good), 80);
    ASSERT_TRUE(good);
    ASSERT_NE(ADCShapeFit(early[0], early[1], early[2], kRise, kFall, good), 80); // the template matters

    ASSERT_EQ(scanBest(negative[0], negative[1], negative[2], kRise, kFall), std::nullopt);

    std::uint64_t const raw = (7ull << 32) | 500;
    struct {
      const char* what;
      bool fits, multi4ADC;
      double fall;
      std::array<std::int16_t, 3> x;
      Expected want;
    } const cases[] = {
      {"no fits", false, false, fall, early, {raw, 0, std::uint16_t(early[2])}},
      {"no fits, negative", false, true, kFall, negative, {raw, 0, 0}},
      {"fit", true, false, fall, early, {raw + 40, 0, std::uint16_t(early[2])}},
      {"fit, UseMulti4ADC", true, true, fall, early, {raw + 40, 0, std::uint16_t(early[2])}},
      {"fit finds nothing", true, true, kFall, negative, {raw, 0, 0}},
    };
    for (auto const& k : cases) {
      Config c;
      c.doHighADCFits = k.fits;
      c.useMulti4ADC = k.multi4ADC;
      c.fall = k.fall;
      Service s{c};
      testing::internal::CaptureStdout();
      s.beginRun();
      testing::internal::GetCapturedStdout();
      s->setup(500u, std::uint64_t{7}, k.x[0], k.x[1], k.x[2], std::int16_t{99});
      expectHit(s.get(), k.want, k.what);
    }
  }

  TEST_F(WaveformService, WithoutUseMultiTheDCSValueAndRawTimeAreTaken)
  {
    Config c;
    c.useMulti = false;
    c.doHighADCFits = true;
    Service s{c};
    s.beginRun();
    auto const at65 = samplesWithEntry(65, true);
    s->setup(1000u, std::uint64_t{3}, at65[0], at65[1], at65[2], std::int16_t{321});
    expectHit(s.get(), {(3ull << 32) | 1000, 0, 321}, "positive DCS");
    s->setup(1000u, std::uint64_t{3}, at65[0], at65[1], at65[2], std::int16_t{-2});
    expectHit(s.get(), {(3ull << 32) | 1000, 0, 0}, "negative DCS: 0, not its 16-bit wrap");
  }

  // A pulse height below the baseline is 0 wherever the explicit form
  // takes it (the DCS value, the third sample of a time that is not good or
  // of a fitted time, with or without UseMulti4ADC), never the 16-bit wrap
  // of a negative number.
  TEST_F(WaveformService, NegativePulseHeightsAreZero)
  {
    std::array<std::int16_t, 3> const below{-100, -200, -300};    // outside the domain, no good fit
    std::array<std::int16_t, 3> const fitted{-2000, -2000, -1000}; // outside the domain, a good fit
    bool good = false;
    ASSERT_EQ(ADCShapeFit(fitted[0], fitted[1], fitted[2], kRise, kFall, good), 192);
    ASSERT_TRUE(good);
    std::uint64_t const raw = (9ull << 32) | 70;
    struct {
      const char* what;
      bool multi, fits, multi4ADC;
      std::array<std::int16_t, 3> x;
      std::int16_t dcs;
      Expected want;
    } const cases[] = {
      {"DCS value below 0", false, false, false, below, -2, {raw, 0, 0}},
      {"lowest DCS value", false, false, false, below, -32768, {raw, 0, 0}},
      {"DCS value 0", false, false, false, below, 0, {raw, 0, 0}},
      {"DCS value kept", false, false, false, below, 4095, {raw, 0, 4095}},
      {"third sample, no fits", true, false, false, below, 5, {raw, 0, 0}},
      {"third sample, no good fit", true, true, true, below, 5, {raw, 0, 0}},
      {"third sample of a fitted time", true, true, false, fitted, 5, {raw + 96, 0, 0}},
      {"fitted time, UseMulti4ADC", true, true, true, fitted, 5, {raw + 96, 0, 0}},
      {"third sample kept", true, false, false, {100, 200, 300}, 5, {raw, 0, 300}},
    };
    for (auto const& k : cases) {
      Config c;
      c.useMulti = k.multi;
      c.doHighADCFits = k.fits;
      c.useMulti4ADC = k.multi4ADC;
      Service s{c};
      s->setup(70u, std::uint64_t{9}, k.x[0], k.x[1], k.x[2], k.dcs);
      expectHit(s.get(), k.want, k.what);
    }
  }

  // Before any run the table reads as empty: times stay raw.
  TEST_F(WaveformService, BeforeTheLoadTheTableReadsAsEmpty)
  {
    Service s;
    auto const at65 = samplesWithEntry(65, true);
    s->setup(1000u, std::uint64_t{3}, at65[0], at65[1], at65[2], std::int16_t{0});
    expectHit(s.get(), {(3ull << 32) | 1000, 0, std::uint16_t(at65[2])}, "unloaded");
  }

  // ---------------------------------------------------------------- raw form

  // One microslice at time `micro` holding one nanoslice.
  class RawHit {
  public:
    RawHit(RawHit const&) = delete;
    RawHit& operator=(RawHit const&) = delete;
    RawHit(quill::NanoSliceFields const& nano, std::uint64_t microTime)
    {
      quill::MilliSliceWriter writer;
      writer.beginMicroSlice({.time = microTime});
      writer.addNanoSlice(nano);
      words_ = writer.finish();
      auto const at = writer.microSliceOffset(0);
      nanoAt_ = writer.nanoSliceOffset(0, 0);
      micro_.setBufferSource(words_.data() + at, words_.size() - at);
      micro_.setFloatingNanoSlice(0);
    }
    quill::RawMicroSlice const* micro() const { return &micro_; }
    quill::RawNanoSlice const* nano() const { return micro_.getFloatingNanoSlice(); }
    // The nanoslice's header word, for damaging it.
    std::uint32_t& nanoHeader() { return words_[nanoAt_]; }

  private:
    std::vector<std::uint32_t> words_;
    std::uint32_t nanoAt_ = 0;
    quill::RawMicroSlice micro_;
  };

  quill::NanoSliceFields nanoOf(std::uint32_t version, std::uint32_t stamp, std::uint16_t base,
                                std::array<std::int16_t, 3> const& s, std::uint32_t pulseHeight = 0)
  {
    quill::NanoSliceFields n{.version = version, .febId = 3, .pixelAddr = 7, .timeStamp = stamp};
    n.pulseHeight = pulseHeight;
    n.samples[0] = base;
    for (int i = 0; i < 3; ++i)
      n.samples[i + 1] = static_cast<std::uint16_t>(base + s[i]);
    for (int i = 4; i < 20; ++i)
      n.samples[i] = 4000; // later samples play no part
    return n;
  }

  // Sampled versions with samples after the pre-trigger ones are timed from
  // samples 1..3 minus sample 0 through the table, as the explicit form
  // times them, except that the raw form always takes the table's offset,
  // good time or not; version 0 goes to DCS.
  TEST_F(WaveformService, RawFormTimesSampledVersions)
  {
    std::uint64_t const microTime = 0x00ABCDEF12345678ull; // high word 0xABCDEF
    std::uint32_t const stamp = 0x12345900;
    for (bool multi4ADC : {false, true}) {
      Config c;
      c.useMulti4ADC = multi4ADC;
      Service s{c};
      testing::internal::CaptureStdout();
      s.beginRun();
      testing::internal::GetCapturedStdout();
      for (auto const& x : {samplesWithEntry(65, true), samplesWithEntry(64, true), samplesWithEntry(10, false)}) {
        for (std::uint32_t version : {2u, 3u, 4u, 5u}) {
          SCOPED_TRACE("version " + std::to_string(version));
          RawHit hit{nanoOf(version, stamp, 400, x), microTime};
          s->setup(hit.micro(), hit.nano());
          auto const e = shapetable::patternEntry(ShapeTableIndex(code(x[0]), code(x[1]), code(x[2])));
          Expected const want{(0xABCDEFull << 32) | (stamp + e.offset / 2), e.offset % 2 ? 50 : 0,
                              multi4ADC && e.good ? e.adc : static_cast<std::uint16_t>(x[2])};
          expectHit(s.get(), want, "raw");
        }
      }
      // Version 0: the board's own DCS value.
      RawHit v0{nanoOf(0, stamp, 0, {0, 0, 0}, 1234), microTime};
      s->setup(v0.micro(), v0.nano());
      expectHit(s.get(), {(0xABCDEFull << 32) | stamp, 0, 1234}, "version 0");
    }
  }

  // The raw form adds the offset over the whole 64-bit time too: a time
  // stamp just below a rollover of its 32 bits carries into the
  // microslice's high word.
  TEST_F(WaveformService, RawFormCarriesIntoTheHighWord)
  {
    Service s;
    testing::internal::CaptureStdout();
    s.beginRun();
    testing::internal::GetCapturedStdout();
    auto const at64 = samplesWithEntry(64, true);
    auto const at65 = samplesWithEntry(65, true);
    struct {
      std::array<std::int16_t, 3> samples;
      std::uint32_t stamp;
      std::uint64_t high;
      std::uint64_t val;
      int frac;
    } const cases[] = {
      {at64, 0xFFFFFFF0u, 5, 0x600000010ull, 0},
      {at65, 0xFFFFFFFFu, 0xFFFFFF, 0x10000000000001Full, 50},
      {at64, 0xFFFFFFDFu, 1, 0x1FFFFFFFFull, 0},
    };
    for (auto const& k : cases)
      for (std::uint32_t version : {2u, 3u}) {
        SCOPED_TRACE("version " + std::to_string(version) + ", stamp " + std::to_string(k.stamp));
        RawHit hit{nanoOf(version, k.stamp, 400, k.samples), k.high << 32};
        s->setup(hit.micro(), hit.nano());
        EXPECT_EQ(s->getTDC().val, k.val);
        EXPECT_EQ(int(s->getTDC().frac), k.frac);
      }
  }

  TEST_F(WaveformService, RawFormDCS)
  {
    std::uint64_t const microTime = 0x0000001200000000ull;
    struct {
      const char* what;
      bool useMulti;
      std::uint32_t version;
      std::uint16_t base;
      std::array<std::int16_t, 3> s;
      std::uint16_t adc;
    } const cases[] = {
      {"UseMulti off, version 3", false, 3, 100, {5, 50, 300}, 300},
      {"UseMulti off, negative difference", false, 3, 500, {5, 50, -20}, 0},
      {"UseMulti off, version 2", false, 2, 0, {1, 2, 3}, 3},
      {"UseMulti off, version 0", false, 0, 0, {0, 0, 0}, 77},
    };
    for (auto const& k : cases) {
      Config c;
      c.useMulti = k.useMulti;
      Service s{c};
      RawHit hit{nanoOf(k.version, 4242, k.base, k.s, 77), microTime};
      s->setup(hit.micro(), hit.nano());
      expectHit(s.get(), {(0x12ull << 32) | 4242, 0, k.adc}, k.what);
    }
  }

  // With multi-point timing, a third sample below the baseline is a pulse
  // height of 0, with UseMulti4ADC too (the timing gives the third sample
  // for a time that is not good).
  TEST_F(WaveformService, RawFormNegativeThirdSample)
  {
    std::array<std::int16_t, 3> const negative{-50, -900, -1500};
    for (bool multi4ADC : {false, true}) {
      Config c;
      c.useMulti4ADC = multi4ADC;
      Service s{c};
      RawHit hit{nanoOf(3, 10, 2000, negative), 0};
      s->setup(hit.micro(), hit.nano());
      expectHit(s.get(), {10, 0, 0}, multi4ADC ? "UseMulti4ADC" : "plain");
    }
  }

  TEST_F(WaveformService, RawFormRefusedVersionThrows)
  {
    Service s;
    RawHit hit{nanoOf(3, 10, 0, {1, 2, 3}), 0};
    // The view is placed; now the header claims version 7.
    hit.nanoHeader() = (hit.nanoHeader() & ~0x03E00000u) | (7u << 21);
    try {
      s->setup(hit.micro(), hit.nano());
      FAIL() << "no exception";
    }
    catch (quill::DataFormatException const& e) {
      EXPECT_NE(std::string(e.what()).find("NanoSlice Version 7 is not allowed"), std::string::npos) << e.what();
    }
    EXPECT_THROW(s->setup(nullptr, hit.nano()), cet::exception);
  }

} // namespace

namespace {

  // ---- Reading the table's tree: entry by entry, and a column at a time --------

  // A small tree of the shape table's layout, 1000 entries (the last word
  // of good flags half full), each value a hash of its index.
  struct SmallShapeTree {
    static constexpr std::size_t kEntries = 1000;
    static std::uint8_t offset(std::size_t i) { return static_cast<std::uint8_t>(i * 37 + 11); }
    static bool good(std::size_t i) { return (i * 2654435761u >> 7) % 3 != 0; }
    static std::uint16_t adc(std::size_t i) { return static_cast<std::uint16_t>(i * 977 + 3); }

    explicit SmallShapeTree(std::string const& path)
    {
      TFile out(path.c_str(), "RECREATE");
      TTree tree("shape_lookup", "small shape table");
      UChar_t o = 0;
      Bool_t g = false;
      UShort_t a = 0;
      tree.Branch("offset", &o);
      tree.Branch("good", &g);
      tree.Branch("adc", &a);
      for (std::size_t i = 0; i < kEntries; ++i) {
        o = offset(i), g = good(i), a = adc(i);
        tree.Fill();
      }
      out.WriteTObject(&tree);
      out.Close();
    }
  };

  void expectSmallTable(kelopyx::detail::ShapeColumns const& c, std::size_t n, bool withADC, std::string const& how)
  {
    std::size_t wrong = 0;
    for (std::size_t i = 0; i < n; ++i) {
      bool const bit = (c.good[i / 64] >> (i % 64)) & 1u;
      if (c.offset[i] != SmallShapeTree::offset(i) || bit != SmallShapeTree::good(i) ||
          (withADC && c.adc[i] != SmallShapeTree::adc(i)))
        ++wrong;
    }
    EXPECT_EQ(wrong, 0u) << how;
    // Bits past the last entry stay clear.
    if (n % 64 != 0) {
      EXPECT_EQ(c.good[n / 64] >> (n % 64), 0u) << how;
    }
    EXPECT_EQ(c.adc != nullptr, withADC) << how;
  }

  // The small tree, written and opened, with every branch bound to `entry`.
  class ShapeTableReading : public ::testing::Test {
  protected:
    void SetUp() override
    {
      in_.GetObject("shape_lookup", tree_);
      ASSERT_NE(tree_, nullptr);
      ASSERT_EQ(tree_->SetBranchAddress("offset", &entry_.offset), 0);
      ASSERT_EQ(tree_->SetBranchAddress("good", &entry_.good), 0);
      ASSERT_EQ(tree_->SetBranchAddress("adc", &entry_.adc), 0);
    }

    ScratchDir dir_;
    SmallShapeTree const written_{dir_.file("small.root")};
    TFile in_{dir_.file("small.root").c_str(), "READ"};
    TTree* tree_ = nullptr;
    kelopyx::detail::ShapeEntry entry_;
  };

  TEST_F(ShapeTableReading, EntryByEntryFillsEveryIndexAndPacksTheFlags)
  {
    for (std::size_t n : {SmallShapeTree::kEntries, std::size_t{64}, std::size_t{65}}) {
      for (bool withADC : {true, false}) {
        std::string const how = std::to_string(n) + " entries" + (withADC ? " with heights" : "");
        expectSmallTable(kelopyx::detail::readShapeEntries(*tree_, entry_, n, withADC), n, withADC, how);
#if KELO_FAST_SHAPE_TABLE
        expectSmallTable(kelopyx::detail::readShapeColumns(*tree_, n, withADC), n, withADC, how + ", by column");
#endif
      }
    }
  }

  TEST_F(ShapeTableReading, MoreEntriesThanTheTreeHoldsNameTheFirstMissingOne)
  {
    try {
      kelopyx::detail::readShapeEntries(*tree_, entry_, SmallShapeTree::kEntries + 1, false);
      ADD_FAILURE() << "no error";
    }
    catch (std::runtime_error const& e) {
      EXPECT_EQ(std::string{e.what()}, "entry 1000 cannot be read");
    }
#if KELO_FAST_SHAPE_TABLE
    EXPECT_THROW(kelopyx::detail::readShapeColumns(*tree_, SmallShapeTree::kEntries + 1, false), std::runtime_error);
#endif
  }

} // namespace
