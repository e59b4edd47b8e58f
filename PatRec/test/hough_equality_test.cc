// The Hough track finder gives the same tracks, hit lists and slice
// references, in the same order, as a plain transcription of its algorithm
// (every pair i < j tested in slice order, points filed as they come, the
// candidates in a std::set under hitcomp).  The finder's pair loop visits
// the hits ordered by plane and its candidates are sorted vectors: these
// tests hold it to the plain version on simulated nominal milliblocks and
// on small slices made to hit the ties (equal planes, equal channels, hits
// equal under hitcomp, pairs at every limit, points at the grid's edges).

#include "PatRec/HoughTrackMaker.h"

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/TimeWindows.h"
#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/HoughPoint.h"
#include "art/Persistency/Common/EDProductGetter.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "recsim/Simulator.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>
#include <tbb/parallel_reduce.h>

#include <cmath>
#include <cstdint>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::HoughPoint;
  using kelopyx::HoughTrackMaker;
  using kelopyx::Track;

  // Limits shared by both versions: plainSlice reads the fields, and the finder gets the same
  // values through pset(). The tests fill them by position, so {32, 12, 12, 8.0f, 3, 6, 1000}
  // means 32 in time, 12 planes, 12 cells, velocity 8, 3 points, 6 hits per track and 1000 hits
  // per slice. Reordering the fields would change the cases, in places without a compile error.
  struct Settings {
    std::uint64_t tdc;
    int plane;
    int cell;
    float vcut;
    int minPoints;
    int minHits;
    // Signed here but compared after a cast to 32 unsigned bits, so -1 becomes 4294967295 and in
    // practice lifts the limit.
    int maxHits;

    fhicl::ParameterSet pset() const
    {
      std::ostringstream t;
      // Nine significant digits bring a float back unchanged, so the finder cuts at the same vcut
      // as the plain version.
      t.precision(9);
      t << "max_tdc_separation: " << tdc << " max_plane_separation: " << plane << " max_cell_separation: " << cell
        << " velocity_cut: " << vcut << " minimum_points_to_tag: " << minPoints
        << " minimum_hits_per_track: " << minHits << " maximum_hits_per_slice: " << maxHits;
      return fhicl::ParameterSet::make(t.str());
    }
  };

  // What a finder hands out: tracks, hit lists, slice keys.
  struct Output {
    // The three vectors run in parallel: entry k of each belongs to the same track, and slices[k]
    // is the index of the slice it was found in.
    std::vector<Track> tracks;
    std::vector<HitList> lists;
    std::vector<std::size_t> slices;
  };

  // ---- the plain version ----------------------------------------------------------

  int planeBin(float scaled)
  {
    // Written as a negated range so that NaN is refused too, and tested before the cast so that
    // the int conversion stays in range. Truncation is toward zero: -0.4 gives bin 0, 100.3 gives
    // 100 and is folded into 99, and 101 gives -1.
    if (!(scaled > -1.0f && scaled < 101.0f)) return -1;
    int const b = static_cast<int>(scaled);
    return b == 100 ? 99 : b;
  }

  // Works in three steps: pairs of hits become points filed by grid bin, bins with enough points
  // are tagged, and neighbouring tags are merged into one candidate track each. Tags are kept in
  // the order they arise, which fixes the order of the tracks appended to out.
  void plainSlice(Settings const& s, HitList const& hits, std::size_t key, Output& out)
  {
    if (hits.size() > static_cast<std::uint32_t>(s.maxHits)) return;
    constexpr float cos_max = 1.0f, rho_max = 828.6f;
    // One bin is 0.02 wide in cosine and 16.572 in distance; a cosine of 0 gives (0 + 1) / 0.02
    // and so lands at bin 50.
    constexpr float cos_wid = 2.0f * cos_max / 100, rho_wid = 2.0f * rho_max / 100;
    // Parallel to hits: coords[i] is the centred position of hits[i], with plane 480 at 0 and cell
    // 191 at -0.5.
    std::vector<TVector2> coords;
    for (auto const& h : hits)
      coords.emplace_back((static_cast<int>(h.Plane().val) - 480) * 1.6795, h.Cell().val - 191.5);

    std::map<int, std::vector<HoughPoint>> pools; // by (v, c, d)
    std::set<int> tagged;
    std::vector<int> c_tag, d_tag, view_tag;
    // Written as i + 1 < size because size() - 1 would wrap on an empty slice.
    for (std::size_t i = 0; i + 1 < hits.size(); ++i) {
      for (std::size_t j = i + 1; j < hits.size(); ++j) {
        DAQHit const &a = hits[i], &b = hits[j];
        if (a.View().val != b.View().val) continue;
        // Two hits on the same plane and cell define no line, whatever their times.
        if (a.Plane().val == b.Plane().val && a.Cell().val == b.Cell().val) continue;
        if (std::abs(int(a.Plane().val) - int(b.Plane().val)) > s.plane) continue;
        if (std::abs(int(a.Cell().val) - int(b.Cell().val)) > s.cell) continue;
        auto const ta = a.TDC().val, tb = b.TDC().val;
        // The smaller time is taken from the larger, since an unsigned difference the other way
        // would wrap. As with the other limits, a pair exactly at the limit is kept.
        if ((ta > tb ? ta - tb : tb - ta) > s.tdc) continue;
        HoughPoint const p{a, coords[i], b, coords[j]};
        if (std::abs(p.getVpro()) > s.vcut) continue;
        int const c = planeBin((p.getCosv() + cos_max) / cos_wid);
        int const d = planeBin((p.getDoca() + rho_max) / rho_wid);
        if (c < 0 || d < 0) continue;
        // View 1 goes to index 0 and any other view to index 1.
        int const v = a.View().val == 1 ? 0 : 1;
        // c and d lie in 0 to 99, so each (v, c, d) has its own number: (1, 50, 49) gives (100 +
        // 50) * 100 + 49 = 15049.
        int const bin = (v * 100 + c) * 100 + d;
        auto& pool = pools[bin];
        // The size is tested before the new point is added, so with minPoints 3 the fourth point
        // tags the bin, and with 0 the first one does. A tagged bin goes on collecting points, and
        // they all count for the track.
        if (!tagged.count(bin) && pool.size() >= static_cast<std::uint32_t>(s.minPoints)) {
          tagged.insert(bin);
          c_tag.push_back(c);
          d_tag.push_back(d);
          view_tag.push_back(v);
        }
        pool.push_back(p);
      }
    }

    std::size_t const n = c_tag.size();
    std::vector<bool> visited(n, false);
    // Neighbours are at most two bins apart on both axes; callers compare the views themselves.
    auto const near = [&](std::size_t a, std::size_t b) {
      return std::abs(c_tag[a] - c_tag[b]) <= 2 && std::abs(d_tag[a] - d_tag[b]) <= 2;
    };
    // Each unvisited tag, in tagging order, seeds a group. A tag joins one group at most, so what
    // an earlier seed takes is lost to later ones.
    for (std::size_t i = 0; i != n; ++i) {
      if (visited[i]) continue;
      visited[i] = true;
      std::vector<std::size_t> group{i};
      for (std::size_t j = i + 1; j < n; ++j) {
        if (visited[j] || view_tag[j] != view_tag[i]) continue;
        // In the lowest three cosine bins, tags join whatever their distance bins, and such a tag
        // brings in no neighbours of its own.
        if (c_tag[i] <= 2 && c_tag[j] <= 2) {
          visited[j] = true;
          group.push_back(j);
        } else if (near(i, j)) {
          visited[j] = true;
          group.push_back(j);
          // Takes in the neighbours of j, one step further out, but not theirs in turn. With equal
          // distance bins, a seed at cosine bin 50 reaches 52 and through it 54, but not 56.
          // Starting at j - 1 leaves out tags passed earlier, so the result depends on tag order.
          // j is at least 1 here, so the start can't wrap.
          for (std::size_t k = j - 1; k < n; ++k)
            if (!visited[k] && view_tag[k] == view_tag[j] && near(k, j)) {
              visited[k] = true;
              group.push_back(k);
            }
        }
      }

      int const v = view_tag[i];
      // The set keeps the first of several hits equal under hitcomp, so the order of the group, of
      // the points in a pool, and of Ch1 before Ch2 decides which hit survives. The pointers stay
      // good because the pools are complete by now and the bins looked up already exist.
      std::set<DAQHit const*, kelopyx::hitcomp> candidate;
      for (auto const t : group)
        for (auto const& p : pools[(v * 100 + c_tag[t]) * 100 + d_tag[t]]) {
          candidate.insert(&p.getCh1());
          candidate.insert(&p.getCh2());
        }
      // Counts hits distinct under hitcomp. The tags of a rejected group stay visited and seed
      // nothing later.
      if (candidate.size() < static_cast<std::uint32_t>(s.minHits)) continue;

      // Safe to dereference even with minHits 0: a tagged bin holds at least the point that tagged
      // it.
      DAQHit const& first = **candidate.begin();
      kelopyx::TDC startT = first.TDC(), endT = (*candidate.rbegin())->TDC();
      float startPlane = first.Plane().val, endPlane = startPlane;
      float startCell = first.Cell().val, endCell = startCell;
      // Bins 24 to 74 cover cosines from -0.52 up to 0.50, where the ends are the lowest and
      // highest plane. Outside them the cell decides, as for a run within one plane, which has no
      // plane extent. The bin of the seed tag speaks for the whole group.
      bool const byPlane = c_tag[i] >= 24 && c_tag[i] <= 74;
      for (DAQHit const* h : candidate) {
        float const plane = h->Plane().val, cell = h->Cell().val;
        // The comparisons are strict, so among hits tied at an extreme the first in hitcomp order
        // supplies the position and time.
        if (byPlane ? plane < startPlane : cell < startCell) {
          startPlane = plane;
          startCell = cell;
          startT = h->TDC();
        } else if (byPlane ? plane > endPlane : cell > endCell) {
          endPlane = plane;
          endCell = cell;
          endT = h->TDC();
        }
      }
      out.tracks.emplace_back(static_cast<std::uint8_t>(v == 0 ? 1 : 2), 0.0f, startCell, startPlane, startT, endCell,
                              endPlane, endT);
      // The hit list follows hitcomp order, not slice order.
      HitList list;
      for (DAQHit const* h : candidate)
        list.push_back(*h);
      out.lists.push_back(std::move(list));
      out.slices.push_back(key);
    }
  }

  Output plain(Settings const& s, std::vector<HitList> const& slices)
  {
    Output out;
    for (std::size_t k = 0; k != slices.size(); ++k)
      plainSlice(s, slices[k], k, out);
    return out;
  }

  // ---- the finder ------------------------------------------------------------------

  class SliceStore : public art::EDProductGetter {
  public:
    // Holds a reference, so the slices must outlive the store and the references resolved through
    // it.
    explicit SliceStore(std::vector<HitList> const& slices) : slices_{slices} {}
    void const* getElement(art::ProductID id, std::size_t key, std::type_info const& element) const override
    {
      // Answers for this one product and element type; any other id, type or an index past the end
      // gives null.
      if (id != kID || element != typeid(HitList) || key >= slices_.size()) return nullptr;
      return &slices_[key];
    }
    static constexpr art::ProductID kID{3};

  private:
    std::vector<HitList> const& slices_;
  };

  // Copies the results into vectors of their own, so they outlast the finder. Of the slice
  // references the key is enough, as it equals the index plain() records.
  Output collect(HoughTrackMaker const& f)
  {
    Output out{*f.tracks(), *f.trackHits(), {}};
    for (auto const& ref : f.trackSlices())
      out.slices.push_back(ref.key());
    return out;
  }

  // Runs all slices through one finder, so anything left over from one slice would show up in the
  // next. The store is declared first and therefore destroyed last, after the references and the
  // finder that use it.
  Output serial(Settings const& s, std::vector<HitList> const& slices)
  {
    SliceStore const store{slices};
    art::PtrVector<HitList> refs;
    for (std::size_t k = 0; k != slices.size(); ++k)
      refs.push_back(art::Ptr<HitList>{SliceStore::kID, k, &store});
    auto finder = std::make_unique<HoughTrackMaker>(s.pset());
    finder->do_serial(refs);
    return collect(*finder);
  }

  // Same input through TBB's parallel_reduce, which may split the finder and join the parts. Joins
  // run left to right, so the output should still come in slice order, and expectSame demands
  // that.
  Output reduction(Settings const& s, std::vector<HitList> const& slices)
  {
    SliceStore const store{slices};
    std::vector<art::Ptr<HitList>> refs;
    for (std::size_t k = 0; k != slices.size(); ++k)
      refs.push_back(art::Ptr<HitList>{SliceStore::kID, k, &store});
    auto finder = std::make_unique<HoughTrackMaker>(s.pset());
    tbb::parallel_reduce(kelopyx::br_t{refs.cbegin(), refs.cend(), 2}, *finder);
    return collect(*finder);
  }

  // Everything a hit carries, so that of two hits equal under hitcomp the
  // one kept is told apart.
  std::string describe(DAQHit const& h)
  {
    std::ostringstream os;
    os << h.Chan() << ":" << h.Plane().val << "/" << h.Cell().val << "/" << int(h.View().val) << "@" << h.TDC().val
       << "+" << h.TDC().frac << "#" << h.ADC().val;
    return os.str();
  }

  // Floats print with the stream's default six significant digits, which is exact for whole plane
  // and cell numbers of this size. The view is cast to int so that a byte-sized code prints as a
  // number.
  std::string describe(Track const& t)
  {
    std::ostringstream os;
    os << int(t.View()) << " " << t.InverseBeta() << " (" << t.StartV() << "," << t.StartZ() << "," << t.StartT().val
       << ")-(" << t.EndV() << "," << t.EndZ() << "," << t.EndT().val << ")";
    return os.str();
  }

  // Sizes are asserted before any indexing, so the loops stay within both outputs. A failed ASSERT
  // leaves this function alone; the calling test goes on to its next case.
  void expectSame(Output const& want, Output const& got, std::string const& what)
  {
    ASSERT_EQ(got.tracks.size(), want.tracks.size()) << what;
    ASSERT_EQ(got.lists.size(), want.lists.size()) << what;
    ASSERT_EQ(got.slices, want.slices) << what;
    for (std::size_t k = 0; k != want.tracks.size(); ++k) {
      ASSERT_EQ(describe(got.tracks[k]), describe(want.tracks[k])) << what << ", track " << k;
      ASSERT_EQ(got.lists[k].size(), want.lists[k].size()) << what << ", track " << k;
      for (std::size_t h = 0; h != want.lists[k].size(); ++h)
        ASSERT_EQ(describe(got.lists[k][h]), describe(want.lists[k][h])) << what << ", track " << k << " hit " << h;
    }
  }

  DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time, std::uint16_t adc = 100)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), kelopyx::ADC{adc},
                  kelopyx::TDC{time}};
  }

  // Slices of a simulated full-detector milliblock, made as the typical job
  // makes them.
  std::vector<HitList> milliblockSlices(std::uint64_t seed, double cosmicRateHz)
  {
    kelopyx::recsim::SimConfig config;
    config.milliblocks = 1;
    config.cosmicRateHz = cosmicRateHz;
    config.seed = seed;
    HitList hits;
    for (auto const& h : kelopyx::recsim::Simulator{config}.milliblock(0).hits)
      hits.push_back(hit(h.plane, h.cell, h.view, h.tdc, h.adc));
    // The hits are put in time order before the time windows are formed; the windows are then
    // culled, and what is left is cut at plane gaps.
    auto const windows = kelopyx::MakeSlice(kelopyx::sortedByTime(hits), {.fTimeWindow = 16, .fMinHits = 8});
    return kelopyx::SliceAtPlaneGaps(kelopyx::CleanSlice(windows, {.fMinHits = 8}), {.fMaxZGap = 4, .fMinHits = 7});
  }

  // The settings of the shipped job, and variations around them.
  Settings const kJob{32, 12, 12, 8.0f, 3, 6, 1000};

  TEST(HoughEquality, NominalMilliblocks)
  {
    struct Case {
      char const* name;
      std::uint64_t seed;
      Settings settings;
    };
    for (auto const& k : {Case{"job settings", 4711, kJob}, Case{"other seed", 99, kJob},
                          Case{"wide limits, low tag", 17, Settings{200, 40, 40, 50.0f, 0, 3, 1000}},
                          Case{"narrow limits", 23, Settings{8, 2, 2, 1.0f, 1, 4, 1000}},
                          Case{"size limit", 5, Settings{32, 12, 12, 8.0f, 3, 6, 60}}}) {
      auto const slices = milliblockSlices(k.seed, 92000.0);
      // Two empty outputs would compare equal, so the test first demands plenty of slices, and
      // below that the plain version found tracks.
      ASSERT_GT(slices.size(), 100u) << k.name;
      auto const want = plain(k.settings, slices);
      EXPECT_GT(want.tracks.size(), 0u) << k.name;
      expectSame(want, serial(k.settings, slices), std::string{k.name} + ", serial");
    }
  }

  TEST(HoughEquality, ReductionOverAMilliblock)
  {
    auto const slices = milliblockSlices(4711, 92000.0);
    expectSame(plain(kJob, slices), reduction(kJob, slices), "reduction");
  }

  // Small slices crowded with ties: few planes and cells, repeated
  // channels, hits equal in time, plane and cell (told apart by ADC), both
  // views mixed, several slices through one finder (the pools reused).
  std::vector<HitList> crowdedSlices(std::uint32_t seed, std::size_t count)
  {
    std::mt19937 rng{seed};
    std::vector<HitList> slices;
    for (std::size_t s = 0; s != count; ++s) {
      HitList hits;
      // From 0 to 120 hits, so empty slices and ones above the limits of 40 and 100 used below can
      // occur.
      auto const n = std::uniform_int_distribution<int>{0, 120}(rng);
      auto const plane0 = std::uniform_int_distribution<std::uint32_t>{0, 880}(rng);
      auto const cell0 = std::uniform_int_distribution<std::uint32_t>{0, 360}(rng);
      std::uniform_int_distribution<std::uint32_t> dp{0, 20}, dc{0, 20}, view{1, 2};
      std::uniform_int_distribution<std::uint64_t> dt{0, 60};
      for (int h = 0; h != n; ++h) {
        // About one hit in five repeats an earlier one's plane, cell, view and time. Originals
        // have ADC 0 to 119 and repeats 200 to 319, so the ADC is unique within a slice and shows
        // which of the equal hits was kept.
        if (!hits.empty() && rng() % 5 == 0) { // a hit equal under hitcomp to an earlier one
          auto const& o = hits[rng() % hits.size()];
          hits.push_back(hit(o.Plane().val, o.Cell().val, o.View().val, o.TDC().val,
                             static_cast<std::uint16_t>(200 + h)));
          continue;
        }
        auto const plane = plane0 + dp(rng);
        // Even planes get view 1 and odd planes either view, so both views share planes and cells.
        hits.push_back(hit(plane, cell0 + dc(rng), (plane % 2) ? view(rng) : 1, 5000 + dt(rng),
                           static_cast<std::uint16_t>(h)));
      }
      slices.push_back(std::move(hits));
    }
    return slices;
  }

  // Straight runs that reach the corners of the detector (the edges of the
  // grid), along planes, along cells and on diagonals, with hits repeated.
  std::vector<HitList> edgeSlices()
  {
    std::vector<HitList> slices;
    // Hit k is at (p0 + dp k, c0 + dc k) and time 1000 + dt k. The sums are formed in int so that
    // negative steps work; callers must keep them from going below zero.
    auto line = [](std::uint32_t p0, std::uint32_t c0, int dp, int dc, int n, std::uint32_t view, int dt) {
      HitList hits;
      for (int k = 0; k != n; ++k)
        hits.push_back(hit(static_cast<std::uint32_t>(int(p0) + dp * k), static_cast<std::uint32_t>(int(c0) + dc * k),
                           view, static_cast<std::uint64_t>(1000 + dt * k)));
      return hits;
    };
    slices.push_back(line(0, 0, 1, 1, 30, 1, 2));
    slices.push_back(line(0, 383, 1, -1, 30, 2, 2));
    slices.push_back(line(895, 0, -1, 1, 30, 1, -2));
    slices.push_back(line(0, 0, 0, 1, 40, 1, 1));     // one plane: end cosine bins
    slices.push_back(line(100, 200, 1, 0, 40, 2, 0)); // one cell, equal times
    // Two identical lines in views 1 and 2, which must not be paired with each other, and a view 1
    // run that crosses the first at plane 410, cell 110, at another time: 75 hits in all.
    auto both = line(400, 100, 1, 1, 25, 1, 3);
    for (auto const& h : line(400, 100, 1, 1, 25, 2, 3))
      both.push_back(h);
    for (auto const& h : line(410, 110, -1, 0, 25, 1, 1))
      both.push_back(h);
    slices.push_back(both);
    auto doubled = line(300, 50, 1, 2, 20, 1, 1);
    // n is fixed before the loop because the loop itself lengthens the vector.
    for (std::size_t k = 0, n = doubled.size(); k != n; ++k)
      doubled.push_back(hit(doubled[k].Plane().val, doubled[k].Cell().val, 1, doubled[k].TDC().val, 7));
    slices.push_back(doubled);
    // An empty slice and a single hit form no pair and so give no track.
    slices.push_back({});
    slices.push_back({hit(5, 5, 1, 5)});
    return slices;
  }

  TEST(HoughEquality, CrowdedAndEdgeSlices)
  {
    struct Case {
      char const* name;
      Settings settings;
    };
    auto const crowded = crowdedSlices(12345, 300);
    auto const edges = edgeSlices();
    // No track count is demanded here, since some settings rightly give none: with zero limits,
    // two hits either share a channel or exceed a limit, and negative limits reject every pair. A
    // limit of 40 still takes the edge runs of exactly 40 hits but drops the one of 75. The huge
    // time limit with maxHits -1 cuts on neither time nor slice size.
    for (auto const& k : {Case{"defaults", Settings{1000, 10, 10, 1000.0f, 0, 2, 100}},
                          Case{"job", kJob},
                          Case{"limits met exactly", Settings{20, 5, 5, 4.0f, 1, 3, 100}},
                          Case{"zero limits", Settings{0, 0, 0, 0.0f, 0, 2, 1000}},
                          Case{"negative limits", Settings{1000, -1, -3, 1000.0f, 0, 2, 1000}},
                          Case{"huge time limit", Settings{~std::uint64_t{0}, 30, 30, 1e9f, 2, 2, -1}},
                          Case{"few hits a slice", Settings{1000, 10, 10, 1000.0f, 0, 2, 40}}}) {
      expectSame(plain(k.settings, crowded), serial(k.settings, crowded), std::string{k.name} + ", crowded");
      expectSame(plain(k.settings, edges), serial(k.settings, edges), std::string{k.name} + ", edges");
    }
  }

} // namespace
