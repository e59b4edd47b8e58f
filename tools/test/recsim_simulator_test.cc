// The hits the recording simulator makes: rates, injected events,
// reproducibility and the settings it refuses.

#include "recsim/Geometry.h"
#include "recsim/Simulator.h"

#include "lunarkit/SkyLocator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>
#include <tuple>
#include <array>
#include <numbers>
#include <stdexcept>
#include <vector>

namespace rs = kelopyx::recsim;

namespace {

  constexpr std::uint64_t kStart = 33149952ull * 1'000'000'000; // 2026-06-01T00:00:00

  // A quiet recording: milliblocks of 2 ms, no noise, no cosmics.
  rs::SimConfig quiet(std::uint32_t milliblocks = 1)
  {
    rs::SimConfig c;
    c.milliblocks = milliblocks;
    c.milliblockTicks = 128'000;
    c.startTick = kStart;
    c.noiseRateHz = 0;
    c.hotChannels = 0;
    c.cosmicRateHz = 0;
    return c;
  }

  std::vector<rs::SimHit> hitsOf(rs::MilliBlock const& block, std::int32_t source)
  {
    std::vector<rs::SimHit> out;
    for (auto const& h : block.hits)
      if (h.source == source) out.push_back(h);
    std::sort(out.begin(), out.end(),
              [](rs::SimHit const& a, rs::SimHit const& b) { return a.step < b.step; });
    return out;
  }

  bool sameHits(std::vector<rs::SimHit> const& a, std::vector<rs::SimHit> const& b)
  {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](rs::SimHit const& x, rs::SimHit const& y) {
                        return x.sameReadout(y) && x.source == y.source;
                      });
  }

  // Distance in cm between two hits' cells, using each view's coordinate.
  double lengthCm(rs::ViewTruth const& x, rs::ViewTruth const& y)
  {
    double const dx = (double(x.endCell) - x.startCell) * rs::kCellWidthCm;
    double const dy = (double(y.endCell) - y.startCell) * rs::kCellWidthCm;
    double const dz = 0.5 *
                      ((double(x.endPlane) - x.startPlane) + (double(y.endPlane) - y.startPlane)) *
                      rs::kPlaneDepthCm;
    return std::sqrt(dx * dx + dy * dy + dz * dz);
  }

  bool onOuterFace(rs::SimHit const& h, int margin)
  {
    return h.plane < margin || h.plane >= rs::kPlanes - margin || h.cell < margin ||
           h.cell >= rs::kCells - margin;
  }

  // Whether a track that crosses at least 40 planes starts (or ends) at
  // the outer surface.  A hit tells only its own view's coordinate: a track
  // entering through the top shows it in the first Y-view hit, which can
  // come some cells down, after it has crossed an X-view plane.
  bool entersThroughTheSurface(std::vector<rs::SimHit> hits, bool atEnd)
  {
    if (atEnd) std::reverse(hits.begin(), hits.end());
    auto const firstOnSurface = [&](int view) {
      auto const first =
        std::find_if(hits.begin(), hits.end(), [&](auto const& h) { return h.view == view; });
      return first != hits.end() && onOuterFace(*first, 12);
    };
    return firstOnSurface(1) || firstOnSurface(2);
  }

} // namespace

TEST(RecsimSimulator, HitsAreOrderedValidAndInsideTheirMilliblock)
{
  rs::SimConfig c = quiet(3);
  c.noiseRateHz = 17;
  c.hotChannels = 4;
  c.cosmicRateHz = 60'000;
  c.numu = 1;
  c.fastMonopoles = 1;
  rs::Simulator const sim{c};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    EXPECT_EQ(block.startTick, kStart + k * c.milliblockTicks);
    ASSERT_FALSE(block.hits.empty());
    EXPECT_TRUE(std::is_sorted(block.hits.begin(), block.hits.end(), rs::timeOrder));
    std::map<std::uint32_t, std::uint64_t> lastHit;
    for (auto const& h : block.hits) {
      ASSERT_GE(h.tdc, block.startTick);
      ASSERT_LT(h.tdc, block.startTick + block.lengthTicks);
      ASSERT_LT(h.plane, rs::kPlanes);
      ASSERT_LT(h.cell, rs::kCells);
      ASSERT_EQ(h.view, h.plane % 2 == 0 ? 1 : 2);
      ASSERT_GE(h.adc, rs::kAdcThreshold);
      ASSERT_LE(h.adc, rs::kMaxPulseHeight);
      // Dead time: a channel never fires twice within kDeadTicks.
      std::uint32_t const channel = (std::uint32_t{h.plane} << 16) | h.cell;
      auto const last = lastHit.find(channel);
      if (last != lastHit.end()) {
        ASSERT_GE(h.tdc - last->second, rs::kDeadTicks);
      }
      lastHit[channel] = h.tdc;
    }
  }
  EXPECT_THROW(sim.milliblock(c.milliblocks), std::out_of_range);
}

TEST(RecsimSimulator, NoiseAndCosmicRatesAreAsAsked)
{
  // 2 ms milliblocks: 344064 channels * 17 Hz * 2 ms = 11698 noise hits,
  // 4 hot channels * 2 kHz * 2 ms = 16 more; 148 kHz * 2 ms = 296 muons.
  rs::SimConfig c = quiet(2);
  c.noiseRateHz = 17;
  c.hotChannels = 4;
  c.cosmicRateHz = 148'000;
  rs::Simulator const sim{c};
  ASSERT_EQ(sim.hotChannels().size(), 4u);
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    EXPECT_NEAR(block.noiseHits, 11698 + 16, 400) << "milliblock " << k;
    EXPECT_NEAR(block.cosmicMuons, 296, 60) << "milliblock " << k;
    double const perMuon = double(block.cosmicHits) / block.cosmicMuons;
    EXPECT_GT(perMuon, 50) << "milliblock " << k;
    EXPECT_LT(perMuon, 300) << "milliblock " << k;
    EXPECT_EQ(block.hits.size(), block.noiseHits + block.cosmicHits);
  }

  // Hot channels fire far more often than the rest: 2 kHz for 100 ms.
  rs::SimConfig hot = quiet(1);
  hot.milliblockTicks = 6'400'000;
  hot.hotChannels = 3;
  rs::Simulator const hotSim{hot};
  rs::MilliBlock const block = hotSim.milliblock(0);
  std::map<std::uint32_t, int> perChannel;
  for (auto const& h : block.hits) ++perChannel[(std::uint32_t{h.plane} << 16) | h.cell];
  ASSERT_EQ(perChannel.size(), 3u);
  for (std::uint32_t channel : hotSim.hotChannels()) EXPECT_NEAR(perChannel[channel], 200, 60);
}

