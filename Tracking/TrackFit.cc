#include "Tracking/TrackFit.h"
#include "Tracking/AnnealedFit.h"
#include "Tracking/PluginConfig.h"
#include "Tracking/SeedWeights.h"

#include "PYXBaseDataProducts/Track.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/InputTag.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <ranges>
#include <span>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

namespace kelopyx {

  namespace {

    using V = std::vector<double>;

    // The time order of hits (CompareDAQHit<TDC>: TDC value, then plane,
    // then cell) on a small key, with the hit's position in its slice.
    struct TimeKey {
      std::uint64_t tdc;
      std::uint32_t planeCell;
      std::size_t index;
      bool operator<(TimeKey const& o) const { return tdc != o.tdc ? tdc < o.tdc : planeCell < o.planeCell; }
    };
    static_assert(sizeof(Plane::value_type) <= 2 && sizeof(Cell::value_type) <= 2, "plane and cell share one word");

    TimeKey timeKey(DAQHit const& h, std::size_t index)
    {
      return {h.TDC().val, std::uint32_t{h.Plane().val} << 16 | h.Cell().val, index};
    }

    // fitSlice's working space: the views' lists (cells, planes, weights),
    // the positions of the selected hits, and the time-order keys with the
    // counting sort's space.
    struct SliceSpace {
      V xzViewX, xzViewZ, xzViewW, yzViewY, yzViewZ, yzViewW;
      std::vector<std::size_t> pickX, pickY;
      std::vector<TimeKey> keys, sorted;
      std::vector<std::size_t> place;
    };

    // FitView's and LinFitMinDperp's: the hits' distances from a line (and,
    // in the same block, the following pass's weights made ahead).
    struct FitSpace {
      V dist;
    };

  } // namespace

  // Working space of one TrackFit.  A call that reaches steps a derived
  // class may replace holds its part for its duration (Lent below); the
  // seed count, which calls nothing, uses its part in place.
  namespace {

    // A part of the working space, and whether a call is using it.
    template <class T>
    struct Part {
      T space;
      bool inUse = false;
    };

  } // namespace

  struct TrackFit::Workspace {
    Part<SliceSpace> slice;
    SeedScratch seeds;
    Part<FitSpace> fit;
  };

  namespace {

    // A part of the working space for one call.  A call made while the
    // part is in use (a replaced step that fits again with the same object)
    // works in space of its own.
    template <class T>
    class Lent {
    public:
      explicit Lent(Part<T>& part) : part_{part}, nested_{part.inUse}
      {
        if (nested_)
          own_.emplace();
        else
          part_.inUse = true;
      }
      ~Lent()
      {
        if (!nested_) part_.inUse = false;
      }
      Lent(Lent const&) = delete;
      Lent& operator=(Lent const&) = delete;
      T& operator*() { return nested_ ? *own_ : part_.space; }
      T* operator->() { return &**this; }

    private:
      Part<T>& part_;
      bool const nested_;
      std::optional<T> own_;
    };

    bool sameAnnealing(linefit::Annealing const& a, linefit::Annealing const& b)
    {
      auto const bits = [](double v) { return std::bit_cast<std::uint64_t>(v); };
      return bits(a.R) == bits(b.R) && bits(a.T) == bits(b.T) && bits(a.numerator) == bits(b.numerator);
    }

    // ------------------------------------------------------ FitView's passes

    // FitView on either kind of steps (below): `steps` reweights the hits
    // from a pass's line and fits the pass's line with the least
    // perpendicular distances (it may make the following pass's weights
    // ahead, from the annealing it is given).
    template <class Steps>
    void annealView(Steps& steps,
                    V const& fR,
                    V const& fT,
                    V const& x,
                    V const& zx,
                    V& wx,
                    double* start,
                    double* end)
    {
      std::size_t const passes = fR.size();
      linefit::PassLine line;
      linefit::Annealing current, following; // of this pass and the next
      for (std::size_t i = 0; i < passes; ++i) {
        if (i > 0) steps.reweight(line.ends, current = following);
        if (zx.size() != wx.size() || zx.size() != x.size() || x.size() < 2) return;
        bool const last = i + 1 == passes;
        if (!last) following = linefit::annealing(fR[i + 1], fT[i + 1]);
        line = linefit::passLine(steps.perpendicularFit(last ? nullptr : &following));
      }
      linefit::writeEnds(line, zx, wx, start, end);
    }

