#ifndef Tracking_test_FitTesting_h
#define Tracking_test_FitTesting_h
// What the fit tests share: a TrackFit configuration with a chosen
// DHitGood, and the comparison of two fits of one slice to the last bit.

#include "Tracking/TrackFit.h"

#include "fhiclcpp/ParameterSet.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>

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

} // namespace kelopyx::testing

#endif
