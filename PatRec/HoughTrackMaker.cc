#include "PatRec/HoughTrackMaker.h"

#include "art/Utilities/Exception.h"

#include <algorithm>
#include <cmath>
#include <iostream>

namespace kelopyx {

  namespace {

    // The grid: cosines from -cos_max to cos_max, distances from -rho_max
    // to rho_max (the distance of the farthest channels of the full
    // detector from its centre), 100 bins each; single precision.
    constexpr float cos_max = 1.0f;
    constexpr float rho_max = 828.6f;
    constexpr float cos_wid = 2.0f * cos_max / 100;
    constexpr float rho_wid = 2.0f * rho_max / 100;

    // The bin of a value already shifted and scaled: truncated toward
    // zero, 100 kept in the last bin; -1 when there is no bin for it.
    int gridBin(float scaled)
    {
      if (!(scaled > -1.0f && scaled < 101.0f)) return -1;
      int const b = static_cast<int>(scaled);
      return b == 100 ? 99 : b;
    }

    int viewIndex(DAQHit const& h) { return h.View().val == 1 ? 0 : 1; }

  } // namespace

  HoughTrackMaker::HoughTrackMaker(fhicl::ParameterSet const& pset)
    : _tdcSigma{pset.get<std::uint64_t>("max_tdc_separation")}
    , _planeSigma{pset.get<std::int32_t>("max_plane_separation")}
    , _cellSigma{pset.get<std::int32_t>("max_cell_separation")}
    , _vCut{pset.get<float>("velocity_cut")}
    , _minPointsToTag{static_cast<std::uint32_t>(pset.get<std::int32_t>("minimum_points_to_tag"))}
    , _minHitsPerTrack{static_cast<std::uint32_t>(pset.get<std::int32_t>("minimum_hits_per_track"))}
    , _maxHitsInSlice{static_cast<std::uint32_t>(pset.get<std::int32_t>("maximum_hits_per_slice"))}
    , flag_{}
    , pool_location_{}
    , tracks_{std::make_unique<std::vector<Track>>()}
    , track_hits_{std::make_unique<std::vector<HitList>>()}
  {}

  HoughTrackMaker::HoughTrackMaker(HoughTrackMaker const& other, tbb::split)
    : _tdcSigma{other._tdcSigma}
    , _planeSigma{other._planeSigma}
    , _cellSigma{other._cellSigma}
    , _vCut{other._vCut}
    , _minPointsToTag{other._minPointsToTag}
    , _minHitsPerTrack{other._minHitsPerTrack}
    , _maxHitsInSlice{other._maxHitsInSlice}
    , flag_{}
    , pool_location_{}
    , tracks_{std::make_unique<std::vector<Track>>()}
    , track_hits_{std::make_unique<std::vector<HitList>>()}
  {}

  // record_chunks_ frees the pooled records.
  HoughTrackMaker::~HoughTrackMaker() = default;

  HoughPoint* HoughTrackMaker::newRecord()
  {
    if (chunk_used_ == kChunk) {
      record_chunks_.push_back(std::make_unique<HoughPoint[]>(kChunk));
      chunk_used_ = 0;
    }
    return &record_chunks_.back()[chunk_used_++];
  }

  void HoughTrackMaker::operator()(br_t const& range)
  {
    for (auto it = range.begin(); it != range.end(); ++it)
      do_like_tolm(*it);
  }

  void HoughTrackMaker::do_serial(art::PtrVector<HitList> const& slices)
  {
    for (auto const& slice : slices)
      do_like_tolm(slice);
  }

  void HoughTrackMaker::join(HoughTrackMaker const& other)
  {
    tracks_->insert(tracks_->end(), other.tracks_->begin(), other.tracks_->end());
    track_hits_->insert(track_hits_->end(), other.track_hits_->begin(), other.track_hits_->end());
    track_slice_.insert(track_slice_.end(), other.track_slice_.begin(), other.track_slice_.end());
  }