TEST(RecsimSimulator, SameSeedSameHitsOtherSeedOtherHits)
{
  rs::SimConfig c = quiet(2);
  c.noiseRateHz = 17;
  c.cosmicRateHz = 30'000;
  c.numu = 1;
  c.skyTracks = {{40, 200}};
  rs::MilliBlock const a = rs::Simulator{c}.milliblock(1);
  rs::MilliBlock const b = rs::Simulator{c}.milliblock(1);
  EXPECT_TRUE(sameHits(a.hits, b.hits));

  c.seed = 2;
  rs::MilliBlock const other = rs::Simulator{c}.milliblock(1);
  EXPECT_FALSE(sameHits(a.hits, other.hits));

  // Nor does the nanoslice version, which only the writer uses, change them.
  c.seed = 1;
  c.nanosliceVersion = 3;
  EXPECT_TRUE(sameHits(a.hits, rs::Simulator{c}.milliblock(1).hits));
}

TEST(RecsimSimulator, MilliblocksDoNotDependOnTheRestOfTheRecording)
{
  rs::SimConfig c = quiet(2);
  c.noiseRateHz = 17;
  c.cosmicRateHz = 100'000;
  rs::MilliBlock const inShort = rs::Simulator{c}.milliblock(1);
  c.milliblocks = 5;
  EXPECT_TRUE(sameHits(inShort.hits, rs::Simulator{c}.milliblock(1).hits));

  // An injected event adds its hits and takes away only what its dead time
  // hides; everything else stays.
  c.fastMonopoles = 2; // one in milliblock 0, one in milliblock 1
  rs::MilliBlock const withEvent = rs::Simulator{c}.milliblock(1);
  ASSERT_EQ(withEvent.events.size(), 1u);
  std::vector<rs::SimHit> background;
  for (auto const& h : withEvent.hits)
    if (h.source < 0) background.push_back(h);
  EXPECT_GT(background.size(), inShort.hits.size() - 10);
  EXPECT_TRUE(std::includes(inShort.hits.begin(), inShort.hits.end(), background.begin(),
                            background.end(), rs::timeOrder));
}

TEST(RecsimSimulator, CosmicMuonsCrossingTheEndOfAMilliblockGoOnInTheNext)
{
  // Milliblocks of 8 ticks, about as long as two crossings, crowded with
  // muons.  The hits of a milliblock's first tick come from muons that
  // started in it and, since the rest of their hits follow, from those of
  // the milliblock before: without the latter that tick would hold about a
  // third of the hits of a later one.
  rs::SimConfig c = quiet(4);
  c.milliblockTicks = 8;
  c.cosmicRateHz = 2.4e9; // 300 muons a milliblock
  rs::Simulator const sim{c};
  double first = 0;
  double later = 0;
  for (std::uint32_t k = 1; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    for (auto const& h : block.hits) {
      std::uint64_t const offset = h.tdc - block.startTick;
      if (offset == 0) first += 1;
      if (offset >= 4) later += 0.25;
    }
  }
  ASSERT_GT(later, 1000);
  EXPECT_GT(first / later, 0.75);
  EXPECT_LT(first / later, 1.3);
}

TEST(RecsimSimulator, ContainedNumuTracksStayInsideAndGoForward)
{
  rs::SimConfig c = quiet(4);
  c.numu = 8;
  rs::Simulator const sim{c};
  int seen = 0;
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    ASSERT_EQ(block.events.size(), 2u);
    for (rs::InjectedEvent const& e : block.events) {
      ++seen;
      SCOPED_TRACE("event " + std::to_string(e.id));
      EXPECT_EQ(e.kind, rs::EventKind::numu);
      EXPECT_EQ(e.milliblock, k);
      EXPECT_GT(e.x.hits, 10u);
      EXPECT_GT(e.y.hits, 10u);
      EXPECT_EQ(e.hits, e.x.hits + e.y.hits);
      // Forward along the planes, 2 to 8 m, within 25 degrees of the axis.
      EXPECT_GT(e.x.endPlane, e.x.startPlane);
      EXPECT_GT(e.y.endPlane, e.y.startPlane);
      double const length = lengthCm(e.x, e.y);
      EXPECT_GT(length, 180);
      EXPECT_LT(length, 820);
      double const dz = (double(e.x.endPlane) - e.x.startPlane) * rs::kPlaneDepthCm;
      EXPECT_GT(dz / length, std::cos(28 * std::numbers::pi / 180));
      // At the speed of light: a few ticks at most.
      EXPECT_LE(e.tEnd - e.tStart, 4u);
      for (auto const& h : hitsOf(block, static_cast<std::int32_t>(e.id))) {
        EXPECT_GE(h.plane, 90);
        EXPECT_LE(h.plane, 851);
        EXPECT_GE(h.cell, 39);
        EXPECT_LE(h.cell, 345);
      }
    }
  }
  EXPECT_EQ(seen, 8);
}