    // The steps reached through the object: every replaced step is used,
    // one call per hit where FitView computes per hit.
    class StepsThroughObject {
    public:
      StepsThroughObject(TrackFit& fit, Part<FitSpace>& space, V const& x, V const& zx, V& wx)
        : fit_{fit}, space_{space}, x_{x}, zx_{zx}, wx_{wx}
      {}

      void reweight(linefit::Segment const& line, linefit::Annealing const& a)
      {
        Lent<FitSpace> s{space_};
        std::size_t const n = wx_.size();
        s->dist.resize(n);
        for (std::size_t j = 0; j < n; ++j)
          s->dist[j] = fit_.DsqrToLine(zx_[j], x_[j], line.x1, line.y1, line.x2, line.y2);
        linefit::annealedWeights(n, s->dist.data(), a, wx_.data());
      }

      linefit::Segment perpendicularFit(linefit::Annealing const*)
      {
        linefit::Segment l;
        fit_.LinFitMinDperp(zx_, x_, wx_, &l.x1, &l.y1, &l.x2, &l.y2);
        return l;
      }

    private:
      TrackFit& fit_;
      Part<FitSpace>& space_;
      V const& x_;
      V const& zx_;
      V& wx_;
    };

    // The steps of a plain TrackFit taken over all hits at once, on finite
    // hits: what LinFitMinDperp, LinFit, UtilLinFit and DsqrToLine compute,
    // from the same pieces, in loops that run on several hits at a time:
    //  * LinFit's extremes (over all hits) are found once.  From pass 1 on
    //    every weight is at least eps, so they are also the extremes of the
    //    weighted hits that LinFitMinDperp takes.
    //  * One sweep gathers the weighted sums of both line fits (UtilLinFit's
    //    are the same sums, the axes crossed when the hits spread more along
    //    the cells).
    //  * The perpendicular line almost always wins against LinFit's (its
    //    chi2 sums perpendicular distances, LinFit's distances along an
    //    axis), so with its distances the following pass's weights are made
    //    at once, and the sweep for its chi2 also gathers their sums.  They
    //    are taken when the pass's line is that line to the last bit.
    //  * Rare branches (upright weighted hits, all hits in one point) call
    //    the steps themselves.
    class DirectSteps {
    public:
      DirectSteps(TrackFit& fit, FitSpace& space, V const& x, V const& zx, V& wx)
        : fit_{fit}
        , x_{x}
        , zx_{zx}
        , wx_{wx}
        , n_{x.size()}
        , z_{zx.data()}
        , c_{x.data()}
        , w_{wx.data()}
        , all_{linefit::pointBox(n_, z_, c_)}
        , linShape_{linefit::linFitShape(all_)}
        , withYX_{linShape_ == linefit::LinFitShape::alongY}
        , box_{linefit::weightedBox(n_, z_, c_, w_)}
        , sums_{linefit::weightedSums(n_, z_, c_, w_, withYX_)}
      {
        // Both in one block, the next weights half a page (mod 4096 bytes)
        // after the distances: a sweep that reads the one and writes the
        // other then never stalls on addresses that look alike to the
        // processor.
        std::size_t const gap = (256 + 512 - n_ % 512) % 512;
        if (space.dist.size() < 2 * n_ + gap) space.dist.resize(2 * n_ + gap);
        dist_ = space.dist.data();
        next_ = dist_ + n_ + gap;
      }

      void reweight(linefit::Segment const& line, linefit::Annealing const& a)
      {
        if (prepared_ && linefit::sameBits(line, preparedLine_) && sameAnnealing(a, preparedAnnealing_)) {
          std::copy(next_, next_ + n_, w_);
          sums_ = preparedSums_;
        }
        else {
          linefit::squaredDistances(n_, z_, c_, linefit::LineDistance{line}, dist_);
          linefit::annealedWeights(n_, dist_, a, w_);
          sums_ = linefit::weightedSums(n_, z_, c_, w_, withYX_);
        }
        prepared_ = false;
        box_ = all_;
      }

