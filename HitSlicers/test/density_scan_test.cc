// DensityClusterer's neighbour search against the plain scan of every pair
// within TimeGap (kept here as the reference, with the labelling it feeds):
// on simulated and made-up milliblocks, at the job's settings and at
// extreme ones (Epsilon on an integer score, 0, negative, NaN, infinite;
// zero, negative, NaN and infinite scales; TimeGap 0 and unbounded; hits
// out of time order; views other than X and Y), every neighbour list
// (entries and their order) and every label must be the same; and the
// slice lists and X-Y pairs against those built the plain way from the
// reference labels.

#include "HitSlicers/DensityClusters.h"

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "loom/LoomTypes.h"
#include "testing/HitGenerator.h"
#include "testing/TestStand.h"
#include "tools/recsim/Simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using kelopyx::DensityClusterer;
  using kelopyx::DensitySettings;
  using kelopyx::HitList;

  // ---- the reference: every pair within TimeGap, in index order ----

  struct Reference {
    // One list per hit, holding the hit's own index as well. Each comes out in ascending index
    // order, because earlier hits add themselves before the hit's own turn and later ones after
    // it.
    std::vector<std::vector<std::uint32_t>> neighbors;
    // One label per hit: kNoise, or the number of its cluster counted from 1.
    std::vector<std::int32_t> labels;
    std::uint32_t clusters{0};
  };

  // Works in two passes: first the neighbour lists of all hits, then the labels grown from them.
  // The second pass needs complete lists, since a hit's earlier neighbours count towards fMinPts
  // just as its later ones do.
  Reference referenceLabels(HitList const& hits, DensitySettings const& s)
  {
    Reference r;
    std::size_t const n = hits.size();
    r.neighbors.resize(n);
    double const eps = static_cast<double>(s.fEps);
    // Sign extension turns a negative gap into a huge unsigned bound: -1 becomes 2^64 - 1, which
    // no difference can exceed, so the scan then runs to the end of the list.
    auto const bound = static_cast<std::uint64_t>(static_cast<std::int64_t>(s.fTimeGap));
    for (std::size_t i = 0; i < n; ++i) {
      // Added without a score, so a hit is its own neighbour even when Epsilon is negative or NaN,
      // and fMinPts 1 makes every hit a core.
      r.neighbors[i].push_back(static_cast<std::uint32_t>(i));
      for (std::size_t j = i + 1; j < n; ++j) {
        // The subtraction is unsigned: a later entry with a smaller time wraps round, as 5 - 50
        // gives 2^64 - 45, and ends the scan for any gap of 0 or more. This is a break and not a
        // continue, so hits behind it are not examined even if they lie within the gap.
        if (hits[j].TDC().val - hits[i].TDC().val > bound) break;
        // The bound is inclusive, and a NaN on either side compares false and so makes no
        // neighbours.
        if (eps >= kelopyx::NeighborScore(hits[i], hits[j], s)) {
          r.neighbors[i].push_back(static_cast<std::uint32_t>(j));
          r.neighbors[j].push_back(static_cast<std::uint32_t>(i));
        }
      }
    }
    r.labels.assign(n, kelopyx::kUnvisited);
    for (std::size_t i = 0; i < n; ++i) {
      if (r.labels[i] != kelopyx::kUnvisited) continue;
      // The hit itself is counted here. A hit marked as noise keeps that label even if a later
      // cluster reaches it, because the growing loop below passes over everything already visited.
      if (r.neighbors[i].size() < s.fMinPts) {
        r.labels[i] = kelopyx::kNoise;
        continue;
      }
      auto const k = static_cast<std::int32_t>(++r.clusters);
      r.labels[i] = k;
      // A copy, because the list grows below while r.neighbors must stay as it is for the
      // comparison with the clusterer.
      std::vector<std::uint32_t> seeds = r.neighbors[i];
      // Indexing and a fresh size() on each turn are needed because the insert below can lengthen
      // the vector and move its storage; iterators would not survive that.
      for (std::size_t q = 0; q < seeds.size(); ++q) {
        std::uint32_t const m = seeds[q];
        // Skips the starting hit, which is in its own list, repeated entries, noise, and hits that
        // an earlier cluster has claimed.
        if (r.labels[m] != kelopyx::kUnvisited) continue;
        // Only a core passes its neighbours on. A hit with fewer than fMinPts neighbours still
        // joins the cluster, but the growth stops at it.
        if (r.neighbors[m].size() >= s.fMinPts) seeds.insert(seeds.end(), r.neighbors[m].begin(), r.neighbors[m].end());
        r.labels[m] = k;
      }
    }
    return r;
  }

  // ---- the milliblocks ----

  DAQHit hitAt(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t tdc)
  {
    return DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view), kelopyx::ADC{100},
                  kelopyx::TDC{tdc}};
  }

  void timeOrder(HitList& hits)
  {
    // Stable, so hits of the same tick keep their relative order. Neighbour lists and cluster
    // numbers depend on the index of a hit, not just on its time.
    std::ranges::stable_sort(hits, {}, [](DAQHit const& h) { return h.TDC().val; });
  }

  // 1 ms of the simulator's detector at twice the nominal muon rate:
  // muon tracks, showers of hits within a few ticks, noise.
  HitList simulated(std::uint64_t seed)
  {
    kelopyx::recsim::SimConfig config;
    config.milliblocks = 1;
    // At 15.625 ns per tick, 64,000 ticks make 1 ms; at 184,000 Hz that is about 184 muons on
    // average.
    config.milliblockTicks = 64'000;
    config.cosmicRateHz = 184'000;
    config.seed = seed;
    kelopyx::recsim::Simulator const sim{config};
    HitList hits;
    for (auto const& h : sim.milliblock(0).hits)
      hits.push_back(hitAt(h.plane, h.cell, h.view, h.tdc));
    // The density scan stops at the first time difference above the gap, so the hits must be in
    // time order for it to see every pair within the gap.
    timeOrder(hits);
    return hits;
  }

  HitList madeUp(std::uint64_t seed)
  {
    return kelopyx::testing::makeMilliblock({.time_span = 40'000,
                                             .noise_hits = 4000,
                                             .clusters = 40,
                                             .cluster_hits = 80,
                                             .seed = seed,
                                             .order = kelopyx::testing::HitOrder::time});
  }

  // Few planes, few ticks, all four view numbers: many equal distances
  // and hits on the bounds.
  HitList crowded(std::uint64_t seed, bool inTimeOrder)
  {
    std::mt19937_64 rng{seed};
    std::uniform_int_distribution<std::uint32_t> plane{0, 12}, view{0, 3}, cell{0, 5};
    // 1500 hits on 401 ticks are nearly four per tick, and no two are more than 400 ticks apart. A
    // TimeGap of 1000 therefore cuts nothing once the list is in time order.
    std::uniform_int_distribution<std::uint64_t> tick{1000, 1400};
    HitList hits;
    // The order in which the four numbers are drawn is left to the compiler, so the hits may
    // differ between builds. The comparison does not depend on it, since both searches get the
    // same list.
    for (int i = 0; i < 1500; ++i)
      hits.push_back(hitAt(plane(rng), cell(rng), view(rng), tick(rng)));
    if (inTimeOrder) timeOrder(hits);
    return hits;
  }

  // ---- the settings ----

  float const kInf = std::numeric_limits<float>::infinity();
  float const kNaN = std::numeric_limits<float>::quiet_NaN();
  // Plane scale exactly 1 (6.2f gives one float step below 1), time scale
  // 1 tick: the score is dPlanes^2 + dTicks^2, integers landing on Epsilon.
  float const kUnitPlane = std::nextafter(6.2f, 7.0f);

  struct SettingsCase {
    char const* name;
    DensitySettings settings;
  };

  // The plane scale is 31 / 6.2 = 5 planes and the time scale 200 / 2 = 100 ns, or 6.4 ticks. At
  // Epsilon 2.5 neighbours in the same tick reach 7 planes (score 1.96; 8 give 2.56), and those in
  // the same plane 10 ticks (2.44; 11 give 2.95), so here Epsilon is tighter than the TimeGap of
  // 16.
  DensitySettings job() // kelopyx_dbslicer in the prolog
  {
    return {.fDistPen = 31, .fTimePen = 200, .fTimeRes = 2, .fEps = 2.5f, .fMinPts = 4, .fTimeGap = 16, .fMergeKnob = 10};
  }

  // Takes the settings by value and replaces all but fMinPts and fMergeKnob, which stay those of
  // the settings passed in.
  DensitySettings with(DensitySettings s, float distPen, float timePen, float timeRes, float eps, std::int32_t gap)
  {
    s.fDistPen = distPen;
    s.fTimePen = timePen;
    s.fTimeRes = timeRes;
    s.fEps = eps;
    s.fTimeGap = gap;
    return s;
  }

  std::vector<SettingsCase> settingsCases()
  {
    DensitySettings const j = job();
    // Some cases sit right at a bound. With unit scales and Epsilon 25, hits 3 planes and 4 ticks
    // apart score exactly 25. Distance_Penalty 248 gives a scale of 40 planes, so 63 planes score
    // 2.48 and 64 score 2.56, either side of 2.5. Timing_Penalty 2000 gives 1000 ns, or 64 ticks,
    // so a TimeGap of 3 ends the scan long before the score would.
    return {
      {"job", j},
      {"integer scores on Epsilon", with(j, kUnitPlane, 15.625f, 1, 25, 1000)},
      {"Epsilon 0.1 (not a double)", with(j, 3.1f, 100, 2, 0.1f, 16)},
      {"plane scale 6.2f / 6.2", with(j, 6.2f, 15.625f, 1, 49, 30)},
      {"Epsilon 0", with(j, kUnitPlane, 15.625f, 1, 0, 16)},
      {"Epsilon negative", with(j, 31, 200, 2, -1, 16)},
      {"Epsilon NaN", with(j, 31, 200, 2, kNaN, 16)},
      {"Epsilon +infinity", with(j, 31, 200, 2, kInf, 8)},
      {"Epsilon -infinity", with(j, 31, 200, 2, -kInf, 16)},
      {"Epsilon largest float", with(j, 31, 200, 2, std::numeric_limits<float>::max(), 12)},
      {"Distance_Penalty 0", with(j, 0, 200, 2, 2.5f, 16)},
      {"Distance_Penalty negative", with(j, -31, 200, 2, 2.5f, 16)},
      {"Distance_Penalty NaN", with(j, kNaN, 200, 2, 2.5f, 16)},
      {"Distance_Penalty infinite", with(j, kInf, 200, 2, 2.5f, 16)},
      {"Distance_Penalty 248: 63 planes apart", with(j, 248, 200, 2, 2.5f, 16)},
      {"Timing_Penalty 0", with(j, 31, 0, 2, 2.5f, 16)},
      {"Timing_Resolution 0", with(j, 31, 200, 0, 2.5f, 16)},
      {"Timing_Penalty NaN", with(j, 31, kNaN, 2, 2.5f, 16)},
      {"TimeGap 0", with(j, 31, 200, 2, 2.5f, 0)},
      {"TimeGap negative, time bounds the scan", with(j, 31, 200, 2, 2.5f, -1)},
      {"TimeGap tighter than the time scale", with(j, 31, 2000, 2, 2.5f, 3)},
      {"MinPts 1", [&] { auto s = j; s.fMinPts = 1; return s; }()},
      {"MinPts 30, Epsilon 20", [&] { auto s = with(j, 31, 200, 2, 20, 40); s.fMinPts = 30; return s; }()},
    };
  }

  // Same neighbour lists (entries and order), labels and cluster count.
  void expectSameAsReference(DensityClusterer& clusterer, HitList const& hits, DensitySettings const& s,
                             std::string const& what)
  {
    Reference const r = referenceLabels(hits, s);
    // Label must run before Labels and Neighbors are read, as both return what the last call left
    // in the clusterer.
    std::uint32_t const clusters = clusterer.Label(hits);
    EXPECT_EQ(clusters, r.clusters) << what;
    // A failed ASSERT leaves only this function: the neighbour lists of this block are then not
    // compared, but the caller goes on with the next one.
    ASSERT_EQ(clusterer.Labels(), r.labels) << what;
    std::size_t differing = 0;
    // The counter goes up only for lists that differ, and only the first three are reported by
    // index; the check after the loop gives the total.
    for (std::size_t i = 0; i < hits.size(); ++i)
      if (!std::ranges::equal(clusterer.Neighbors(i), r.neighbors[i]) && ++differing < 4)
        ADD_FAILURE() << what << ": neighbours of hit " << i << " differ";
    EXPECT_EQ(differing, 0u) << what;
  }

  TEST(DensityScan, SameNeighboursAndLabelsAsThePlainScan)
  {
    struct Block {
      char const* name;
      HitList hits;
    };
    std::vector<Block> const blocks{{"simulated", simulated(4711)},
                                    {"made up", madeUp(17)},
                                    {"crowded, time order", crowded(3, true)},
                                    {"crowded, shuffled", crowded(4, false)}};
    // Keeps the comparison from losing its weight unnoticed, should a change in the simulator or
    // its settings leave this block nearly empty.
    ASSERT_GT(blocks[0].hits.size(), 10000u);
    for (SettingsCase const& c : settingsCases()) {
      // One clusterer through every block, as a job reuses its memory.
      DensityClusterer clusterer{c.settings};
      // The reference is built from nothing for each block, so anything the clusterer carried over
      // from the block before would show as a difference.
      for (Block const& b : blocks)
        expectSameAsReference(clusterer, b.hits, c.settings, std::string{c.name} + " on " + b.name);
    }
  }

  // Random scales and Epsilon, to land pairs on every kind of rounding
  // at the bound.
  TEST(DensityScan, SameAsThePlainScanAtRandomSettings)
  {
    HitList const hits = crowded(11, true);
    std::mt19937_64 rng{2024};
    // With a Timing_Resolution of 1, multiplying the time draw by 15.625 makes it a scale in
    // ticks, from 0.5 to 40. The plane draw is divided by 6.2, giving about 0.08 to 6.5 planes.
    std::uniform_real_distribution<float> scale{0.5f, 40.0f}, eps{0.0f, 12.0f};
    // The draw of -1 brings in the unbounded scan among the bounded ones.
    std::uniform_int_distribution<std::int32_t> gap{-1, 60};
    std::uniform_int_distribution<std::uint32_t> minPts{1, 8};
    for (int k = 0; k < 60; ++k) {
      DensitySettings s = with(job(), scale(rng), scale(rng) * 15.625f, 1, eps(rng), gap(rng));
      s.fMinPts = minPts(rng);
      // An Epsilon below 0.5 becomes 0, where only hits of one view in the same plane and tick are
      // neighbours.
      if (k % 3 == 0) s.fEps = std::round(s.fEps); // integer Epsilon: ties on the bound
      DensityClusterer clusterer{s};
      expectSameAsReference(clusterer, hits, s,
                            "DistPen " + std::to_string(s.fDistPen) + " TimePen " + std::to_string(s.fTimePen) +
                              " Epsilon " + std::to_string(s.fEps) + " TimeGap " + std::to_string(s.fTimeGap));
    }
  }

  // ---- the products: the cluster lists and the pairing ----

  // The lists as first written: one list per label filled hit by hit, each
  // entry copied into its view's list with its statistics, and every X
  // cluster scored against every free Y cluster in order.
  struct ReferenceView {
    // Entry i of each vector below describes slices[i], so all five must grow together.
    kelopyx::SliceList slices;
    std::vector<double> meanTime, meanPlane, rmsTime, rmsPlane;
  };

  // The RMS is taken about zero, not about the mean: times 2 and 4 give a mean of 3 and an RMS of
  // sqrt((4 + 16) / 2) = sqrt(10). The cluster must hold at least one hit, or the divisions by n
  // are 0/0.
  void referenceAppend(HitList const& cluster, ReferenceView& view)
  {
    double sumT = 0, sumP = 0, sumT2 = 0, sumP2 = 0;
    for (DAQHit const& h : cluster) {
      double const t = static_cast<double>(h.TDC().val);
      double const p = static_cast<double>(h.Plane().val);
      sumT += t;
      sumP += p;
      sumT2 += t * t;
      sumP2 += p * p;
    }
    double const n = static_cast<double>(cluster.size());
    view.slices.push_back(cluster);
    view.meanTime.push_back(sumT / n);
    view.meanPlane.push_back(sumP / n);
    view.rmsTime.push_back(std::sqrt(sumT2 / n));
    view.rmsPlane.push_back(std::sqrt(sumP2 / n));
  }

  double referenceTerm(double ma, double mb, double ra, double rb)
  {
    double const diff = std::fabs(ma - mb);
    double const spread = std::sqrt(ra * ra + rb * rb);
    // The spread is 0 only if both RMS values are 0, which for these statistics means every value
    // in both clusters is 0. The means are then equal too and the term is NaN, which the searches
    // below cannot choose.
    if (spread == 0.0)
      return diff == 0.0 ? std::numeric_limits<double>::quiet_NaN() : std::numeric_limits<double>::infinity();
    return diff / spread;
  }

  kelopyx::DensitySlices referenceCluster(HitList const& hits, DensitySettings const& s)
  {
    Reference const r = referenceLabels(hits, s);
    // One entry more than there are clusters: labels serve as indices, and entry 0 collects the
    // noise.
    kelopyx::SliceList clusters(std::size_t{r.clusters} + 1);
    for (std::size_t i = 0; i < hits.size(); ++i)
      clusters[static_cast<std::size_t>(r.labels[i])].push_back(hits[i]);
    ReferenceView x, y;
    for (HitList const& c : clusters) {
      // Entry 0 is empty when there is no noise, and front() needs a hit. The numbered clusters
      // hold at least the hit they started from.
      if (c.empty()) continue;
      // The first hit decides for the whole entry. This matters for the noise, which can mix
      // views; an entry whose first hit has neither view 1 nor view 2 is dropped.
      if (c.front().View().val == 1) referenceAppend(c, x);
      if (c.front().View().val == 2) referenceAppend(c, y);
    }
    kelopyx::DensitySlices out;
    std::vector<bool> taken(y.slices.size(), false);
    // X clusters choose in list order, so an earlier one can take a Y cluster that would have
    // suited a later one better.
    for (std::size_t i = 0; i < x.slices.size(); ++i) {
      double minscore = std::numeric_limits<double>::max();
      // An index past the end stands for no choice, which is what remains if no Y cluster is free
      // or every score is NaN or infinite.
      std::size_t chosen = y.slices.size();
      for (std::size_t j = 0; j < y.slices.size(); ++j) {
        if (taken[j]) continue;
        double const score = referenceTerm(x.meanTime[i], y.meanTime[j], x.rmsTime[i], y.rmsTime[j]) +
                             referenceTerm(x.meanPlane[i], y.meanPlane[j], x.rmsPlane[i], y.rmsPlane[j]);
        // Strictly less, so that of equal scores the earlier Y cluster is kept and a NaN score is
        // passed over.
        if (score < minscore) {
          minscore = score;
          chosen = j;
        }
      }
      // Written as a negated comparison so that a NaN knob pairs nothing; a score equal to the
      // knob does not pair either. The Y cluster is not marked as taken here and stays free for
      // later X clusters.
      if (chosen == y.slices.size() || !(s.fMergeKnob > minscore)) continue;
      HitList slice = x.slices[i];
      slice.insert(slice.end(), y.slices[chosen].begin(), y.slices[chosen].end());
      out.comb.push_back(slice);
      taken[chosen] = true;
    }
    // Both lists hold every cluster of their view, paired or not.
    out.x = x.slices;
    out.y = y.slices;
    return out;
  }

  // Entry by entry, hit by hit, every field a hit carries.
  void expectSameSlices(kelopyx::SliceList const& ours, kelopyx::SliceList const& expected, std::string const& what)
  {
    // Must be an ASSERT, as the loop below indexes both lists by the size of one.
    ASSERT_EQ(ours.size(), expected.size()) << what;
    for (std::size_t k = 0; k < ours.size(); ++k) {
      ASSERT_EQ(ours[k].size(), expected[k].size()) << what << ", entry " << k;
      for (std::size_t i = 0; i < ours[k].size(); ++i) {
        DAQHit const& a = ours[k][i];
        DAQHit const& b = expected[k][i];
        bool const same = a.TDC().val == b.TDC().val && a.TDC().frac == b.TDC().frac && a.Plane().val == b.Plane().val &&
                          a.Cell().val == b.Cell().val && a.View().val == b.View().val && a.ADC().val == b.ADC().val;
        ASSERT_TRUE(same) << what << ", entry " << k << ", hit " << i;
      }
    }
  }

  TEST(DensityScan, SameSliceListsAndPairsAsBuiltFromThePlainScan)
  {
    struct Block {
      char const* name;
      HitList hits;
    };
    std::vector<Block> const blocks{{"simulated", simulated(4711)},
                                    {"simulated, other seed", simulated(99)},
                                    {"made up", madeUp(17)},
                                    {"crowded, time order", crowded(3, true)}};
    // Works on its own copy, so j keeps the knob of the job for the other cases.
    auto const knob = [](DensitySettings s, double k) {
      s.fMergeKnob = k;
      return s;
    };
    DensitySettings const j = job();
    struct Case {
      char const* name;
      DensitySettings settings;
    };
    for (Case const& c : {Case{"job", j},
                          Case{"knob 0.01: few pairs", knob(j, 0.01)},
                          Case{"knob infinite: every X cluster pairs while Y clusters last", knob(j, 1e300)},
                          Case{"knob NaN: none", knob(j, std::numeric_limits<double>::quiet_NaN())},
                          Case{"MinPts 1: every hit a core", [&] { auto s = j; s.fMinPts = 1; return s; }()},
                          Case{"integer scores", with(j, kUnitPlane, 15.625f, 1, 25, 1000)}}) {
      // One clusterer through every block, as the module keeps it.
      DensityClusterer clusterer{c.settings};
      for (Block const& b : blocks) {
        std::string const what = std::string{c.name} + " on " + b.name;
        kelopyx::DensitySlices const expected = referenceCluster(b.hits, c.settings);
        kelopyx::DensitySlices const ours = clusterer.Cluster(b.hits);
        // Each call checks on its own: a mismatch in the X list ends that call only, and the Y
        // list and the pairs are still compared.
        expectSameSlices(ours.x, expected.x, what + ", X list");
        expectSameSlices(ours.y, expected.y, what + ", Y list");
        expectSameSlices(ours.comb, expected.comb, what + ", pairs");
      }
    }
  }

  // The pairing alone on statistics made to tie and to sit on the bounds
  // of the search: equal mean planes, equal scores, RMS of 0.
  TEST(DensityScan, PairingAgreesWithTheSearchOfEveryFreeCluster)
  {
    std::mt19937_64 rng{77};
    std::uniform_int_distribution<std::uint32_t> plane{0, 6}, count{1, 3};
    // Such small ranges often put all hits of a cluster at tick 0 or plane 0. Where an X and a Y
    // cluster both have that, their term is NaN and the pair must be passed over.
    std::uniform_int_distribution<std::uint64_t> tick{0, 3};
    for (int round = 0; round < 200; ++round) {
      kelopyx::ViewClusters x, y;
      ReferenceView rx, ry;
      auto const fill = [&](kelopyx::ViewClusters& v, ReferenceView& r, std::uint32_t view) {
        // Gives 5, 9 or 13 clusters, so either view can run out of partners first.
        std::uint32_t const clusters = 1 + count(rng) * 4;
        for (std::uint32_t k = 0; k < clusters; ++k) {
          HitList c;
          // The count is drawn once, in the initialiser, and is at least 1, so the cluster is not
          // empty when its means are taken.
          for (std::uint32_t h = count(rng); h > 0; --h)
            c.push_back(hitAt(plane(rng), 3, view, tick(rng)));
          kelopyx::AppendCluster(c, v);
          referenceAppend(c, r);
        }
      };
      fill(x, rx, 1);
      fill(y, ry, 2);
      // The same clusters are paired at all three knobs, and the list of taken Y clusters starts
      // afresh for each.
      for (double const knob : {0.5, 2.0, 1e300}) {
        kelopyx::SliceList expected;
        std::vector<bool> taken(ry.slices.size(), false);
        for (std::size_t i = 0; i < rx.slices.size(); ++i) {
          double minscore = std::numeric_limits<double>::max();
          std::size_t chosen = ry.slices.size();
          for (std::size_t jj = 0; jj < ry.slices.size(); ++jj) {
            if (taken[jj]) continue;
            double const score = referenceTerm(rx.meanTime[i], ry.meanTime[jj], rx.rmsTime[i], ry.rmsTime[jj]) +
                                 referenceTerm(rx.meanPlane[i], ry.meanPlane[jj], rx.rmsPlane[i], ry.rmsPlane[jj]);
            // On a tie the earlier Y cluster must win, whatever order the search in MergeSlices
            // takes; with so few distinct planes and ticks, equal scores do come up.
            if (score < minscore) {
              minscore = score;
              chosen = jj;
            }
          }
          if (chosen == ry.slices.size() || !(knob > minscore)) continue;
          HitList slice = rx.slices[i];
          slice.insert(slice.end(), ry.slices[chosen].begin(), ry.slices[chosen].end());
          expected.push_back(slice);
          taken[chosen] = true;
        }
        expectSameSlices(kelopyx::MergeSlices(x, y, knob), expected,
                         "round " + std::to_string(round) + ", knob " + std::to_string(knob));
      }
    }
  }

} // namespace