TEST(RecsimSimulator, SlowMonopolesCrossFromFaceToFaceAtTheirSpeed)
{
  // The default range and both ends of the range the simulator offers:
  // the crossing time over the path length gives the beta back, within
  // the first and last hit's cells and jitter (a few percent at beta 1e-2,
  // a crossing of a few microseconds).
  struct Case {
    rs::BetaRange beta;
    std::uint32_t milliblockTicks; // a crossing at 1e-4 takes up to about 2 ms
  };
  Case const cases[] = {{{0.8e-3, 1.25e-3}, 64'000}, {{1e-4, 1e-4}, 320'000}, {{1e-2, 1e-2}, 64'000}};
  EXPECT_EQ(rs::SimConfig{}.slowMonopoleBeta.lo, 0.8e-3);
  EXPECT_EQ(rs::SimConfig{}.slowMonopoleBeta.hi, 1.25e-3);
  for (Case const& k : cases) {
    SCOPED_TRACE("beta " + std::to_string(k.beta.lo) + " to " + std::to_string(k.beta.hi));
    rs::SimConfig c = quiet(3);
    c.milliblockTicks = k.milliblockTicks;
    c.slowMonopoles = 3;
    c.slowMonopoleBeta = k.beta;
    rs::Simulator const sim{c};
    for (std::uint32_t b = 0; b < c.milliblocks; ++b) {
      rs::MilliBlock const block = sim.milliblock(b);
      ASSERT_EQ(block.events.size(), 1u);
      rs::InjectedEvent const& e = block.events[0];
      EXPECT_GE(e.beta, k.beta.lo);
      EXPECT_LE(e.beta, k.beta.hi);
      EXPECT_GT(e.x.hits, 20u);
      EXPECT_GT(e.y.hits, 20u);
      // Enters and leaves through the outer surface, over at least 10 m.
      auto const hits = hitsOf(block, static_cast<std::int32_t>(e.id));
      EXPECT_TRUE(entersThroughTheSurface(hits, false));
      EXPECT_TRUE(entersThroughTheSurface(hits, true));
      double const length = lengthCm(e.x, e.y);
      EXPECT_GE(length, 1000 - 2 * rs::kPlaneDepthCm);
      // Time taken = length / (beta c).
      double const expected = length / (e.beta * rs::kSpeedOfLightCmPerNs) / rs::kTickNs;
      EXPECT_NEAR(double(e.tEnd - e.tStart), expected, 0.03 * expected + 20);
      ASSERT_GT(e.tEnd, e.tStart);
      double const measured = length / (double(e.tEnd - e.tStart) * rs::kTickNs) / rs::kSpeedOfLightCmPerNs;
      EXPECT_NEAR(measured, e.beta, 0.04 * e.beta);
      if (k.beta.hi <= 1.25e-3) {
        EXPECT_GT(e.tEnd - e.tStart, 10 * 64u) << "over 10 us";
      }
      // Times grow along the track.
      for (std::size_t i = 1; i < hits.size(); ++i) EXPECT_GE(hits[i].tdc + 2, hits[i - 1].tdc);
      // Ordinary pulse heights: about twice a muon's, far from saturation.
      std::vector<std::uint16_t> adc;
      for (auto const& h : hits) adc.push_back(h.adc);
      std::sort(adc.begin(), adc.end());
      EXPECT_LT(adc[adc.size() / 2], 1500) << "median pulse height";
    }
  }

  // A milliblock that cannot hold the slowest crossings is refused: at
  // beta 1e-4 two fit in 5 ms, three do not.
  rs::SimConfig c = quiet(1);
  c.milliblockTicks = 320'000;
  c.slowMonopoleBeta = {1e-4, 1e-3};
  c.slowMonopoles = 2;
  EXPECT_NO_THROW(rs::Simulator{c});
  c.slowMonopoles = 3;
  EXPECT_THROW(rs::Simulator{c}, std::invalid_argument);
  c.slowMonopoleBeta = {1e-3, 1e-2};
  EXPECT_NO_THROW(rs::Simulator{c});
}

TEST(RecsimSimulator, ReadsSlowMonopoleBetaRanges)
{
  struct Case {
    char const* text;
    double lo, hi; // 0: refused
  };
  Case const cases[] = {
    {"1e-3", 1e-3, 1e-3},
    {"1e-4", 1e-4, 1e-4},
    {"0.01", 1e-2, 1e-2},
    {"2e-4,5e-3", 2e-4, 5e-3},
    {"1e-4,1e-2", 1e-4, 1e-2},
    {"3e-3,3e-3", 3e-3, 3e-3},
    {"9e-5", 0, 0},
    {"1.1e-2", 0, 0},
    {"1e-3,2e-2", 0, 0},
    {"0", 0, 0},
    {"-1e-3", 0, 0},
    {"nan", 0, 0},
    {"5e-3,1e-3", 0, 0},
    {"fast", 0, 0},
    {"", 0, 0},
    {"1e-3,", 0, 0},
    {"1e-3,2e-3,3e-3", 0, 0},
    {"1e-3 2e-3", 0, 0},
  };
  for (Case const& k : cases) {
    if (k.lo == 0) {
      EXPECT_THROW(rs::parseBetaRange(k.text), std::invalid_argument) << k.text;
      continue;
    }
    rs::BetaRange const r = rs::parseBetaRange(k.text);
    EXPECT_EQ(r.lo, k.lo) << k.text;
    EXPECT_EQ(r.hi, k.hi) << k.text;
  }
}

TEST(RecsimSimulator, FastMonopolesAreBrightAndCrossFromFaceToFace)
{
  rs::SimConfig c = quiet(2);
  c.fastMonopoles = 2;
  rs::Simulator const sim{c};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    ASSERT_EQ(block.events.size(), 1u);
    rs::InjectedEvent const& e = block.events[0];
    auto hits = hitsOf(block, static_cast<std::int32_t>(e.id));
    EXPECT_TRUE(entersThroughTheSurface(hits, false));
    EXPECT_TRUE(entersThroughTheSurface(hits, true));
    EXPECT_GE(std::abs(int(e.x.endPlane) - int(e.x.startPlane)), 38);
    std::sort(hits.begin(), hits.end(),
              [](rs::SimHit const& a, rs::SimHit const& b) { return a.adc < b.adc; });
    EXPECT_GT(hits[hits.size() / 2].adc, 1500) << "median pulse height";
    EXPECT_EQ(hits.back().adc, rs::kMaxPulseHeight) << "the brightest saturate";
    // Faster than 0.2 c over at most the detector's diagonal: under 2 us.
    EXPECT_LT(e.tEnd - e.tStart, 128u);
  }
}

TEST(RecsimSimulator, SkyTracksComeFromTheDirectionAsked)
{
  // Directions reckoned back from the first and last hit of each view, in
  // detector units, as the sky-direction trigger does.
  rs::SimConfig c = quiet(4);
  std::vector<rs::SkyDirection> const asked{{30, 10}, {45, 100}, {60, 200}, {50, 332}};
  c.skyTracks = asked;
  rs::Simulator const sim{c};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    ASSERT_EQ(block.events.size(), 1u);
    rs::InjectedEvent const& e = block.events[0];
    SCOPED_TRACE("zenith " + std::to_string(asked[k].zenithDeg) + ", azimuth " +
                 std::to_string(asked[k].azimuthDeg));
    EXPECT_EQ(e.kind, rs::EventKind::skyTrack);
    ASSERT_GT(e.x.hits, 20u);
    ASSERT_GT(e.y.hits, 20u);
    // Each view gives its cells per plane along the motion; the motion is
    // (dx/dz, dy/dz, 1) times the sign of dz, the upward direction its
    // opposite.
    double const dzX = double(e.x.endPlane) - e.x.startPlane;
    double const dzY = double(e.y.endPlane) - e.y.startPlane;
    ASSERT_NE(dzX, 0);
    ASSERT_NE(dzY, 0);
    double const dxdz = (double(e.x.endCell) - e.x.startCell) / dzX;
    double const dydz = (double(e.y.endCell) - e.y.startCell) / dzY;
    double const sign = dzX > 0 ? 1 : -1;
    rs::Vec3 const up = rs::Vec3{-sign * dxdz, -sign * dydz, -sign}.unit();
    EXPECT_GT(up.y, 0) << "the motion goes down";
    double const deg = 180 / std::numbers::pi;
    double const zenith = std::acos(up.y) * deg;
    double azimuth = std::atan2(-up.x, up.z) * deg + rs::kSkyAzimuthOffsetDeg;
    azimuth = std::fmod(azimuth + 720, 360);
    double const dAzimuth = std::remainder(azimuth - asked[k].azimuthDeg, 360);
    EXPECT_NEAR(zenith, asked[k].zenithDeg, 2.0);
    EXPECT_NEAR(dAzimuth, 0, 3.0);
    EXPECT_NEAR(e.direction.zenithDeg, asked[k].zenithDeg, 1e-6);
    EXPECT_NEAR(std::remainder(e.direction.azimuthDeg - asked[k].azimuthDeg, 360), 0, 1e-6);
    // A muon at the speed of light: the whole crossing in a few ticks,
    // give or take the jitter of the first and the last hit.
    double const light = lengthCm(e.x, e.y) / rs::kSpeedOfLightCmPerNs / rs::kTickNs;
    EXPECT_GE(double(e.tEnd - e.tStart), light - 2.5);
    EXPECT_LE(double(e.tEnd - e.tStart), light + 4);
  }
}

