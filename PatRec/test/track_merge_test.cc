// The merger's algorithm without a job: metrics, pairing rules, record
// contents, the two-view mode and the counters.

#include "PatRec/TrackMerge.h"

#include "cetlib/exception.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using namespace kelopyx::trackmerge;

  // Only the view and the V and Z of both ends vary between tests; the other fields stay zero. In
  // these tests view 1 is an X track and view 2 a Y track.
  Track track(std::uint8_t view, float startV, float startZ, float endV, float endZ)
  {
    return Track{view, 0.0F, startV, startZ, 0, endV, endZ, 0};
  }

  // Times count up from first, so a time found in the output tells which track the hit came from
  // and at which place in its list it stood.
  HitList hits(std::uint64_t first, std::size_t n)
  {
    HitList h;
    for (std::size_t j = 0; j != n; ++j)
      h.emplace_back(TDC{first + j}, ADC{1}, Plane{0});
    return h;
  }

  // Reduces a hit list to its times in stored order, so that a comparison also checks the order in
  // which lists were joined.
  std::vector<std::uint64_t> times(HitList const& h)
  {
    std::vector<std::uint64_t> t;
    for (auto const& x : h)
      t.push_back(x.TDC().val);
    return t;
  }

  void expectRecord(Track3D const& r, bool is3d, int view, TVector3 start, TVector3 end)
  {
    EXPECT_EQ(r.Is3D(), is3d);
    EXPECT_EQ(r.View(), view);
    EXPECT_DOUBLE_EQ(r.Start().X(), start.X());
    EXPECT_DOUBLE_EQ(r.Start().Y(), start.Y());
    EXPECT_DOUBLE_EQ(r.Start().Z(), start.Z());
    EXPECT_DOUBLE_EQ(r.End().X(), end.X());
    EXPECT_DOUBLE_EQ(r.End().Y(), end.Y());
    EXPECT_DOUBLE_EQ(r.End().Z(), end.Z());
  }

  // One event: a track collection, hit list k of track k (hit times
  // 1000 (k + 1) + j unless given), and the output.
  struct Event {
    // The merger recognises a track by its address in this vector, not by its value. Add all
    // tracks before begin, since growth may move the elements.
    std::vector<Track> tracks;
    std::vector<HitList> hitLists;
    std::vector<Track3D> records;
    // Parallel to records: entry i holds the hits of record i. Both keep growing over successive
    // merge calls on the same event.
    std::vector<HitList> outHits;

    // The size is read before the track is appended, so the first track gets times from 1000, the
    // second from 2000. Times stay distinct up to 1000 hits a track.
    void add(Track t, std::size_t nHits) { add(t, hits(1000 * (tracks.size() + 1), nHits)); }
    void add(Track t, HitList h)
    {
      tracks.push_back(t);
      hitLists.push_back(std::move(h));
    }
    // The callback captures this event and returns pointers into hitLists, so the event must stay
    // in place and alive while the merger works on it. The slice count goes straight into the
    // counters and need not match the number of merge calls.
    void begin(TrackMerger& m, std::size_t nSlices = 1)
    {
      m.beginEvent(tracks, nSlices, [this](std::size_t k) { return &hitLists.at(k); });
    }
    // Takes the addresses of the event's own tracks, in the order given, which stands for the
    // order of tracks in the slice. Positions are not range-checked.
    std::vector<Track const*> refs(std::vector<std::size_t> const& positions) const
    {
      std::vector<Track const*> r;
      for (auto k : positions)
        r.push_back(&tracks[k]);
      return r;
    }
    // sliceHits is the number compared with minHits. It is independent of the tracks' hit lists,
    // so a test can set it freely. The return value is the number of records that this slice
    // added.
    std::size_t merge(TrackMerger& m, std::vector<std::size_t> const& positions, std::size_t sliceHits = 100)
    {
      auto const r = refs(positions);
      return m.mergeSlice(sliceHits, r, records, outHits);
    }
  };

  MergeSettings general(double threshold, bool alwaysMergeMin = false, AmbiguityMetric amb = AmbiguityMetric::length)
  {
    MergeSettings s;
    s.alwaysMergeMin = alwaysMergeMin;
    s.ambiguity = amb;
    s.metricThreshold = threshold;
    return s;
  }

  MergeSettings twoView()
  {
    MergeSettings s;
    s.simpleTwoViewMode = true;
    s.metricThreshold = 0.0; // never consulted in this mode
    return s;
  }

  // Names must match exactly: case and a trailing blank both count.
  TEST(MetricNames, OnlyTheKnownNamesAreAccepted)
  {
    EXPECT_TRUE(matchingMetricAccepted("dZ"));
    for (auto const* bad : {"", "dz", "DZ", "dZ "})
      EXPECT_FALSE(matchingMetricAccepted(bad)) << bad;
    EXPECT_EQ(ambiguityMetricNamed("length"), AmbiguityMetric::length);
    EXPECT_EQ(ambiguityMetricNamed("nhits"), AmbiguityMetric::nhits);
    for (auto const* bad : {"", "Length", "nHits", "hits"})
      EXPECT_FALSE(ambiguityMetricNamed(bad).has_value()) << bad;
  }

  TEST(Metrics, DZUsesLowAndHighEndsWhateverTheDirection)
  {
    // x spans Z 0..20 (reversed), y spans 3..24: dZlow -3, dZhigh -4.
    auto const x = track(1, 5, 20, 9, 0);
    auto const y = track(2, 7, 3, 8, 24);
    // sqrt(3^2 + 4^2) = 5. Both argument orders are tried because the metric has to be symmetric.
    EXPECT_DOUBLE_EQ(dZMetric(x, y), 5.0);
    EXPECT_DOUBLE_EQ(dZMetric(y, x), 5.0);
    EXPECT_DOUBLE_EQ(dZMetric(x, track(2, 0, 0, 0, 20)), 0.0);
  }

  TEST(Metrics, LengthSumsBothExtentsWithSinglePrecisionDifferences)
  {
    // Extents in V and Z are 3 and 4 for the first track, 12 and 9 for the second. The result is
    // the root of all four squares added, sqrt(250), not the sum of two lengths, which would be 5
    // + 15 = 20.
    EXPECT_DOUBLE_EQ(lengthOfTrackPair(track(1, 3, 0, 0, 4), track(2, 0, 10, 12, 1)),
                     std::sqrt(9.0 + 16.0 + 144.0 + 81.0));
    // The difference of two floats is rounded to float before widening.
    // 2^24 - 0.5 is not a float: it rounds to 2^24.
    EXPECT_EQ(lengthOfTrackPair(track(1, 16777216.0F, 0, 0.5F, 0), track(2, 0, 0, 0, 0)), 16777216.0);
  }

  TEST(Records, MergedPairReadsBothTracksInRisingZ)
  {
    // X runs towards lower planes, Y towards higher ones.
    auto const r = mergedPairRecord(track(1, 12, 30, 10, 2), track(2, 40, 1, 44, 28));
    // X is read backwards, so its end gives the start value 10 and its start the end value 12. Z
    // runs from the smaller low end, min(2, 1) = 1, to the larger high end, max(30, 28) = 30.
    expectRecord(r, true, 2, {10, 40, 1}, {12, 44, 30});
  }

  TEST(Records, LeftoverKeepsItsOwnDirection)
  {
    // The V value goes into the X coordinate for view 1 and into Y for other views, with the
    // unmeasured coordinate left at 0. The record's view is 1 for an X track and 0 otherwise, even
    // for views 0 and 7. Z still falls from 30 to 2, unlike in a merged record.
    expectRecord(leftoverRecord(track(1, 12, 30, 10, 2)), false, 1, {12, 0, 30}, {10, 0, 2});
    expectRecord(leftoverRecord(track(2, 12, 30, 10, 2)), false, 0, {0, 12, 30}, {0, 10, 2});
    expectRecord(leftoverRecord(track(0, 1, 2, 3, 4)), false, 0, {0, 1, 2}, {0, 3, 4});
    expectRecord(leftoverRecord(track(7, 1, 2, 3, 4)), false, 0, {0, 1, 2}, {0, 3, 4});
  }

  // One X and one Y track whose metric is exactly 5.
  struct ThresholdCase {
    std::string name;
    double threshold;
    bool alwaysMergeMin;
    bool merged;
  };

  class StrictThreshold : public testing::TestWithParam<ThresholdCase> {};

  TEST_P(StrictThreshold, MergesOnlyBelowUnlessAlwaysMergeMin)
  {
    // The Z ranges are 0..20 and 3..24, so the differences are 3 and 4 and the metric is 5 with no
    // rounding, which makes the test of equality meaningful.
    auto const& c = GetParam();
    Event ev;
    ev.add(track(1, 5, 0, 9, 20), 2);
    ev.add(track(2, 7, 3, 8, 24), 3);
    TrackMerger m{general(c.threshold, c.alwaysMergeMin)};
    ev.begin(m);
    if (c.merged) {
      ASSERT_EQ(ev.merge(m, {0, 1}), 1u);
      expectRecord(ev.records[0], true, 2, {5, 7, 0}, {9, 8, 24});
      // The X track's hits come first and the Y track's follow, with no sorting by time implied.
      EXPECT_EQ(times(ev.outHits[0]), (std::vector<std::uint64_t>{1000, 1001, 2000, 2001, 2002}));
      EXPECT_EQ(m.counters().nMergedTracks3D, 1);
      EXPECT_EQ(m.counters().nMergedTracks2D, 0);
    }
    else {
      ASSERT_EQ(ev.merge(m, {0, 1}), 2u);
      expectRecord(ev.records[0], false, 1, {5, 0, 0}, {9, 0, 20});
      expectRecord(ev.records[1], false, 0, {0, 7, 3}, {0, 8, 24});
      EXPECT_EQ(times(ev.outHits[0]), (std::vector<std::uint64_t>{1000, 1001}));
      EXPECT_EQ(times(ev.outHits[1]), (std::vector<std::uint64_t>{2000, 2001, 2002}));
      EXPECT_EQ(m.counters().nMergedTracks3D, 0);
      EXPECT_EQ(m.counters().nMergedTracks2D, 2);
    }
    // Holds in both branches: each record made is counted once and has one hit list.
    EXPECT_EQ(m.counters().nMergedTracks, static_cast<std::int32_t>(ev.records.size()));
    EXPECT_EQ(ev.records.size(), ev.outHits.size());
  }

  // The comparison is strict, so 5 is refused at threshold 5 and accepted at the next double above
  // it. At threshold 0 nothing can merge without AlwaysMergeMin, because a root of squares is not
  // below zero.
  INSTANTIATE_TEST_SUITE_P(
    Cases,
    StrictThreshold,
    testing::Values(ThresholdCase{"EqualIsNotBelow", 5.0, false, false},
                    ThresholdCase{"JustAbove", std::nextafter(5.0, 6.0), false, true},
                    ThresholdCase{"EqualWithAlwaysMergeMin", 5.0, true, true},
                    ThresholdCase{"FarAboveWithAlwaysMergeMin", 0.0, true, true},
                    ThresholdCase{"ZeroThreshold", 0.0, false, false}),
    [](auto const& info) { return info.param.name; });

  TEST(GeneralMode, AlwaysMergeMinAppliesOnlyToTheFirstPairOfASlice)
  {
    // Pairs (0,1) metric 0 and (2,3) metric 50; threshold 10.
    for (bool always : {false, true}) {
      Event ev;
      ev.add(track(1, 0, 100, 0, 120), 1); // far from everything
      ev.add(track(2, 0, 0, 0, 20), 1);
      ev.add(track(1, 0, 0, 0, 20), 1);
      ev.add(track(2, 0, 50, 0, 60), 1);
      TrackMerger m{general(10.0, always)};
      ev.begin(m);
      // Best pair: X 2 with Y 1 (metric 0) merges; X 0 with Y 3: metric
      // sqrt(50^2 + 60^2), above the threshold, no matter AlwaysMergeMin.
      ASSERT_EQ(ev.merge(m, {0, 1, 2, 3}), 3u) << always;
      EXPECT_TRUE(ev.records[0].Is3D());
      // Track 2 is the X track of the pair, so its hits lead although track 1 stands earlier in
      // the slice.
      EXPECT_EQ(times(ev.outHits[0]), (std::vector<std::uint64_t>{3000, 2000}));
      EXPECT_EQ(ev.records[1].View(), 1); // leftovers in slice order
      EXPECT_EQ(times(ev.outHits[1]), (std::vector<std::uint64_t>{1000}));
      EXPECT_EQ(ev.records[2].View(), 0);
      EXPECT_EQ(times(ev.outHits[2]), (std::vector<std::uint64_t>{4000}));
    }
  }

  TEST(GeneralMode, GreedyPairingTakesTheBestPairFirst)
  {
    // X0-Y1 metric 3, X0-Y2 metric 1, X3-Y2 metric 0, X3-Y1 metric 2:
    // X3-Y2 first, then X0-Y1.
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 3, 0, 10), 1);
    ev.add(track(2, 0, 1, 0, 10), 1);
    ev.add(track(1, 0, 1, 0, 10), 1);
    TrackMerger m{general(3.5)};
    // The threshold of 3.5 admits all four pairs, so the order of choice decides. Pairing X0 first
    // with its own best, Y2, would leave X3 with Y1. Records come out in the order the pairs were
    // chosen.
    ev.begin(m);
    ASSERT_EQ(ev.merge(m, {0, 1, 2, 3}), 2u);
    EXPECT_EQ(times(ev.outHits[0]), (std::vector<std::uint64_t>{4000, 3000}));
    EXPECT_EQ(times(ev.outHits[1]), (std::vector<std::uint64_t>{1000, 2000}));
    EXPECT_EQ(m.counters().nMergedTracks3D, 2);
  }

  TEST(GeneralMode, OneViewOnlyGivesOneRecordPerTrack)
  {
    Event ev;
    ev.add(track(2, 1, 0, 2, 5), 1);
    ev.add(track(2, 3, 0, 4, 5), 2);
    // Neither the huge threshold nor AlwaysMergeMin can merge anything here, since two Y tracks
    // form no X-Y pair.
    TrackMerger m{general(1e12, true)};
    ev.begin(m);
    ASSERT_EQ(ev.merge(m, {0, 1}), 2u);
    EXPECT_EQ(ev.records[0].View(), 0);
    EXPECT_EQ(ev.records[1].View(), 0);
    EXPECT_EQ(m.counters().nMergedTracks2D, 2);
  }

  // Two Y tracks at the same metric from one X track.
  struct TieCase {
    std::string name;
    AmbiguityMetric amb;
    // Added as tracks 1 and 2 after the X track, so their hit times start at 2000 and 3000, the
    // two values that winner can take.
    Track y1, y2;
    std::size_t hits1, hits2;
    std::uint64_t winner; // first hit time of the merged Y track
  };

  class AmbiguityTies : public testing::TestWithParam<TieCase> {};

  TEST_P(AmbiguityTies, LargerAmbiguityWinsThenSliceOrder)
  {
    auto const& c = GetParam();
    Event ev;
    // Z 0..10 against 2..12 gives differences of 2 at both ends for either Y track, a metric of
    // sqrt(8), well below the threshold of 100.
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(c.y1, c.hits1);
    ev.add(c.y2, c.hits2);
    TrackMerger m{general(100.0, false, c.amb)};
    ev.begin(m);
    ASSERT_EQ(ev.merge(m, {0, 1, 2}), 2u);
    ASSERT_TRUE(ev.records[0].Is3D());
    // The X track has one hit, at index 0, so index 1 is the first hit of the Y track that was
    // merged.
    EXPECT_EQ(ev.outHits[0].at(1).TDC().val, c.winner);
  }

  // Both Y tracks span Z 2..12 (metric sqrt(8)); they differ in V extent and hits.
  INSTANTIATE_TEST_SUITE_P(
    Cases,
    AmbiguityTies,
    testing::Values(TieCase{"LengthLongerSecond", AmbiguityMetric::length, track(2, 0, 2, 1, 12),
                            track(2, 0, 2, 9, 12), 5, 1, 3000},
                    TieCase{"LengthLongerFirst", AmbiguityMetric::length, track(2, 0, 12, 9, 2),
                            track(2, 0, 2, 1, 12), 1, 5, 2000},
                    TieCase{"LengthEqualFirstWins", AmbiguityMetric::length, track(2, 0, 2, 4, 12),
                            track(2, 4, 12, 0, 2), 1, 1, 2000},
                    TieCase{"NHitsMoreSecond", AmbiguityMetric::nhits, track(2, 0, 2, 9, 12),
                            track(2, 0, 2, 1, 12), 1, 3, 3000},
                    TieCase{"NHitsEqualFirstWins", AmbiguityMetric::nhits, track(2, 0, 2, 1, 12),
                            track(2, 0, 2, 9, 12), 2, 2, 2000}),
    [](auto const& info) { return info.param.name; });

  TEST(GeneralMode, AClaimedOrForeignTrackSpoilsTheSlice)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    Track const foreign = ev.tracks[2]; // equal in value, not the same object
    TrackMerger m{general(10.0)};
    ev.begin(m, 3);

    std::vector<Track const*> withForeign{&ev.tracks[0], &foreign};
    EXPECT_EQ(m.mergeSlice(10, withForeign, ev.records, ev.outHits), 0u);
    // Track 0 stays claimed: a later slice with it yields nothing either.
    EXPECT_EQ(ev.merge(m, {0, 2}), 0u);
    // Track 2 was claimed by that slice too.
    EXPECT_EQ(ev.merge(m, {2}), 0u);
    // An unresolved reference is never located.
    std::vector<Track const*> withNull{&ev.tracks[1], nullptr};
    EXPECT_EQ(m.mergeSlice(10, withNull, ev.records, ev.outHits), 0u);
    EXPECT_TRUE(ev.records.empty());
    EXPECT_TRUE(ev.outHits.empty());
    // Tracks of spoiled slices count as seen: 2 + 2 + 1 + 2 = 7.
    EXPECT_EQ(m.counters().nTracks, 7);
    EXPECT_EQ(m.counters().nMergedTracks, 0);

    // A new event frees every position again.
    ev.begin(m, 1);
    EXPECT_EQ(ev.merge(m, {0, 1}), 1u);
  }

  TEST(GeneralMode, DuplicateReferenceInOneSliceIsNotLocatedTwice)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    TrackMerger m{general(10.0)};
    ev.begin(m);
    // The first reference claims track 1, so the second finds it taken, and the whole slice yields
    // nothing rather than one merged pair.
    EXPECT_EQ(ev.merge(m, {0, 1, 1}), 0u);
  }

  TEST(MinHits, SmallSlicesAndSlicesWithoutTracksAreNotProcessed)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    auto s = general(10.0);
    // The limit is inclusive: a slice of 4 hits is skipped and one of 5 is processed. Skipped
    // slices add nothing to nTracks, while nSlices is already 3 from beginEvent.
    s.minHits = 5;
    TrackMerger m{s};
    ev.begin(m, 3);
    EXPECT_EQ(ev.merge(m, {0, 1}, 4), 0u);
    EXPECT_EQ(ev.merge(m, {}, 5), 0u);
    EXPECT_EQ(m.counters().nTracks, 0);
    EXPECT_EQ(ev.merge(m, {0, 1}, 5), 1u);
    EXPECT_EQ(m.counters().nTracks, 2);
    EXPECT_EQ(m.counters().nSlices, 3);
  }

  TEST(MinHits, NegativeSettingStopsEverySlice)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    auto s = general(10.0);
    s.minHits = static_cast<std::uint32_t>(std::int32_t{-1});
    TrackMerger m{s};
    ev.begin(m);
    // The setting becomes 4294967295, so even 4294967294 hits are too few.
    EXPECT_EQ(ev.merge(m, {0, 1}, std::numeric_limits<std::uint32_t>::max() - 1), 0u);
    EXPECT_EQ(m.counters().nTracks, 0);
  }

  TEST(HitLists, AMissingHitListIsAnErrorNamingTheTrack)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    for (bool twoViewMode : {false, true}) {
      TrackMerger m{twoViewMode ? twoView() : general(10.0)};
      // Track 0 has its list and track 1 does not, so the error arises after one lookup could have
      // succeeded. The check after the catch makes sure that no half-finished record was left
      // behind.
      m.beginEvent(ev.tracks, 1, [&](std::size_t k) -> HitList const* { return k == 1 ? nullptr : &ev.hitLists[k]; });
      try {
        ev.merge(m, {0, 1});
        ADD_FAILURE() << "no error";
      }
      catch (cet::exception const& e) {
        EXPECT_NE(std::string{e.what()}.find("Track 1 of the track collection has no hit list"), std::string::npos)
          << e.what();
      }
      EXPECT_TRUE(ev.records.empty());
    }
  }

  TEST(HitLists, NHitsAmbiguityReadsTheHitListsOfCandidates)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    TrackMerger m{general(10.0, false, AmbiguityMetric::nhits)};
    // Every lookup gives null. The pair has metric 0 and is a candidate, so the missing list must
    // surface as an error and not count as zero hits.
    m.beginEvent(ev.tracks, 1, [](std::size_t) -> HitList const* { return nullptr; });
    EXPECT_THROW(ev.merge(m, {0, 1}), cet::exception);
  }

  TEST(TwoViewMode, ZRangeIgnoresATrackWithoutHits)
  {
    struct Case {
      std::size_t xHits, yHits;
      // Expected Z range of the merged record. With both lists filled it is min(2, 0) to max(30,
      // 20); with one filled it is that track's own range. With both empty it is the Y track's,
      // 0..20.
      double zs, ze;
    };
    // X spans Z 2..30 read reversed, Y spans 0..20.
    for (auto const& c : {Case{3, 2, 0, 30}, Case{0, 2, 0, 20}, Case{3, 0, 2, 30}, Case{0, 0, 0, 20}}) {
      Event ev;
      ev.add(track(1, 12, 30, 10, 2), c.xHits);
      ev.add(track(2, 40, 0, 44, 20), c.yHits);
      TrackMerger m{twoView()};
      ev.begin(m);
      ASSERT_EQ(ev.merge(m, {0, 1}), 1u);
      expectRecord(ev.records[0], true, 2, {10, 40, c.zs}, {12, 44, c.ze});
      EXPECT_EQ(ev.outHits[0].size(), c.xHits + c.yHits);
      // The first and last times identify the two tracks only when both have hits, and front and
      // back must not be called on an empty list.
      if (c.xHits && c.yHits) {
        EXPECT_EQ(ev.outHits[0].front().TDC().val, 1000u);
        EXPECT_EQ(ev.outHits[0].back().TDC().val, 2001u);
      }
    }
  }

  TEST(TwoViewMode, AlwaysMergesAndIgnoresClaims)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    // The metric would be sqrt(500^2 + 890^2), about 1021, against a threshold of 0, yet the pair
    // merges.
    ev.add(track(2, 0, 500, 0, 900), 1); // far apart
    TrackMerger m{twoView()};
    ev.begin(m, 2);
    EXPECT_EQ(ev.merge(m, {0, 1}), 1u);
    EXPECT_EQ(ev.merge(m, {0, 1}), 1u); // the same tracks again
    Track const foreign = ev.tracks[1];
    std::vector<Track const*> r{&ev.tracks[0], &foreign};
    // A copy is still not located, even in this mode. The slice then yields nothing and raises no
    // error, but its two tracks are counted, which makes 6 over the three calls.
    EXPECT_EQ(m.mergeSlice(10, r, ev.records, ev.outHits), 0u);
    EXPECT_EQ(m.counters().nMergedTracks3D, 2);
    EXPECT_EQ(m.counters().nMergedTracks2D, 0);
    EXPECT_EQ(m.counters().nTracks, 6);
  }

  TEST(TwoViewMode, BrokenSlicesStopWithAnError)
  {
    Event ev;
    ev.add(track(1, 0, 0, 0, 10), 1);
    ev.add(track(2, 0, 0, 0, 10), 1);
    ev.add(track(1, 0, 0, 0, 10), 1);
    struct Case {
      std::string name;
      std::vector<std::size_t> slice;
      std::string message;
    };
    // Two-view slices need exactly two tracks, X first and then Y. The order counts: the same pair
    // reversed is an error, not swapped.
    for (auto const& c : {Case{"one track", {0}, "holds 1 tracks"},
                          Case{"three tracks", {0, 1, 2}, "holds 3 tracks"},
                          Case{"Y first", {1, 0}, "first track of a slice has view 2"},
                          Case{"two X", {0, 2}, "second track of a slice has view 1"}}) {
      TrackMerger m{twoView()};
      ev.begin(m);
      try {
        ev.merge(m, c.slice);
        ADD_FAILURE() << c.name << ": no error";
      }
      catch (cet::exception const& e) {
        EXPECT_NE(std::string{e.what()}.find(c.message), std::string::npos) << c.name << ": " << e.what();
      }
    }
    TrackMerger m{twoView()};
    ev.begin(m);
    std::vector<Track const*> r{&ev.tracks[0], nullptr};
    // A null reference is an error here, while in the general mode it merely empties the slice.
    EXPECT_THROW(m.mergeSlice(10, r, ev.records, ev.outHits), cet::exception);
    EXPECT_TRUE(ev.records.empty());
  }

  TEST(Counters, AccumulateOverEvents)
  {
    TrackMerger m{general(10.0)};
    for (int event = 0; event != 3; ++event) {
      Event ev;
      ev.add(track(1, 0, 0, 0, 10), 1);
      ev.add(track(2, 0, 0, 0, 10), 1);
      ev.add(track(2, 0, 90, 0, 99), 1);
      // Four slices are announced for each event and one is merged, so nSlices reaches 3 * 4 = 12.
      // The merger outlives each Event, and beginEvent has to be called again before it works on
      // the next one.
      ev.begin(m, 4);
      ev.merge(m, {0, 1, 2});
    }
    auto const& c = m.counters();
    EXPECT_EQ(c.nSlices, 12);
    EXPECT_EQ(c.nTracks, 9);
    // In each event tracks 0 and 1 merge at metric 0 and track 2, far away in Z, is left over.
    // That makes one 3D and one 2D record an event, 3 and 3 in all.
    EXPECT_EQ(c.nMergedTracks3D, 3);
    EXPECT_EQ(c.nMergedTracks2D, 3);
    EXPECT_EQ(c.nMergedTracks, 6);
  }

} // namespace
