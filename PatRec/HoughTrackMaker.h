#ifndef PatRec_HoughTrackMaker_h
#define PatRec_HoughTrackMaker_h
// kelopyx::HoughTrackMaker: straight 2D tracks in slices of hits, found by
// a Hough transform over hit pairs.
//
// Every acceptable pair of hits of one view (PairCutter) is a line,
// counted in a grid of 100 direction-cosine bins by 100 distance bins per
// view index (0: view 1, 1: every other view).  A bin that already holds
// minimum_points_to_tag points when a further one arrives is tagged;
// neighbouring tags of one view index are grouped (one step, cosine bins
// 0-2 all together); the distinct hits of a group's points, at least
// minimum_hits_per_track of them, make a track with its hit list.
//
// The class is the body of a TBB reduction (splitting constructor,
// operator() over a br_t of slice references, join) and has a serial
// entry, do_serial.  One object serves one event: run it over the slices,
// then create_associations, then move_collections_into_event, then
// destroy it.  Each object owns its grids, pools and outputs; the slices
// are only read.
//
//   finder: {
//     max_tdc_separation:     64    # ticks
//     max_plane_separation:   6
//     max_cell_separation:    6
//     velocity_cut:           4.0   # |ticks per unit of distance|
//     minimum_points_to_tag:  4
//     minimum_hits_per_track: 6
//     maximum_hits_per_slice: 400
//   }
//
// A point whose distance bin (or cosine bin) falls outside 0-99 (hits
// farther than 845 from the centre of the full detector, outside its
// planes or cells) is left out: the grid has no bin for it.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HoughPoint.h"
#include "PYXBaseDataProducts/Track.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/PtrVector.h"
#include "fhiclcpp/ParameterSet.h"

#include <tbb/blocked_range.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace kelopyx {

  // Strict order of hits by TDC value, then plane, then cell (the time's
  // frac plays no part).
  struct hitcomp {
    bool operator()(DAQHit const* a, DAQHit const* b) const
    {
      if (a->TDC().val != b->TDC().val) return a->TDC().val < b->TDC().val;
      if (a->Plane().val != b->Plane().val) return a->Plane().val < b->Plane().val;
      return a->Cell().val < b->Cell().val;
    }
  };

  using br_t = tbb::blocked_range<std::vector<art::Ptr<HitList>>::const_iterator>;

  class HoughTrackMaker {
  public:
    explicit HoughTrackMaker(fhicl::ParameterSet const& pset);
    HoughTrackMaker(HoughTrackMaker const& other, tbb::split);
    ~HoughTrackMaker();

    HoughTrackMaker(HoughTrackMaker const&) = delete;
    HoughTrackMaker& operator=(HoughTrackMaker const&) = delete;

    void operator()(br_t const& range);
    void do_serial(art::PtrVector<HitList> const& slices);
    void join(HoughTrackMaker const& other);

    // Track k with hit list k into trackHits, track k with its slice into
    // trackSlice.  Throws art::Exception(LogicError) (after the message on
    // standard error) when the three outputs differ in length.
    void create_associations(art::EDFilter const& module,
                             art::Event& e,
                             art::Assns<Track, HitList>& trackHits,
                             art::Assns<Track, HitList>& trackSlice) const;
    // Puts the tracks, then their hit lists, under the empty instance name;
    // afterwards the object holds no outputs.
    void move_collections_into_event(art::Event& e);

    // The outputs so far, for tests and benchmarks (null after
    // move_collections_into_event).
    std::vector<Track> const* tracks() const { return tracks_.get(); }
    std::vector<HitList> const* trackHits() const { return track_hits_.get(); }
    std::vector<art::Ptr<HitList>> const& trackSlices() const { return track_slice_; }

  private:
    // Tests look at the grids and break the outputs' alignment through it.
    friend struct HoughTrackMakerProbe;

    bool do_like_tolm(art::Ptr<HitList> slice);
    // True when the pair is not to be used.  do_like_tolm applies the same
    // cuts, in its pair search, to the hits' keys (keys_).
    bool PairCutter(HitList::const_iterator a, HitList::const_iterator b) const
    {
      if (a->View().val != b->View().val) return true;
      if (a->Plane().val == b->Plane().val && a->Cell().val == b->Cell().val) return true;
      std::int32_t const pa = a->Plane().val, pb = b->Plane().val;
      if ((pa > pb ? pa - pb : pb - pa) > _planeSigma) return true;
      std::int32_t const ca = a->Cell().val, cb = b->Cell().val;
      if ((ca > cb ? ca - cb : cb - ca) > _cellSigma) return true;
      auto const ta = a->TDC().val, tb = b->TDC().val;
      return (ta > tb ? ta - tb : tb - ta) > _tdcSigma;
    }

    std::uint64_t _tdcSigma;
    std::int32_t _planeSigma;
    std::int32_t _cellSigma;
    float _vCut;
    std::uint32_t _minPointsToTag;
    std::uint32_t _minHitsPerTrack;
    std::uint32_t _maxHitsInSlice;

    static const int fcGrid_ = 100;
    static const int fdGrid_ = 100;

    bool flag_[2][fcGrid_][fdGrid_];
    std::uint32_t pool_location_[2][fcGrid_][fdGrid_];
    // The records themselves live in record_chunks_ (owned there, freed with
    // the object); a bin's pool lists the records it reuses.
    std::vector<HoughPoint*> pair_pool_[2][fcGrid_][fdGrid_];

    std::unique_ptr<std::vector<Track>> tracks_;
    std::unique_ptr<std::vector<HitList>> track_hits_;
    std::vector<art::Ptr<HitList>> track_slice_;

    // The bins (flat index into the grids) filed in the slice last
    // processed: the next slice clears these instead of all 20,000.
    std::vector<std::uint32_t> filed_;

    // Storage of the pooled records, allocated kChunk records at a time:
    // a new record is taken from the last chunk (chunk_used_ of it in use).
    static constexpr std::size_t kChunk = 4096;
    std::vector<std::unique_ptr<HoughPoint[]>> record_chunks_;
    std::size_t chunk_used_ = kChunk;
    HoughPoint* newRecord();

    // Working storage of the slice in hand, kept from slice to slice so
    // that a slice allocates nothing once the buffers have grown.
    struct HitKey {
      std::int32_t plane, cell;
      std::uint64_t tdc;
      std::uint32_t view; // the view's value, as PairCutter compares it
      int vindex;         // the grids' view index
    };
    // A pair that passed every cut, with its point and bin.
    struct Accepted {
      HoughPoint point;
      std::uint32_t i, j; // slice positions, i < j
      int v, c, d;        // view index, cosine and distance bins
    };
    std::vector<HitKey> keys_;
    std::vector<TVector2> coords_;         // the pooled records point into it
    std::vector<std::uint64_t> byPlane_;   // (view value, plane, position) of each hit, sorted
    std::vector<Accepted> accepted_;       // in the order the pairs were found
    std::vector<std::uint32_t> counts_;    // counting sort of the accepted pairs
    std::vector<std::uint32_t> byJ_;       // accepted pairs by j
    std::vector<std::uint32_t> pairOrder_; // accepted pairs by i, then j
    std::vector<std::uint32_t> byHitcomp_; // hit positions in hitcomp's order
    std::vector<std::uint32_t> hitClass_;  // rank of each hit's class under hitcomp
    std::vector<std::size_t> inGroup_;    // group + 1 a hit was last offered to
    std::vector<std::uint64_t> candidate_; // (class << 32) | arrival of a candidate's hits
    std::vector<std::uint32_t> arrived_;  // hit position of each arrival
  };

} // namespace kelopyx

#endif