TEST(RecsimSimulator, EventsOfAMilliblockAreKeptApartInTime)
{
  rs::SimConfig c = quiet(1);
  c.numu = 2;
  c.slowMonopoles = 2;
  c.fastMonopoles = 2;
  c.skyTracks = {{20, 20}, {70, 90}};
  c.milliblockTicks = 320'000;
  rs::MilliBlock const block = rs::Simulator{c}.milliblock(0);
  ASSERT_EQ(block.events.size(), 8u);
  for (std::size_t i = 1; i < block.events.size(); ++i) {
    EXPECT_EQ(block.events[i].id, i);
    EXPECT_LT(block.events[i - 1].tEnd, block.events[i].tStart);
  }
  // Too many for one short milliblock.
  c.milliblockTicks = 100'000;
  EXPECT_THROW(rs::Simulator{c}, std::invalid_argument);
}

TEST(RecsimSimulator, RefusesSettingsItCannotSimulateOrWrite)
{
  struct Case {
    char const* name;
    void (*change)(rs::SimConfig&);
  };
  Case const cases[] = {
    {"no milliblocks", [](rs::SimConfig& c) { c.milliblocks = 0; }},
    {"empty milliblock", [](rs::SimConfig& c) { c.milliblockTicks = 0; }},
    {"milliblock past 26 bits", [](rs::SimConfig& c) { c.milliblockTicks = 1u << 26; }},
    {"microslice not whole microseconds", [](rs::SimConfig& c) { c.microsliceTicks = 100; }},
    {"microslice past 4095 us", [](rs::SimConfig& c) { c.microsliceTicks = 4096 * 64; }},
    {"negative noise", [](rs::SimConfig& c) { c.noiseRateHz = -1; }},
    {"endless cosmics", [](rs::SimConfig& c) { c.cosmicRateHz = INFINITY; }},
    {"not-a-number hot rate", [](rs::SimConfig& c) { c.hotRateHz = NAN; }},
    {"nanoslice version 1", [](rs::SimConfig& c) { c.nanosliceVersion = 1; }},
    {"nanoslice version 4", [](rs::SimConfig& c) { c.nanosliceVersion = 4; }},
    {"slow monopoles below beta 1e-4", [](rs::SimConfig& c) { c.slowMonopoleBeta = {5e-5, 1e-3}; }},
    {"slow monopoles above beta 1e-2", [](rs::SimConfig& c) { c.slowMonopoleBeta = {1e-3, 0.1}; }},
    {"beta range upside down", [](rs::SimConfig& c) { c.slowMonopoleBeta = {2e-3, 1e-3}; }},
    {"past 56 bits of time",
     [](rs::SimConfig& c) { c.startTick = (std::uint64_t{1} << 56) - c.milliblockTicks; }},
  };
  EXPECT_NO_THROW(rs::validate(quiet()));
  for (Case const& k : cases) {
    rs::SimConfig c = quiet(2);
    k.change(c);
    EXPECT_THROW(rs::validate(c), std::invalid_argument) << k.name;
    EXPECT_THROW(rs::Simulator{c}, std::invalid_argument) << k.name;
  }
}

TEST(RecsimSimulator, ReadsSkyDirectionsAndEventNames)
{
  rs::SkyDirection const d = rs::parseSkyDirection("12.5,-30");
  EXPECT_EQ(d.zenithDeg, 12.5);
  EXPECT_EQ(d.azimuthDeg, -30);
  for (char const* bad : {"", "12", "12;30", "12,30,4", "90,10", "-1,10", "x,10", "10,nan"})
    EXPECT_THROW(rs::parseSkyDirection(bad), std::invalid_argument) << '"' << bad << '"';

  for (rs::EventKind kind :
       {rs::EventKind::numu, rs::EventKind::slowMonopole, rs::EventKind::fastMonopole,
        rs::EventKind::skyTrack, rs::EventKind::moonTrack, rs::EventKind::sunTrack})
    EXPECT_EQ(rs::kindFromName(rs::kindName(kind)), kind);
  EXPECT_EQ(rs::kindName(rs::EventKind::moonTrack), "moon-track");
  EXPECT_EQ(rs::kindName(rs::EventKind::sunTrack), "sun-track");
  EXPECT_THROW(rs::kindFromName("monopole"), std::invalid_argument);
}

namespace {

  // 2026-07-10T16:30:00 UTC: the moon at zenith angle 34.7, azimuth 236;
  // the sun at 33.7, 131.5 (53 degrees apart).  At 23:00 the moon has set
  // (92 degrees) and the sun stands at 61.
  constexpr std::uint64_t kBothUp = (1783701000ull - 1262304000) * 64'000'000;
  constexpr std::uint64_t kMoonDown = (1783724400ull - 1262304000) * 64'000'000;

  rs::SimConfig bodies(std::uint64_t start, std::uint32_t moon, std::uint32_t sun)
  {
    rs::SimConfig c = quiet(3);
    c.startTick = start;
    c.milliblockTicks = 64'000'000; // a second apart: the bodies move on
    c.moonTracks = moon;
    c.sunTracks = sun;
    c.ephemerisFile = KELO_EPHEMERIS_FILE;
    return c;
  }

