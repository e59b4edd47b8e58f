#ifndef HitSlicers_PlaneGaps_h
#define HitSlicers_PlaneGaps_h
// Cutting time groups into slices at plane gaps: the algorithm of
// kelopyx::SpaceSlice, callable on its own.
//
// SliceAtPlaneGaps: each group of the grouped list, in order, is copied
// and put in plane order (CompareDAQHit<Plane>; hits of one plane come in
// no defined order - callers must not rely on any), then cut between every pair of
// consecutive hits whose plane step is greater than maxZGap.  A piece
// becomes a slice when it holds MORE than minHits hits.  Slices come group
// by group, and within a group in increasing plane order.
//
//   maxZGap 0     every change of plane cuts;
//   maxZGap < 0   every pair of hits is cut apart, even on one plane;
//   minHits       4294967295 keeps nothing; 0 keeps every piece.
//
//   auto const slices = kelopyx::SliceAtPlaneGaps(clean, {.fMaxZGap = 4, .fMinHits = 7});

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace kelopyx {

  using SliceList = std::vector<HitList>;

  // What SpaceSlice's keys set (MaxZGap, MinHits).
  struct PlaneGapSettings {
    std::int32_t fMaxZGap{0};  // largest plane step inside a slice
    std::uint32_t fMinHits{0}; // a slice holds more than this many hits
  };

  // Cuts `group` (any order) and appends its slices to `slices`.
  void AppendPlaneGapSlices(HitList const& group, PlaneGapSettings const& settings, SliceList& slices);

  // Throws std::out_of_range when a group's boundaries lie beyond the hits
  // (and std::length_error for a group of 2^32 hits or more).
  SliceList SliceAtPlaneGaps(GroupedHitList<TDC> const& groups, PlaneGapSettings const& settings);

  struct PlaneGapScratch;

  // SliceAtPlaneGaps with its working space kept from call to call, and
  // the slice list made with room for as many slices as the last call
  // made; one thread at a time.
  class PlaneGapSlicer {
  public:
    PlaneGapSlicer();
    ~PlaneGapSlicer();
    PlaneGapSlicer(PlaneGapSlicer const&) = delete;
    PlaneGapSlicer& operator=(PlaneGapSlicer const&) = delete;

    SliceList slices(GroupedHitList<TDC> const& groups, PlaneGapSettings const& settings);

  private:
    std::unique_ptr<PlaneGapScratch> scratch_;
    std::size_t lastCount_{0};
  };

} // namespace kelopyx

#endif
