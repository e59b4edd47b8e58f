// Histogram files written through TFile and its directories, read back
// with our own strict reader (testing/RootFileReader.h), which shares no
// code with the writer: layout, contents, directories and ownership,
// compression, the large-file layout and the failures.
#include "RootFileTesting.h"
#include "TDirectory.h"
#include "TFile.h"
#include "TH1D.h"
#include "TH1F.h"
#include "TH1I.h"
#include "TH2D.h"
#include "TH2F.h"
#include "TH2I.h"
#include "TTree.h"

#include "testing/RootFileReader.h"
#include "testing/Scoped.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

  using kelopyx::testing::RootFile;
  using kelopyx::testing::RootKey;
  using kelopyx::testing::TempDir;

  // What a reader must find of a histogram, taken from the object before
  // its file closes.
  struct Expected {
    std::string className, title, xtitle, ytitle;
    int dimension = 0, nx = 0, ny = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0;
    double entries = 0;
    std::vector<double> stats; // sumw, sumw2, sumwx, sumwx2 (2D: + sumwy, sumwy2, sumwxy)
    // Every cell in ROOT's global order, with underflow and overflow.
    std::vector<double> cells;
    std::vector<double> errors2; // empty without Sumw2
  };

  // Copies everything through the public getters, so the result stays valid after Close() has
  // deleted the histogram.
  Expected expectationOf(TH1 const& h)
  {
    Expected e;
    e.className = h.ClassName();
    e.title = h.GetTitle();
    e.xtitle = h.GetXaxis()->GetTitle();
    e.ytitle = h.GetYaxis()->GetTitle();
    e.dimension = h.GetDimension();
    e.nx = h.GetNbinsX();
    e.ny = h.GetNbinsY();
    e.xmin = h.GetXaxis()->GetXmin();
    e.xmax = h.GetXaxis()->GetXmax();
    e.ymin = h.GetYaxis()->GetXmin();
    e.ymax = h.GetYaxis()->GetXmax();
    e.entries = h.GetEntries();
    // Seven is what a 2D histogram fills in; a 1D one uses the first four, and only those are
    // kept.
    double stats[7] = {};
    h.GetStats(stats);
    e.stats.assign(stats, stats + (e.dimension == 2 ? 7 : 4));
    for (int i = 0; i < h.GetNcells(); ++i) {
      e.cells.push_back(h.GetBinContent(i));
      // GetBinError() returns the square root of the stored sum, so squaring it restores the sum
      // up to rounding.
      if (h.GetSumw2N() > 0) e.errors2.push_back(h.GetBinError(i) * h.GetBinError(i));
    }
    return e;
  }

  // Compares exactly except for the sums of squares, whose expected values went through a square
  // root. The path may end in ";cycle".
  void expectHistogram(RootFile const& file, std::string const& path, Expected const& e)
  {
    SCOPED_TRACE(path);
    auto const h = file.histogram(path);
    EXPECT_EQ(h.className, e.className);
    EXPECT_EQ(h.title, e.title);
    EXPECT_EQ(h.xtitle, e.xtitle);
    EXPECT_EQ(h.ytitle, e.ytitle);
    EXPECT_EQ(h.dimension, e.dimension);
    EXPECT_EQ(h.nx, e.nx);
    EXPECT_EQ(h.ny, e.ny);
    EXPECT_EQ(h.xmin, e.xmin);
    EXPECT_EQ(h.xmax, e.xmax);
    EXPECT_EQ(h.ymin, e.ymin);
    EXPECT_EQ(h.ymax, e.ymax);
    EXPECT_EQ(h.entries, e.entries);
    std::vector<double> stats = {h.tsumw, h.tsumw2, h.tsumwx, h.tsumwx2};
    // The order must match the one GetStats() uses, since the vectors are compared item by item.
    if (e.dimension == 2) stats.insert(stats.end(), {h.tsumwy, h.tsumwy2, h.tsumwxy});
    EXPECT_EQ(stats, e.stats);
    EXPECT_EQ(h.cells, e.cells);
    // ASSERT and not EXPECT, because the loop below indexes both vectors.
    ASSERT_EQ(h.sumw2.size(), e.errors2.size());
    for (std::size_t i = 0; i < e.errors2.size(); ++i)
      EXPECT_DOUBLE_EQ(h.sumw2[i], e.errors2[i]) << "cell " << i;
  }

  // The names and cycles of a directory's keys, "name;cycle:class", in
  // the keys list's order.
  std::vector<std::string> keyList(RootFile const& file, std::string const& dir)
  {
    std::vector<std::string> out;
    for (auto const& k : file.keys(dir))
      out.push_back(k.name + ";" + std::to_string(k.cycle) + ":" + k.className);
    return out;
  }

  std::vector<unsigned char> slurp(std::filesystem::path const& p)
  {
    std::ifstream in{p, std::ios::binary};
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Reads four bytes, highest first: 00 00 04 30 gives 1072. at() throws when the data ends too
  // early.
  std::uint32_t be32(std::vector<unsigned char> const& b, std::size_t at)
  {
    return std::uint32_t{b.at(at)} << 24 | std::uint32_t{b.at(at + 1)} << 16 | std::uint32_t{b.at(at + 2)} << 8 |
           b.at(at + 3);
  }

  // Lowers the large-layout threshold for the files made meanwhile.
  class ScopedStartBigFile {
  public:
    // Keeps the previous threshold, which the setter returns, so the destructor can put it back
    // even when a failed ASSERT leaves the test early.
    explicit ScopedStartBigFile(Long64_t bytes) : old_{root::testing::SetStartBigFile(bytes)} {}
    ~ScopedStartBigFile() { root::testing::SetStartBigFile(old_); }
    // Not copyable, since a second destructor would set the old threshold again at some later
    // time.
    ScopedStartBigFile(ScopedStartBigFile const&) = delete;
    ScopedStartBigFile& operator=(ScopedStartBigFile const&) = delete;

  private:
    Long64_t old_;
  };

  // What the calls of `f` wrote on standard error.
  std::string stderrOf(std::function<void()> const& f)
  {
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one capture of standard error at a time, so calls of this helper must not
    // be nested.
    f();
    return ::testing::internal::GetCapturedStderr();
  }

  // ------------------------------------------------------------ layout

  // One directory "mod" with one TH1F: every record where ROOT's own
  // writer puts it, and the header and directory records pointing at them.
  TEST(RootFileLayout, OneHistogramInOneDirectory)
  {
    TempDir dir{"rootfile"};
    kelopyx::testing::ScopedChdir cwd{dir.path()}; // the file's name is "hist.root", as given
    {
      // Compression 0, so that record sizes follow from the contents and the offsets below can be
      // given as fixed numbers.
      TFile f("hist.root", "RECREATE", "", 0);
      ASSERT_FALSE(f.IsZombie());
      TDirectory* mod = f.mkdir("mod");
      ASSERT_NE(mod, nullptr);
      mod->cd();
      auto* h = new TH1F("h", "h", 2, 0., 2.);
      h->Fill(0.5);
      h->Fill(1.5, 2.);
      // The bytes of the histogram's record, 35 for its key and 542 for the object. The directory
      // records are not counted.
      EXPECT_EQ(f.Write(), 577);
      f.Close();
      EXPECT_FALSE(f.IsZombie());
    }
    RootFile const file{dir / "hist.root"};

    auto const& top = file.topKey();
    EXPECT_EQ(top.seekKey, 100u);
    EXPECT_EQ(top.seekPdir, 0u);
    EXPECT_EQ(top.className, "TFile");
    EXPECT_EQ(top.name, "hist.root");
    EXPECT_EQ(top.title, "");
    // A key has 26 fixed bytes, then class, name and title, each with a length byte: 26 + 6 + 10 +
    // 1 = 43. A longer file name would shift every later offset.
    EXPECT_EQ(top.keyLen, 43);
    // The name and title again (10 + 1 bytes), followed by the 60 bytes of the directory record.
    EXPECT_EQ(top.objLen, 71u);
    EXPECT_EQ(top.nbytes, 114u);
    auto const& topRecord = file.directory("");
    EXPECT_EQ(topRecord.version, 5);
    EXPECT_EQ(topRecord.seekDir, 100u);
    EXPECT_EQ(topRecord.seekParent, 0u);
    // The key's 43 bytes plus the 11 of the repeated name and title: the distance from the
    // record's start to the directory data.
    EXPECT_EQ(topRecord.nbytesName, 54u);
    // Follows the keys list of "mod": 896 + 84 = 980.
    EXPECT_EQ(topRecord.seekKeys, 980u);
    // A key of 43 bytes, a count of 4 and a copy of the 45-byte key of "mod".
    EXPECT_EQ(topRecord.nbytesKeys, 92u);
    EXPECT_NE(topRecord.datimeC, 0u);
    EXPECT_GE(topRecord.datimeM, topRecord.datimeC);

    ASSERT_EQ(keyList(file, ""), (std::vector<std::string>{"mod;1:TDirectory"}));
    RootKey const modKey = file.keys("")[0];
    // The top record starts at 100 and takes 114 bytes.
    EXPECT_EQ(modKey.seekKey, 214u);
    EXPECT_EQ(modKey.seekPdir, 100u);
    EXPECT_EQ(modKey.keyLen, 45);
    EXPECT_EQ(modKey.objLen, 60u);
    EXPECT_EQ(modKey.nbytes, 105u);
    EXPECT_EQ(modKey.title, "mod");
    auto const& modRecord = file.directory("mod");
    EXPECT_EQ(modRecord.version, 5);
    EXPECT_EQ(modRecord.seekDir, 214u);
    EXPECT_EQ(modRecord.seekParent, 100u);
    // Just the key's length, because a subdirectory's record does not repeat name and title as the
    // top one does.
    EXPECT_EQ(modRecord.nbytesName, 45u);
    // The histogram's record ends here: 319 + 577 = 896.
    EXPECT_EQ(modRecord.seekKeys, 896u);
    // 45 bytes of key, 4 of count and 35 for the key of "h".
    EXPECT_EQ(modRecord.nbytesKeys, 84u);

    ASSERT_EQ(keyList(file, "mod"), (std::vector<std::string>{"h;1:TH1F"}));
    RootKey const h = file.key("mod/h");
    EXPECT_EQ(h.seekKey, 319u);
    EXPECT_EQ(h.seekPdir, 214u);
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.keyLen, 35);
    EXPECT_EQ(h.objLen, 542u);
    EXPECT_EQ(h.nbytes, 577u);
    EXPECT_FALSE(h.compressed());

    auto const& info = file.streamerInfoKey();
    // The top keys list ends here: 980 + 92 = 1072.
    EXPECT_EQ(info.seekKey, 1072u);
    EXPECT_EQ(info.keyLen, 64);
    EXPECT_EQ(info.seekPdir, 100u);
    EXPECT_FALSE(info.compressed());
    EXPECT_EQ(info.nbytes, 64u + info.objLen);

    auto const& fk = file.freeSegmentsKey();
    // Worked out from the size that was read, so the test does not pin the length of the streamer
    // information. The 53 bytes are the free segments record that closes the file.
    std::uint64_t const end = 1072u + info.nbytes + 53u;
    EXPECT_EQ(fk.seekKey, 1072u + info.nbytes);
    EXPECT_EQ(fk.keyLen, 43);
    EXPECT_EQ(fk.nbytes, 53u);
    // One free segment, from the end of the file up to the 2,000,000,000 limit of the ordinary
    // layout.
    EXPECT_EQ(file.freeSegments(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{end, 2000000000u}}));

    auto const& hd = file.header();
    EXPECT_EQ(hd.version, 62400);
    EXPECT_FALSE(hd.large);
    EXPECT_EQ(hd.begin, 100u);
    EXPECT_EQ(hd.end, end);
    EXPECT_EQ(file.fileSize(), end);
    EXPECT_EQ(hd.seekFree, fk.seekKey);
    EXPECT_EQ(hd.nbytesFree, 53u);
    EXPECT_EQ(hd.nfree, 1u);
    EXPECT_EQ(hd.nbytesName, 54u);
    // Offsets take 4 bytes in this layout; the large layout tested further down has 8 here.
    EXPECT_EQ(hd.units, 4);
    EXPECT_EQ(hd.compress, 0);
    EXPECT_EQ(hd.seekInfo, 1072u);
    EXPECT_EQ(hd.nbytesInfo, info.nbytes);

    // The 14 classes a TH1F needs, in ROOT's order.
    std::vector<std::string> classes;
    for (auto const& i : file.streamerInfos())
      classes.push_back(i.className);
    EXPECT_EQ(classes, (std::vector<std::string>{"TH1F", "TH1", "TNamed", "TObject", "TAttLine", "TAttFill",
                                                 "TAttMarker", "TAxis", "TAttAxis", "THashList", "TList",
                                                 "TSeqCollection", "TCollection", "TString"}));
    auto const back = file.histogram("mod/h");
    // Both flow cells are empty, and the second fill had weight 2.
    EXPECT_EQ(back.cells, (std::vector<double>{0, 1, 2, 0}));
    EXPECT_EQ(back.entries, 2);
  }

  // A file closed with nothing in it is a complete, empty ROOT file; a
  // ROOT file is not read back by this build.
  TEST(RootFileLayout, EmptyFile)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "empty.root").string();
    {
      TFile f(path.c_str(), "RECREATE", "nothing here");
      ASSERT_FALSE(f.IsZombie());
      EXPECT_EQ(gDirectory, &f); // an opened file becomes current
      f.Close();
      // Closing the current file must not leave gDirectory pointing at it.
      EXPECT_EQ(gDirectory, nullptr);
    }
    RootFile const file{path};
    EXPECT_EQ(file.directories(), (std::vector<std::string>{""}));
    EXPECT_TRUE(file.keys("").empty());
    // Streamer information is collected from the objects written, and here there were none.
    EXPECT_TRUE(file.streamerInfos().empty());
    EXPECT_EQ(file.topKey().title, "nothing here");
    // The default setting when the constructor is given none: zlib at level 1.
    EXPECT_EQ(file.header().compress, 101);
    ASSERT_EQ(file.freeSegments().size(), 1u);
    EXPECT_EQ(file.freeSegments()[0].first, file.fileSize());

    std::unique_ptr<TFile> reading;
    auto const err = stderrOf([&] { reading = std::make_unique<TFile>(path.c_str()); });
    EXPECT_TRUE(reading->IsZombie());
    EXPECT_EQ(err, "Error in <TFile::TFile>: file " + path +
                     " is a ROOT file of histograms; this build reads back only files of trees\n");
    // Open() gives the same message but returns null, whereas the constructor can only leave a
    // zombie object behind.
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(TFile::Open(path.c_str()), nullptr); }), err);
  }

  // ------------------------------------------------------------ contents

  // Every histogram kind, in nested directories, one name written twice:
  // what goes in comes back, under each compression setting.
  TEST(RootFileContents, EveryKindReadsBackExactly)
  {
    struct Setting {
      int compress;
      bool compressed; // whether the larger records shrink
    };
    // A setting is 100 times the algorithm plus the level, so these are no compression, zlib at
    // level 1 and zlib at level 9.
    for (Setting const s : {Setting{0, false}, Setting{101, true}, Setting{109, true}}) {
      SCOPED_TRACE("compression " + std::to_string(s.compress));
      TempDir dir{"rootfile"};
      auto const path = (dir / "all.root").string();
      std::map<std::string, Expected> expected; // "dir/name;cycle"
      {
        TFile f(path.c_str(), "RECREATE", "every kind", s.compress);
        ASSERT_FALSE(f.IsZombie());
        // The top directory: each kind, empty, filled, flows, titles, Sumw2.
        new TH1F("f_empty", "nothing", 10, -1., 1.);
        // Histograms made with new belong to the current directory, here the file, which deletes
        // them when it closes; the test must not.
        auto* d = new TH1D("d_filled", "filled;energy [MeV];count", 100, 0., 50.);
        for (int i = 0; i < 1000; ++i)
          d->Fill(0.05 * i, 1. + (i % 7));
        auto* i1 = new TH1I("i_flows", "flows", 4, 0., 4.);
        // -1 and -0.5 go into underflow; 4 and 9 go into overflow, because the upper edge no
        // longer belongs to the last bin.
        for (double x : {-1., -0.5, 0.5, 3.5, 4., 9., 2.})
          i1->Fill(x);
        i1->Fill(1.5, 3.9); // truncated to 3
        auto* f2 = new TH2F("f2_titles", "map;x [cm];y [cm]", 20, 0., 20., 10, -5., 5.);
        // x runs from -1.5 to 20.5 and y from -6.5 to 5.5, so the flow cells on every side are
        // reached.
        for (int i = 0; i < 300; ++i)
          f2->Fill(i % 23 - 1.5, i % 13 - 6.5);
        auto* d2 = new TH2D("d2_sumw2", "weighted", 6, 0., 6., 3, 0., 3.);
        // Called before the fills, so the true squares of the weights are summed and differ from
        // the contents.
        d2->Sumw2();
        for (int i = 0; i < 40; ++i)
          d2->Fill(i % 8 - 1, i % 4, 0.25 * i);
        auto* i2 = new TH2I("i2_flows", "", 3, 0., 3., 2, 0., 2.);
        // Each axis gets a value below, inside and above its range, which gives nine combinations
        // with the corners.
        for (double x : {-1., 0.5, 3.})
          for (double y : {-1., 1.5, 2.})
            i2->Fill(x, y);
        // Nested directories, and a name written twice.
        TDirectory* a = f.mkdir("a", "first level");
        ASSERT_NE(a, nullptr);
        TDirectory* b = a->mkdir("b");
        ASSERT_NE(b, nullptr);
        TDirectory* c = b->mkdir("c");
        ASSERT_NE(c, nullptr);
        c->cd();
        auto* deep = new TH1D("deep", "in c", 3, 0., 3.);
        deep->Fill(1.5);
        a->cd();
        auto* twice = new TH1F("twice", "written twice", 5, 0., 5.);
        twice->Fill(1.);
        // Taken between the two fills: the first cycle on disk must keep this state although the
        // histogram changes later.
        expected["a/twice;1"] = expectationOf(*twice);
        EXPECT_GT(twice->Write(), 0); // into gDirectory, "a"
        twice->Fill(2., 5.);
        f.cd();
        // f_empty has no pointer of its own and is looked up by name. This must happen before
        // Close() deletes the histograms.
        for (TH1 const* h : {static_cast<TH1 const*>(f.FindObject("f_empty")), static_cast<TH1 const*>(d),
                             static_cast<TH1 const*>(i1), static_cast<TH1 const*>(f2), static_cast<TH1 const*>(d2),
                             static_cast<TH1 const*>(i2)})
          expected[std::string(h->GetName()) + ";1"] = expectationOf(*h);
        expected["a/b/c/deep;1"] = expectationOf(*deep);
        // f.Write() below stores the histogram again, this time with both fills, as cycle 2.
        expected["a/twice;2"] = expectationOf(*twice);
        EXPECT_GT(f.Write(), 0);
        f.Close();
        ASSERT_FALSE(f.IsZombie());
      }
      RootFile const file{path};
      EXPECT_EQ(file.directories(), (std::vector<std::string>{"", "a", "a/b", "a/b/c"}));
      // mkdir() enters its key at once, while the histograms get theirs in f.Write(), so "a" comes
      // first although it was made after them.
      EXPECT_EQ(keyList(file, ""),
                (std::vector<std::string>{"a;1:TDirectory", "f_empty;1:TH1F", "d_filled;1:TH1D", "i_flows;1:TH1I",
                                          "f2_titles;1:TH2F", "d2_sumw2;1:TH2D", "i2_flows;1:TH2I"}));
      EXPECT_EQ(keyList(file, "a"),
                (std::vector<std::string>{"b;1:TDirectory", "twice;1:TH1F", "twice;2:TH1F"}));
      EXPECT_EQ(keyList(file, "a/b"), (std::vector<std::string>{"c;1:TDirectory"}));
      EXPECT_EQ(keyList(file, "a/b/c"), (std::vector<std::string>{"deep;1:TH1D"}));
      EXPECT_EQ(file.keys("")[0].title, "first level");
      EXPECT_EQ(file.keys("a")[0].title, "b"); // ROOT's default title: the name
      for (auto const& [p, e] : expected)
        expectHistogram(file, p, e);
      // A path without a cycle must find cycle 2, the state with both fills.
      EXPECT_EQ(file.histogram("a/twice").cells, expected["a/twice;2"].cells); // the highest cycle

      // Keys lists after the objects, subdirectories before their parents,
      // then the streamer information and the free segments.
      EXPECT_LT(file.directory("a/b/c").seekKeys, file.directory("a/b").seekKeys);
      EXPECT_LT(file.directory("a/b").seekKeys, file.directory("a").seekKeys);
      EXPECT_LT(file.directory("a").seekKeys, file.directory("").seekKeys);
      EXPECT_LT(file.directory("").seekKeys, file.header().seekInfo);
      EXPECT_LT(file.header().seekInfo, file.header().seekFree);

      EXPECT_EQ(file.header().compress, s.compress);
      // Only large records are checked, since small ones need not shrink.
      EXPECT_EQ(file.key("d_filled").compressed(), s.compressed);
      EXPECT_EQ(file.key("f2_titles").compressed(), s.compressed);
      EXPECT_EQ(file.streamerInfoKey().compressed(), s.compressed);

      // Each class once, in first-use order, each histogram class first
      // met where it was first written.
      std::vector<std::string> classes;
      for (auto const& i : file.streamerInfos())
        classes.push_back(i.className);
      // A set drops duplicates, so equal sizes mean that no class is described twice.
      EXPECT_EQ(std::set<std::string>(classes.begin(), classes.end()).size(), classes.size());
      std::set<std::string> const histogramClasses = {"TH1F", "TH1D", "TH1I", "TH2F", "TH2D", "TH2I", "TH1", "TH2"};
      std::vector<std::string> kinds;
      for (auto const& name : classes)
        if (histogramClasses.count(name) != 0) kinds.push_back(name);
      // A base class comes once, after the first class that needs it: TH1 after TH1F and TH2 after
      // TH2F, and not again for TH1D or TH2D.
      EXPECT_EQ(kinds, (std::vector<std::string>{"TH1F", "TH1", "TH1D", "TH1I", "TH2F", "TH2", "TH2D", "TH2I"}));
    }
  }

  // Changing the setting applies to the objects written afterwards; an
  // algorithm other than zlib falls back to zlib at the same level.
  TEST(RootFileContents, CompressionSettings)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "settings.root").string();
    {
      std::unique_ptr<TFile> f;
      // 505 means algorithm 5 at level 5. The algorithm is replaced and the level kept, which
      // gives 105.
      auto const warning = stderrOf([&] { f = std::make_unique<TFile>(path.c_str(), "RECREATE", "", 505); });
      EXPECT_EQ(warning, "Warning in <TFile::TFile>: only zlib is available; file " + path +
                           " uses zlib at level 5 instead of compression setting 505\n");
      EXPECT_EQ(f->GetCompressionSettings(), 105);
      for (const char* name : {"packed", "plain", "again"})
        new TH1D(name, "", 200, 0., 1.);
      // Each object is written on its own, so it is packed under the setting in force at that
      // moment.
      EXPECT_GT(f->FindObject("packed")->Write(), 0);
      f->SetCompressionSettings(0);
      EXPECT_GT(f->FindObject("plain")->Write(), 0);
      f->SetCompressionLevel(9);
      // SetCompressionLevel() changes the level only. The algorithm part was set to 0 before, so
      // the result is 9 and not 109.
      EXPECT_EQ(f->GetCompressionSettings(), 9);
      EXPECT_EQ(stderrOf([&] { f->SetCompressionSettings(207); }),
                "Warning in <TFile::SetCompressionSettings>: only zlib is available; file " + path +
                  " uses zlib at level 7 instead of compression setting 207\n");
      EXPECT_GT(f->FindObject("again")->Write(), 0);
      f->Close();
    }
    RootFile const file{path};
    EXPECT_TRUE(file.key("packed").compressed());
    EXPECT_FALSE(file.key("plain").compressed());
    EXPECT_TRUE(file.key("again").compressed());
    // The header records the last setting, 207 turned into 107, although the objects were written
    // under different ones.
    EXPECT_EQ(file.header().compress, 107);
    // Both were made alike, so the way they were packed must not show in the cells.
    EXPECT_EQ(file.histogram("again").cells, file.histogram("plain").cells);
  }

  // ------------------------------------------------------------ directories

  // A histogram owned by a directory that counts its own destruction.
  class Tracked : public TH1F {
  public:
    // The counter must outlive the histogram, because the destructor increments it through the
    // pointer even when a directory does the deleting.
    Tracked(const char* name, int* deaths) : TH1F(name, "", 4, 0., 4.), deaths_{deaths} {}
    ~Tracked() override { ++*deaths_; }

  private:
    int* deaths_;
  };

  // Write(name) names the key; the object inside keeps its own name.
  TEST(RootFileContents, WrittenUnderAnotherName)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "renamed.root").string();
    {
      TFile f{path.c_str(), "RECREATE"};
      auto* h = new TH1F("h", "its title", 2, 0., 2.);
      h->Fill(1.5);
      // Written before Close(), as only an explicit Write gives the key a name other than the
      // object's.
      EXPECT_GT(h->Write("other"), 0);
      f.Close();
    }
    RootFile const file{path};
    ASSERT_EQ(file.keys().size(), 1u);
    EXPECT_EQ(file.keys()[0].name, "other");
    EXPECT_EQ(file.keys()[0].title, "its title");
    auto const h = file.histogram("other");
    EXPECT_EQ(h.name, "h");
    // 1.5 falls into the second of two bins, and bins count from 1.
    EXPECT_EQ(h.content(2), 1.);
  }

  TEST(RootFileDirectories, OwnershipAndCurrentDirectory)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "own.root").string();
    // Declared outside the block, since destructors still count while the file closes and the
    // block ends.
    int deaths = 0;
    {
      TFile f(path.c_str(), "RECREATE");
      EXPECT_EQ(gDirectory, &f);
      TDirectory* mod = f.mkdir("mod");
      TDirectory* sub = mod->mkdir("sub");
      EXPECT_EQ(mod->GetMotherDir(), &f);
      EXPECT_EQ(sub->GetFile(), &f);
      EXPECT_STREQ(sub->GetPath(), (path + ":/mod/sub").c_str());
      EXPECT_STREQ(f.GetPath(), (path + ":/").c_str());
      EXPECT_EQ(f.GetDirectory("mod/sub"), sub);
      // Paths may climb with "..", start at the file's top with "/", or begin with the file's own
      // name; all must lead to the same objects.
      EXPECT_EQ(sub->GetDirectory("../.."), &f);
      EXPECT_EQ(sub->GetDirectory("/mod"), mod);
      EXPECT_EQ(sub->GetDirectory((path + ":/mod").c_str()), mod);
      EXPECT_EQ(f.GetDirectory("nope"), nullptr);
      EXPECT_EQ(f.FindObject("mod"), mod);
      // With kTRUE, an existing directory is returned and not refused.
      EXPECT_EQ(f.mkdir("mod", "", kTRUE), mod);

      // Made after cd(): owned by that directory, deleted at Close.
      EXPECT_TRUE(f.cd("mod/sub"));
      EXPECT_EQ(gDirectory, sub);
      auto* kept = new Tracked("kept", &deaths);
      EXPECT_EQ(kept->GetDirectory(), sub);
      EXPECT_EQ(sub->FindObject("kept"), kept);
      // Deleted by its owner first: it leaves the directory.
      auto* gone = new Tracked("gone", &deaths);
      delete gone;
      EXPECT_EQ(deaths, 1);
      EXPECT_EQ(sub->FindObject("gone"), nullptr);
      // The deleted histogram must also be gone from the list, or Close() would delete it a second
      // time.
      EXPECT_EQ(sub->GetObjects(), (std::vector<TObject*>{kept}));
      // Moved and given back.
      auto* moved = new Tracked("moved", &deaths);
      moved->SetDirectory(mod);
      EXPECT_EQ(sub->FindObject("moved"), nullptr);
      EXPECT_EQ(mod->FindObject("moved"), moved);
      // Remove() hands the histogram back without deleting it; from here the unique_ptr below owns
      // it.
      EXPECT_EQ(mod->Remove(moved), moved);
      EXPECT_EQ(moved->GetDirectory(), nullptr);
      std::unique_ptr<Tracked> mine{moved};
      // Not in any directory when AddDirectory is off, until appended.
      TH1::AddDirectory(kFALSE);
      std::unique_ptr<TH1F> loose{new TH1F("loose", "", 2, 0., 1.)};
      auto* appended = new Tracked("appended", &deaths);
      // The switch is global, so it is turned on again at once; otherwise later histograms would
      // have no owner.
      TH1::AddDirectory(kTRUE);
      EXPECT_EQ(loose->GetDirectory(), nullptr);
      EXPECT_EQ(sub->FindObject("loose"), nullptr);
      EXPECT_EQ(appended->GetDirectory(), nullptr);
      // Appending gives the histogram to the directory, which then deletes it at Close() and
      // counts it in deaths.
      sub->Append(appended);
      EXPECT_EQ(appended->GetDirectory(), sub);
      // Another thread has its own current directory.
      TDirectory* seen = sub;
      // seen starts as sub, so a null afterwards can only come from the new thread. join() makes
      // the write visible before the check.
      std::thread([&seen] { seen = gDirectory; }).join();
      EXPECT_EQ(seen, nullptr);

      EXPECT_EQ(stderrOf([&] { EXPECT_FALSE(f.cd("mod/nope")); }),
                "Error in <TDirectory::cd>: unknown directory mod/nope in " + path + ":/\n");
      EXPECT_EQ(gDirectory, sub);
      // Write() goes through every directory and puts gDirectory back.
      gDirectory = mod;
      EXPECT_GT(f.Write(), 0);
      // Writing visits the subdirectories, but the caller's current directory must be the same
      // afterwards.
      EXPECT_EQ(gDirectory, mod);
      f.Close();
      EXPECT_EQ(deaths, 3); // kept, appended, and "gone" before
      EXPECT_EQ(gDirectory, nullptr); // "mod" went with the file
      EXPECT_TRUE(f.GetObjects().empty());
    }
    EXPECT_EQ(deaths, 4); // and "moved", its owner's
    EXPECT_EQ(gDirectory, nullptr);
    RootFile const file{path};
    EXPECT_EQ(keyList(file, "mod"), (std::vector<std::string>{"sub;1:TDirectory"}));
    // Tracked brings no class name of its own, so its objects are stored as TH1F.
    EXPECT_EQ(keyList(file, "mod/sub"), (std::vector<std::string>{"kept;1:TH1F", "appended;1:TH1F"}));
  }

  // Closing a subdirectory writes its part at once; nothing goes into it
  // afterwards, and a directory deleted early still ends up complete.
  TEST(RootFileDirectories, ClosedAndDeletedSubdirectories)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "closed.root").string();
    {
      TFile f(path.c_str(), "RECREATE");
      TDirectory* early = f.mkdir("early");
      early->cd();
      new TH1F("h", "", 2, 0., 2.);
      EXPECT_GT(early->Write(), 0);
      early->Close();
      // The closed directory was the current one, so its parent takes its place.
      EXPECT_EQ(gDirectory, &f);
      EXPECT_TRUE(early->GetObjects().empty());
      TH1F late("late", "", 2, 0., 2.);
      // A histogram on the stack must not belong to a directory, or closing the file would delete
      // it.
      late.SetDirectory(nullptr);
      EXPECT_EQ(stderrOf([&] { EXPECT_EQ(early->WriteTObject(&late), 0); }),
                "Error in <TDirectoryFile::WriteTObject>: cannot write late into " + path +
                  ":/early: the directory is closed\n");
      EXPECT_EQ(stderrOf([&] { EXPECT_EQ(early->mkdir("more"), nullptr); }),
                "Error in <TDirectoryFile::mkdir>: cannot make a directory in " + path +
                  ":/early: the directory is closed\n");

      TDirectory* doomed = f.mkdir("doomed");
      doomed->mkdir("inner");
      // Writing does not need ownership: late stays without a directory and still gets a key.
      EXPECT_GT(doomed->WriteTObject(&late), 0);
      // Deleting the directory takes "inner" with it. The reader must still find both on disk,
      // with their keys lists.
      delete doomed;
      EXPECT_EQ(f.FindObject("doomed"), nullptr);
      f.Close();
    }
    RootFile const file{path};
    // "early" was made first but comes after "doomed", so this list is not in order of creation.
    EXPECT_EQ(file.directories(), (std::vector<std::string>{"", "doomed", "doomed/inner", "early"}));
    EXPECT_EQ(keyList(file, "early"), (std::vector<std::string>{"h;1:TH1F"}));
    EXPECT_EQ(keyList(file, "doomed"), (std::vector<std::string>{"inner;1:TDirectory", "late;1:TH1F"}));
  }

  TEST(RootFileDirectories, Refusals)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "refusals.root").string();
    TFile f(path.c_str(), "RECREATE");
    TDirectory* mod = f.mkdir("mod");
    ASSERT_NE(mod, nullptr);
    // Off only while h is made, since h lives on the stack and the file must not delete it.
    TH1::AddDirectory(kFALSE);
    TH1F h("h", "", 2, 0., 2.);
    TH1::AddDirectory(kTRUE);
    // Leaves a key named "h" in the file with no object of that name in memory; "inside" below is
    // the opposite, and both must block mkdir().
    EXPECT_GT(f.WriteTObject(&h), 0);
    TNamed named("n", "");
    mod->cd();
    new TH1F("inside", "", 2, 0., 2.); // in memory, not written
    // One refused call and the exact text it must print.
    struct Case {
      const char* what;
      std::function<bool()> call; // true when refused
      std::string error;
    };
    // The error text shows the class: TFile for the top directory and TDirectoryFile for a
    // subdirectory. kTRUE lets mkdir() return an existing directory, but a histogram of that name
    // still blocks it.
    std::vector<Case> const cases = {
      {"empty name", [&] { return f.mkdir("") == nullptr; },
       "Error in <TFile::mkdir>: cannot make a directory named \"\" in " + path +
         ":/: a name is needed, without '/' (make one level at a time)\n"},
      {"path", [&] { return f.mkdir("a/b") == nullptr; },
       "Error in <TFile::mkdir>: cannot make a directory named \"a/b\" in " + path +
         ":/: a name is needed, without '/' (make one level at a time)\n"},
      {"directory exists", [&] { return f.mkdir("mod") == nullptr; },
       "Error in <TFile::mkdir>: An object with name mod exists already in " + path + ":/\n"},
      {"key exists", [&] { return f.mkdir("h", "", kTRUE) == nullptr; },
       "Error in <TFile::mkdir>: An object with name h exists already in " + path + ":/\n"},
      {"object in memory", [&] { return mod->mkdir("inside", "", kTRUE) == nullptr; },
       "Error in <TDirectoryFile::mkdir>: An object with name inside exists already in " + path + ":/mod\n"},
      {"class", [&] { return f.WriteTObject(&named) == 0; },
       "Error in <TFile::WriteTObject>: cannot write n into file " + path +
         ": objects of class TNamed cannot be written (only TH1F, TH1D, TH1I, TH2F, TH2D and TH2I)\n"},
      {"no object", [&] { return mod->WriteTObject(nullptr) == 0; },
       "Error in <TDirectoryFile::WriteTObject>: no object to write into " + path + ":/mod\n"},
      {"tree in a subdirectory",
       [&] {
         TTree t("t", "");
         return mod->WriteTObject(&t) == 0;
       },
       "Error in <TDirectoryFile::WriteTObject>: cannot write tree t into " + path +
         ":/mod: trees go into the top directory of a file of their own\n"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.what);
      bool refused = false;
      // The result is stored in refused, so a wrong message and a wrong return value are reported
      // separately.
      EXPECT_EQ(stderrOf([&] { refused = c.call(); }), c.error);
      EXPECT_TRUE(refused);
    }
    f.Close();
    // Closed: nothing more.
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(f.WriteTObject(&h), 0); }),
              "Error in <TFile::WriteTObject>: cannot write h into " + path + ":/: file " + path +
                " is not open for writing\n");
    // Closing the file also cleared the current directory, so Write() has nowhere to go.
    EXPECT_EQ(stderrOf([&] { EXPECT_EQ(h.Write(), 0); }),
              "Error in <TObject::Write>: no directory is current: h was not written (open a file or cd() into one "
              "of its directories first)\n");
    RootFile const file{path};
    // None of the refused calls may have left a key in the top directory.
    EXPECT_EQ(keyList(file, ""), (std::vector<std::string>{"mod;1:TDirectory", "h;1:TH1F"}));
  }

  // ------------------------------------------------------------ trees and histograms

  TEST(RootFileKinds, TreesAndHistogramsDoNotMix)
  {
    TempDir dir{"rootfile"};
    UChar_t x = 7;
    // A tree first: a file of trees, which takes no histogram or directory.
    auto const trees = (dir / "trees.root").string();
    {
      TFile f(trees.c_str(), "RECREATE");
      TTree t("t", "");
      t.Branch("x", &x);
      t.Fill();
      // The first object written decides the kind of file, and after this tree it takes only
      // trees.
      EXPECT_GT(t.Write(), 0); // into the current directory: the file
      auto* h = new TH1F("h", "", 2, 0., 2.);
      EXPECT_EQ(stderrOf([&] { EXPECT_EQ(h->Write(), 0); }),
                "Error in <TFile::WriteTObject>: file " + trees +
                  " holds trees; histograms and directories cannot be written into it (trees and histograms cannot "
                  "share a file)\n");
      EXPECT_EQ(stderrOf([&] { EXPECT_EQ(f.mkdir("d"), nullptr); }),
                "Error in <TFile::mkdir>: file " + trees +
                  " holds trees; histograms and directories cannot be written into it (trees and histograms cannot "
                  "share a file)\n");
      f.Close();
      // A refused call is not a write error, so the file stays usable and closes normally.
      EXPECT_FALSE(f.IsZombie());
    }
    {
      // Without an option the file opens for reading, which works here because it holds a tree and
      // not histograms.
      TFile f(trees.c_str());
      ASSERT_FALSE(f.IsZombie());
      ASSERT_NE(f.Get<TTree>("t"), nullptr);
      EXPECT_EQ(f.Get<TTree>("t")->GetEntries(), 1);
    }
    // A histogram or a directory first: a ROOT file, which takes no tree.
    for (bool directoryFirst : {false, true}) {
      SCOPED_TRACE(directoryFirst ? "directory first" : "histogram first");
      auto const hists = (dir / "hists.root").string();
      {
        TFile f(hists.c_str(), "RECREATE");
        if (directoryFirst)
          f.mkdir("d");
        else
          (new TH1F("h", "", 2, 0., 2.))->Write();
        TTree t("t", "");
        t.Branch("x", &x);
        t.Fill();
        // Names the target explicitly, so that the refusal comes from this file whatever directory
        // is current.
        t.SetDirectory(&f);
        EXPECT_EQ(stderrOf([&] { EXPECT_EQ(t.Write(), 0); }),
                  "Error in <TFile::WriteTObject>: file " + hists +
                    " is a ROOT file of histograms; tree t cannot be written into it (trees and histograms cannot "
                    "share a file)\n");
      }
      // There was no Close() call; the file's destructor has completed it at the end of the block.
      RootFile const file{hists};
      // Only the histogram or directory written first is there; the refused tree left no key.
      EXPECT_EQ(file.keys("").size(), 1u);
    }
  }

  // ------------------------------------------------------------ large layout

  // A small file written as if it were beyond 2,000,000,000 bytes, from
  // the start or from the middle on: long keys, directory records and
  // header where the offsets say, and everything reads back.
  TEST(RootFileLargeLayout, LoweredThreshold)
  {
    TempDir dir{"rootfile"};
    // Makes the same file under a given name and enters what it holds in expected. Later runs
    // overwrite the entries with equal values.
    auto const write = [&](std::string const& name, std::map<std::string, Expected>& expected) {
      auto const path = (dir / name).string();
      TFile f(path.c_str(), "RECREATE", "large", 0);
      TDirectory* a = f.mkdir("a");
      for (int i = 0; i < 6; ++i) {
        // Even numbers go to the top directory and odd ones to "a", so both have several keys on
        // either side of a threshold in the middle.
        TDirectory* d = i % 2 == 0 ? static_cast<TDirectory*>(&f) : a;
        d->cd();
        auto* h = new TH2D(("h" + std::to_string(i)).c_str(), "", 4 + i, 0., 1., 3, 0., 1.);
        h->Fill(0.5, 0.5, i + 1.);
        // Above the x range and below the y range, so a corner flow cell is filled too.
        h->Fill(2., -1.);
        expected[(i % 2 == 0 ? "" : "a/") + std::string(h->GetName())] = expectationOf(*h);
      }
      TDirectory* late = a->mkdir("late");
      late->cd();
      auto* h = new TH1I("last", "", 3, 0., 3.);
      h->Fill(1.);
      expected["a/late/last"] = expectationOf(*h);
      f.Write();
      f.Close();
      EXPECT_FALSE(f.IsZombie());
      return path;
    };

    // Where the fourth histogram lands in a file of the ordinary layout.
    std::map<std::string, Expected> expected;
    std::uint64_t middle = 0;
    {
      RootFile const plain{write("plain.root", expected)};
      // Only a key beyond the threshold takes the long form, so this offset, less one, serves
      // below to make the change happen exactly at this histogram.
      middle = plain.key("a/h3").seekKey;
      EXPECT_FALSE(plain.header().large);
    }
    // At 0 every record lies beyond the threshold; at middle - 1 the record of h3 is the first
    // offset that can exceed it.
    for (Long64_t threshold : {Long64_t{0}, static_cast<Long64_t>(middle) - 1}) {
      SCOPED_TRACE("threshold " + std::to_string(threshold));
      // Must be in place before write() runs, since the offsets are compared while the file is
      // made.
      ScopedStartBigFile big{threshold};
      // A name as long as "plain.root": the top record holds it twice.
      RootFile const file{write(threshold == 0 ? "large.root" : "mixed.root", expected)};
      EXPECT_TRUE(file.header().large);
      EXPECT_EQ(file.header().units, 8);
      // The large layout adds 1,000,000 to the version in the header.
      EXPECT_EQ(file.header().version, 62400 + 1000000);
      // Strictly greater: a record exactly at the threshold keeps the short form.
      auto const beyond = [&](std::uint64_t seek) { return static_cast<Long64_t>(seek) > threshold; };
      int small = 0, large = 0;
      for (auto const& d : file.directories()) {
        SCOPED_TRACE("directory '" + d + "'");
        auto const& r = file.directory(d);
        // One far offset is enough for the long form. A directory near the start still needs it
        // when its keys list lies behind the threshold.
        bool const far = beyond(r.seekDir) || beyond(r.seekParent) || beyond(r.seekKeys);
        EXPECT_EQ(r.version, far ? 1005 : 5);
        for (auto const& k : file.keys(d)) {
          // The long form adds 1000 to a key's version and depends only on where that key's own
          // record lies.
          EXPECT_EQ(k.version, beyond(k.seekKey) ? 1004 : 4) << k.name;
          // The conditional picks one of the two counters, and that one is incremented.
          ++(k.version == 4 ? small : large);
        }
      }
      // The top record always starts at 100, so it is long at threshold 0 and short when the
      // change comes later.
      EXPECT_EQ(file.topKey().version, beyond(100) ? 1004 : 4);
      // Written after all objects, so it lies beyond the threshold in both runs.
      EXPECT_EQ(file.streamerInfoKey().version, 1004);
      // The 64 bytes of the short form plus 8, since two offsets grow from 4 to 8 bytes each.
      EXPECT_EQ(file.streamerInfoKey().keyLen, 72);
      EXPECT_EQ(file.freeSegmentsKey().version, 1004);
      EXPECT_EQ(file.freeSegments(),
                (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{file.fileSize(), 2000000000u}}));
      if (threshold == 0)
        EXPECT_EQ(small, 0);
      else {
        EXPECT_GT(small, 0); // both forms in one file
        EXPECT_GT(large, 0);
        // The records before h3 keep their short form, so its offset must equal the one in the
        // ordinary file.
        EXPECT_EQ(file.key("a/h3").seekKey, middle);
      }
      for (auto const& [p, e] : expected)
        expectHistogram(file, p, e);
    }
  }

  // ------------------------------------------------------------ write errors

  // In a child process: a file that cannot grow beyond `limit` bytes, and
  // a histogram larger than that.  Exits 0 when every call failed as it
  // should.
  [[noreturn]] void writeIntoFullFile(std::string const& path, rlim_t limit)
  {
    // Sets the soft and the hard limit. It holds for the whole process and could not be raised
    // again by an ordinary user, hence the child process.
    rlimit const fileSize{limit, limit};
    ::setrlimit(RLIMIT_FSIZE, &fileSize);
    // The signal's default action would end the process before the writer could see an error.
    std::signal(SIGXFSZ, SIG_IGN); // EFBIG instead of the signal
    // Gathers all checks. Through the short-circuit, calls after the first failed check are not
    // made.
    bool ok = true;
    {
      TFile f(path.c_str(), "RECREATE", "", 0);
      TDirectory* d = f.mkdir("d");
      ok = ok && d != nullptr && d->cd();
      // 3000 bins and two flow cells of 8 bytes make 24016 bytes. Uncompressed, that cannot fit
      // under the limit of 20000.
      auto* h = new TH1D("h", "", 3000, 0., 1.); // 24 kB of cells
      ok = ok && h->Write() == 0 && f.IsZombie() && !f.IsWritable();
      // A second attempt must fail as well: the file stays a zombie and refuses histograms and
      // directories alike.
      ok = ok && h->Write() == 0 && f.mkdir("more") == nullptr;
      f.Close();
      // Closing must not clear the error state.
      ok = ok && f.IsZombie();
    }
    // Reached after the block, so the file's destructor has run too and its effect is on disk for
    // the parent to inspect.
    std::exit(ok ? 0 : 1);
  }

  // A write that fails (here: the file size limit, as on a full disk)
  // makes the file a zombie with the reason; nothing is written
  // afterwards, and the file never claims to be complete.
  TEST(RootFileErrorsDeathTest, WriteErrorMakesAZombie)
  {
    TempDir dir{"rootfile"};
    auto const path = (dir / "full.root").string();
    constexpr rlim_t kLimit = 20000;
    // The call runs in the child; its exit code and standard error are checked here, and the file
    // it wrote stays for the checks below.
    EXPECT_EXIT(writeIntoFullFile(path, kLimit), ::testing::ExitedWithCode(0),
                "Error in <TFile::WriteBuffer>: error writing to file .*full.root: File too large");
    auto const bytes = slurp(path);
    // The offsets read below lie in the first 100 bytes, ahead of the first record.
    ASSERT_GE(bytes.size(), 100u);
    EXPECT_LE(bytes.size(), kLimit);
    // Not a multiple of four, because a single byte for the offset size comes before it in the
    // header.
    EXPECT_EQ(be32(bytes, 37), 0u); // fSeekInfo: no streamer information
    EXPECT_EQ(be32(bytes, 16), 0u); // fSeekFree: no free segments
    // The reader must reject the file and not return the part that was written.
    EXPECT_THROW(RootFile{path}, std::runtime_error);
  }

} // namespace