      linefit::Segment perpendicularFit(linefit::Annealing const* following)
      {
        switch (linefit::perpShape(box_)) {
        case linefit::PerpShape::flat: return linefit::corners(box_);
        case linefit::PerpShape::upright: {
          linefit::Segment s;
          fit_.TrackFit::LinFitMinDperp(zx_, x_, wx_, &s.x1, &s.y1, &s.x2, &s.y2);
          return s;
        }
        case linefit::PerpShape::sloped: break;
        }
        linefit::checkWeightSum(sums_.w);
        linefit::Segment const perpendicular = linefit::perpendicularLine(sums_, box_);
        double chi2Lin = 0;
        linefit::Segment const lin = linFit(chi2Lin);

        linefit::squaredDistances(n_, z_, c_, linefit::LineDistance{perpendicular}, dist_);
        double chi2 = 0;
        linefit::Sums followingSums;
        if (following) {
          linefit::annealedWeights(n_, dist_, *following, next_);
          chi2 = linefit::weightedSumAndSums(n_, w_, dist_, z_, c_, next_, withYX_, followingSums);
        }
        else {
          chi2 = linefit::weightedSum(n_, w_, dist_);
        }
        if (linefit::linFitWins(chi2, chi2Lin)) return lin;
        if (following) {
          prepared_ = true;
          preparedLine_ = perpendicular;
          preparedAnnealing_ = *following;
          preparedSums_ = followingSums;
        }
        return perpendicular;
      }

    private:
      // LinFit on the hits, from the sums of this pass's weights.
      linefit::Segment linFit(double& chi2)
      {
        double m = 0, b = 0;
        switch (linShape_) {
        case linefit::LinFitShape::onePoint: {
          linefit::Segment s;
          chi2 = fit_.TrackFit::LinFit(zx_, x_, wx_, &s.x1, &s.y1, &s.x2, &s.y2);
          return s;
        }
        case linefit::LinFitShape::alongY:
          chi2 = linefit::leastSquares(linefit::crossed(sums_), m, b);
          return linefit::crossed(linefit::along(all_.ylo, all_.yhi, m, b));
        case linefit::LinFitShape::alongX: break;
        }
        chi2 = linefit::leastSquares(sums_, m, b);
        return linefit::along(all_.xlo, all_.xhi, m, b);
      }

      TrackFit& fit_;
      V const& x_;
      V const& zx_;
      V& wx_;
      std::size_t const n_;
      double const* const z_; // planes: the abscissa
      double const* const c_; // cells: the ordinate
      double* const w_;
      double* dist_ = nullptr;
      double* next_ = nullptr;
      linefit::Box const all_; // LinFit's extremes
      linefit::LinFitShape const linShape_;
      bool const withYX_;
      linefit::Box box_;     // LinFitMinDperp's extremes of this pass's weights
      linefit::Sums sums_;   // the sums of this pass's weights
      bool prepared_ = false; // the following pass's weights are in next_
      linefit::Segment preparedLine_;
      linefit::Annealing preparedAnnealing_;
      linefit::Sums preparedSums_;
    };

    // --------------------------------------------------------- the module

    // Puts keys in time order.  A track's hits span few ticks: a counting
    // sort on the tick (the slice's order kept within a tick) and then an
    // insertion sort of each tick's few hits by plane and cell, which the
    // slice's plane order mostly gives already; keys spread over many
    // ticks take a comparison sort.  `place` and `sorted` are working
    // space.
    void sortByTime(std::vector<TimeKey>& keys, std::vector<std::size_t>& place, std::vector<TimeKey>& sorted)
    {
      std::size_t const n = keys.size();
      if (std::is_sorted(keys.begin(), keys.end())) return;
      auto const [lo, hi] = std::minmax_element(
        keys.begin(), keys.end(), [](TimeKey const& a, TimeKey const& b) { return a.tdc < b.tdc; });
      std::uint64_t const first = lo->tdc;
      std::uint64_t const span = hi->tdc - first;
      if (span > 4 * n + 64) {
        std::sort(keys.begin(), keys.end());
        return;
      }
      place.assign(span + 2, 0);
      for (auto const& k : keys)
        ++place[k.tdc - first + 1];
      for (std::size_t t = 1; t < place.size(); ++t)
        place[t] += place[t - 1];
      sorted.resize(n);
      for (auto const& k : keys)
        sorted[place[k.tdc - first]++] = k;
      auto const beforeInItsTick = [](TimeKey const& a, TimeKey const& b) {
        return a.tdc == b.tdc && a.planeCell < b.planeCell;
      };
      for (std::size_t i = 1; i < n; ++i)
        for (std::size_t j = i; j > 0 && beforeInItsTick(sorted[j], sorted[j - 1]); --j)
          std::swap(sorted[j], sorted[j - 1]);
      keys.swap(sorted);
    }

