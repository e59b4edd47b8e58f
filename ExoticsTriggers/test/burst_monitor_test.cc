// The burst monitor on slice lists made by hand: which slices it examines
// and selects (the counters), the selection bounds, and what a slice puts
// into each histogram.  Each case that a mend changes carries the counts
// the unmended rules would give, and checks that they differ.

#include "ExoticsTriggers/BurstMonitor.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

  namespace kb = kelopyx::burst;
  using kb::Histo;
  using kelopyx::HitList;

  struct H {
    std::uint64_t t;
    std::uint32_t plane;
    std::uint32_t cell = 10;
    std::uint16_t adc = 100;
  };

  HitList slice(std::vector<H> const& hits)
  {
    HitList out;
    for (H const& h : hits)
      out.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(h.plane, h.cell, 1),
                       kelopyx::ADC{h.adc}, kelopyx::TDC{h.t});
    return out;
  }

  // Every fill, per histogram, in order.
  struct Recorder {
    std::array<std::vector<double>, kb::kHistoCount> v;
    void operator()(Histo h, double x) { v[static_cast<std::size_t>(h)].push_back(x); }
    std::vector<double> const& operator[](Histo h) const { return v[static_cast<std::size_t>(h)]; }
    // {events, slices, hits} of a counter histogram
    std::array<int, 3> counts(Histo h) const
    {
      std::array<int, 3> c{};
      for (double x : (*this)[h]) ++c[static_cast<std::size_t>(x)];
      return c;
    }
  };

  Recorder run(kb::Cuts const& cuts, std::vector<HitList> const& slices)
  {
    Recorder r;
    kb::monitorEvent(cuts, slices, r);
    return r;
  }

  kb::Cuts const standard{2, 64, 2, 3};
  HitList const none;
  // Three hits, 1 plane and 10 ticks apart.
  HitList const a = slice({{1000, 50}, {1010, 51}, {1020, 52}});
  HitList const b = slice({{5000, 300}, {5020, 302}});

  using Counts = std::array<int, 3>;

  TEST(BurstMonitor, CountsExaminedAndSelectedSlices)
  {
    struct Case {
      std::string name;
      kb::Cuts cuts;
      std::vector<HitList> slices;
      Counts precut, selected;
      // What the unmended rules give (passing over every slice equal to
      // the last; an empty slice counted as one hit), where they differ.
      std::optional<std::pair<Counts, Counts>> unmended;
    };
    kb::Cuts zeroMin = standard;
    zeroMin.minSliceSize = 0;
    kb::Cuts oneMin = standard;
    oneMin.minSliceSize = 1;
    Case const cases[] = {
      {"empty list: only the event", standard, {}, {1, 0, 0}, {1, 0, 0}, {}},
      {"only the trailing empty slice", standard, {none}, {1, 0, 0}, {1, 0, 0}, {}},
      {"two slices and the trailing empty one", standard, {a, b, none}, {1, 2, 5}, {1, 2, 5}, {}},
      {"a slice that is also the last one, no empty slice", standard, {a, a}, {1, 2, 6}, {1, 2, 6},
       std::pair{Counts{1, 0, 0}, Counts{1, 0, 0}}},
      {"a non-empty last slice is examined", standard, {b, a}, {1, 2, 5}, {1, 2, 5},
       std::pair{Counts{1, 1, 2}, Counts{1, 1, 2}}},
      {"empty slices before the trailing one are examined", zeroMin, {none, none, a, none}, {1, 3, 3}, {1, 3, 3},
       std::pair{Counts{1, 1, 3}, Counts{1, 1, 3}}},
      {"an examined empty slice has no hits", oneMin, {none, a}, {1, 2, 3}, {1, 1, 3},
       std::pair{Counts{1, 1, 0}, Counts{1, 1, 0}}},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      Recorder const r = run(c.cuts, c.slices);
      EXPECT_EQ(r.counts(Histo::counter_precut), c.precut);
      EXPECT_EQ(r.counts(Histo::counter), c.selected);
      EXPECT_EQ(r[Histo::n_hits_per_slice_precut].size(), static_cast<std::size_t>(c.precut[1]));
      EXPECT_EQ(r[Histo::n_hits_per_slice].size(), static_cast<std::size_t>(c.selected[1]));
      if (c.unmended) {
        EXPECT_NE(std::pair(c.precut, c.selected), *c.unmended) << "the case shows no mend";
      }
    }
  }

  TEST(BurstMonitor, SelectionBounds)
  {
    constexpr std::uint64_t k32 = std::uint64_t{1} << 32;
    struct Case {
      std::string name;
      kb::Cuts cuts;
      std::vector<H> hits;
      bool selected;
      std::vector<double> tdcShown; // tdc_delta_precut
      std::optional<bool> unmended; // the selection with the low-word difference
    };
    kb::Cuts negativeTime = standard;
    negativeTime.maxTDCSep = -1;
    kb::Cuts oneMin = standard;
    oneMin.minSliceSize = 1;
    kb::Cuts oneMinNegativeTime = oneMin;
    oneMinNegativeTime.maxTDCSep = -1;
    Case const cases[] = {
      {"exactly at both limits", standard, {{100, 10}, {164, 12}, {228, 14}}, true, {64, 64}, {}},
      {"one plane more", standard, {{100, 10}, {164, 12}, {228, 15}}, false, {64, 64}, {}},
      {"one tick more", standard, {{100, 10}, {165, 12}, {229, 14}}, false, {65, 64}, {}},
      {"planes going down", standard, {{100, 14}, {110, 12}, {120, 10}}, true, {10, 10}, {}},
      {"times going down", standard, {{200, 10}, {150, 11}}, true, {50}, {}},
      {"one hit, MinSliceSize 2", standard, {{100, 10}}, false, {}, {}},
      {"one hit, MinSliceSize 1", oneMin, {{100, 10}}, true, {}, {}},
      {"MaxSliceSize + 1 hits", standard, {{100, 10}, {110, 10}, {120, 10}, {130, 10}}, false, {10, 10, 10}, {}},
      {"negative MaxTDCSep: equal times", negativeTime, {{100, 10}, {100, 11}}, false, {0}, {}},
      {"negative MaxTDCSep: one hit", oneMinNegativeTime, {{100, 10}}, true, {}, {}},
      // Close in the low word across its wrap: the signed difference is right.
      {"across the low word's wrap", standard, {{k32 - 10, 10}, {k32 + 20, 11}}, true, {30}, {}},
      // 2^32 ticks apart: the low words agree, yet the hits are a minute apart.
      {"2^32 ticks apart", standard, {{5, 10}, {k32 + 5, 11}}, false, {0}, true},
      {"2^32 + 10 ticks apart", standard, {{5, 10}, {k32 + 15, 11}}, false, {10}, true},
      // -2^31 as the low words' difference: shown as 2^31, without overflow.
      {"2^31 ticks apart", standard, {{0, 10}, {k32 / 2, 11}}, false, {2147483648.}, {}},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      std::vector<H> const& hs = c.hits;
      Recorder const r = run(c.cuts, {slice(hs), none});
      EXPECT_EQ(r.counts(Histo::counter)[1], c.selected ? 1 : 0);
      EXPECT_EQ(r[Histo::tdc_delta_precut], c.tdcShown);
      EXPECT_EQ(r[Histo::plane_delta_precut].size(), c.tdcShown.size());
      // The pre-cut fills happen whatever the verdict.
      EXPECT_EQ(r.counts(Histo::counter_precut), (Counts{1, 1, static_cast<int>(hs.size())}));
      EXPECT_EQ(r[Histo::tdc_delta], c.selected ? c.tdcShown : std::vector<double>{});
      if (c.unmended) {
        EXPECT_NE(c.selected, *c.unmended) << "the case shows no mend";
      }
    }
  }

  TEST(BurstMonitor, FillsOfASelectedAndAFailingSlice)
  {
    HitList const good = slice({{1000, 50, 7, 300}, {1010, 48, 8, 500}});
    HitList const far = slice({{2000, 100, 20, 1000}, {2010, 110, 21, 2000}, {2020, 111, 22, 3000}});
    Recorder const r = run(standard, {good, far, none});
    EXPECT_EQ(r[Histo::adc_all_hits], (std::vector<double>{300, 500, 1000, 2000, 3000}));
    EXPECT_EQ(r[Histo::plane_all_hits], (std::vector<double>{50, 48, 100, 110, 111}));
    EXPECT_EQ(r[Histo::cell_all_hits], (std::vector<double>{7, 8, 20, 21, 22}));
    EXPECT_EQ(r[Histo::plane_delta_precut], (std::vector<double>{2, 10, 1}));
    EXPECT_EQ(r[Histo::tdc_delta_precut], (std::vector<double>{10, 10, 10}));
    // The failing slice still fills the per-slice sums and counts.
    EXPECT_EQ(r[Histo::adc_mean], (std::vector<double>{400, 2000}));
    EXPECT_EQ(r[Histo::adc_sum], (std::vector<double>{800, 6000}));
    EXPECT_EQ(r[Histo::n_hits_per_slice_precut], (std::vector<double>{2, 3}));
    // Only the selected one after the cut.
    EXPECT_EQ(r[Histo::n_hits_per_slice], (std::vector<double>{2}));
    EXPECT_EQ(r[Histo::plane_delta], (std::vector<double>{2}));
    EXPECT_EQ(r[Histo::tdc_delta], (std::vector<double>{10}));
    EXPECT_EQ(r.counts(Histo::counter), (Counts{1, 1, 2}));

    // An examined empty slice: mean 0, sum 0, no hits.
    Recorder const e = run(standard, {none, good});
    EXPECT_EQ(e[Histo::adc_mean], (std::vector<double>{0, 400}));
    EXPECT_EQ(e[Histo::adc_sum], (std::vector<double>{0, 800}));
    EXPECT_EQ(e[Histo::n_hits_per_slice_precut], (std::vector<double>{0, 2}));
  }

  TEST(BurstMonitor, HistogramTable)
  {
    std::vector<std::string> names;
    for (auto const& s : kb::kHistos) names.emplace_back(s.name);
    EXPECT_EQ(names, (std::vector<std::string>{"counter_precut", "counter", "adc_all_hits", "adc_mean", "adc_sum",
                                               "n_hits_per_slice_precut", "n_hits_per_slice", "plane_all_hits",
                                               "cell_all_hits", "tdc_delta_precut", "plane_delta_precut",
                                               "tdc_delta", "plane_delta"}));
    EXPECT_EQ(kb::booking(Histo::plane_delta).name, "plane_delta");
    EXPECT_EQ(kb::booking(Histo::cell_all_hits).bins, 400u);
  }

} // namespace
