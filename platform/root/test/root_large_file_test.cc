// A real histogram file past 2,000,000,000 bytes: 1,500 uncompressed TH2I
// of 896 x 384 bins (1.39 MB each), written one at a time and deleted, as
// a long noise-calibration job does.  The file switches to ROOT's large
// layout on the way, and our own reader (testing/RootFileReader.h) reads
// it back.  Skipped (exit code 77) when the temporary folder has less than
// 6 GB free; the file is removed at the end.
#include "TDirectory.h"
#include "TFile.h"
#include "TH2I.h"

#include "testing/RootFileReader.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <iostream>
#include <string>

#include <sys/resource.h>

namespace {

  using kelopyx::testing::RootFile;
  using kelopyx::testing::TempDir;

  constexpr int kMaps = 1500;
  constexpr std::uint64_t kStartBigFile = 2000000000;

  std::string mapName(int n) { return "h_" + std::to_string(n); }

  // Map n: a few counts where n puts them.
  void fillMap(TH2I& h, int n)
  {
    h.Fill(n % 896 + 0.5, n % 384 + 0.5);
    h.Fill(n % 896 + 0.5, n % 384 + 0.5, 2.);
    h.Fill(895.5 - n % 896, 0.5, n);
    h.Fill(-1., 400.); // the corner of under- and overflow
  }

  void expectMap(RootFile const& file, int n)
  {
    SCOPED_TRACE(mapName(n));
    auto const h = file.histogram("noise/" + mapName(n));
    EXPECT_EQ(h.className, "TH2I");
    EXPECT_EQ(h.title, "Noise, event #" + std::to_string(n));
    ASSERT_EQ(h.nx, 896);
    ASSERT_EQ(h.ny, 384);
    EXPECT_EQ(h.entries, 4);
    int const x = n % 896 + 1, y = n % 384 + 1, x2 = 896 - n % 896;
    EXPECT_EQ(h.content(x, y), x == x2 && y == 1 ? 3 + n : 3);
    EXPECT_EQ(h.content(x2, 1), x == x2 && y == 1 ? 3 + n : n);
    EXPECT_EQ(h.content(0, 385), 1);
    double sum = 0;
    for (double c : h.cells)
      sum += c;
    EXPECT_EQ(sum, 4 + n);
  }

  TEST(RootLargeFile, PastTwoBillionBytes)
  {
    TempDir dir{"largefile"};
    auto const path = (dir / "large.root").string();
    {
      TFile f(path.c_str(), "RECREATE", "", 0);
      ASSERT_FALSE(f.IsZombie());
      TDirectory* noise = f.mkdir("noise");
      ASSERT_NE(noise, nullptr);
      noise->cd();
      for (int n = 0; n < kMaps; ++n) {
        auto* h = new TH2I(mapName(n).c_str(), ("Noise, event #" + std::to_string(n)).c_str(), 896, 0., 896., 384,
                           0., 384.);
        fillMap(*h, n);
        ASSERT_GT(h->Write(), 1380000) << n;
        delete h;
      }
      EXPECT_TRUE(noise->GetObjects().empty());
      f.Close();
      ASSERT_FALSE(f.IsZombie());
    }
    // One map at a time in memory: far below the file's size.
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    EXPECT_LT(usage.ru_maxrss, 200L * 1024) << "kB";

    RootFile const file{path};
    auto const& header = file.header();
    EXPECT_TRUE(header.large);
    EXPECT_EQ(header.units, 8);
    EXPECT_GT(header.end, kStartBigFile);
    EXPECT_EQ(header.end, file.fileSize());
    EXPECT_GT(header.seekInfo, kStartBigFile);

    auto const& keys = file.keys("noise");
    ASSERT_EQ(keys.size(), static_cast<std::size_t>(kMaps));
    int firstLarge = -1;
    for (int n = 0; n < kMaps; ++n) {
      auto const& k = keys[static_cast<std::size_t>(n)];
      ASSERT_EQ(k.name, mapName(n));
      ASSERT_EQ(k.cycle, 1);
      ASSERT_EQ(k.version, k.seekKey > kStartBigFile ? 1004 : 4) << k.name;
      if (firstLarge < 0 && k.version == 1004) firstLarge = n;
    }
    ASSERT_GT(firstLarge, 1000);
    EXPECT_EQ(file.directory("noise").version, 1005); // its keys list lies beyond
    EXPECT_EQ(file.directory("").version, 1005);
    EXPECT_EQ(file.streamerInfoKey().version, 1004);
    EXPECT_EQ(file.freeSegments(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{header.end, 3000000000u}}));

    for (int n : {0, firstLarge - 1, firstLarge, kMaps - 1})
      expectMap(file, n);
  }

} // namespace

int main(int argc, char** argv)
{
  ::testing::InitGoogleTest(&argc, argv);
  auto const tmp = std::filesystem::temp_directory_path();
  std::error_code ec;
  auto const space = std::filesystem::space(tmp, ec);
  if (ec || space.available < 6000000000u) {
    std::cout << "skipped: " << tmp << " has less than 6 GB free for a 2.1 GB file\n";
    return 77;
  }
  return RUN_ALL_TESTS();
}