    using TrackList = std::vector<Track>;
    using SliceList = std::vector<HitList>;
    using TrackHitAssns = art::Assns<Track, HitList>;

    // Selection line through two end points (plane, cell).
    struct Line {
      double slope = 0;
      double intercept = 0;
    };

    Line lineThrough(double const* start, double const* end)
    {
      Line l;
      l.slope = (start[1] - end[1]) / (start[0] - end[0]);
      l.intercept = start[1] - start[0] * l.slope;
      return l;
    }

    Track makeTrack(std::uint8_t view, double const* start, double const* end)
    {
      return Track{view,
                   0.f,
                   static_cast<float>(start[1]),
                   static_cast<float>(start[0]),
                   TDC{0},
                   static_cast<float>(end[1]),
                   static_cast<float>(end[0]),
                   TDC{0}};
    }

    // Asks for a slice's hits to be brought into the cache while the slice
    // before it is fitted: each slice is a block of its own, which the
    // processor does not fetch ahead by itself.
    void prefetchHits(HitList const& slice)
    {
      constexpr std::size_t kLine = 64;
      auto const* first = reinterpret_cast<char const*>(slice.data());
      std::size_t const bytes = slice.size() * sizeof(DAQHit);
      for (std::size_t b = 0; b < bytes; b += kLine)
        __builtin_prefetch(first + b);
    }

    std::string padded(std::string label)
    {
      label.resize(std::max<std::size_t>(label.size(), 30), ' ');
      return label;
    }

  } // namespace

  // The keys are checked against the list before any is read (the braces
  // evaluate the two arguments in order).
  TrackFit::TrackFit(fhicl::ParameterSet const& pset)
    : TrackFit{config::checkedModuleConfig(pset, config::kTrackFitKeys), config::readTrackFitConfig(pset)}
  {}

  TrackFit::TrackFit(fhicl::ParameterSet const& checked, TrackFitConfig const& config)
    : art::EDProducer{checked}
    , fSliceLabel{config.sliceLabel}
    , fSliceInstance{config.sliceInstance}
    , fDHitGood{config.fit.dHitGood}
    , fSortOutputHits{config.fit.sortOutputHits}
    , fR{linefit::annealingRadii(fDHitGood)}
    , fT{linefit::annealingTemperatures()}
    , _assn_to_slice_instance{config.assnToSliceInstance}
    , n_events{0}
    , n_slices_input{0}
    , n_tracks_output{0}
    , fWorkspace{std::make_unique<Workspace>()}
  {
    produces<TrackList>();
    produces<SliceList>();
    produces<TrackHitAssns>();
    produces<TrackHitAssns>(_assn_to_slice_instance);
  }

  TrackFit::~TrackFit() = default;

  // ---------------------------------------------------------------- the fit

  void TrackFit::SeedWeights(std::vector<double> const& x,
                             std::vector<double> const& zx,
                             std::vector<double> const& /* y */,
                             std::vector<double> const& zy,
                             std::vector<double>& w)
  {
    // The count calls nothing through the object: its space is used in
    // place.
    seedWeights(x, zx, zy, w, fWorkspace->seeds);
  }

  double TrackFit::DsqrToLine(double x0, double y0, double x1, double y1, double x2, double y2)
  {
    return linefit::LineDistance{{x1, y1, x2, y2}}(x0, y0);
  }

  double TrackFit::UtilLinFit(std::vector<double> const& x,
                              std::vector<double> const& y,
                              std::vector<double> const& w,
                              double& m,
                              double& c)
  {
    assert(x.size() == y.size() && x.size() == w.size());
    assert(x.size() >= 2);
    return linefit::leastSquares(linefit::weightedSums(x.size(), x.data(), y.data(), w.data(), false), m, c);
  }

