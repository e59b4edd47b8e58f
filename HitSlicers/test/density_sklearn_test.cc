// DBSlicer's clustering against an independent DBSCAN, scikit-learn's, on
// the X-view hits of a made-up milliblock with the same metric (plane and
// time scaled, Euclidean; eps = sqrt(Epsilon), min_samples = MinPts) and a
// TimeGap that does not bind.  The core hits and the partition of the core
// hits into clusters must be identical.  Border hits may differ: here a
// non-core hit first visited as a seed stays noise, where scikit-learn
// gives it to the first cluster that reaches it; so every non-core hit we
// cluster scikit-learn clusters too, not the other way round.
//
// Skipped, saying so, when python3 cannot import sklearn.

#include "HitSlicers/DensityClusters.h"
#include "testing/HitGenerator.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <iostream>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

  std::filesystem::path const script = std::filesystem::path{__FILE__}.parent_path() / "dbscan_sklearn.py";

  // The first interpreter that imports sklearn: the Debian package serves
  // the system's python3, which a python3 earlier on PATH may hide.
  std::string pythonWithSklearn()
  {
    for (std::string const python : {"/usr/bin/python3", "python3"})
      if (std::system((python + " -c 'import sklearn' >/dev/null 2>&1").c_str()) == 0) return python;
    return {};
  }

  TEST(DensityAgainstSklearn, SameCoresAndSamePartitionOfCores)
  {
    std::string const python = pythonWithSklearn();
    if (python.empty())
      GTEST_SKIP() << "python3 cannot import sklearn (Debian package python3-sklearn, scripts/setup installs it)";

    kelopyx::HitList x;
    for (auto const& h : kelopyx::testing::makeMilliblock(
           {.noise_hits = 20000, .clusters = 60, .cluster_hits = 80, .seed = 5,
            .order = kelopyx::testing::HitOrder::time}))
      if (h.View().val == 1) x.push_back(h);
    ASSERT_GT(x.size(), 5000u);

    // Plane scale 5, time scale 5 ticks (78.125 ns); Epsilon 1.1 has no
    // integer pair of steps on its boundary, so rounding cannot split the two.
    kelopyx::DensitySettings const settings{.fDistPen = 31.0f,
                                            .fTimePen = 78.125f,
                                            .fTimeRes = 1.0f,
                                            .fEps = 1.1f,
                                            .fMinPts = 4,
                                            .fTimeGap = 100,
                                            .fMergeKnob = 0};
    kelopyx::DensityClusterer clusterer{settings};
    clusterer.Label(x);
    auto const& ours = clusterer.Labels();

    kelopyx::testing::TempDir dir{"dbscan"};
    auto const hitsFile = dir.path() / "hits.txt", outFile = dir.path() / "labels.txt";
    {
      std::ofstream out{hitsFile};
      for (auto const& h : x)
        out << h.Plane().val << ' ' << h.TDC().val << '\n';
    }
    std::string const command = python + " '" + script.string() + "' '" + hitsFile.string() + "' '" +
                                outFile.string() + "' 5 78.125 " + std::to_string(std::sqrt(1.1)) + " 4";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    std::ifstream in{outFile};
    std::vector<int> theirs(x.size());
    std::vector<int> theirCore(x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
      ASSERT_TRUE(in >> theirs[i] >> theirCore[i]) << "line " << i + 1 << " of " << outFile;

    std::map<std::int32_t, int> ourToTheirs;
    std::map<int, std::int32_t> theirsToOur;
    std::size_t cores = 0, bordersBoth = 0, bordersOnlyTheirs = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
      bool const core = clusterer.Neighbors(i).size() >= settings.fMinPts;
      ASSERT_EQ(core, theirCore[i] == 1) << "hit " << i;
      if (core) {
        ++cores;
        ASSERT_GE(ours[i], 1) << "core hit " << i << " left out of a cluster";
        auto const [a, newA] = ourToTheirs.emplace(ours[i], theirs[i]);
        auto const [b, newB] = theirsToOur.emplace(theirs[i], ours[i]);
        ASSERT_EQ(a->second, theirs[i]) << "hit " << i << ": our cluster " << ours[i] << " is split";
        ASSERT_EQ(b->second, ours[i]) << "hit " << i << ": their cluster " << theirs[i] << " is split";
      }
      else if (ours[i] >= 1) {
        EXPECT_GE(theirs[i], 0) << "border hit " << i << " clustered by us only";
        ++bordersBoth;
      }
      else if (theirs[i] >= 0)
        ++bordersOnlyTheirs;
    }
    EXPECT_GT(cores, 500u);
    EXPECT_GT(ourToTheirs.size(), 20u);
    EXPECT_EQ(ourToTheirs.size(), clusterer.ClusterCount());
    RecordProperty("core_hits", static_cast<int>(cores));
    RecordProperty("border_hits_both", static_cast<int>(bordersBoth));
    RecordProperty("border_hits_sklearn_only", static_cast<int>(bordersOnlyTheirs));
    std::cout << "hits " << x.size() << ", core hits " << cores << ", clusters " << ourToTheirs.size()
              << ", border hits clustered by both " << bordersBoth << ", by scikit-learn only "
              << bordersOnlyTheirs << '\n';
  }

} // namespace
