/*
 * Pairs X-view tracks with tracks of another view, slice by slice, and appends a record and a hit
 * list for each pair or leftover track. beginEvent has to come first: it stores where the event's
 * tracks start and how to look up their hits, and clears the claims that the event's slices share.
 * mergeSlice then applies the hit cut and hands the slice to twoViewMerge or simpleMerge. Both
 * turn track addresses into collection positions and use those to fetch hits. The counters run on
 * from event to event.
 */
#include "PatRec/TrackMerge.h"

#include "cetlib/exception.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace kelopyx::trackmerge {

  namespace {

    constexpr std::uint8_t kXView = 1;

    // A track read in the order of rising Z (end first when StartZ > EndZ).
    struct Rising {
      // Lo and hi rank Z alone; each V stays with its own Z end, so vLo can be larger than vHi.
      double vLo, vHi, zLo, zHi;
    };

    Rising rising(Track const& t)
    {
      // With equal Z the start stays first.
      if (t.StartZ() > t.EndZ()) return {t.EndV(), t.StartV(), t.EndZ(), t.StartZ()};
      return {t.StartV(), t.EndV(), t.StartZ(), t.EndZ()};
    }

    double absDiff(float a, float b) { return std::fabs(a - b); } // difference in single precision

    Track3D pairRecord(Rising const& x, Rising const& y, double zs, double ze)
    {
      // Both tracks must already be in rising order, or the V at one track's low end would be
      // joined to the V at the other's high end.
      return Track3D{true, 2, TVector3{x.vLo, y.vLo, zs}, TVector3{x.vHi, y.vHi, ze}};
    }

  } // namespace

  bool matchingMetricAccepted(std::string_view name) { return name == "dZ"; }

  std::optional<AmbiguityMetric> ambiguityMetricNamed(std::string_view name)
  {
    if (name == "length") return AmbiguityMetric::length;
    if (name == "nhits") return AmbiguityMetric::nhits;
    return std::nullopt;
  }

  double dZMetric(Track const& x, Track const& y)
  {
    double const xlo = std::min(x.StartZ(), x.EndZ()), xhi = std::max(x.StartZ(), x.EndZ());
    double const ylo = std::min(y.StartZ(), y.EndZ()), yhi = std::max(y.StartZ(), y.EndZ());
    // Z ranges 0 to 100 and 3 to 104 give -3 and -4, hence a metric of 5.
    double const dLow = xlo - ylo, dHigh = xhi - yhi;
    return std::sqrt(dLow * dLow + dHigh * dHigh);
  }

  double lengthOfTrackPair(Track const& x, Track const& y)
  {
    double const a = absDiff(x.EndV(), x.StartV()), b = absDiff(x.EndZ(), x.StartZ());
    double const c = absDiff(y.EndV(), y.StartV()), d = absDiff(y.EndZ(), y.StartZ());
    // One root over four squares, not the sum of two lengths: extents (3, 4) and (0, 12) give 13,
    // not 17.
    return std::sqrt(a * a + b * b + c * c + d * d);
  }

  Track3D mergedPairRecord(Track const& x, Track const& other)
  {
    auto const rx = rising(x), ry = rising(other);
    // Hit lists play no part here, unlike in twoViewMerge: Z ranges 10 to 50 and 8 to 45 give 8 to
    // 50.
    return pairRecord(rx, ry, std::min(rx.zLo, ry.zLo), std::max(rx.zHi, ry.zHi));
  }

  Track3D leftoverRecord(Track const& t)
  {
    // Start and end are kept as the track has them, so unlike a merged pair this record can run
    // from high Z to low.
    if (t.View() == kXView)
      return Track3D{false, 1, TVector3{t.StartV(), 0.0, t.StartZ()}, TVector3{t.EndV(), 0.0, t.EndZ()}};
    return Track3D{false, 0, TVector3{0.0, t.StartV(), t.StartZ()}, TVector3{0.0, t.EndV(), t.EndZ()}};
  }

  TrackMerger::TrackMerger(MergeSettings const& settings) : settings_{settings} {}

  void TrackMerger::beginEvent(std::vector<Track> const& tracks, std::size_t nSlices, HitListLookup hitsOf)
  {
    counters_.nSlices += static_cast<std::int32_t>(nSlices);
    // This points into the caller's vector; reallocating it before the event's last mergeSlice
    // would break position() and ambiguity().
    first_ = tracks.data();
    nEventTracks_ = tracks.size();
    hitsOf_ = std::move(hitsOf);
    unseen_.assign(nEventTracks_, 1);
  }

  std::optional<std::size_t> TrackMerger::position(Track const* t) const
  {
    // Identity: the address of element k of the collection.  Compared as
    // integers, since t may point anywhere.
    if (t == nullptr || first_ == nullptr) return std::nullopt;
    auto const base = reinterpret_cast<std::uintptr_t>(first_);
    auto const addr = reinterpret_cast<std::uintptr_t>(t);
    if (addr < base) return std::nullopt;
    auto const offset = addr - base;
    // A remainder means the address falls inside an element; the bound below also rejects the
    // address one past the last track.
    if (offset % sizeof(Track) != 0) return std::nullopt;
    auto const k = offset / sizeof(Track);
    if (k >= nEventTracks_) return std::nullopt;
    return k;
  }

  HitList const& TrackMerger::hitsAt(std::size_t position) const
  {
    // A null pointer raises the error, while a list that exists but is empty is accepted.
    HitList const* hits = hitsOf_ ? hitsOf_(position) : nullptr;
    if (hits == nullptr)
      throw cet::exception("Merge2DTracks")
        << "Track " << position << " of the track collection has no hit list: the track-to-hit-list "
        << "association holds no (available) entry for it.\n";
    return *hits;
  }

  double TrackMerger::ambiguity(std::size_t x, std::size_t y) const
  {
    // With nhits, a missing hit list raises the error as soon as the pair is compared, even if it
    // would not be merged; length reads no hits.
    if (settings_.ambiguity == AmbiguityMetric::nhits)
      return static_cast<double>(hitsAt(x).size() + hitsAt(y).size());
    return lengthOfTrackPair(first_[x], first_[y]);
  }

  std::size_t TrackMerger::mergeSlice(std::size_t sliceHits,
                                      std::span<Track const* const> sliceTracks,
                                      std::vector<Track3D>& records,
                                      std::vector<HitList>& hitLists)
  {
    // A slice with exactly minHits hits is processed.
    if (sliceHits < settings_.minHits) return 0;
    if (sliceTracks.empty()) return 0;
    // Counted before any pairing, so tracks of a slice that ends up without records are included.
    counters_.nTracks += static_cast<std::int32_t>(sliceTracks.size());
    if (settings_.simpleTwoViewMode) {
      if (sliceTracks.size() != 2)
        throw cet::exception("Merge2DTracks")
          << "SimpleTwoViewMode: a slice holds " << sliceTracks.size()
          << " tracks; exactly two (an X-view track, then a track of the other view) are needed.\n";
      return twoViewMerge(sliceTracks, records, hitLists);
    }
    return simpleMerge(sliceTracks, records, hitLists);
  }

  std::size_t TrackMerger::twoViewMerge(std::span<Track const* const> tracks,
                                        std::vector<Track3D>& records,
                                        std::vector<HitList>& hitLists)
  {
    Track const* x = tracks[0];
    Track const* y = tracks[1];
    if (x == nullptr || y == nullptr)
      throw cet::exception("Merge2DTracks")
        << "SimpleTwoViewMode: a track of a slice cannot be read: its reference in the track-to-slice "
        << "association does not resolve.\n";
    if (x->View() != kXView)
      throw cet::exception("Merge2DTracks")
        << "SimpleTwoViewMode: the first track of a slice has view " << int{x->View()}
        << "; it must be an X-view track (view 1).\n";
    if (y->View() == kXView)
      throw cet::exception("Merge2DTracks")
        << "SimpleTwoViewMode: the second track of a slice has view 1; it must be of the other view.\n";

    auto const rx = rising(*x), ry = rising(*y);
    auto const px = position(x), py = position(y);
    // A track outside the collection skips the slice without an error. Nothing is claimed in this
    // mode, so a track may be merged again in a later slice.
    if (!px || !py) return 0;

    HitList const& hx = hitsAt(*px);
    HitList const& hy = hitsAt(*py);
    double zs = std::min(rx.zLo, ry.zLo), ze = std::max(rx.zHi, ry.zHi);
    // The X track is tested first, so when both lists are empty the range is the other track's. V
    // values still come from both tracks.
    if (hx.empty()) {
      zs = ry.zLo;
      ze = ry.zHi;
    }
    else if (hy.empty()) {
      zs = rx.zLo;
      ze = rx.zHi;
    }
    HitList merged;
    merged.reserve(hx.size() + hy.size());
    merged.insert(merged.end(), hx.begin(), hx.end());
    merged.insert(merged.end(), hy.begin(), hy.end());

    records.push_back(pairRecord(rx, ry, zs, ze));
    hitLists.push_back(std::move(merged));
    ++counters_.nMergedTracks3D;
    ++counters_.nMergedTracks;
    return 1;
  }

  std::size_t TrackMerger::simpleMerge(std::span<Track const* const> tracks,
                                       std::vector<Track3D>& records,
                                       std::vector<HitList>& hitLists)
  {
    std::size_t const n = tracks.size();

    // Locate and claim every track; one not found spoils the slice, the
    // others stay claimed.
    fohlIndex_.clear();
    bool allFound = true;
    for (auto const* t : tracks) {
      auto const k = position(t);
      // A track listed twice in one slice fails here too, since its first entry cleared the flag.
      if (k && unseen_[*k]) {
        unseen_[*k] = 0;
        fohlIndex_.push_back(*k);
      }
      else
        allFound = false;
    }
    // Past this point fohlIndex_[i] is the position of tracks[i] and no pointer is null; the steps
    // below rely on both.
    if (!allFound) return 0;

    auto isX = [&](std::size_t i) { return tracks[i]->View() == kXView; };

    // Row x, column y, both indices within the slice.
    metric_.assign(n * n, kDummyMetric);
    for (std::size_t x = 0; x != n; ++x) {
      if (!isX(x)) continue;
      for (std::size_t y = 0; y != n; ++y)
        if (!isX(y)) metric_[x * n + y] = dZMetric(*tracks[x], *tracks[y]);
    }

    used_.assign(n, 0);
    std::size_t made = 0;
    std::size_t pairsMerged = 0;
    // Each pass merges the best remaining pair and retires its two tracks, so the loop ends at the
    // latest when one view runs out.
    for (;;) {
      double minMetric = kStartMinMetric;
      double ambiguityMetric = kStartAmbiguity;
      bool anyMin = false;
      std::size_t minX = 0, minY = 0;
      for (std::size_t x = 0; x != n; ++x) {
        if (!isX(x) || used_[x]) continue;
        for (std::size_t y = 0; y != n; ++y) {
          if (isX(y) || used_[y]) continue;
          double const m = metric_[x * n + y];
          if (m == kDummyMetric) continue;
          bool choose = false;
          double amb = 0.0;
          if (m < minMetric) {
            // Needed even without a tie, as the value that later pairs of equal metric must beat.
            amb = ambiguity(fohlIndex_[x], fohlIndex_[y]);
            choose = true;
          }
          else if (m == minMetric) {
            amb = ambiguity(fohlIndex_[x], fohlIndex_[y]);
            // Of two pairs at metric 2 with ambiguities 50 and 80, the second wins; at equal
            // ambiguity the earlier one stays.
            choose = amb > ambiguityMetric;
          }
          if (choose) {
            minMetric = m;
            minX = x;
            minY = y;
            anyMin = true;
            ambiguityMetric = amb;
          }
        }
      }
      // With threshold 10 and alwaysMergeMin, a best pair at 12 is merged if it is the slice's
      // first; after a merge at 4, a pair at 12 ends the loop.
      bool const merge =
        anyMin && (minMetric < settings_.metricThreshold || (settings_.alwaysMergeMin && pairsMerged == 0));
      if (!merge) break;

      used_[minX] = used_[minY] = 1;
      // Both lists are fetched before anything is appended, so a missing one leaves records and
      // hitLists equally long.
      HitList const& hx = hitsAt(fohlIndex_[minX]);
      HitList const& hy = hitsAt(fohlIndex_[minY]);
      HitList merged;
      merged.reserve(hx.size() + hy.size());
      merged.insert(merged.end(), hx.begin(), hx.end());
      merged.insert(merged.end(), hy.begin(), hy.end());
      records.push_back(mergedPairRecord(*tracks[minX], *tracks[minY]));
      hitLists.push_back(std::move(merged));
      ++pairsMerged;
      ++made;
      ++counters_.nMergedTracks3D;
    }

    for (std::size_t i = 0; i != n; ++i) {
      if (used_[i]) continue;
      HitList const& hits = hitsAt(fohlIndex_[i]);
      records.push_back(leftoverRecord(*tracks[i]));
      hitLists.push_back(hits);
      ++made;
      ++counters_.nMergedTracks2D;
    }
    // Pairs and leftovers together, added once the whole slice is done.
    counters_.nMergedTracks += static_cast<std::int32_t>(made);
    return made;
  }

} // namespace kelopyx::trackmerge