  double TrackFit::LinFit(std::vector<double> const& x,
                          std::vector<double> const& y,
                          std::vector<double> const& w,
                          double* x1,
                          double* y1,
                          double* x2,
                          double* y2)
  {
    assert(x.size() == y.size() && x.size() == w.size());
    assert(x.size() >= 2);
    linefit::Box const box = linefit::pointBox(x.size(), x.data(), y.data());
    linefit::Segment line;
    switch (linefit::linFitShape(box)) {
    case linefit::LinFitShape::onePoint:
      std::cerr << __FILE__ << ":" << __LINE__ << " All points identical in line fit!" << std::endl;
      line = linefit::corners(box);
      *x1 = line.x1;
      *y1 = line.y1;
      *x2 = line.x2;
      *y2 = line.y2;
      return 0;
    case linefit::LinFitShape::alongY:
      // Along the ordinate: fit x on y, with the outputs crossed.
      return LinFit(y, x, w, y1, x1, y2, x2);
    case linefit::LinFitShape::alongX: break;
    }
    double m = 0, c = 0;
    double const chi2 = UtilLinFit(x, y, w, m, c);
    line = linefit::along(box.xlo, box.xhi, m, c);
    *x1 = line.x1;
    *y1 = line.y1;
    *x2 = line.x2;
    *y2 = line.y2;
    return chi2;
  }

  double TrackFit::LinFitMinDperp(std::vector<double> const& x,
                                  std::vector<double> const& y,
                                  std::vector<double> const& w,
                                  double* x1,
                                  double* y1,
                                  double* x2,
                                  double* y2)
  {
    auto const write = [&](linefit::Segment const& s) {
      *x1 = s.x1;
      *y1 = s.y1;
      *x2 = s.x2;
      *y2 = s.y2;
    };
    std::size_t const n = w.size();
    linefit::Box const box = linefit::weightedBox(n, x.data(), y.data(), w.data());
    switch (linefit::perpShape(box)) {
    case linefit::PerpShape::flat: write(linefit::corners(box)); return 0;
    case linefit::PerpShape::upright: {
      linefit::Segment swapped;
      double const chi2 = LinFitMinDperp(y, x, w, &swapped.x1, &swapped.y1, &swapped.x2, &swapped.y2);
      write(linefit::upright(box, swapped));
      return chi2;
    }
    case linefit::PerpShape::sloped: break;
    }

    linefit::Sums const sums = linefit::weightedSums(n, x.data(), y.data(), w.data(), false);
    linefit::checkWeightSum(sums.w);
    linefit::Segment const perpendicular = linefit::perpendicularLine(sums, box);
    write(perpendicular);

    double chi2 = 0;
    {
      Lent<FitSpace> space{fWorkspace->fit};
      space->dist.resize(n);
      for (std::size_t i = 0; i < n; ++i)
        space->dist[i] = DsqrToLine(x[i], y[i], *x1, *y1, *x2, *y2);
      chi2 = linefit::weightedSum(n, w.data(), space->dist.data());
    }

    linefit::Segment lin;
    double const chi2lin = LinFit(x, y, w, &lin.x1, &lin.y1, &lin.x2, &lin.y2);
    if (linefit::linFitWins(chi2, chi2lin)) {
      write(lin);
      chi2 = chi2lin;
    }
    return chi2;
  }

  void TrackFit::FitView(std::vector<double> const& x,
                         std::vector<double> const& zx,
                         std::vector<double>& wx,
                         double* start,
                         double* end)
  {
    // A plain TrackFit (no step replaced) on finite input fits directly;
    // an object of any derived class goes through its steps.
    if (typeid(*this) == typeid(TrackFit) && zx.size() == wx.size() && zx.size() == x.size() &&
        x.size() >= 2 && linefit::allFinite(x) && linefit::allFinite(zx) && linefit::allFinite(wx)) {
      Lent<FitSpace> space{fWorkspace->fit};
      DirectSteps steps{*this, *space, x, zx, wx};
      annealView(steps, fR, fT, x, zx, wx, start, end);
      return;
    }
    // Through the steps: the working space is lent to each sweep over the
    // hits alone, never across a call of a step.
    StepsThroughObject steps{*this, fWorkspace->fit, x, zx, wx};
    annealView(steps, fR, fT, x, zx, wx, start, end);
  }