  std::string whyRefused(rs::SimConfig const& c)
  {
    try {
      rs::Simulator{c};
    }
    catch (std::exception const& e) {
      return e.what();
    }
    return "(accepted)";
  }

} // namespace

TEST(RecsimSimulator, UnixTimeOfATickIsWholeSecondsFromTheTimeOrigin)
{
  EXPECT_EQ(rs::unixSecondsOfTick(0), 1262304000);
  EXPECT_EQ(rs::unixSecondsOfTick(63'999'999), 1262304000);
  EXPECT_EQ(rs::unixSecondsOfTick(64'000'000), 1262304001);
  EXPECT_EQ(rs::unixSecondsOfTick(kBothUp + 64'000'000 * 3 + 5), 1783701003);
}

TEST(RecsimSimulator, MoonAndSunTracksComeFromWhereTheyStandAtTheirMilliblock)
{
  rs::SimConfig const c = bodies(kBothUp, 1, 2);
  rs::Simulator const sim{c};
  shadow::SkyLocator const sky{KELO_EPHEMERIS_FILE};
  for (std::uint32_t k = 0; k < c.milliblocks; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    ASSERT_EQ(block.events.size(), 3u);
    long const t = 1783701000 + long(k);
    rs::SkyDirection moon, sun;
    sky.GetMoonPosition(t, moon.zenithDeg, moon.azimuthDeg);
    sky.GetSunPosition(t, sun.zenithDeg, sun.azimuthDeg);
    rs::EventKind const kinds[] = {rs::EventKind::moonTrack, rs::EventKind::sunTrack,
                                   rs::EventKind::sunTrack};
    for (std::size_t n = 0; n < 3; ++n) {
      rs::InjectedEvent const& e = block.events[n];
      SCOPED_TRACE("milliblock " + std::to_string(k) + ", event " + std::to_string(n));
      EXPECT_EQ(e.kind, kinds[n]);
      EXPECT_EQ(e.id, 3 * k + n);
      rs::SkyDirection const want = n == 0 ? moon : sun;
      EXPECT_NEAR(e.direction.zenithDeg, want.zenithDeg, 1e-7);
      EXPECT_NEAR(std::remainder(e.direction.azimuthDeg - want.azimuthDeg, 360), 0, 1e-7);
      // Through the inner detector from wall to wall: many hits in each
      // view, all in the event's time range.
      EXPECT_GT(e.x.hits, 100u);
      EXPECT_GT(e.y.hits, 100u);
      EXPECT_LE(e.tStart, e.tEnd);
      EXPECT_EQ(e.hits, hitsOf(block, std::int32_t(e.id)).size());
    }
    EXPECT_LT(block.events[1].tEnd, block.events[2].tStart) << "kept apart in time";
  }
  // The moon moves a few thousandths of a degree a second across the sky:
  // each milliblock is aimed at its own time.
  rs::InjectedEvent const first = sim.milliblock(0).events[0];
  rs::InjectedEvent const last = sim.milliblock(2).events[0];
  EXPECT_GT(std::abs(first.direction.azimuthDeg - last.direction.azimuthDeg) +
              std::abs(first.direction.zenithDeg - last.direction.zenithDeg),
            0.004);

  // Tracks from the bodies come after the other injected events, which
  // keep their ids and hits.
  rs::SimConfig plain = quiet(3);
  plain.startTick = kBothUp;
  plain.milliblockTicks = 64'000'000;
  plain.numu = 2;
  rs::SimConfig mixed = plain;
  mixed.moonTracks = 1;
  mixed.ephemerisFile = KELO_EPHEMERIS_FILE;
  rs::MilliBlock const a = rs::Simulator{plain}.milliblock(1);
  rs::MilliBlock const b = rs::Simulator{mixed}.milliblock(1);
  ASSERT_EQ(a.events.size(), 1u);
  ASSERT_EQ(b.events.size(), 2u);
  EXPECT_EQ(b.events[0].id, a.events[0].id);
  EXPECT_EQ(b.events[1].id, 3u);
  EXPECT_EQ(b.events[1].kind, rs::EventKind::moonTrack);
}

TEST(RecsimSimulator, RefusesToAimAtABodyBelowOrNearTheHorizon)
{
  // The moon below the horizon: named, with its time and zenith angle.
  std::string const moon = whyRefused(bodies(kMoonDown, 1, 1));
  EXPECT_NE(moon.find("moon-track in milliblock 0: the moon stands at zenith angle 92.1"),
            std::string::npos)
    << moon;
  EXPECT_NE(moon.find("Unix time 1783724400 (2026-07-10T23:00:00 UTC), below the horizon"),
            std::string::npos)
    << moon;
  EXPECT_THROW(rs::Simulator{bodies(kMoonDown, 1, 1)}, std::invalid_argument);
  // The sun is up then.
  EXPECT_NO_THROW(rs::Simulator{bodies(kMoonDown, 0, 1)});

  // Above the horizon but lower than 85 degrees from the zenith: the sun
  // just after it rose that morning (found minute by minute).
  shadow::SkyLocator const sky{KELO_EPHEMERIS_FILE};
  long t = 1783675800; // 09:30 UTC, before sunrise
  double zenith = 180, azimuth = 0;
  for (; t < 1783675800 + 3 * 3600; t += 60) {
    sky.GetSunPosition(t, zenith, azimuth);
    if (zenith < 89) break;
  }
  ASSERT_LT(zenith, 89);
  ASSERT_GT(zenith, 85);
  std::uint64_t const risen = std::uint64_t(t - 1262304000) * 64'000'000;
  std::string const sun = whyRefused(bodies(risen, 0, 1));
  EXPECT_NE(sun.find("sun-track in milliblock 0: the sun stands at zenith angle 8"),
            std::string::npos)
    << sun;
  EXPECT_NE(sun.find("too low"), std::string::npos) << sun;
  EXPECT_NE(sun.find("Unix time " + std::to_string(t)), std::string::npos) << sun;

  // Every milliblock is checked at its own time: a recording that starts
  // in the last second the setting sun is high enough.
  t = 1783724400; // 23:00 UTC
  for (; t < 1783724400 + 6 * 3600; t += 60) {
    sky.GetSunPosition(t, zenith, azimuth);
    if (zenith >= 85) break;
  }
  for (sky.GetSunPosition(t, zenith, azimuth); zenith >= 85;)
    sky.GetSunPosition(--t, zenith, azimuth);
  std::uint64_t const setting = std::uint64_t(t - 1262304000) * 64'000'000;
  std::string const later = whyRefused(bodies(setting, 0, 1));
  EXPECT_NE(later.find("sun-track in milliblock 1: the sun stands at zenith angle 85"),
            std::string::npos)
    << later;
  rs::SimConfig first = bodies(setting, 0, 1);
  first.milliblocks = 1;
  EXPECT_NO_THROW(rs::Simulator{first});
}

