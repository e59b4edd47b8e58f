// Tests of the Hough track finder (HoughTrackMaker) and its pair record
// (HoughPoint): the line of a pair, which pairs are counted, the bins they
// land in (same-plane pairs in the end bins, points outside the grid left
// out), when a bin is tagged, how tags are grouped, the hits and end points
// of the tracks, the reduction's join and split, and the size check of
// create_associations.

#include "PatRec/HoughTrackMaker.h"

#include "PYXBaseDataProducts/HoughPoint.h"
#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "fhiclcpp/exception.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>
#include <tbb/parallel_reduce.h>

#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelopyx {

  // Read access to the grids of the slice last processed, and a way to
  // break the alignment of the outputs.
  struct HoughTrackMakerProbe {
    static std::uint32_t count(HoughTrackMaker const& m, int v, int c, int d) { return m.pool_location_[v][c][d]; }
    static bool tagged(HoughTrackMaker const& m, int v, int c, int d) { return m.flag_[v][c][d]; }
    // Points filed in cosine bin c of view index v, over all distance bins.
    static std::uint32_t inCosineBin(HoughTrackMaker const& m, int v, int c)
    {
      std::uint32_t n = 0;
      for (int d = 0; d != 100; ++d)
        n += m.pool_location_[v][c][d];
      return n;
    }
    static std::uint32_t total(HoughTrackMaker const& m)
    {
      std::uint32_t n = 0;
      for (int v = 0; v != 2; ++v)
        for (int c = 0; c != 100; ++c)
          n += inCosineBin(m, v, c);
      return n;
    }
    static std::uint32_t tags(HoughTrackMaker const& m)
    {
      std::uint32_t n = 0;
      for (int v = 0; v != 2; ++v)
        for (int c = 0; c != 100; ++c)
          for (int d = 0; d != 100; ++d)
            n += m.flag_[v][c][d];
      return n;
    }
    static void addTrackWithoutHits(HoughTrackMaker& m) { m.tracks_->emplace_back(); }
  };

} // namespace kelopyx

namespace {

  using kelopyx::ADC;
  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::HoughPoint;
  using kelopyx::HoughTrackMaker;
  using kelopyx::TDC;
  using kelopyx::Track;
  using Probe = kelopyx::HoughTrackMakerProbe;

  DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time, std::uint16_t adc = 100)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), ADC{adc}, TDC{time}};
  }

  struct Settings {
    std::uint64_t tdc = 1000;
    int plane = 10;
    int cell = 10;
    std::string vcut = "1000.0";
    int minPoints = 0;
    int minHits = 2;
    int maxHits = 100;

    fhicl::ParameterSet pset() const
    {
      std::ostringstream t;
      t << "max_tdc_separation: " << tdc << " max_plane_separation: " << plane << " max_cell_separation: " << cell
        << " velocity_cut: " << vcut << " minimum_points_to_tag: " << minPoints
        << " minimum_hits_per_track: " << minHits << " maximum_hits_per_slice: " << maxHits;
      return fhicl::ParameterSet::make(t.str());
    }
  };

  // Slices held in memory, handed out as references the finder resolves.
  class SliceStore : public art::EDProductGetter {
  public:
    explicit SliceStore(std::vector<HitList> slices) : slices_{std::move(slices)} {}

    void const* getElement(art::ProductID id, std::size_t key, std::type_info const& element) const override
    {
      if (id != kID || element != typeid(HitList) || key >= slices_.size()) return nullptr;
      return &slices_[key];
    }

    art::PtrVector<HitList> refs() const
    {
      art::PtrVector<HitList> v;
      for (std::size_t i = 0; i != slices_.size(); ++i)
        v.push_back(art::Ptr<HitList>{kID, i, this});
      return v;
    }

    static constexpr art::ProductID kID{7};

  private:
    std::vector<HitList> slices_;
  };

  // The finder (made on the heap: its grids are large) after running over
  // the slices.
  struct Run {
    std::unique_ptr<HoughTrackMaker> finder;
    std::unique_ptr<SliceStore> store;
    std::vector<Track> const& tracks() const { return *finder->tracks(); }
    std::vector<HitList> const& lists() const { return *finder->trackHits(); }
  };

  Run run(Settings const& s, std::vector<HitList> slices)
  {
    Run r{std::make_unique<HoughTrackMaker>(s.pset()), std::make_unique<SliceStore>(std::move(slices))};
    r.finder->do_serial(r.store->refs());
    return r;
  }

  // Hits of one view along planes first..last at one cell, times rising
  // with the plane by `step` (or falling when step is negative).
  HitList planeRun(std::uint32_t first, std::uint32_t last, std::uint32_t cell, std::uint32_t view, int step = 10,
                   std::uint64_t t0 = 1000)
  {
    HitList hits;
    for (std::uint32_t p = first; p <= last; ++p)
      hits.push_back(hit(p, cell, view, t0 + static_cast<std::int64_t>(p - first) * step));
    return hits;
  }

  // Hits of one plane in cells first..last, times rising with the cell by step.
  HitList cellRun(std::uint32_t plane, std::uint32_t first, std::uint32_t last, int step = 10, std::uint64_t t0 = 1000)
  {
    HitList hits;
    for (std::uint32_t c = first; c <= last; ++c)
      hits.push_back(hit(plane, c, 1, t0 + static_cast<std::int64_t>(c - first) * step));
    return hits;
  }

  std::string hitsText(HitList const& hits)
  {
    std::ostringstream os;
    for (auto const& h : hits)
      os << (os.tellp() > 0 ? " " : "") << h.Plane().val << "/" << h.Cell().val << "/" << h.TDC().val;
    return os.str();
  }

  // ---- HoughPoint ---------------------------------------------------------------

  struct PointCase {
    char const* name;
    double x1, y1, x2, y2;
    std::uint64_t t1, t2;
    float cosv, doca, dist, vpro;
  };

  class HoughPointValues : public testing::TestWithParam<PointCase> {};

  TEST_P(HoughPointValues, LineOfThePair)
  {
    auto const& k = GetParam();
    DAQHit const h1{TDC{k.t1}, ADC{1}, kelopyx::Plane{1}}, h2{TDC{k.t2}, ADC{1}, kelopyx::Plane{2}};
    TVector2 const c1{k.x1, k.y1}, c2{k.x2, k.y2};
    HoughPoint const p{h1, c1, h2, c2};
    EXPECT_FLOAT_EQ(p.getCosv(), k.cosv);
    EXPECT_FLOAT_EQ(p.getDoca(), k.doca);
    EXPECT_FLOAT_EQ(p.getDist(), k.dist);
    EXPECT_FLOAT_EQ(p.getVpro(), k.vpro);
    EXPECT_EQ(&p.getCh1(), &h1);
    EXPECT_EQ(&p.getCh2(), &h2);

    HoughPoint q;
    q.reset(h1, c1, h2, c2);
    EXPECT_EQ(q.getCosv(), p.getCosv());
    EXPECT_EQ(q.getDoca(), p.getDoca());
    EXPECT_EQ(q.getVpro(), p.getVpro());
    q.reset();
    EXPECT_EQ(q.getCosv(), 0.0f);
    EXPECT_EQ(q.getDoca(), 0.0f);
    EXPECT_EQ(q.getVpro(), 0.0f);
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    HoughPointValues,
    testing::Values(
      // Towards rising x: as computed.
      PointCase{"RisingX", 0, 0, 3, 4, 10, 20, 0.8f, 0.0f, 5.0f, 2.0f},
      // The same pair the other way round: cosine, distance and speed
      // negated, so the line is the same.
      PointCase{"FallingXNegated", 3, 4, 0, 0, 20, 10, 0.8f, 0.0f, 5.0f, -2.0f},
      PointCase{"OffsetLine", 0, 1, 1, 1, 7, 7, 0.0f, 1.0f, 1.0f, 0.0f},
      PointCase{"OffsetLineReversed", 1, 1, 0, 1, 7, 7, 0.0f, 1.0f, 1.0f, -0.0f},
      // Same x: the sign of y2 - y1, never negated.
      PointCase{"SameXFallingY", 1, 5, 1, 2, 30, 0, -1.0f, 1.0f, 3.0f, 10.0f},
      PointCase{"SameXRisingY", 1, 2, 1, 5, 0, 30, 1.0f, -1.0f, 3.0f, 10.0f}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST(HoughPoint, DefaultIsEmptyAndPrintsItsLine)
  {
    HoughPoint const empty;
    EXPECT_EQ(empty.getCosv(), 0.0f);
    EXPECT_EQ(empty.getDoca(), 0.0f);
    EXPECT_EQ(empty.getVpro(), 0.0f);

    DAQHit const h1{TDC{1}, ADC{1}, kelopyx::Plane{1}}, h2{TDC{2}, ADC{1}, kelopyx::Plane{2}};
    TVector2 const c1{0, 0}, c2{3, 4};
    HoughPoint const p{h1, c1, h2, c2};
    testing::internal::CaptureStdout();
    p.print();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Cosv: 0.8000\tDoca: 0.0000\t\nHits:\n");
  }

  // ---- configuration ------------------------------------------------------------

  TEST(HoughTrackMakerConfig, EveryKeyRequired)
  {
    for (std::string const key : {"max_tdc_separation", "max_plane_separation", "max_cell_separation", "velocity_cut",
                                  "minimum_points_to_tag", "minimum_hits_per_track", "maximum_hits_per_slice"}) {
      auto text = Settings{}.pset().to_string();
      auto pset = fhicl::ParameterSet::make(text + " " + key + ": @erase");
      EXPECT_THROW(std::make_unique<HoughTrackMaker>(pset), fhicl::exception) << key;
    }
  }

  // A negative maximum_hits_per_slice is 2^32 - 1: no slice is too big.
  TEST(HoughTrackMakerConfig, NegativeCountsAreTheirUnsignedImage)
  {
    Settings s;
    s.maxHits = -1;
    auto const r = run(s, {cellRun(100, 10, 14)});
    EXPECT_EQ(r.tracks().size(), 1u);
    s.minHits = -1;
    EXPECT_TRUE(run(s, {cellRun(100, 10, 14)}).tracks().empty());
  }

  // ---- pairs --------------------------------------------------------------------

  struct PairCase {
    char const* name;
    DAQHit a, b;
    bool used;
  };

  class PairAcceptance : public testing::TestWithParam<PairCase> {};

  // Plane, cell and time spans limit 4, 5 and 10; velocity cut 2.5.
  TEST_P(PairAcceptance, OnlyUsablePairsMakeATrack)
  {
    auto const& k = GetParam();
    Settings s;
    s.plane = 4;
    s.cell = 5;
    s.tdc = 10;
    s.vcut = "2.5";
    auto const r = run(s, {HitList{k.a, k.b}});
    EXPECT_EQ(Probe::total(*r.finder), k.used ? 1u : 0u);
    ASSERT_EQ(r.tracks().size(), k.used ? 1u : 0u);
  }

  // Same plane, cells 4 apart: distance 4, so a time difference of 10 is
  // |vpro| 2.5 exactly.  Planes 4 apart: distance 6.7.
  INSTANTIATE_TEST_SUITE_P(
    Cases,
    PairAcceptance,
    testing::Values(PairCase{"Usable", hit(100, 10, 1, 0), hit(101, 12, 1, 3), true},
                    PairCase{"ViewsDiffer", hit(100, 10, 1, 0), hit(101, 12, 2, 3), false},
                    PairCase{"OtherViewsDiffer", hit(100, 10, 0, 0), hit(101, 12, 2, 3), false},
                    PairCase{"SameOtherView", hit(100, 10, 3, 0), hit(101, 12, 3, 3), true},
                    PairCase{"SameChannel", hit(100, 10, 1, 0), hit(100, 10, 1, 3), false},
                    PairCase{"PlaneSpanAtLimit", hit(100, 10, 1, 0), hit(104, 10, 1, 3), true},
                    PairCase{"PlaneSpanOver", hit(105, 10, 1, 0), hit(100, 10, 1, 3), false},
                    PairCase{"CellSpanAtLimit", hit(100, 15, 1, 0), hit(100, 10, 1, 3), true},
                    PairCase{"CellSpanOver", hit(100, 10, 1, 0), hit(100, 16, 1, 3), false},
                    PairCase{"TimeSpanAtLimit", hit(104, 10, 1, 10), hit(100, 10, 1, 0), true},
                    PairCase{"TimeSpanOver", hit(100, 10, 1, 0), hit(104, 10, 1, 11), false},
                    PairCase{"VelocityAtCut", hit(100, 10, 1, 0), hit(100, 14, 1, 10), true},
                    PairCase{"VelocityOver", hit(100, 10, 1, 0), hit(100, 13, 1, 8), false},
                    // The second hit at lower x: vpro is negative, its size is cut.
                    PairCase{"NegativeVelocityUnder", hit(104, 10, 1, 0), hit(100, 10, 1, 10), true},
                    PairCase{"NegativeVelocityOver", hit(101, 10, 1, 0), hit(100, 10, 1, 9), false}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST(HoughTrackMaker, SliceSizes)
  {
    Settings s;
    s.maxHits = 5;
    EXPECT_EQ(run(s, {cellRun(100, 10, 14)}).tracks().size(), 1u) << "exactly the maximum";
    EXPECT_TRUE(run(s, {cellRun(100, 10, 15)}).tracks().empty()) << "one over";
    auto const over = run(s, {cellRun(100, 10, 15)});
    EXPECT_EQ(Probe::total(*over.finder), 0u);
    EXPECT_TRUE(run(s, {HitList{}}).tracks().empty());
    EXPECT_TRUE(run(s, {HitList{hit(100, 10, 1, 0)}}).tracks().empty());
  }

  // Hits of one plane: cosine +1 (bin 100, kept in 99) with the cells
  // rising in slice order, -1 (bin 0) with them falling.
  TEST(HoughTrackMaker, SamePlanePairsFillTheEndCosineBins)
  {
    auto const rising = run(Settings{}, {HitList{hit(100, 10, 1, 0), hit(100, 14, 1, 0)}});
    EXPECT_EQ(Probe::inCosineBin(*rising.finder, 0, 99), 1u);
    auto const falling = run(Settings{}, {HitList{hit(100, 14, 1, 0), hit(100, 10, 1, 0)}});
    EXPECT_EQ(Probe::inCosineBin(*falling.finder, 0, 0), 1u);
  }

  // The distance bins of same-plane pairs: the plane's x, up to sign.
  // Bins outside 0-99 exist only for hits outside the full detector: such
  // a point is left out.
  struct GridCase {
    char const* name;
    std::uint32_t plane;
    bool fallingCells;
    int bin; // -1: outside the grid
  };

  class GridEdges : public testing::TestWithParam<GridCase> {};

  TEST_P(GridEdges, PointsOutsideTheGridAreLeftOut)
  {
    auto const& k = GetParam();
    HitList hits{hit(k.plane, 10, 1, 0), hit(k.plane, 14, 1, 0)};
    if (k.fallingCells) std::swap(hits[0], hits[1]);
    auto const r = run(Settings{}, {hits});
    int const c = k.fallingCells ? 0 : 99;
    if (k.bin < 0) {
      EXPECT_EQ(Probe::total(*r.finder), 0u);
      EXPECT_TRUE(r.tracks().empty());
    } else {
      EXPECT_EQ(Probe::count(*r.finder, 0, c, k.bin), 1u);
      EXPECT_EQ(r.tracks().size(), 1u);
    }
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    GridEdges,
    testing::Values(GridCase{"FirstPlane", 0, false, 98},      // doca 806.2
                    GridCase{"FirstPlaneFalling", 0, true, 1}, // doca -806.2
                    GridCase{"PlaneCentre", 480, false, 50},
                    // doca -831.4: -0.17 bins, truncated toward zero.
                    GridCase{"JustBelowTruncatesToZero", 975, false, 0},
                    GridCase{"BelowTheGrid", 1000, false, -1},
                    GridCase{"AboveTheGrid", 1000, true, -1},
                    GridCase{"FarBeyond", 2000, true, -1}),
    [](auto const& info) { return std::string{info.param.name}; });

  // ---- tagging ------------------------------------------------------------------

  struct TagCase {
    int minPoints;
    std::uint32_t lastCell; // hits in cells 10..lastCell of one plane: all pairs in one bin
    bool tagged;
  };

  class Tagging : public testing::TestWithParam<TagCase> {};

  TEST_P(Tagging, BinTaggedWhenItHoldsTheMinimumBeforeAPoint)
  {
    auto const& k = GetParam();
    Settings s;
    s.minPoints = k.minPoints;
    auto const r = run(s, {cellRun(480, 10, k.lastCell)});
    EXPECT_EQ(Probe::tags(*r.finder), k.tagged ? 1u : 0u);
    EXPECT_EQ(Probe::tagged(*r.finder, 0, 99, 50), k.tagged);
    EXPECT_EQ(r.tracks().size(), k.tagged ? 1u : 0u);
  }

  INSTANTIATE_TEST_SUITE_P(Cases,
                           Tagging,
                           testing::Values(TagCase{0, 11, true},  // 1 point
                                           TagCase{1, 11, false}, // 1 point
                                           TagCase{1, 12, true},  // 3 points
                                           TagCase{2, 12, true},
                                           TagCase{3, 12, false},
                                           TagCase{5, 13, true}, // 6 points
                                           TagCase{6, 13, false}));

  // ---- candidates ---------------------------------------------------------------

  TEST(HoughTrackMaker, CandidateOfExactlyTheMinimumIsATrack)
  {
    Settings s;
    s.minHits = 3;
    auto const r = run(s, {cellRun(480, 10, 12)});
    ASSERT_EQ(r.tracks().size(), 1u);
    EXPECT_EQ(r.lists()[0].size(), 3u);
    s.minHits = 4;
    EXPECT_TRUE(run(s, {cellRun(480, 10, 12)}).tracks().empty());
  }

  // Two hits equal in time, plane and cell never pair and count once: the
  // one inserted first (pulse height 7) is kept.
  TEST(HoughTrackMaker, HitsEqualInTimePlaneAndCellCountOnce)
  {
    HitList const slice{hit(480, 10, 1, 5, 7), hit(480, 10, 1, 5, 9), hit(480, 14, 1, 5)};
    Settings s;
    auto const r = run(s, {slice});
    ASSERT_EQ(r.tracks().size(), 1u);
    ASSERT_EQ(r.lists()[0].size(), 2u);
    EXPECT_EQ(r.lists()[0][0].ADC().val, 7);
    EXPECT_EQ(hitsText(r.lists()[0]), "480/10/5 480/14/5");
    s.minHits = 3;
    EXPECT_TRUE(run(s, {slice}).tracks().empty());
  }

  // Two short runs in one plane each, planes far apart: their tags lie in
  // distance bins far apart.  In cosine bin 0 (cells falling) the second
  // tag joins the first's group anyway; in bin 99 each makes its own track.
  TEST(HoughTrackMaker, LowestCosineBinsGroupWhateverTheDistance)
  {
    Settings s;
    s.plane = 2;
    HitList falling{hit(300, 14, 1, 0), hit(300, 10, 1, 1), hit(600, 14, 1, 2), hit(600, 10, 1, 3)};
    auto const one = run(s, {falling});
    ASSERT_EQ(one.tracks().size(), 1u);
    EXPECT_EQ(hitsText(one.lists()[0]), "300/14/0 300/10/1 600/14/2 600/10/3");

    HitList rising{hit(300, 10, 1, 0), hit(300, 14, 1, 1), hit(600, 10, 1, 2), hit(600, 14, 1, 3)};
    auto const two = run(s, {rising});
    ASSERT_EQ(two.tracks().size(), 2u);
    EXPECT_EQ(hitsText(two.lists()[0]), "300/10/0 300/14/1");
    EXPECT_EQ(hitsText(two.lists()[1]), "600/10/2 600/14/3");
  }

  // Pairs along the planes (cosine bin 50) at cells 100, 133, 166 and
  // 200: distance bins 44, 46, 48 and 50.  The first opens a group, the
  // second joins it (2 bins away) and brings the third (2 bins from the
  // second); the fourth is 2 bins from the third only, and the search goes
  // one step: it makes a track of its own.  A view-2 pair in the first
  // bin never joins view 1.
  TEST(HoughTrackMaker, NeighbouringTagsGroupOneStepPerView)
  {
    HitList slice;
    for (std::uint32_t cell : {100, 133, 166, 200}) {
      slice.push_back(hit(400, cell, 1, 0));
      slice.push_back(hit(402, cell, 1, 0));
    }
    slice.push_back(hit(400, 100, 2, 0));
    slice.push_back(hit(402, 100, 2, 0));
    Settings s;
    s.cell = 6;
    auto const r = run(s, {slice});
    EXPECT_EQ(Probe::count(*r.finder, 0, 50, 44), 1u);
    EXPECT_EQ(Probe::count(*r.finder, 0, 50, 50), 1u);
    ASSERT_EQ(r.tracks().size(), 3u);
    EXPECT_EQ(hitsText(r.lists()[0]), "400/100/0 400/133/0 400/166/0 402/100/0 402/133/0 402/166/0");
    EXPECT_EQ(hitsText(r.lists()[1]), "400/200/0 402/200/0");
    EXPECT_EQ(r.tracks()[1].View(), 1);
    EXPECT_EQ(hitsText(r.lists()[2]), "400/100/0 402/100/0");
    EXPECT_EQ(r.tracks()[2].View(), 2);
  }

  // ---- end points ---------------------------------------------------------------

  struct EndCase {
    char const* name;
    HitList slice;
    std::uint8_t view;
    float startZ, startV;
    std::uint64_t startT;
    float endZ, endV;
    std::uint64_t endT;
  };

  class EndPoints : public testing::TestWithParam<EndCase> {};

  TEST_P(EndPoints, ByPlaneOrByCell)
  {
    auto const& k = GetParam();
    auto const r = run(Settings{}, {k.slice});
    ASSERT_EQ(r.tracks().size(), 1u);
    Track const& t = r.tracks()[0];
    EXPECT_EQ(t.View(), k.view);
    EXPECT_EQ(t.InverseBeta(), 0.0f);
    EXPECT_EQ(t.StartZ(), k.startZ);
    EXPECT_EQ(t.StartV(), k.startV);
    EXPECT_EQ(t.StartT().val, k.startT);
    EXPECT_EQ(t.EndZ(), k.endZ);
    EXPECT_EQ(t.EndV(), k.endV);
    EXPECT_EQ(t.EndT().val, k.endT);
  }

  INSTANTIATE_TEST_SUITE_P(
    Cases,
    EndPoints,
    testing::Values(
      // Along the planes (cosine bin 50): by plane.
      EndCase{"ByPlane", planeRun(100, 104, 50, 1, 10), 1, 100, 50, 1000, 104, 50, 1040},
      // The earliest hit has the highest plane: the end keeps its plane and
      // cell with the time of the last hit.
      EndCase{"ByPlaneEarliestHighest", planeRun(100, 104, 50, 1, -10), 1, 100, 50, 1000, 104, 50, 1000},
      // Along the cells (cosine bin 99): by cell.
      EndCase{"ByCell", cellRun(200, 20, 24, 10), 1, 200, 20, 1000, 200, 24, 1040},
      EndCase{"ByCellEarliestHighest", cellRun(200, 20, 24, -10), 1, 200, 20, 1000, 200, 24, 1000},
      // Views other than 1 share the grid of view 2 and give view-2 tracks.
      EndCase{"OtherView", planeRun(100, 104, 50, 0, 10), 2, 100, 50, 1000, 104, 50, 1040},
      EndCase{"ViewTwo", planeRun(100, 104, 50, 2, 10), 2, 100, 50, 1000, 104, 50, 1040}),
    [](auto const& info) { return std::string{info.param.name}; });

  TEST(HoughTrackMaker, OtherViewsShareGridOfViewTwo)
  {
    HitList slice = planeRun(100, 104, 50, 0);
    auto const r = run(Settings{}, {slice});
    EXPECT_EQ(Probe::inCosineBin(*r.finder, 1, 50), 10u);
    EXPECT_EQ(Probe::inCosineBin(*r.finder, 0, 50), 0u);
  }

  // ---- bodies -------------------------------------------------------------------

  std::vector<HitList> threeSlices()
  {
    return {planeRun(100, 104, 50, 1), cellRun(300, 20, 24), planeRun(500, 506, 80, 2)};
  }

  TEST(HoughTrackMaker, JoinAppendsInOrder)
  {
    SliceStore const store{threeSlices()};
    auto const refs = store.refs();
    auto left = std::make_unique<HoughTrackMaker>(Settings{}.pset());
    art::PtrVector<HitList> ab, c;
    ab.push_back(refs[0]);
    ab.push_back(refs[1]);
    c.push_back(refs[2]);
    left->do_serial(ab);
    auto right = std::make_unique<HoughTrackMaker>(*left, tbb::split{});
    right->do_serial(c);
    left->join(*right);

    ASSERT_EQ(left->tracks()->size(), 3u);
    ASSERT_EQ(left->trackHits()->size(), 3u);
    ASSERT_EQ(left->trackSlices().size(), 3u);
    std::vector<float> const startZ{100, 300, 500};
    for (std::size_t k = 0; k != 3; ++k) {
      EXPECT_EQ((*left->tracks())[k].StartZ(), startZ[k]);
      EXPECT_EQ((*left->trackHits())[k].front().Plane().val, startZ[k]);
      EXPECT_EQ(left->trackSlices()[k].key(), k);
    }
  }

  // The split body keeps the settings: the same slices give the same tracks.
  TEST(HoughTrackMaker, ReductionGivesTheSerialTracks)
  {
    std::vector<HitList> slices;
    for (int i = 0; i != 40; ++i) {
      auto const s = threeSlices()[i % 3];
      slices.push_back(s);
      slices.push_back(HitList{hit(10, 10, 1, 0)}); // no track
    }
    Settings s;
    s.minHits = 5;
    SliceStore const store{slices};
    auto const refs = store.refs();
    auto serial = std::make_unique<HoughTrackMaker>(s.pset());
    serial->do_serial(refs);

    std::vector<art::Ptr<HitList>> const v{refs.begin(), refs.end()};
    auto parallel = std::make_unique<HoughTrackMaker>(s.pset());
    tbb::parallel_reduce(kelopyx::br_t{v.cbegin(), v.cend(), 1}, *parallel);

    ASSERT_EQ(serial->tracks()->size(), 40u);
    ASSERT_EQ(parallel->tracks()->size(), 40u);
    for (std::size_t k = 0; k != 40; ++k) {
      EXPECT_EQ(parallel->trackSlices()[k].key(), serial->trackSlices()[k].key());
      EXPECT_EQ(hitsText((*parallel->trackHits())[k]), hitsText((*serial->trackHits())[k]));
      EXPECT_EQ((*parallel->tracks())[k].EndZ(), (*serial->tracks())[k].EndZ());
    }
  }

  // ---- associations -------------------------------------------------------------

  class Driver final : public art::EDFilter {
  public:
    Driver()
    {
      setDescription("hough", "Driver");
      produces<std::vector<Track>>();
      produces<std::vector<HitList>>();
      produces<art::Assns<Track, HitList>>();
      produces<art::Assns<Track, HitList>>("TrackToSlice");
    }
    bool filter(art::Event&) override { return true; }
  };

  TEST(HoughTrackMaker, CreateAssociationsRefusesMisalignedOutputs)
  {
    SliceStore const store{threeSlices()};
    auto finder = std::make_unique<HoughTrackMaker>(Settings{}.pset());
    finder->do_serial(store.refs());
    kelopyx::HoughTrackMakerProbe::addTrackWithoutHits(*finder);

    art::EventPrincipal principal{art::EventID{1, 0, 1}, art::Timestamp{0}};
    art::Event e{principal, nullptr};
    Driver const driver;
    art::Assns<Track, HitList> hits, slices;
    testing::internal::CaptureStderr();
    EXPECT_THROW(finder->create_associations(driver, e, hits, slices), art::Exception);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "\n\tThe number of tracks, associated track hit lists, and slice indexes is not the same!"
              "\n\t\ttracks:        4\n\t\thit lists:     3\n\t\tslice indexes: 3\n");
    EXPECT_EQ(hits.size(), 0u);
    EXPECT_EQ(slices.size(), 0u);
  }

} // namespace