  // -------------------------------------------------------------- the module

  void TrackFit::produce(art::Event& e)
  {
    mf::LogDebug("Tracking") << "event: " << e.event() << std::endl;
    ++n_events;

    auto const slices = e.getValidHandle<SliceList>(art::InputTag{fSliceLabel, fSliceInstance});

    // At most two tracks a slice: the products never grow while filled.
    std::size_t const most = 2 * slices->size();
    auto tracks = std::make_unique<TrackList>();
    auto hitLists = std::make_unique<SliceList>();
    auto trackHits = std::make_unique<TrackHitAssns>();
    auto trackSlice = std::make_unique<TrackHitAssns>();
    tracks->reserve(most);
    hitLists->reserve(most);
    trackHits->reserve(most);
    trackSlice->reserve(most);

    for (std::size_t s = 0; s < slices->size(); ++s) {
      ++n_slices_input;
      if (s + 1 < slices->size()) prefetchHits((*slices)[s + 1]);
      SliceTracks made = fitSlice((*slices)[s]);
      if (!made.accepted) continue;
      n_tracks_output += 2;

      art::Ptr<HitList> const slicePtr{slices, s};
      std::pair<Track, HitList*> const both[] = {{made.x, &made.xHits}, {made.y, &made.yHits}};
      for (auto const& [track, hits] : both) {
        tracks->push_back(track);
        hitLists->push_back(std::move(*hits));
        util::CreateAssn(*this, e, *tracks, *hitLists, *trackHits, hitLists->size() - 1, hitLists->size(),
                         util::kLastElement, "", "");
        util::CreateAssn(*this, e, *tracks, slicePtr, *trackSlice, util::kLastElement, "");
      }
    }

    e.put(std::move(tracks));
    e.put(std::move(hitLists));
    e.put(std::move(trackHits));
    e.put(std::move(trackSlice), _assn_to_slice_instance);
  }

