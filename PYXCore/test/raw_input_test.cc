// Whole-program tests of the KeloPYX input source on bad data and without
// its driver: chainrunner on small hand-made recordings whose milliblocks
// hold hits that cannot be made or are broken (the job goes on, says so
// once per DCM and counts at the end), the overflow flag through the
// waveform service, and `art` alone on a job with the source (it says that
// it waits for chainrunner, then waits as configured).

#include "PYXCore/test/MilliSliceRecording.h"
#include "readerkit/KeloPYXStreamReader.h"
#include "testing/RunProgram.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

  namespace td = kelopyx::testing;
  using td::WrittenHit;
  using Result = kelopyx::testing::JobResult;

  std::size_t occurrences(std::string const& text, std::string const& what)
  {
    std::size_t n = 0;
    for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  }

  struct Probe {
    unsigned event, hits;
  };

  std::vector<Probe> probes(std::string const& out)
  {
    std::vector<Probe> result;
    std::regex const line{R"(probe: run 7 subRun 0 event (\d+) hits (\d+) )"};
    for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
      result.push_back({static_cast<unsigned>(std::stoul((*it)[1])), static_cast<unsigned>(std::stoul((*it)[2]))});
    return result;
  }

  struct RawHit {
    unsigned event, plane, cell, adc;
    unsigned long long tdc;
    bool overflow;
  };

  std::vector<RawHit> rawHits(std::string const& out)
  {
    std::vector<RawHit> result;
    std::regex const line{R"(hit: event (\d+) plane (\d+) cell (\d+) adc (\d+) tdc (\d+) frac \d+ overflow (\d))"};
    for (std::sregex_iterator it{out.begin(), out.end(), line}, end; it != end; ++it)
      result.push_back({static_cast<unsigned>(std::stoul((*it)[1])), static_cast<unsigned>(std::stoul((*it)[2])),
                        static_cast<unsigned>(std::stoul((*it)[3])), static_cast<unsigned>(std::stoul((*it)[4])),
                        std::stoull((*it)[5]), (*it)[6] == "1"});
    return result;
  }

  // The DCMs with hits: three hits each in every milliblock, the first with
  // the overflow flag.
  struct HitDCM {
    unsigned diblock, dcm;
  };
  constexpr HitDCM kHitDCMs[] = {{1, 1}, {4, 2}, {5, 3}};
  constexpr unsigned kHitsPerDCM = 3;
  constexpr std::uint64_t kBlockTicks = 64000;

  std::uint64_t startOf(unsigned block) { return 0x5'0000'0000ull + block * kBlockTicks; }

  // A millislice of one of kHitDCMs in milliblock `block` (from 0).
  td::Words hitMilliSlice(HitDCM where, unsigned block, std::uint32_t version,
                          std::uint32_t secondADC = 40)
  {
    std::vector<WrittenHit> hits;
    for (unsigned k = 0; k < kHitsPerDCM; ++k) {
      auto const [plane, cell] = td::channelOf(where.diblock, where.dcm, k);
      hits.push_back(WrittenHit{plane, cell, static_cast<std::uint32_t>(startOf(block) + 100 * k),
                             k == 1 ? secondADC : 30 + k, version, k == 0});
    }
    return td::milliSlice(td::headerFor(where.diblock, where.dcm, block, startOf(block), kBlockTicks),
                          {{.time = startOf(block), .hits = hits}});
  }

  // `blocks` milliblocks; every DCM has a millislice in each, those of
  // kHitDCMs with their hits.  `spoil(block, diblock, dcm, words)` may
  // change a millislice.
  td::Recording recording(unsigned blocks,
                          std::uint32_t version,
                          std::function<void(unsigned, unsigned, unsigned, td::Words&)> const& spoil = {})
  {
    td::Recording r;
    for (unsigned b = 0; b < blocks; ++b)
      for (unsigned d = 1; d <= td::kDiblocks; ++d)
        for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n) {
          td::Words m = td::emptyMilliSlice(d, n, b, startOf(b), kBlockTicks);
          for (HitDCM const h : kHitDCMs)
            if (h.diblock == d && h.dcm == n) m = hitMilliSlice(h, b, version);
          if (spoil) spoil(b, d, n, m);
          r.file(d, n).push_back(std::move(m));
        }
    return r;
  }

  class RawInput : public testing::Test {
  protected:
    void SetUp() override { fs::create_directories(dir_.path() / "rec"); }

    // chainrunner on the recording, with an event probe and a hit probe.
    Result chain(td::Recording const& rec, std::string const& extra = "")
    {
      rec.write((dir_.path() / "rec").string(), "r");
      std::ofstream{dir_.path() / "job.fcl"}
        << "process_name: RawInput\n"
           "daq: { queue_depth: 2 generator: KeloFragmentFileReader run_number: 7\n"
           "       millislice_file_directory: \""
        << (dir_.path() / "rec").string()
        << "\" millislice_file_prefix: \"r\" }\n"
           "source: { module_type: KeloPYX waiting_time: 60 }\n"
           "physics: {\n"
           "  analyzers: { probe: { module_type: EventProbe } hits: { module_type: RawHitProbe } }\n"
           "  e: [ probe, hits ]\n"
           "}\n"
        << extra;
      return kelopyx::testing::runProgram(
        KELO_CHAINRUNNER, {"-c", "job.fcl"}, dir_.path(),
        {{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR}, {"FHICL_FILE_PATH", dir_.path().string()},
         {"FW_SEARCH_PATH", dir_.path().string()}});
    }

    kelopyx::testing::TempDir dir_;
  };

  std::string const kWarning = "%MSG-w KeloPYX";
  std::string const kSummaryHeading = "KeloPYX: hits and milliblocks left out because they could not be read:\n";

  // A falling pulse (sample 3 below sample 0: "Invalid ADC Value") in the
  // second hit of diblock 4, DCM 2 in milliblocks 2 and 3: that hit is left
  // out, everything else read; one warning, the counts at the end.
  TEST_F(RawInput, HitsThatCannotBeMadeAreLeftOutAndTheJobGoesOn)
  {
    auto const rec = recording(3, 2, [](unsigned b, unsigned d, unsigned n, td::Words& m) {
      if (b >= 1 && d == 4 && n == 2) m = hitMilliSlice({4, 2}, b, 2, 65436); // 400 + 65436 wraps to 300
    });
    Result const r = chain(rec);
    ASSERT_EQ(r.status, 0) << r.describe();
    auto const seen = probes(r.out);
    ASSERT_EQ(seen.size(), 3u) << r.describe();
    EXPECT_EQ(seen[0].hits, 9u);
    EXPECT_EQ(seen[1].hits, 8u);
    EXPECT_EQ(seen[2].hits, 8u);
    EXPECT_EQ(seen[2].event, 3u);
    for (RawHit const& h : rawHits(r.out))
      EXPECT_FALSE(h.plane == td::channelOf(4, 2, 1).first && h.cell == td::channelOf(4, 2, 1).second && h.event > 1)
        << "the bad hit of event " << h.event << " was kept";

    EXPECT_EQ(occurrences(r.err, kWarning), 1u) << r.describe();
    EXPECT_NE(r.err.find("diblock 4 DCM 2 (detector 2): milliblock 2: a hit that cannot be made is left out "
                         "(millislice 37 (diblock 4, DCM 2) at byte "),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.err.find(", microslice 0, nanoslice 1: Invalid ADC Value: 65436 (the largest valid pulse "
                         "height is 4096))."),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.out.find(kSummaryHeading + "  diblock 4 DCM 2 (detector 2): 2 hits left out (in 2 milliblocks)\n"),
              std::string::npos)
      << r.describe();
  }

  // A nanoslice of a version without a layout in diblock 5, DCM 3 breaks
  // milliblocks 2 and 3: both are skipped whole, 1 and 4 read; one warning,
  // the counts at the end.
  TEST_F(RawInput, BrokenMilliBlocksAreSkippedWholeAndTheJobGoesOn)
  {
    auto const rec = recording(4, 0, [](unsigned b, unsigned d, unsigned n, td::Words& m) {
      constexpr std::size_t firstNano = 9 + 3;
      if ((b == 1 || b == 2) && d == 5 && n == 3) m[firstNano] = (m[firstNano] & ~0x03E00000u) | (7u << 21);
    });
    Result const r = chain(rec);
    ASSERT_EQ(r.status, 0) << r.describe();
    auto const seen = probes(r.out);
    ASSERT_EQ(seen.size(), 2u) << r.describe();
    EXPECT_EQ(seen[0].event, 1u);
    EXPECT_EQ(seen[1].event, 4u);
    EXPECT_EQ(seen[1].hits, 9u);
    EXPECT_NE(r.out.find("TrigReport Events total = 2 "), std::string::npos) << r.describe();

    EXPECT_EQ(occurrences(r.err, kWarning), 1u) << r.describe();
    EXPECT_NE(r.err.find("diblock 5 DCM 3 (detector 2): milliblock 2 is broken and skipped whole (millislice 50 "
                         "(diblock 5, DCM 3) at byte "),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.err.find("nanoslice 0 at word 3 of the microslice: NanoSlice Version 7 is not allowed)."),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.out.find(kSummaryHeading + "  diblock 5 DCM 3 (detector 2): 2 milliblocks skipped whole\n"),
              std::string::npos)
      << r.describe();
  }

  // Good data: no warning, no counts, no word about the driver.
  TEST_F(RawInput, GoodDataSaysNothing)
  {
    Result const r = chain(recording(2, 3));
    ASSERT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(probes(r.out).size(), 2u) << r.describe();
    EXPECT_EQ(r.err.find(kWarning), std::string::npos) << r.describe();
    EXPECT_EQ(r.all().find("left out"), std::string::npos) << r.describe();
    EXPECT_EQ(r.err.find("waits for the run driver"), std::string::npos) << r.describe();
  }

  // The first hit of each DCM has the board's overflow flag set; with hits
  // timed by the waveform service (here by DCS) the flag stays, as it does
  // without the service.
  TEST_F(RawInput, TheOverflowFlagSurvivesTheWaveformService)
  {
    std::ofstream{dir_.path() / "shape_lookup.root"} << "not read without UseMulti";
    auto const rec = recording(1, 3);
    for (bool waveform : {false, true}) {
      SCOPED_TRACE(waveform ? "with the waveform service" : "without");
      std::string const extra =
        waveform ? "services: { WaveformProcessor: { SampleTime: 500 RiseTime: 0.8 FallTime: 14 UseMulti: false "
                   "UseMulti4ADC: false DoHighADCFits: false ShapeTableFilename: \"shape_lookup.root\" } }\n"
                   "source.use_waveform_service: true\n"
                 : "";
      Result const r = chain(rec, extra);
      ASSERT_EQ(r.status, 0) << r.describe();
      auto const hits = rawHits(r.out);
      ASSERT_EQ(hits.size(), 9u) << r.describe();
      for (std::size_t i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE("hit " + std::to_string(i));
        EXPECT_EQ(hits[i].overflow, i % kHitsPerDCM == 0);
        EXPECT_EQ(hits[i].adc, i % kHitsPerDCM == 1 ? 40u : 30u + i % kHitsPerDCM);
        EXPECT_EQ(hits[i].tdc, startOf(0) + 100 * (i % kHitsPerDCM));
      }
    }
  }

  // ---- art alone ----------------------------------------------------------------

  // A job with the KeloPYX source for art alone, written into `dir`:
  // nothing ever comes on the queue.
  void writeAloneJob(std::filesystem::path const& dir, std::string const& sourceKeys)
  {
    std::ofstream{dir / "job.fcl"} << "process_name: Alone\n"
                                      "source: { module_type: KeloPYX "
                                   << sourceKeys << " }\n";
  }

  kelopyx::testing::EnvironmentChanges const kAloneEnvironment{{"CET_PLUGIN_PATH", KELO_PLUGIN_DIR},
                                                               {"FHICL_FILE_PATH", "."}};

  Result artAlone(std::string const& sourceKeys)
  {
    kelopyx::testing::TempDir dir;
    writeAloneJob(dir.path(), sourceKeys);
    return kelopyx::testing::runProgram(KELO_ART_EXE, {"-c", "job.fcl"}, dir.path(), kAloneEnvironment);
  }

  std::string const kNotice = "the source waits for the run driver to fill it. The driver is chainrunner: start "
                              "this job with 'chainrunner -c <job file>', not with art alone.";

  // A wait shorter than the notice delay: the notice when it runs out.
  TEST(RawInputAlone, ShortWaitSaysWhatItWaitsForThenEnds)
  {
    Result const r = artAlone("waiting_time: 1 resume_after_timeout: false");
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_EQ(occurrences(r.err, kNotice), 1u) << r.describe();
    auto const notice = r.err.find("KeloPYX: no raw event on the raw-event queue after 1 s; " + kNotice +
                                   " Waiting on as configured (waiting_time 1 s).\n");
    auto const end = r.err.find("KeloPYX: no raw event arrived within 1 s; ending the input.");
    ASSERT_NE(notice, std::string::npos) << r.describe();
    ASSERT_NE(end, std::string::npos) << r.describe();
    EXPECT_LT(notice, end);
  }

  // A longer wait: the notice after the notice delay, then the wait goes
  // on to its configured end.
  TEST(RawInputAlone, LongWaitSaysSoAfterTheNoticeDelayAndWaitsOn)
  {
    auto const delay = KeloPYXStreamReader::queue_notice_delay.count();
    auto const wait = delay + 1;
    auto const began = std::chrono::steady_clock::now();
    Result const r = artAlone("waiting_time: " + std::to_string(wait) + " resume_after_timeout: false");
    auto const took = std::chrono::steady_clock::now() - began;
    EXPECT_EQ(r.status, 0) << r.describe();
    EXPECT_NE(r.err.find("KeloPYX: no raw event on the raw-event queue after " + std::to_string(delay) + " s; " +
                         kNotice + " Waiting on as configured (waiting_time " + std::to_string(wait) + " s).\n"),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.err.find("no raw event arrived within " + std::to_string(wait) + " s; ending the input."),
              std::string::npos)
      << r.describe();
    EXPECT_GE(took, std::chrono::seconds{wait});
  }

  // Waiting again and again: the notice comes once.  One SIGTERM, sent
  // once the notice is out and a few more waits have run out, ends the
  // input and the job then ends as usual, with the status of a job ended
  // by that signal.  (Exactly one: a second signal would end the program
  // at once, without the end of the job.)
  TEST(RawInputAlone, RepeatedWaitsSayItOnceAndASignalEndsThem)
  {
    using namespace std::chrono_literals;
    kelopyx::testing::TempDir dir;
    writeAloneJob(dir.path(), "waiting_time: 0.5 resume_after_timeout: true");
    kelopyx::testing::StartedProgram job{KELO_ART_EXE, {"-c", "job.fcl"}, dir.path(), kAloneEnvironment};
    ASSERT_TRUE(job.started()) << job.output();
    ASSERT_TRUE(job.waitForOutput(kNotice, 60s)) << job.output();
    std::this_thread::sleep_for(2s); // four more waits of 0.5 s
    job.signal(SIGTERM);
    Result const r = job.wait(60s);
    ASSERT_FALSE(job.timedOut()) << r.describe();
    EXPECT_EQ(r.signal, 0) << "killed by the signal instead of ending the job\n" << r.describe();
    EXPECT_EQ(r.status, 128 + SIGTERM) << r.describe();
    EXPECT_EQ(occurrences(r.err, kNotice), 1u) << r.describe();
    EXPECT_NE(r.err.find("KeloPYX: a signal stops the job while the source waits for a raw event; ending the "
                         "input.\n"),
              std::string::npos)
      << r.describe();
    EXPECT_NE(r.out.find("TrigReport Events total = 0"), std::string::npos) << r.describe();
  }

} // namespace