  bool HoughTrackMaker::do_like_tolm(art::Ptr<HitList> slice)
  {
    HitList const& hits = *slice;
    if (hits.size() > _maxHitsInSlice) return false;
    auto const n = static_cast<std::uint32_t>(hits.size());

    // Only the bins filed in the previous slice can be set.
    for (auto const bin : filed_) {
      (&flag_[0][0][0])[bin] = false;
      (&pool_location_[0][0][0])[bin] = 0;
    }
    filed_.clear();

    keys_.clear();
    coords_.clear();
    for (auto const& h : hits) {
      keys_.push_back(HitKey{h.Plane().val, h.Cell().val, h.TDC().val, h.View().val, viewIndex(h)});
      coords_.emplace_back((static_cast<int>(h.Plane().val) - 480) * 1.6795, h.Cell().val - 191.5);
    }

    // The pairs that pass the cuts (PairCutter's, then the velocity cut and
    // the grid), found over the hits ordered by view value and plane: each
    // pair is met once, from whichever of its hits comes first in that
    // order, and the search from a hit stops at the first hit of another
    // view or beyond the plane limit instead of trying every later hit.
    // The point is still built from the pair as (earlier, later) in slice
    // order.
    byPlane_.resize(n);
    for (std::uint32_t k = 0; k != n; ++k)
      byPlane_[k] = std::uint64_t{keys_[k].view} << 48 | std::uint64_t(keys_[k].plane) << 32 | k;
    std::sort(byPlane_.begin(), byPlane_.end());
    accepted_.clear();
    for (std::uint32_t p = 0; p < n; ++p) {
      auto const a = static_cast<std::uint32_t>(byPlane_[p]);
      HitKey const ka = keys_[a];
      for (std::uint32_t q = p + 1; q < n; ++q) {
        auto const b = static_cast<std::uint32_t>(byPlane_[q]);
        HitKey const& kb = keys_[b];
        if (kb.view != ka.view || kb.plane - ka.plane > _planeSigma) break;
        if (kb.plane == ka.plane && kb.cell == ka.cell) continue;
        if ((ka.cell > kb.cell ? ka.cell - kb.cell : kb.cell - ka.cell) > _cellSigma) continue;
        if ((ka.tdc > kb.tdc ? ka.tdc - kb.tdc : kb.tdc - ka.tdc) > _tdcSigma) continue;
        std::uint32_t const i = a < b ? a : b, j = a < b ? b : a;
        HoughPoint const point{hits[i], coords_[i], hits[j], coords_[j]};
        if (std::abs(point.getVpro()) > _vCut) continue;
        int const c = gridBin((point.getCosv() + cos_max) / cos_wid);
        int const d = gridBin((point.getDoca() + rho_max) / rho_wid);
        if (c < 0 || d < 0) continue; // no bin for it
        accepted_.push_back(Accepted{point, i, j, ka.vindex, c, d});
      }
    }

    // The pairs in slice order (by i, then j: a counting sort by j, then a
    // stable one by i), as the points are filed and the tags numbered.
    auto const nPairs = static_cast<std::uint32_t>(accepted_.size());
    byJ_.resize(nPairs);
    pairOrder_.resize(nPairs);
    auto const countingSort = [&](auto key, std::vector<std::uint32_t> const* from, std::vector<std::uint32_t>& to) {
      counts_.assign(n + 1, 0);
      for (std::uint32_t k = 0; k != nPairs; ++k)
        ++counts_[key(accepted_[k]) + 1];
      for (std::uint32_t h = 1; h <= n; ++h)
        counts_[h] += counts_[h - 1];
      for (std::uint32_t k = 0; k != nPairs; ++k) {
        std::uint32_t const e = from ? (*from)[k] : k;
        to[counts_[key(accepted_[e])]++] = e;
      }
    };
    countingSort([](Accepted const& x) { return x.j; }, nullptr, byJ_);
    countingSort([](Accepted const& x) { return x.i; }, &byJ_, pairOrder_);

    std::vector<int> c_tag, d_tag, view_tag;
    for (auto const e : pairOrder_) {
      Accepted const& x = accepted_[e];
      int const v = x.v, c = x.c, d = x.d;
      auto& pool = pair_pool_[v][c][d];
      std::uint32_t const nIn = pool_location_[v][c][d];
      if (pool.size() > nIn)
        *pool[nIn] = x.point;
      else
        pool.push_back(&(*newRecord() = x.point));
      pool_location_[v][c][d] = nIn + 1;
      if (nIn == 0) filed_.push_back(static_cast<std::uint32_t>((v * fcGrid_ + c) * fdGrid_ + d));
      if (!flag_[v][c][d] && nIn >= _minPointsToTag) {
        flag_[v][c][d] = true;
        c_tag.push_back(c);
        d_tag.push_back(d);
        view_tag.push_back(v);
      }
    }
    if (c_tag.empty()) return false;

    // Groups of neighbouring tags of one view index, in the order of their
    // first tags; the search from a joining tag goes one step only.
    std::size_t const nTags = c_tag.size();
    std::vector<bool> visited(nTags, false);
    std::vector<std::vector<std::size_t>> groups;
    auto const near = [&](std::size_t a, std::size_t b) {
      return std::abs(c_tag[a] - c_tag[b]) <= 2 && std::abs(d_tag[a] - d_tag[b]) <= 2;
    };
    for (std::size_t i = 0; i != nTags; ++i) {
      if (visited[i]) continue;
      visited[i] = true;
      std::vector<std::size_t> group{i};
      for (std::size_t j = i + 1; j < nTags; ++j) {
        if (visited[j] || view_tag[j] != view_tag[i]) continue;
        if (c_tag[i] <= 2 && c_tag[j] <= 2) {
          visited[j] = true;
          group.push_back(j);
        } else if (near(i, j)) {
          visited[j] = true;
          group.push_back(j);
          for (std::size_t k = j - 1; k < nTags; ++k) {
            if (visited[k] || view_tag[k] != view_tag[j]) continue;
            if (near(k, j)) {
              visited[k] = true;
              group.push_back(k);
            }
          }
        }
      }
      groups.push_back(std::move(group));
    }

    // Each hit's class under hitcomp (hits equal in time, plane and cell
    // share one), ranked in hitcomp's order.  A candidate is kept as its
    // hits' (class, arrival) in a vector: sorted, the first arrival of each
    // class in class order is what a std::set under hitcomp would hold.
    hitClass_.resize(n);
    byHitcomp_.resize(n);
    for (std::uint32_t k = 0; k != n; ++k)
      byHitcomp_[k] = k;
    auto const less = [&](std::uint32_t a, std::uint32_t b) {
      auto const &ka = keys_[a], &kb = keys_[b];
      if (ka.tdc != kb.tdc) return ka.tdc < kb.tdc;
      if (ka.plane != kb.plane) return ka.plane < kb.plane;
      return ka.cell < kb.cell;
    };
    std::sort(byHitcomp_.begin(), byHitcomp_.end(), less);
    for (std::uint32_t k = 0, rank = 0; k != n; ++k) {
      if (k != 0 && less(byHitcomp_[k - 1], byHitcomp_[k])) ++rank;
      hitClass_[byHitcomp_[k]] = rank;
    }

    // inGroup_[h] == g + 1: hit h was offered to the candidate of group g
    // already; offering it again would change nothing.
    inGroup_.assign(n, 0);
    for (std::size_t g = 0; g != groups.size(); ++g) {
      auto const& group = groups[g];
      int const v = view_tag[group.front()];
      candidate_.clear();
      arrived_.clear();
      auto const offer = [&](DAQHit const& h) {
        auto const pos = static_cast<std::uint32_t>(&h - hits.data());
        auto& mark = inGroup_[pos];
        if (mark == g + 1) return;
        mark = g + 1;
        candidate_.push_back(std::uint64_t{hitClass_[pos]} << 32 | arrived_.size());
        arrived_.push_back(pos);
      };
      for (auto const t : group) {
        auto const& pool = pair_pool_[v][c_tag[t]][d_tag[t]];
        std::uint32_t const nIn = pool_location_[v][c_tag[t]][d_tag[t]];
        for (std::uint32_t r = 0; r != nIn; ++r) {
          offer(pool[r]->getCh1());
          offer(pool[r]->getCh2());
        }
      }
      std::sort(candidate_.begin(), candidate_.end());
      // Keep the first arrival of each class, in class order.
      std::size_t kept = 0;
      for (std::size_t k = 0; k != candidate_.size(); ++k)
        if (kept == 0 || candidate_[k] >> 32 != candidate_[kept - 1] >> 32) candidate_[kept++] = candidate_[k];
      candidate_.resize(kept);
      if (candidate_.size() < _minHitsPerTrack) continue;

      auto const hitOf = [&](std::uint64_t entry) -> DAQHit const& {
        return hits[arrived_[static_cast<std::uint32_t>(entry)]];
      };
      DAQHit const& first = hitOf(candidate_.front());
      kelopyx::TDC startT = first.TDC(), endT = hitOf(candidate_.back()).TDC();
      float startPlane = first.Plane().val, endPlane = startPlane;
      float startCell = first.Cell().val, endCell = startCell;
      int const c0 = c_tag[group.front()];
      bool const byPlane = c0 >= 24 && c0 <= 74;
      HitList trackHits;
      trackHits.reserve(candidate_.size());
      for (auto const entry : candidate_) {
        DAQHit const& h = hitOf(entry);
        float const plane = h.Plane().val, cell = h.Cell().val;
        float const walked = byPlane ? plane : cell;
        if (walked < (byPlane ? startPlane : startCell)) {
          startPlane = plane;
          startCell = cell;
          startT = h.TDC();
        } else if (walked > (byPlane ? endPlane : endCell)) {
          endPlane = plane;
          endCell = cell;
          endT = h.TDC();
        }
        trackHits.push_back(h);
      }

      tracks_->emplace_back(static_cast<std::uint8_t>(v == 0 ? 1 : 2), 0.0f, startCell, startPlane, startT, endCell,
                            endPlane, endT);
      track_hits_->push_back(std::move(trackHits));
      track_slice_.push_back(slice);
    }
    return true;
  }