TEST(RecsimSimulator, MoonAndSunTracksNeedTheEphemeris)
{
  rs::SimConfig c = bodies(kBothUp, 1, 0);
  c.ephemerisFile = "/nonexistent/JPLEPH";
  EXPECT_NE(whyRefused(c).find("/nonexistent/JPLEPH"), std::string::npos) << whyRefused(c);

  // Without a file named, the one on FW_SEARCH_PATH.
  c.ephemerisFile.clear();
  char const* const before = std::getenv("FW_SEARCH_PATH");
  std::string const saved = before ? before : "";
  std::string const data = std::string{KELO_EPHEMERIS_FILE}.substr(
    0, std::string{KELO_EPHEMERIS_FILE}.size() - std::string{rs::kEphemerisName}.size() - 1);
  ::setenv("FW_SEARCH_PATH", ("/nonexistent:" + data).c_str(), 1);
  EXPECT_EQ(whyRefused(c), "(accepted)");
  ::setenv("FW_SEARCH_PATH", "/nonexistent", 1);
  std::string const why = whyRefused(c);
  EXPECT_NE(why.find("MoonShadowTrigger/orrery/JPLEPH"), std::string::npos) << why;
  EXPECT_NE(why.find("FW_SEARCH_PATH"), std::string::npos) << why;
  if (before)
    ::setenv("FW_SEARCH_PATH", saved.c_str(), 1);
  else
    ::unsetenv("FW_SEARCH_PATH");

  // No tracks from the bodies: no ephemeris needed.
  c.moonTracks = 0;
  c.ephemerisFile = "/nonexistent/JPLEPH";
  EXPECT_NO_THROW(rs::Simulator{c});
}

namespace {

  // Per source id, the hits of the injected events in a milliblock.
  std::map<std::int32_t, std::vector<rs::SimHit>> hitsByEvent(rs::MilliBlock const& block)
  {
    std::map<std::int32_t, std::vector<rs::SimHit>> out;
    for (auto const& h : block.hits)
      if (h.source >= 0) out[h.source].push_back(h);
    for (auto& [id, hits] : out)
      std::sort(hits.begin(), hits.end(),
                [](rs::SimHit const& a, rs::SimHit const& b) { return a.step < b.step; });
    return out;
  }

} // namespace

TEST(RecsimSimulator, BurstDepositsAreSmallLocalAndWithinTheBurst)
{
  // A numu event and a burst in one milliblock, two bursts in the other.
  rs::SimConfig c = quiet(2);
  c.milliblockTicks = 640'000;
  c.numu = 1;
  c.bursts = 3;
  rs::Simulator const sim{c};
  std::uint32_t const firstDeposit = 1; // after the numu
  std::map<std::uint32_t, unsigned> hitsPerDeposit;
  std::set<std::uint32_t> ids;
  for (std::uint32_t k = 0; k < 2; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    auto const byEvent = hitsByEvent(block);
    ASSERT_EQ(block.bursts.size(), k == 0 ? 1u : 2u);
    for (rs::InjectedBurst const& b : block.bursts) {
      EXPECT_EQ(b.milliblock, k);
      EXPECT_EQ(b.deposits, rs::kBurstDeposits);
      EXPECT_EQ(b.firstId, firstDeposit + b.index * rs::kBurstDeposits);
      EXPECT_GE(b.tStart, block.startTick);
      EXPECT_LE(b.tStart + rs::kBurstTicks, block.startTick + block.lengthTicks);
      // Spread over the detector: deposits in both halves along and across.
      std::array<unsigned, 4> quarter{};
      for (std::uint32_t id = b.firstId; id < b.firstId + b.deposits; ++id) {
        auto const it = std::find_if(block.events.begin(), block.events.end(),
                                     [&](rs::InjectedEvent const& e) { return e.id == id; });
        ASSERT_NE(it, block.events.end()) << id;
        rs::InjectedEvent const& e = *it;
        ids.insert(id);
        EXPECT_EQ(e.kind, rs::EventKind::burstDeposit);
        EXPECT_EQ(e.burst, static_cast<std::int32_t>(b.index));
        auto const found = byEvent.find(static_cast<std::int32_t>(id));
        ASSERT_NE(found, byEvent.end()) << id; // nothing else to kill its hits
        std::vector<rs::SimHit> const& hits = found->second;
        ASSERT_GE(hits.size(), 1u);
        ASSERT_LE(hits.size(), rs::kMaxDepositHits);
        ++hitsPerDeposit[static_cast<std::uint32_t>(hits.size())];
        // Truth as the hits say.
        EXPECT_EQ(e.hits, hits.size());
        EXPECT_EQ(e.x.hits + e.y.hits, hits.size());
        EXPECT_EQ(e.tStart, std::min_element(hits.begin(), hits.end(), rs::timeOrder)->tdc);
        EXPECT_EQ(e.tEnd, std::max_element(hits.begin(), hits.end(), rs::timeOrder)->tdc);
        for (auto const* view : {&e.x, &e.y}) {
          std::uint8_t const v = view == &e.x ? 1 : 2;
          std::vector<rs::SimHit> ofView;
          for (auto const& h : hits)
            if (h.view == v) ofView.push_back(h);
          ASSERT_EQ(view->hits, ofView.size());
          if (ofView.empty()) continue;
          EXPECT_EQ(view->startPlane, ofView.front().plane);
          EXPECT_EQ(view->startCell, ofView.front().cell);
          EXPECT_EQ(view->endPlane, ofView.back().plane);
          EXPECT_EQ(view->endCell, ofView.back().cell);
        }
        // One or two neighbouring planes, neighbouring cells in a plane,
        // a few ticks, low pulse heights, inside the burst's span.
        std::set<std::pair<int, int>> channels;
        int loPlane = 1 << 20, hiPlane = -1;
        for (auto const& h : hits) {
          EXPECT_LT(h.plane, rs::kPlanes);
          EXPECT_LT(h.cell, rs::kCells);
          EXPECT_EQ(h.view, rs::viewOfPlane(h.plane));
          EXPECT_GE(h.adc, rs::kAdcThreshold + 5);
          EXPECT_LE(h.adc, rs::kMaxDepositPulseHeight);
          EXPECT_GE(h.tdc, b.tStart);
          EXPECT_LT(h.tdc, b.tStart + rs::kBurstTicks);
          EXPECT_TRUE(channels.insert({h.plane, h.cell}).second) << "a channel twice in deposit " << id;
          loPlane = std::min<int>(loPlane, h.plane);
          hiPlane = std::max<int>(hiPlane, h.plane);
          for (auto const& o : hits)
            if (o.plane == h.plane) {
              EXPECT_LE(std::abs(int(o.cell) - int(h.cell)), 2);
            }
        }
        EXPECT_LE(hiPlane - loPlane, 1) << id;
        EXPECT_LT(e.tEnd - e.tStart, rs::kDepositSpreadTicks);
        bool const far = hits.front().plane >= rs::kPlanes / 2;
        bool const high = hits.front().cell >= rs::kCells / 2;
        ++quarter[2 * far + high];
      }
      for (unsigned q : quarter) EXPECT_GT(q, rs::kBurstDeposits / 8) << "burst " << b.index;
    }
  }
  EXPECT_EQ(ids.size(), 3 * rs::kBurstDeposits);
  // Kept apart in time from the numu event before them.
  rs::MilliBlock const first = sim.milliblock(0);
  ASSERT_EQ(first.events.front().kind, rs::EventKind::numu);
  EXPECT_LT(first.events.front().tEnd, first.bursts.front().tStart);
  // 1 to 4 hits, each about as often (600 deposits, 150 expected each).
  for (std::uint32_t n = 1; n <= rs::kMaxDepositHits; ++n)
    EXPECT_NEAR(hitsPerDeposit[n], 150, 45) << n << " hits";
  EXPECT_EQ(rs::kindFromName("burst-deposit"), rs::EventKind::burstDeposit);
}

