// The cluster monitor's fills, and where they land in the ten histograms.

#include "NuETriggers/ClusterMonitor.h"
#include "NuETriggers/test/NueFixtures.h"

#include "PYXBaseDataProducts/test/ClusterMaker.h"

#include "TH1F.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

  using namespace kelopyx;
  using clustermon::Histo;

  // Runs ClusterMonitor on hand-made clusters and checks the values it sends out, first as raw
  // numbers and then as entries in real ROOT histograms. The monitor writes through a Fill
  // callback that takes a histogram and a value: Recorder's sink keeps the values per histogram in
  // fill order, Booked's sink passes them on to TH1F objects. Both sinks capture the object they
  // come from, so it must stay alive and in place while the monitor runs. Clusters and hit-list
  // pointers are matched by index, and LeftOut counts what got no entry.
  struct Recorder {
    std::map<Histo, std::vector<double>> values;
    clustermon::Fill sink()
    {
      return [this](Histo h, double x) { values[h].push_back(x); };
    }
  };

  // The ten histograms as the module books them.
  struct Booked {
    // Slot i is built from kHistos[i], while operator[] indexes by the value of the Histo
    // enumerator, so the enumeration and the table must keep the same order.
    std::array<std::unique_ptr<TH1F>, clustermon::kHistoCount> h;
    Booked()
    {
      for (std::size_t i = 0; i != clustermon::kHistoCount; ++i) {
        auto const& s = clustermon::kHistos[i];
        // ROOT splits a title at its semicolons into title, x title and y title, so one string
        // yields both the empty title and the axis titles checked below.
        h[i] = std::make_unique<TH1F>(std::string{s.name}.c_str(), std::string{s.title}.c_str(),
                                      static_cast<int>(s.bins), s.low, s.high);
        // Detaches the histogram from ROOT's current directory, which would otherwise own it as
        // well as the unique_ptr, and would see the same names again whenever another Booked is
        // made.
        h[i]->SetDirectory(nullptr);
      }
    }
    TH1F& operator[](Histo which) { return *h[static_cast<std::size_t>(which)]; }
    clustermon::Fill sink()
    {
      return [this](Histo which, double x) { (*this)[which].Fill(x); };
    }
  };

  TEST(ClusterMonitor, TenHistogramsWithAxisTitles)
  {
    struct Expected {
      std::string name, xtitle, ytitle;
      int bins;
      double high;
    };
    // Row i is compared with kHistos[i], so the rows follow the table's order, and there must be
    // one for every index below kHistoCount.
    Expected const expected[] = {
      {"fNClusters", "NClusters", "Events", 100, 100},
      {"fNHitsPerCluster", "NHits", "Clusters", 100, 100},
      {"fExtentPlanes", "NPlanes", "Clusters", 896, 896},
      {"fWidthX", "NCells", "Clusters", 384, 384},
      {"fWidthY", "NCells", "Clusters", 384, 384},
      {"fClusterEnergy", "TotADC", "Clusters", 1000, 100000},
      {"fClusterEnergyDensity", "ADC per plane*cell^2", "Clusters", 10000, 0.5},
      {"fXViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100},
      {"fYViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100},
      {"fCombViewTrackGood", "Goodness of Lin Fit", "Tracks", 1000, 100},
    };
    Booked booked;
    for (std::size_t i = 0; i != clustermon::kHistoCount; ++i) {
      SCOPED_TRACE(expected[i].name);
      TH1F const& h = *booked.h[i];
      EXPECT_EQ(std::string{h.GetName()}, expected[i].name);
      EXPECT_EQ(std::string{h.GetTitle()}, "");
      EXPECT_EQ(std::string{h.GetXaxis()->GetTitle()}, expected[i].xtitle);
      EXPECT_EQ(std::string{h.GetYaxis()->GetTitle()}, expected[i].ytitle);
      EXPECT_EQ(h.GetNbinsX(), expected[i].bins);
      EXPECT_EQ(h.GetXaxis()->GetXmin(), 0.);
      EXPECT_EQ(h.GetXaxis()->GetXmax(), expected[i].high);
    }
  }

  TEST(ClusterMonitor, ThreeClusterEvent)
  {
    // Cells 10, 11, 12 at planes 0, 1, 5 fit to planes -0.5, 2, 4.5; the residuals 0.5 + 1 + 0.5 =
    // 2 over 2 degrees of freedom give the score 1.
    HitList const worked = nuetest::workedExample();
    HitList const oneX = nuetest::hitsOf({{4, 9, 1}, {0, 10, 2}, {1, 11, 2}, {5, 12, 2}});
    // Two hits at different cells lie exactly on their line, so this cluster scores 0.
    HitList const line = nuetest::hitsOf({{0, 1, 1}, {1, 2, 1}});
    std::vector<Cluster> const clusters{
      ClusterMaker::make({.adcsum = 300, .widthx = 3, .widthy = 1, .extent = 6}),
      ClusterMaker::make({.adcsum = 400, .widthx = 1, .widthy = 3, .extent = 6}),
      ClusterMaker::make({.adcsum = 200, .widthx = 2, .widthy = 1, .extent = 2}),
    };
    std::vector<HitList const*> const hits{&worked, &oneX, &line};
    Recorder r;
    clustermon::LeftOut left;
    clustermon::ClusterMonitor monitor;
    monitor.monitor(clusters, hits, r.sink(), left);
    // Density is adcsum / (widthx * widthy * extent), for the first cluster 300 / (3 * 1 * 6).
    // Values are compared exactly and in cluster order, and a fill of any histogram not listed
    // would fail too.
    std::map<Histo, std::vector<double>> const expected{
      {Histo::fNClusters, {3}},
      {Histo::fNHitsPerCluster, {3, 4, 2}},
      {Histo::fExtentPlanes, {6, 6, 2}},
      {Histo::fWidthX, {3, 1, 2}},
      {Histo::fWidthY, {1, 3, 1}},
      {Histo::fClusterEnergy, {300, 400, 200}},
      {Histo::fClusterEnergyDensity, {300. / 18, 400. / 18, 200. / 4}},
      // The worked example: 1 in X; a single X hit: 0 in X, the Y view alone combined.
      {Histo::fXViewTrackGood, {1, 0, 0}},
      {Histo::fYViewTrackGood, {0, 1, 0}},
      {Histo::fCombViewTrackGood, {1, 1, 0}},
    };
    EXPECT_EQ(r.values, expected);
    EXPECT_EQ(left.withoutHits, 0u);
    EXPECT_EQ(left.zeroVolume, 0u);
  }

  TEST(ClusterMonitor, EmptyEventFillsNothing)
  {
    Recorder r;
    clustermon::LeftOut left;
    clustermon::ClusterMonitor monitor;
    // Not even fNClusters gets an entry: an empty event is left out, not recorded as 0 clusters.
    monitor.monitor({}, {}, r.sink(), left);
    EXPECT_TRUE(r.values.empty());
  }

  // Where the values land: density 0.2 in range, 20 in the overflow, a
  // cluster of volume 0 nowhere in the density histogram (and counted), 250
  // hits in the overflow of the hit count.
  TEST(ClusterMonitor, DensityAndOverflows)
  {
    HitList const some = nuetest::hitsOf({{0, 1, 1}});
    HitList many;
    // Views alternate between 1 and 2, so the 250 counted below are the hits of both views
    // together.
    for (std::uint32_t i = 0; i != 250; ++i)
      many.push_back(nuetest::hitsOf({{i % 100, i % 7, 1 + i % 2}}).front());
    struct Case {
      std::string name;
      Cluster cluster;
      HitList const* hits;
      double density; // < 0: no density entry
      bool densityOverflow;
      int hitsBin;
    };
    // Volume is 2 * 3 * 10 = 60, so 12 gives 0.2 and 1200 gives 20, beyond the axis end at 0.5.
    // Hit-count bins are one wide from 0: 1 hit falls in bin 2, and 250 hits in bin 101, the
    // overflow.
    Case const cases[] = {
      {"density 0.2", ClusterMaker::make({.adcsum = 12, .widthx = 2, .widthy = 3, .extent = 10}), &some, 0.2, false,
       2},
      {"density 20", ClusterMaker::make({.adcsum = 1200, .widthx = 2, .widthy = 3, .extent = 10}), &some, 20,
       true, 2},
      {"volume 0", ClusterMaker::make({.adcsum = 12, .widthx = 0, .widthy = 3, .extent = 10}), &some, -1, false,
       2},
      {"250 hits", ClusterMaker::make({.adcsum = 12, .widthx = 2, .widthy = 3, .extent = 10}), &many, 0.2, false,
       101},
    };
    for (Case const& c : cases) {
      SCOPED_TRACE(c.name);
      Booked booked;
      clustermon::LeftOut left;
      clustermon::ClusterMonitor monitor;
      std::vector<HitList const*> const hits{c.hits};
      monitor.monitor({c.cluster}, hits, booked.sink(), left);
      TH1F& density = booked[Histo::fClusterEnergyDensity];
      if (c.density < 0) {
        EXPECT_EQ(density.GetEntries(), 0.);
        EXPECT_EQ(left.zeroVolume, 1u);
      }
      else {
        EXPECT_EQ(density.GetEntries(), 1.);
        // FindBin returns GetNbinsX() + 1 for a value past the axis, so the same lookup serves the
        // in-range and the overflow cases.
        int const bin = density.FindBin(c.density);
        EXPECT_EQ(bin == density.GetNbinsX() + 1, c.densityOverflow) << "bin " << bin;
        EXPECT_EQ(density.GetBinContent(bin), 1.);
        EXPECT_EQ(left.zeroVolume, 0u);
      }
      EXPECT_EQ(booked[Histo::fNHitsPerCluster].GetBinContent(c.hitsBin), 1.);
      // Holds for the volume 0 case too: only the density entry is dropped, not the whole cluster.
      EXPECT_EQ(booked[Histo::fExtentPlanes].GetEntries(), 1.);
    }
  }

  // No hit list: nothing for that cluster, counted; its list still counts
  // it in fNClusters.
  TEST(ClusterMonitor, ClusterWithoutHits)
  {
    HitList const worked = nuetest::workedExample();
    std::vector<Cluster> const clusters{ClusterMaker::make({.extent = 4}), ClusterMaker::make({.extent = 7})};
    // The null belongs to the cluster of extent 4, so only extent 7 may show up below.
    std::vector<HitList const*> const hits{nullptr, &worked};
    Recorder r;
    clustermon::LeftOut left;
    clustermon::ClusterMonitor monitor;
    monitor.monitor(clusters, hits, r.sink(), left);
    EXPECT_EQ(r.values[Histo::fNClusters], std::vector<double>{2});
    EXPECT_EQ(r.values[Histo::fExtentPlanes], std::vector<double>{7});
    EXPECT_EQ(r.values[Histo::fCombViewTrackGood], std::vector<double>{1});
    EXPECT_EQ(left.withoutHits, 1u);
  }

} // namespace