  void HoughTrackMaker::create_associations(art::EDFilter const& module,
                                            art::Event& e,
                                            art::Assns<Track, HitList>& trackHits,
                                            art::Assns<Track, HitList>& trackSlice) const
  {
    if (tracks_->size() != track_hits_->size() || tracks_->size() != track_slice_.size()) {
      std::cerr << "\n\tThe number of tracks, associated track hit lists, and "
                << "slice indexes is not the same!"
                << "\n\t\ttracks:        " << tracks_->size() << "\n\t\thit lists:     " << track_hits_->size()
                << "\n\t\tslice indexes: " << track_slice_.size() << std::endl;
      throw art::Exception(art::errors::LogicError)
        << "HoughTrackMaker: " << tracks_->size() << " tracks, " << track_hits_->size() << " hit lists and "
        << track_slice_.size() << " slice references";
    }
    auto const trackID = module.getProductID<std::vector<Track>>(e);
    auto const hitsID = module.getProductID<std::vector<HitList>>(e);
    auto const* trackGetter = e.productGetter(trackID);
    auto const* hitsGetter = e.productGetter(hitsID);
    for (std::size_t k = 0; k != tracks_->size(); ++k) {
      art::Ptr<Track> const track{trackID, k, trackGetter};
      trackHits.addSingle(track, art::Ptr<HitList>{hitsID, k, hitsGetter});
      trackSlice.addSingle(track, track_slice_[k]);
    }
  }

  void HoughTrackMaker::move_collections_into_event(art::Event& e)
  {
    e.put(std::move(tracks_));
    e.put(std::move(track_hits_));
  }

} // namespace kelopyx
