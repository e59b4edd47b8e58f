// The waveform service made by the framework from a job's `services` table
// and reached by a module through art::ServiceHandle (the WaveformProbe
// test module): the table is loaded at the run's start, once, and the
// module's hits are timed from it.  Failures to find or load the table
// stop the job with the condition named.

#include "PYXCore/WaveformProcessor.h"
#include "PYXCore/test/ShapeTableFiles.h"
#include "testing/ArtJob.h"

#include "TFile.h"
#include "TTree.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using kelopyx::testing::ScopedEnv;
  using kelopyx::testing::ScratchDir;
  namespace shapetable = kelopyx::shapetable;

  int code(int v) { return kelopyx::NBitInt2Float(static_cast<float>(v), 12, 5, 3); }

  std::string serviceTable(std::string const& file, bool useMulti4ADC = true)
  {
    return "WaveformProcessor: { SampleTime: 500 RiseTime: 0.8 FallTime: 14 UseMulti: true UseMulti4ADC: " +
           std::string(useMulti4ADC ? "true" : "false") + " DoHighADCFits: false ShapeTableFilename: \"" + file +
           "\" }";
  }

  std::string jobText(std::string const& services, std::string const& hits, bool expectLoaded)
  {
    return "process_name: Waveform\n"
           "services: { " + services + " }\n"
           "source: { module_type: EmptyEvent maxEvents: 2 firstRun: 3 }\n"
           "physics: {\n"
           "  analyzers: { probe: { module_type: WaveformProbe expectLoaded: " + (expectLoaded ? "true" : "false") +
           " hits: " + hits + " } }\n"
           "  e1: [probe]\n"
           "}\n";
  }

  // [t0, high, adc1, adc2, adc3, dcs, tdc, frac, adc] for samples in the
  // table's domain, from the pattern table's content (UseMulti4ADC).
  std::string patternHits(std::vector<std::array<int, 3>> const& samples)
  {
    std::ostringstream os;
    os << "[";
    std::uint32_t const t0 = 123456;
    std::uint64_t const high = 0x2A;
    for (std::size_t i = 0; i < samples.size(); ++i) {
      auto const& s = samples[i];
      auto const e = shapetable::patternEntry(kelopyx::ShapeTableIndex(code(s[0]), code(s[1]), code(s[2])));
      std::uint64_t const tdc = (high << 32) | (t0 + (e.good ? e.offset / 2 : 0));
      int const frac = e.good && e.offset % 2 ? 50 : 0;
      int const adc = e.good ? e.adc : s[2];
      os << (i ? ", " : "") << "[" << t0 << ", " << high << ", " << s[0] << ", " << s[1] << ", " << s[2] << ", 5, "
         << tdc << ", " << frac << ", " << adc << "]";
    }
    os << "]";
    return os.str();
  }

  class WaveformJob : public ::testing::Test {
  protected:
    ScopedEnv searchPath_{"FW_SEARCH_PATH", kelopyx::testing::sharedPatternTableDir().string()};
    kelopyx::testing::ArtJob job_{KELO_ART_EXE, KELO_PLUGIN_DIR, ""};
  };

  TEST_F(WaveformJob, ServiceFromTheJobTimesHitsFromItsTable)
  {
    std::string const hits = patternHits({{-88, -88, 0}, {4095, 4095, 4095}, {64, 65, 66}, {100, 700, 1500},
                                          {-20, 300, 2000}, {7, 8, 9}});
    auto const r = job_.runText(jobText(serviceTable(kelopyx::testing::kPatternTableName), hits, true));
    ASSERT_EQ(r.status, 0) << r.describe();
    // The configured name, then one load for the job's one run.
    EXPECT_NE(r.out.find(std::string(kelopyx::testing::kPatternTableName) + "\n"), std::string::npos) << r.out;
    auto const load = r.out.find("Loading table from file for 1 time.\n");
    ASSERT_NE(load, std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Loading table", load + 1), std::string::npos) << r.out;
    auto const first = r.out.find("WaveformProbe: 6 hits as expected");
    ASSERT_NE(first, std::string::npos) << r.out;
    EXPECT_NE(r.out.find("WaveformProbe: 6 hits as expected", first + 1), std::string::npos) << r.out;
  }

  TEST_F(WaveformJob, TableProblemsStopTheJob)
  {
    ScratchDir dir;
    {
      TFile f(dir.file("short.root").c_str(), "RECREATE");
      TTree t("shape_lookup", "");
      UChar_t o = 1;
      t.Branch("offset", &o);
      for (int i = 0; i < 100; ++i)
        t.Fill();
      f.WriteTObject(&t);
    }
    ScopedEnv path{"FW_SEARCH_PATH", dir.path().string()};
    struct {
      const char* table;
      const char* condition;
    } const cases[] = {
      {"no_such_table.root", "no_such_table.root"},
      {"short.root", "has 100 entries, not 21545472"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.table);
      auto const r = job_.runText(jobText(serviceTable(c.table), "[]", true));
      EXPECT_NE(r.status, 0) << r.describe();
      EXPECT_NE(r.all().find(c.condition), std::string::npos) << r.describe();
    }
  }

} // namespace