TEST(RecsimSimulator, BurstsChangeNothingElseAndMustFit)
{
  rs::SimConfig c = quiet(1);
  c.milliblockTicks = 320'000;
  c.noiseRateHz = 50;
  c.cosmicRateHz = 20'000;
  rs::MilliBlock const plain = rs::Simulator{c}.milliblock(0);
  c.bursts = 1;
  rs::MilliBlock const withBurst = rs::Simulator{c}.milliblock(0);
  // The same noise and cosmics, less the few hits the deposits kill
  // through dead time.
  auto const key = [](rs::SimHit const& h) {
    return std::tuple{h.tdc, h.plane, h.cell, h.adc, h.source};
  };
  std::set<decltype(key(plain.hits[0]))> kept;
  std::size_t deposits = 0;
  for (auto const& h : withBurst.hits) {
    if (h.source >= 0) ++deposits;
    else kept.insert(key(h));
  }
  std::size_t missing = 0;
  for (auto const& h : plain.hits) missing += kept.count(key(h)) == 0;
  EXPECT_LE(missing, 5u);
  EXPECT_EQ(kept.size() + missing, plain.hits.size());
  EXPECT_EQ(withBurst.hits.size(), kept.size() + deposits);
  EXPECT_GT(deposits, 2 * rs::kBurstDeposits);
  EXPECT_EQ(withBurst.events.size(), rs::kBurstDeposits);

  // A burst needs kBurstTicks and the margins in its own share of a milliblock.
  struct Case {
    std::uint32_t milliblockTicks, numu, bursts;
    bool fits;
  };
  Case const cases[] = {
    {128'000, 0, 1, false}, {128'200, 0, 1, true},  {256'400, 0, 2, true},
    {256'400, 0, 3, false}, {256'400, 1, 1, true},  {256'400, 1, 2, false},
  };
  for (Case const& k : cases) {
    rs::SimConfig d = quiet(1);
    d.milliblockTicks = k.milliblockTicks;
    d.numu = k.numu;
    d.bursts = k.bursts;
    std::string const why = whyRefused(d);
    if (k.fits) {
      EXPECT_EQ(why, "(accepted)") << k.milliblockTicks << " " << k.bursts;
    }
    else {
      EXPECT_NE(why.find("use more or longer milliblocks"), std::string::npos)
        << k.milliblockTicks << " " << k.bursts << ": " << why;
    }
  }
  rs::SimConfig many = quiet(1);
  many.bursts = 100'001;
  EXPECT_THROW(rs::validate(many), std::invalid_argument);
}

TEST(RecsimSimulator, NueShowersAreContainedWideningShowersWithTheirTruth)
{
  // Twelve showers over three milliblocks, with a numu event and a burst
  // before and after them in the order of events.
  rs::SimConfig c = quiet(3);
  c.milliblockTicks = 1'280'000;
  c.numu = 1;
  c.nueShowers = 12;
  c.bursts = 1;
  rs::Simulator const sim{c};
  unsigned showers = 0;
  double early[2] = {}, late[2] = {}; // summed cell ranges of the halves
  for (std::uint32_t k = 0; k < 3; ++k) {
    rs::MilliBlock const block = sim.milliblock(k);
    auto const byEvent = hitsByEvent(block);
    for (rs::InjectedEvent const& e : block.events) {
      if (e.kind != rs::EventKind::nueShower) continue;
      ++showers;
      // Numbered after the numu event, before the burst's deposits.
      EXPECT_GE(e.id, 1u);
      EXPECT_LE(e.id, 12u);
      auto const found = byEvent.find(static_cast<std::int32_t>(e.id));
      ASSERT_NE(found, byEvent.end()) << e.id;
      std::vector<rs::SimHit> const& hits = found->second; // in order along the shower
      // Truth as the hits say.
      ASSERT_EQ(e.hits, hits.size());
      EXPECT_EQ(e.x.hits + e.y.hits, hits.size());
      EXPECT_EQ(e.tStart, std::min_element(hits.begin(), hits.end(), rs::timeOrder)->tdc);
      EXPECT_EQ(e.tEnd, std::max_element(hits.begin(), hits.end(), rs::timeOrder)->tdc);
      EXPECT_LE(e.tEnd - e.tStart, 3u) << "a shower moves at the speed of light";
      std::map<int, std::set<int>> cellsOfPlane;
      std::map<int, unsigned> adcOfPlane;
      int cellLo[2] = {1 << 20, 1 << 20}, cellHi[2] = {-1, -1};
      for (auto const& h : hits) {
        int const v = h.view == 1 ? 0 : 1;
        EXPECT_EQ(h.view, rs::viewOfPlane(h.plane));
        EXPECT_GE(h.adc, 60) << "well above the noise";
        EXPECT_TRUE(cellsOfPlane[h.plane].insert(h.cell).second) << "a channel twice";
        adcOfPlane[h.plane] += h.adc;
        cellLo[v] = std::min<int>(cellLo[v], h.cell);
        cellHi[v] = std::max<int>(cellHi[v], h.cell);
      }
      int const planeLo = cellsOfPlane.begin()->first, planeHi = cellsOfPlane.rbegin()->first;
      EXPECT_EQ(e.extent.planeLo, planeLo);
      EXPECT_EQ(e.extent.planeHi, planeHi);
      EXPECT_EQ(e.extent.xCellLo, cellLo[0]);
      EXPECT_EQ(e.extent.xCellHi, cellHi[0]);
      EXPECT_EQ(e.extent.yCellLo, cellLo[1]);
      EXPECT_EQ(e.extent.yCellHi, cellHi[1]);
      EXPECT_EQ(e.x.startPlane, hits.front().view == 1 ? hits.front().plane : hits[1].plane);
      // 20 to 40 planes, every plane hit, contained with a margin.
      int const span = planeHi - planeLo + 1;
      EXPECT_GE(span, int(rs::kShowerPlanesMin)) << e.id;
      EXPECT_LE(span, int(rs::kShowerPlanesMax)) << e.id;
      EXPECT_EQ(cellsOfPlane.size(), std::size_t(span)) << "a plane without hits";
      EXPECT_GE(planeLo, int(rs::kShowerMarginPlanes));
      EXPECT_LE(planeHi, int(rs::kPlanes - 1 - rs::kShowerMarginPlanes));
      for (int v = 0; v != 2; ++v) {
        EXPECT_GE(cellLo[v], int(rs::kShowerMarginCells));
        EXPECT_LE(cellHi[v], int(rs::kCells - 1 - rs::kShowerMarginCells));
      }
      // A lead-in track of a hit a plane, then a shower that widens in
      // cells in both views, with many hits a plane near its maximum.
      auto plane = cellsOfPlane.begin();
      EXPECT_EQ(plane->second.size(), 1u);
      EXPECT_EQ(std::next(plane)->second.size(), 1u);
      // The cells a view's hits take in the first and the second half of
      // the planes.
      std::size_t most = 0;
      int lo[2][2] = {{1 << 20, 1 << 20}, {1 << 20, 1 << 20}}, hi[2][2] = {{-1, -1}, {-1, -1}};
      for (auto const& [p, cells] : cellsOfPlane) {
        most = std::max(most, cells.size());
        int const v = rs::viewOfPlane(p) == 1 ? 0 : 1;
        int const half = p - planeLo < span / 2 ? 0 : 1;
        lo[half][v] = std::min(lo[half][v], *cells.begin());
        hi[half][v] = std::max(hi[half][v], *cells.rbegin());
      }
      EXPECT_GE(most, 6u) << e.id;
      EXPECT_GE(e.hits, 60u) << e.id;
      for (int v = 0; v != 2; ++v) {
        early[v] += hi[0][v] - lo[0][v];
        late[v] += hi[1][v] - lo[1][v];
      }
    }
  }
  EXPECT_EQ(showers, 12u);
  // Wider in the second half in both views, though the hits thin out there.
  for (int v = 0; v != 2; ++v) EXPECT_GT(late[v], 1.3 * early[v]) << "view " << v;
  EXPECT_EQ(rs::kindFromName("nue-shower"), rs::EventKind::nueShower);
  EXPECT_EQ(rs::kindName(rs::EventKind::nueShower), "nue-shower");
}

TEST(RecsimSimulator, NueShowersChangeNothingElseAndMustFit)
{
  rs::SimConfig c = quiet(2);
  c.noiseRateHz = 50;
  c.cosmicRateHz = 20'000;
  c.numu = 2;
  rs::MilliBlock const plain = rs::Simulator{c}.milliblock(1);
  c.nueShowers = 2;
  rs::MilliBlock const withShower = rs::Simulator{c}.milliblock(1);
  // The same noise and cosmics, less the few hits the shower kills
  // through dead time; the numu event keeps its number and its track (its
  // time moves: the milliblock's time is shared among more events).
  auto const key = [](rs::SimHit const& h) { return std::tuple{h.tdc, h.plane, h.cell, h.adc, h.source}; };
  auto const place = [](rs::SimHit const& h) { return std::tuple{h.plane, h.cell, h.adc, h.step}; };
  std::set<decltype(key(plain.hits[0]))> kept;
  std::multiset<decltype(place(plain.hits[0]))> numuBefore, numuAfter;
  std::size_t shower = 0;
  for (auto const& h : withShower.hits) {
    if (h.source == 3) ++shower; // events 0, 1 numu; 2, 3 showers (milliblocks 0, 1)
    else if (h.source == 1) numuAfter.insert(place(h));
    else kept.insert(key(h));
  }
  std::size_t missing = 0, background = 0;
  for (auto const& h : plain.hits) {
    if (h.source == 1) {
      numuBefore.insert(place(h));
      continue;
    }
    ++background;
    missing += kept.count(key(h)) == 0;
  }
  EXPECT_LE(missing, 3u);
  EXPECT_EQ(kept.size() + missing, background);
  EXPECT_GT(numuBefore.size(), 20u);
  EXPECT_EQ(numuBefore, numuAfter);
  EXPECT_GT(shower, 60u);
  ASSERT_EQ(withShower.events.size(), 2u);
  EXPECT_EQ(withShower.events[0].kind, rs::EventKind::numu);
  EXPECT_EQ(withShower.events[1].kind, rs::EventKind::nueShower);
  EXPECT_EQ(withShower.events[1].id, 3u);

  // A shower takes its share of a milliblock like any single event.
  struct Case {
    std::uint32_t milliblockTicks, showers;
    bool fits;
  };
  Case const cases[] = {{200, 1, true}, {200, 2, false}, {100, 1, false}};
  for (Case const& k : cases) {
    rs::SimConfig d = quiet(1);
    d.milliblockTicks = k.milliblockTicks;
    d.nueShowers = k.showers;
    std::string const why = whyRefused(d);
    if (k.fits) {
      EXPECT_EQ(why, "(accepted)") << k.milliblockTicks << " " << k.showers;
    }
    else {
      EXPECT_NE(why.find("use more or longer milliblocks"), std::string::npos)
        << k.milliblockTicks << " " << k.showers << ": " << why;
    }
  }
  rs::SimConfig many = quiet(1);
  many.nueShowers = 100'001;
  EXPECT_THROW(rs::validate(many), std::invalid_argument);
}
