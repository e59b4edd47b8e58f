#ifndef PatRec_TrackMerge_h
#define PatRec_TrackMerge_h
// Pairing the 2D tracks of a slice into 3D tracks: the algorithm of
// kelopyx::Merge2DTracks, callable without a framework job.
//
// An event is worked on in three steps:
//
//   TrackMerger merger{settings};
//   merger.beginEvent(tracks, slices.size(), hitsOf);   // hitsOf(k): hit list of track k
//   for (each slice i)
//     merger.mergeSlice(slice_i.size(), tracksOfSlice_i, records, hitLists);
//
// `records` and `hitLists` grow in step: record k owns hit list k.  The
// tracks of a slice are given by address; a track is "located" when its
// address is that of an element of the event's track collection (identity,
// not equality of values).  Addresses elsewhere (another product, a
// reference that did not resolve: nullptr) are not located.
//
// General mode: every located track of the slice is claimed for the rest of
// the event, pairs (one X-view track, view 1, with one track of any other
// view) are chosen greedily by the dZ metric, ties broken by the ambiguity
// metric, and every track left without a partner becomes a single-view
// record.  If any track of the slice cannot be located (or was claimed by
// an earlier slice of the event) the slice yields nothing.
//
// Two-view mode: a processed slice must hold exactly two tracks, the first
// of view 1 and the second of another view; they are always merged.
//
// Records:
//   merged pair     Is3D, view 2, start (xs, ys, zs), end (xe, ye, ze): each
//                   track read in rising Z; z range the union of the two
//                   (two-view mode: a track with an empty hit list adds no
//                   z range); hits: the X track's, then the other's
//   leftover view 1 not 3D, view 1, (StartV, 0, StartZ) -> (EndV, 0, EndZ)
//   leftover other  not 3D, view 0, (0, StartV, StartZ) -> (0, EndV, EndZ)
//
// Errors (cet::exception, category "Merge2DTracks"):
//   * a track whose hit list is needed but has none (hitsOf returns nullptr);
//   * two-view mode: a processed slice with other than two tracks, a first
//     track not of view 1, a second of view 1, or a track reference that
//     does not resolve.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace kelopyx::trackmerge {

  // Metric of a pair that is not a candidate (both tracks of one view).
  inline constexpr double kDummyMetric = 1e9;
  // Start of the search for the smallest metric in a pass.
  inline constexpr double kStartMinMetric = 9e9;
  // Start of the ambiguity of the chosen pair in a pass.
  inline constexpr double kStartAmbiguity = 1e9;

  enum class AmbiguityMetric { length, nhits };

  // "dZ" is the only pair metric.
  bool matchingMetricAccepted(std::string_view name);
  // "length" or "nhits"; nullopt for anything else (the empty name included).
  std::optional<AmbiguityMetric> ambiguityMetricNamed(std::string_view name);

  struct MergeSettings {
    bool simpleTwoViewMode{false};
    bool alwaysMergeMin{false};
    AmbiguityMetric ambiguity{AmbiguityMetric::length};
    double metricThreshold{0.0};
    // Slices with fewer hits are not processed.
    std::uint32_t minHits{0};
  };

  struct MergeCounters {
    std::int32_t nSlices{0};         // all slices of every event
    std::int32_t nTracks{0};         // tracks of the processed slices
    std::int32_t nMergedTracks{0};   // all records made
    std::int32_t nMergedTracks3D{0}; // records made from a pair
    std::int32_t nMergedTracks2D{0}; // single-view records
  };

  // sqrt(dZlow^2 + dZhigh^2) of the low and high plane ends of the two tracks.
  double dZMetric(Track const& x, Track const& y);
  // The summed extent of the two tracks in (V, Z).
  double lengthOfTrackPair(Track const& x, Track const& y);

  // The record of a merged pair, the z range the union of both tracks'.
  Track3D mergedPairRecord(Track const& x, Track const& other);
  // The single-view record of a leftover track.
  Track3D leftoverRecord(Track const& t);

  // The hit list of the track at a position of the event's track
  // collection, or nullptr when the track has none.
  using HitListLookup = std::function<HitList const*(std::size_t position)>;

  class TrackMerger {
  public:
    explicit TrackMerger(MergeSettings const& settings);

    MergeSettings const& settings() const noexcept { return settings_; }
    MergeCounters const& counters() const noexcept { return counters_; }

    // Starts an event: every position of `tracks` unclaimed, nSlices
    // counted.  `tracks` must outlive the event's mergeSlice calls.
    void beginEvent(std::vector<Track> const& tracks, std::size_t nSlices, HitListLookup hitsOf);

    // Works on one slice of sliceHits hits whose tracks are sliceTracks (in
    // association order); appends its records and hit lists.  Returns the
    // number of records appended.
    std::size_t mergeSlice(std::size_t sliceHits,
                           std::span<Track const* const> sliceTracks,
                           std::vector<Track3D>& records,
                           std::vector<HitList>& hitLists);

  private:
    std::optional<std::size_t> position(Track const* t) const;
    HitList const& hitsAt(std::size_t position) const;
    double ambiguity(std::size_t x, std::size_t y) const;
    std::size_t simpleMerge(std::span<Track const* const> tracks,
                            std::vector<Track3D>& records,
                            std::vector<HitList>& hitLists);
    std::size_t twoViewMerge(std::span<Track const* const> tracks,
                             std::vector<Track3D>& records,
                             std::vector<HitList>& hitLists);

    MergeSettings settings_;
    MergeCounters counters_;

    // The event.
    Track const* first_{nullptr};
    std::size_t nEventTracks_{0};
    HitListLookup hitsOf_;
    std::vector<char> unseen_; // 1 while position k is not claimed by a slice

    // Working values of one slice, kept to reuse their storage.
    std::vector<std::size_t> fohlIndex_;
    std::vector<double> metric_;
    std::vector<char> used_;
  };

} // namespace kelopyx::trackmerge

#endif