  TrackFit::SliceTracks TrackFit::fitSlice(HitList const& slice)
  {
    SliceTracks result;
    bool const debug = mf::isDebugEnabled();
    Lent<SliceSpace> space{fWorkspace->slice};
    V& xzViewX = space->xzViewX;
    V& xzViewZ = space->xzViewZ;
    V& xzViewW = space->xzViewW;
    V& yzViewY = space->yzViewY;
    V& yzViewZ = space->yzViewZ;
    V& yzViewW = space->yzViewW;
    mf::LogDebug("Tracking") << "new slice" << std::endl;
    if (debug) { // one message a hit: not even built when debug output is off
      for (std::size_t i = 0; i < slice.size(); ++i) {
        DAQHit const& h = slice[i];
        mf::LogDebug("Tracking") << "\thit[" << i << "]: TDC: " << h.TDC().val << ", ADC: " << h.ADC().val
                                 << ", plane: " << h.Plane().val << ", " << (h.View().val == 1 ? "x" : "y")
                                 << "-cell: " << h.Cell().val << std::endl;
      }
    }

    // The two views in slice order, with each view hit's place in the
    // slice; hits of other views take no part.  Every hit is written to
    // both views' next places and counts in its own: no branch on the view,
    // which follows no pattern.
    std::size_t const n = slice.size();
    std::vector<std::size_t>& pickX = space->pickX; // slice positions of the view's hits
    std::vector<std::size_t>& pickY = space->pickY;
    for (auto* v : {&xzViewX, &xzViewZ, &yzViewY, &yzViewZ})
      v->resize(n);
    pickX.resize(n);
    pickY.resize(n);
    std::size_t nx = 0, ny = 0;
    for (std::size_t i = 0; i < n; ++i) {
      DAQHit const& h = slice[i];
      double const cell = h.Cell().val, plane = h.Plane().val;
      auto const view = h.View().val;
      xzViewX[nx] = cell;
      xzViewZ[nx] = plane;
      pickX[nx] = i;
      nx += view == 1;
      yzViewY[ny] = cell;
      yzViewZ[ny] = plane;
      pickY[ny] = i;
      ny += view == 2;
    }
    xzViewX.resize(nx);
    xzViewZ.resize(nx);
    xzViewW.assign(nx, 0);
    yzViewY.resize(ny);
    yzViewZ.resize(ny);
    yzViewW.assign(ny, 0);

    SeedWeights(xzViewX, xzViewZ, yzViewY, yzViewZ, xzViewW);
    SeedWeights(yzViewY, yzViewZ, xzViewX, xzViewZ, yzViewW);

    double xzStart[2] = {0, 0}, xzEnd[2] = {0, 0}, yzStart[2] = {0, 0}, yzEnd[2] = {0, 0};
    FitView(xzViewX, xzViewZ, xzViewW, xzStart, xzEnd);
    FitView(yzViewY, yzViewZ, yzViewW, yzStart, yzEnd);
    // FitView fits (and writes end points for) views of two hits or more.
    bool const fittedX = xzViewZ.size() >= 2;
    bool const fittedY = yzViewZ.size() >= 2;
    if (!fittedX && !fittedY) return result;

    // The selection band of a fitted view: along the cell axis, around the
    // line through its (clamped) end points.  The view's lists hold the
    // hits' planes and cells as the slice gives them; the positions of the
    // selected hits are gathered in place of the view's positions (never
    // ahead of them).
    auto const select = [&](bool fitted, double const* start, double const* end, V const& cells, V const& planes,
                            std::vector<std::size_t>& picks) {
      if (!fitted) return std::size_t{0};
      Line const l = lineThrough(start, end);
      std::size_t k = 0;
      for (std::size_t j = 0; j < planes.size(); ++j) {
        picks[k] = picks[j];
        k += std::fabs(planes[j] * l.slope + l.intercept - cells[j]) < fDHitGood;
      }
      return k;
    };
    std::size_t const kx = select(fittedX, xzStart, xzEnd, xzViewX, xzViewZ, pickX);
    std::size_t const ky = select(fittedY, yzStart, yzEnd, yzViewY, yzViewZ, pickY);
    if (kx <= 1 && ky <= 1) return result;

    // Each track's hits, in time order when asked: the order is found on
    // small keys (TDC value, then plane and cell packed in one word) and
    // the hits are copied once, in that order.
    auto const hitsOf = [&](std::vector<std::size_t> const& picks, std::size_t count) {
      if (!fSortOutputHits) {
        auto const inSliceOrder = std::views::transform(std::span{picks.data(), count},
                                                        [&](std::size_t i) -> DAQHit const& { return slice[i]; });
        return HitList(inSliceOrder.begin(), inSliceOrder.end());
      }
      std::vector<TimeKey>& keys = space->keys;
      keys.resize(count);
      for (std::size_t k = 0; k < count; ++k)
        keys[k] = timeKey(slice[picks[k]], picks[k]);
      sortByTime(keys, space->place, space->sorted);
      auto const inTimeOrder =
        std::views::transform(keys, [&](TimeKey const& key) -> DAQHit const& { return slice[key.index]; });
      return HitList(inTimeOrder.begin(), inTimeOrder.end());
    };
    HitList hl_xz = hitsOf(pickX, kx);
    HitList hl_yz = hitsOf(pickY, ky);

    mf::LogDebug("Tracking") << "--- Track found: x: " << xzStart[1] << " - " << xzEnd[1] << ", z: " << xzStart[0]
                             << " - " << xzEnd[0] << ", n hits: " << hl_xz.size() << std::endl;
    mf::LogDebug("Tracking") << "--- Track found: y: " << yzStart[1] << " - " << yzEnd[1] << ", z: " << yzStart[0]
                             << " - " << yzEnd[0] << ", n hits: " << hl_yz.size() << std::endl;

    result.accepted = true;
    result.x = makeTrack(1, xzStart, xzEnd);
    result.y = makeTrack(2, yzStart, yzEnd);
    result.xHits = std::move(hl_xz);
    result.yHits = std::move(hl_yz);
    return result;
  }

  void TrackFit::endJob()
  {
    std::cout << "=== kelopyx::TrackFit endJob" << std::endl;
    std::cout << "\t" << padded("Number of events:") << n_events << std::endl;
    std::cout << "\t" << padded("Number of slices input:") << n_slices_input << std::endl;
    std::cout << "\t" << padded("Number of tracks output:") << n_tracks_output << std::endl;
  }

} // namespace kelopyx
