// The selection over events: candidates, the prescale phase across events,
// decision windows and clusters without hit lists.

#include "NuETriggers/NuESelection.h"
#include "NuETriggers/test/NueFixtures.h"

#include "PYXBaseDataProducts/test/ClusterMaker.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;

  Cluster spanning(std::uint64_t earliest, std::uint64_t latest)
  {
    return ClusterMaker::make({.lowt = earliest, .hight = latest});
  }

  struct Event {
    std::vector<Cluster> clusters;
    std::vector<HitList const*> hits;
  };

  // Runs the events through one selection; the decisions' start times per event.
  std::vector<std::vector<std::uint64_t>> run(nue::NuESelection& sel, std::vector<Event> const& events)
  {
    std::vector<std::vector<std::uint64_t>> starts;
    for (Event const& e : events) {
      std::vector<TriggerDecision> decisions;
      sel.select(e.clusters, e.hits, decisions);
      starts.emplace_back();
      for (auto const& d : decisions)
        starts.back().push_back(d.start());
    }
    return starts;
  }

  TEST(NuESelection, PrescalePhaseAcrossEvents)
  {
    HitList const wide = nuetest::workedExample();  // score 1.0
    HitList const line = nuetest::hitsOf({{0, 1, 1}, {1, 2, 1}, {2, 3, 1}}); // score 0
    // Five candidates (starts 1..5) over four events, one of them empty,
    // with line-like clusters in between.
    std::vector<Event> const events{
      {{spanning(1, 2), spanning(100, 101), spanning(2, 3)}, {&wide, &line, &wide}},
      {{}, {}},
      {{spanning(3, 4)}, {&wide}},
      {{spanning(200, 201), spanning(4, 5), spanning(5, 6)}, {&line, &wide, &wide}},
    };
    struct Case {
      std::uint32_t presale;
      std::vector<std::vector<std::uint64_t>> starts;
    };
    Case const cases[] = {
      {1, {{1, 2}, {}, {3}, {4, 5}}},
      {2, {{2}, {}, {}, {4}}},
      {3, {{}, {}, {3}, {}}},
      {6, {{}, {}, {}, {}}},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE("presale " + std::to_string(c.presale));
      nue::NuESelection sel{{0.9, c.presale}};
      EXPECT_EQ(run(sel, events), c.starts);
      EXPECT_EQ(sel.candidates(), 5u);
    }
  }

  TEST(NuESelection, DecisionSpansTheCluster)
  {
    struct Case {
      std::uint64_t earliest, latest, start, duration;
    };
    Case const cases[] = {
      {5000, 5600, 5000, 600},
      {7, 7, 7, 0},
      {0x123456789ABCull, 0x123456789ABCull + 64, 0x123456789ABCull, 64},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.earliest);
      TriggerDecision const d = nue::decisionOverCluster(spanning(c.earliest, c.latest), 4);
      EXPECT_EQ(d.start(), c.start);
      EXPECT_EQ(d.duration(), c.duration);
      EXPECT_EQ(d.mask(), quill::TRIG_ID_DATA_NUE);
      EXPECT_EQ(d.prescale(), 4u);
      EXPECT_EQ(d.extra_info(), 0);
    }
  }

  // A cluster without a hit list is skipped, neither scored nor counted as
  // a candidate; the others go on.
  TEST(NuESelection, ClusterWithoutHitsIsSkipped)
  {
    HitList const wide = nuetest::workedExample();
    nue::NuESelection sel{{0.9, 1}};
    std::vector<Cluster> const clusters{spanning(1, 2), spanning(3, 4), spanning(5, 6)};
    std::vector<HitList const*> const hits{nullptr, &wide, nullptr};
    std::vector<TriggerDecision> decisions;
    EXPECT_EQ(sel.select(clusters, hits, decisions), 2u);
    ASSERT_EQ(decisions.size(), 1u);
    EXPECT_EQ(decisions[0].start(), 3u);
    EXPECT_EQ(sel.candidates(), 1u);
  }

  TEST(NuESelection, PresaleZeroRefused)
  {
    EXPECT_THROW(nue::NuESelection({1.0, 0}), std::invalid_argument);
  }

} // namespace
