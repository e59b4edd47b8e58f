#ifndef Tracking_test_FitTesting_h
#define Tracking_test_FitTesting_h
// What the fit tests share: a TrackFit configuration with a chosen
// DHitGood, the comparison of two fits of one slice to the last bit, and
// the slices of a simulated milliblock.

#include "Tracking/TrackFit.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx::testing {

  inline fhicl::ParameterSet trackFitConfig(double dHitGood)
  {
    return fhicl::ParameterSet::make("slice_label: \"s\" slice_instance: \"TimeSpaceSlice\" DHitGood: " +
                                     std::to_string(dHitGood) +
                                     " SortOutputHits: true assn_to_slice_instance: \"TrackToSlice\"");
  }

  template <typename T>
  bool sameBits(T a, T b)
  {
    return std::memcmp(&a, &b, sizeof a) == 0;
  }

  // Both fits accepted the slice or both did not, and their tracks (view
  // and ends, bit for bit) and track hit lists (channel and time, in order)
  // are the same.
  inline void expectSameSlice(TrackFit::SliceTracks const& a, TrackFit::SliceTracks const& b,
                              std::string const& what)
  {
    ASSERT_EQ(a.accepted, b.accepted) << what;
    for (auto [ta, tb] : {std::pair{&a.x, &b.x}, std::pair{&a.y, &b.y}}) {
      EXPECT_EQ(ta->View(), tb->View()) << what;
      EXPECT_TRUE(sameBits(ta->StartZ(), tb->StartZ())) << what;
      EXPECT_TRUE(sameBits(ta->StartV(), tb->StartV())) << what;
      EXPECT_TRUE(sameBits(ta->EndZ(), tb->EndZ())) << what;
      EXPECT_TRUE(sameBits(ta->EndV(), tb->EndV())) << what;
    }
    for (auto [ha, hb] : {std::pair{&a.xHits, &b.xHits}, std::pair{&a.yHits, &b.yHits}}) {
      ASSERT_EQ(ha->size(), hb->size()) << what;
      for (std::size_t i = 0; i < ha->size(); ++i) {
        EXPECT_EQ((*ha)[i].Chan(), (*hb)[i].Chan()) << what << " hit " << i;
        EXPECT_EQ((*ha)[i].TDC().val, (*hb)[i].TDC().val) << what << " hit " << i;
      }
    }
  }

  // The slices of a simulated full-detector milliblock (the benchmark's
  // cut: time gaps over 6 ticks, windows of 8 hits or more, plane gaps over
  // 4, pieces of 4 hits or more).
  inline std::vector<HitList> simulatedSlices()
  {
    using recsim::SimHit;
    recsim::SimConfig config;
    config.milliblocks = 1;
    config.seed = 4711;
    auto const sim = recsim::Simulator{config}.milliblock(0).hits;
    std::vector<HitList> slices;
    auto flush = [&](std::vector<SimHit> window) {
      if (window.size() < 8) return;
      std::stable_sort(window.begin(), window.end(), [](auto const& a, auto const& b) { return a.plane < b.plane; });
      std::size_t first = 0;
      for (std::size_t i = 1; i <= window.size(); ++i) {
        if (i < window.size() && window[i].plane - window[i - 1].plane <= 4) continue;
        if (i - first >= 4) {
          std::vector<SimHit> piece(window.begin() + first, window.begin() + i);
          std::sort(piece.begin(), piece.end(), recsim::timeOrder);
          HitList hits;
          for (auto const& h : piece)
            hits.emplace_back(loom::kTEST_STAND, testStandChannel(h.plane, h.cell, h.view),
                              ADC{h.adc}, TDC{h.tdc});
          slices.push_back(std::move(hits));
        }
        first = i;
      }
    };
    std::vector<SimHit> window;
    for (auto const& h : sim) {
      if (!window.empty() && h.tdc - window.back().tdc > 6) {
        flush(std::move(window));
        window.clear();
      }
      window.push_back(h);
    }
    flush(std::move(window));
    return slices;
  }

} // namespace kelopyx::testing

#endif
