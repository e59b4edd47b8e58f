// Writes ROOT files of histograms through the ROOT stand-in's own API
// (TFile, mkdir, cd, new TH1F ..., Write, Close) for the JSROOT check, and
// beside them expected.json: for every file, the keys each directory must
// list and every value a reader must find in the objects.  Cell contents
// and entries are worked out from the fills (and checked against the
// histograms before anything is written); the sums behind the statistics
// are the histograms' own, since the file must carry exactly those.
//
//   root_write_sample_file OUT_DIR
//
// Files:
//   compressed.root    the sample content (below) under the default setting (zlib 1)
//   plain.root         the same, uncompressed (setting 0)
//   zlib9.root         the same, zlib level 9
//   large-layout.root  the same, with every record in the large-file layout
//   large-mixed.root   the same, with the large layout from the middle of the file on
//   blocks.root        a TH1D whose payload takes several compression blocks
//   calibration.root   200 sparse TH2I 896 x 384 in one directory, written one by one
//
// The sample content, for each of TH1F, TH1D, TH1I, TH2F, TH2D, TH2I:
//   /<class>_empty, /<class>_filled (axis titles from "title;x;y"),
//   /mod/<class>_flows (every cell filled, under- and overflows included),
//   /mod/sub/deeper/<class>_weighted (Sumw2, weighted fills);
// and /long_title (a title over 255 bytes), /mod/twice (cycles 1 and 2),
// the empty directory /mod/empty.
//
// expected.json:
//   {"files": [{"file", "compression", "layout": "small" | "large" | "mixed",
//               "directories": [{"path": "mod/sub", "keys": [{"name", "cycle", "class", "title"}]}],
//               "objects": [{"path": "mod/h", "cycle", "class", "title", "xtitle", "ytitle",
//                            "x": [n, min, max], "y": [...], "entries",
//                            "stats": [sumw, sumw2, sumwx, sumwx2 (, sumwy, sumwy2, sumwxy)],
//                            "cells": [[value, repeat], ...], "sumw2": [[value, repeat], ...],
//                            "render": "hist" | "colz", "minBlocks": n}]}]}
// Objects with "full": false list only class, title, axes and entries.

#include "RootFileTesting.h"
#include "TDirectory.h"
#include "TFile.h"
#include "TH1D.h"
#include "TH1F.h"
#include "TH1I.h"
#include "TH2D.h"
#include "TH2F.h"
#include "TH2I.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

  namespace fs = std::filesystem;

  // ---- JSON text -----------------------------------------------------------

  std::string jsonString(std::string_view s)
  {
    std::string out = "\"";
    for (char c : s) {
      if (c == '"' || c == '\\') {
        out += '\\';
        out += c;
      } else if (static_cast<unsigned char>(c) < 0x20) {
        char buf[8];
        std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(c));
        out += buf;
      } else {
        out += c;
      }
    }
    return out + '"';
  }

  std::string num(double v)
  {
    if (!std::isfinite(v)) {
      throw std::logic_error("a sample value is not finite");
    }
    char buf[40];
    std::snprintf(buf, sizeof buf, "%.17g", v);
    return buf;
  }

  // Values as runs: [[value, repeat], ...].
  std::string runs(std::vector<double> const& values)
  {
    std::string out = "[";
    for (std::size_t i = 0; i < values.size();) {
      std::size_t j = i;
      while (j < values.size() && values[j] == values[i]) {
        ++j;
      }
      out += (i ? ",[" : "[") + num(values[i]) + "," + std::to_string(j - i) + "]";
      i = j;
    }
    return out + "]";
  }

  // ---- histograms and what they must hold ----------------------------------

  enum class CellType { Float, Double, Int };

  struct Kind {
    std::string_view cls;
    int dim;
    CellType cell;
  };

  constexpr std::array<Kind, 6> kinds{{{"TH1F", 1, CellType::Float},
                                       {"TH1D", 1, CellType::Double},
                                       {"TH1I", 1, CellType::Int},
                                       {"TH2F", 2, CellType::Float},
                                       {"TH2D", 2, CellType::Double},
                                       {"TH2I", 2, CellType::Int}}};

  constexpr Kind kindOf(std::string_view cls)
  {
    for (Kind const& k : kinds) {
      if (k.cls == cls) {
        return k;
      }
    }
    throw std::logic_error("no such histogram class");
  }

  struct Axis {
    int n = 1;
    double min = 0;
    double max = 1;
  };

  // The histogram's title and its axis titles; the histogram is booked with
  // "title;x;y" whenever an axis has a title.
  struct Titles {
    std::string title, x, y;

    std::string booked() const { return x.empty() && y.empty() ? title : title + ";" + x + ";" + y; }
  };

  // A new histogram of class kind.cls in the current directory.
  TH1* book(Kind kind, std::string const& name, std::string const& title, Axis x, Axis y)
  {
    char const* n = name.c_str();
    char const* t = title.c_str();
    switch (kind.cell) {
    case CellType::Float:
      return kind.dim == 1 ? static_cast<TH1*>(new TH1F(n, t, x.n, x.min, x.max))
                           : new TH2F(n, t, x.n, x.min, x.max, y.n, y.min, y.max);
    case CellType::Double:
      return kind.dim == 1 ? static_cast<TH1*>(new TH1D(n, t, x.n, x.min, x.max))
                           : new TH2D(n, t, x.n, x.min, x.max, y.n, y.min, y.max);
    case CellType::Int:
      return kind.dim == 1 ? static_cast<TH1*>(new TH1I(n, t, x.n, x.min, x.max))
                           : new TH2I(n, t, x.n, x.min, x.max, y.n, y.min, y.max);
    }
    throw std::logic_error("unknown cell type");
  }

  // A histogram (owned by the directory that was current when it was made)
  // and the contents its fills give.
  class Sample {
  public:
    Sample(Kind kind, std::string name, Titles titles, Axis x, Axis y = {})
      : kind_{kind}, name_{std::move(name)}, titles_{std::move(titles)}, x_{x}, y_{kind.dim == 2 ? y : Axis{}},
        h_{book(kind, name_, titles_.booked(), x_, y_)},
        cells_(static_cast<std::size_t>(x_.n + 2) * (kind.dim == 2 ? y_.n + 2 : 1), 0.0)
    {
    }

    TH1& hist() const { return *h_; }
    std::string const& name() const { return name_; }
    std::string const& title() const { return titles_.title; }
    std::string_view cls() const { return kind_.cls; }

    // Keeps the sums of squared weights from now on (before any fill).
    void sumw2()
    {
      h_->Sumw2();
      sumw2_.assign(cells_.size(), 0.0);
    }

    // One fill of weight w at the centre of cell (ix, iy); 0 and n+1 are the
    // under- and overflow.  iy is ignored for 1D.
    void fill(int ix, int iy = 0, double w = 1)
    {
      double const x = centre(x_, ix);
      std::size_t cell = static_cast<std::size_t>(ix);
      if (kind_.dim == 2) {
        static_cast<TH2*>(h_)->Fill(x, centre(y_, iy), w);
        cell += static_cast<std::size_t>(x_.n + 2) * static_cast<std::size_t>(iy);
      } else {
        h_->Fill(x, w);
      }
      cells_.at(cell) += kind_.cell == CellType::Int ? std::trunc(w) : w;
      if (!sumw2_.empty()) {
        sumw2_[cell] += w * w;
      }
      ++entries_;
    }

    // The object as expected.json describes it (full: with every cell).
    // Throws when the histogram disagrees with its fills.
    std::string json(std::string const& dir, int cycle, bool full = true) const
    {
      verify();
      std::string out = "{\"path\":" + jsonString(dir.empty() ? name_ : dir + "/" + name_);
      out += ",\"cycle\":" + std::to_string(cycle) + ",\"class\":" + jsonString(kind_.cls);
      out += ",\"title\":" + jsonString(titles_.title) + ",\"xtitle\":" + jsonString(titles_.x);
      out += ",\"ytitle\":" + jsonString(titles_.y);
      out += ",\"x\":" + axis(x_) + ",\"y\":" + axis(y_) + ",\"entries\":" + num(entries_);
      out += ",\"full\":" + std::string(full ? "true" : "false");
      if (full) {
        std::array<double, 7> stats{};
        h_->GetStats(stats.data());
        out += ",\"stats\":[";
        for (int i = 0; i < (kind_.dim == 2 ? 7 : 4); ++i) {
          out += (i ? "," : "") + num(stats[static_cast<std::size_t>(i)]);
        }
        out += "],\"cells\":" + runs(cells_) + ",\"sumw2\":" + runs(sumw2_);
        out += ",\"render\":" + jsonString(kind_.dim == 2 ? "colz" : "hist");
        if (minBlocks_ > 1) {
          out += ",\"minBlocks\":" + std::to_string(minBlocks_);
        }
      }
      return out + "}";
    }

    // The payload must take at least this many compression blocks.
    void expectBlocks(int n) { minBlocks_ = n; }

  private:
    static double centre(Axis a, int i)
    {
      double const width = (a.max - a.min) / a.n;
      if (i <= 0) {
        return a.min - 0.5 * width;
      }
      if (i > a.n) {
        return a.max + 0.5 * width;
      }
      return a.min + (i - 0.5) * width;
    }

    static std::string axis(Axis a) { return "[" + std::to_string(a.n) + "," + num(a.min) + "," + num(a.max) + "]"; }

    void verify() const
    {
      auto fail = [&](std::string const& what) {
        throw std::runtime_error("sample histogram " + name_ + ": " + what);
      };
      if (h_->GetNcells() != static_cast<int>(cells_.size())) {
        fail("has " + std::to_string(h_->GetNcells()) + " cells, expected " + std::to_string(cells_.size()));
      }
      if (h_->GetEntries() != entries_) {
        fail("has " + num(h_->GetEntries()) + " entries, the fills give " + num(entries_));
      }
      if (h_->GetSumw2N() != static_cast<int>(sumw2_.size())) {
        fail("keeps " + std::to_string(h_->GetSumw2N()) + " sums of squared weights, expected " +
             std::to_string(sumw2_.size()));
      }
      for (std::size_t i = 0; i < cells_.size(); ++i) {
        int const bin = static_cast<int>(i);
        if (h_->GetBinContent(bin) != cells_[i]) {
          fail("cell " + std::to_string(i) + " holds " + num(h_->GetBinContent(bin)) + ", the fills give " +
               num(cells_[i]));
        }
        if (!sumw2_.empty()) {
          double const err2 = h_->GetBinError(bin) * h_->GetBinError(bin);
          if (std::abs(err2 - sumw2_[i]) > 1e-12 * std::max(1.0, sumw2_[i])) {
            fail("cell " + std::to_string(i) + " has squared error " + num(err2) + ", the fills give " +
                 num(sumw2_[i]));
          }
        }
      }
    }

    Kind kind_;
    std::string name_;
    Titles titles_;
    Axis x_, y_;
    TH1* h_;
    std::vector<double> cells_;
    std::vector<double> sumw2_; // empty: Sumw2 off
    double entries_ = 0;
    int minBlocks_ = 1;
  };

  // ---- what each file must hold ----------------------------------------------

  class FileExpect {
  public:
    FileExpect(std::string file, int compression, std::string layout)
      : file_{std::move(file)}, compression_{compression}, layout_{std::move(layout)}
    {
      keys_[""];
    }

    std::string const& file() const { return file_; }

    // A subdirectory at `path` ("a/b"); its key goes into its parent.
    void directory(std::string const& path)
    {
      auto const slash = path.rfind('/');
      std::string const parent = slash == std::string::npos ? "" : path.substr(0, slash);
      std::string const name = slash == std::string::npos ? path : path.substr(slash + 1);
      key(parent, name, 1, "TDirectory", name);
      keys_[path];
    }

    void key(std::string const& dir, std::string const& name, int cycle, std::string_view cls,
             std::string const& title)
    {
      auto& list = keys_.at(dir);
      list += list.empty() ? "" : ",";
      list += "{\"name\":" + jsonString(name) + ",\"cycle\":" + std::to_string(cycle) + ",\"class\":" + jsonString(cls) +
              ",\"title\":" + jsonString(title) + "}";
    }

    // The sample as it is now, written as `cycle` of its name in `dir`.
    void object(std::string const& dir, Sample const& s, int cycle = 1, bool full = true)
    {
      key(dir, s.name(), cycle, s.cls(), s.title());
      objects_.push_back(s.json(dir, cycle, full));
    }

    std::string json() const
    {
      std::string out = "{\"file\":" + jsonString(file_) + ",\"compression\":" + std::to_string(compression_) +
                        ",\"layout\":" + jsonString(layout_) + ",\n \"directories\":[";
      bool first = true;
      for (auto const& [path, list] : keys_) {
        out += (first ? "\n  " : ",\n  ") + std::string("{\"path\":") + jsonString(path) + ",\"keys\":[" + list + "]}";
        first = false;
      }
      out += "],\n \"objects\":[";
      for (std::size_t i = 0; i < objects_.size(); ++i) {
        out += (i ? ",\n  " : "\n  ") + objects_[i];
      }
      return out + "]}";
    }

  private:
    std::string file_;
    int compression_;
    std::string layout_;
    std::map<std::string, std::string> keys_; // directory path -> its keys as JSON
    std::vector<std::string> objects_;
  };

  // ---- writing ---------------------------------------------------------------

  std::string lower(std::string_view s)
  {
    std::string out{s};
    for (char& c : out) {
      c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    return out;
  }

  Axis xAxis(Kind k) { return k.dim == 1 ? Axis{10, -5, 5} : Axis{6, 0, 3}; }
  Axis yAxis() { return Axis{4, -2, 2}; }

  TDirectory* makeDirectory(TDirectory& parent, char const* name)
  {
    TDirectory* dir = parent.mkdir(name);
    if (dir == nullptr) {
      throw std::runtime_error(std::string("cannot make directory ") + name + " in " + parent.GetPath());
    }
    return dir;
  }

  void check(TFile const& file, std::string const& path, char const* when)
  {
    if (file.IsZombie()) {
      throw std::runtime_error(path + ": the file failed " + std::string(when));
    }
  }

  void close(TFile& file, std::string const& path)
  {
    file.Close();
    check(file, path, "when it was closed");
    if (!fs::exists(path) || fs::file_size(path) < 100) {
      throw std::runtime_error(path + ": no file after Close()");
    }
  }

  // The sample content (see the top of this file) into `file`.
  void writeSampleContent(TFile& file, FileExpect& fe)
  {
    file.cd();
    for (Kind const k : kinds) {
      std::string const base = lower(k.cls);
      Sample empty{k, base + "_empty", {"Empty " + std::string(k.cls), "", ""}, xAxis(k), yAxis()};
      fe.object("", empty);

      Sample filled{k,
                    base + "_filled",
                    {"Filled " + std::string(k.cls), "x [cm]", k.dim == 2 ? "y [cm]" : "counts"},
                    xAxis(k),
                    yAxis()};
      for (int ix = 1; ix <= xAxis(k).n; ++ix) {
        for (int iy = 1; iy <= (k.dim == 2 ? yAxis().n : 1); ++iy) {
          for (int n = 0; n < (ix + iy) % 4; ++n) {
            filled.fill(ix, iy);
          }
        }
      }
      fe.object("", filled);
    }
    std::string longTitle = "A title longer than 255 bytes:";
    while (longTitle.size() < 300) {
      longTitle += " and so on";
    }
    Sample wordy{kindOf("TH1D"), "long_title", {longTitle, "x", ""}, {3, 0, 3}};
    wordy.fill(2);
    fe.object("", wordy);

    fe.directory("mod");
    TDirectory* mod = makeDirectory(file, "mod");
    mod->cd();
    for (Kind const k : kinds) {
      Sample flows{k, lower(k.cls) + "_flows", {"Flows " + std::string(k.cls), "", ""}, xAxis(k), yAxis()};
      int const ny = k.dim == 2 ? yAxis().n + 1 : 0;
      for (int ix = 0; ix <= xAxis(k).n + 1; ++ix) {
        for (int iy = 0; iy <= ny; ++iy) {
          for (int n = 0; n <= (ix * 3 + iy) % 3; ++n) {
            flows.fill(ix, iy);
          }
        }
      }
      fe.object("mod", flows);
    }
    // Written once now (cycle 1) and again with the rest (cycle 2).
    Sample twice{kindOf("TH1F"), "twice", {"Written twice", "", ""}, {4, 0, 4}};
    twice.fill(1);
    fe.object("mod", twice, 1);
    if (twice.hist().Write() <= 0) {
      throw std::runtime_error(fe.file() + ": writing the first cycle of twice failed");
    }
    twice.fill(2);
    twice.fill(2);
    fe.object("mod", twice, 2);
    fe.directory("mod/empty");
    makeDirectory(*mod, "empty");

    fe.directory("mod/sub");
    fe.directory("mod/sub/deeper");
    makeDirectory(*makeDirectory(*mod, "sub"), "deeper")->cd();
    for (Kind const k : kinds) {
      Sample weighted{k, lower(k.cls) + "_weighted", {"Weighted " + std::string(k.cls), "", ""}, xAxis(k), yAxis()};
      weighted.sumw2();
      // Weights whose sums and squares are exact in float; whole ones for
      // the int cells, which drop fractions.
      std::array<double, 4> const weights =
        k.cell == CellType::Int ? std::array<double, 4>{2, 3, -1, 5} : std::array<double, 4>{0.5, 1.25, -0.75, 2};
      int const ny = k.dim == 2 ? yAxis().n + 1 : 0;
      int n = 0;
      for (int ix = 0; ix <= xAxis(k).n + 1; ++ix) {
        for (int iy = 0; iy <= ny; ++iy) {
          weighted.fill(ix, iy, weights[static_cast<std::size_t>(n++ % 4)]);
          if ((ix + iy) % 3 == 0) {
            weighted.fill(ix, iy, weights[static_cast<std::size_t>(n++ % 4)]);
          }
        }
      }
      fe.object("mod/sub/deeper", weighted);
    }

    if (file.Write() <= 0) {
      throw std::runtime_error(fe.file() + ": Write() wrote nothing");
    }
  }

  // How a file gets its compression setting.
  enum class Setting { Default, Constructor, Setter };

  void writeSampleFile(fs::path const& dir, std::string const& name, Setting how, int compression,
                       std::string const& layout, std::vector<FileExpect>& expected)
  {
    std::string const path = (dir / name).string();
    std::unique_ptr<TFile> made =
      how == Setting::Constructor
        ? std::make_unique<TFile>(path.c_str(), "RECREATE", "sample histograms", compression)
        : std::make_unique<TFile>(path.c_str(), "RECREATE", "sample histograms");
    TFile& file = *made;
    check(file, path, "to open");
    if (how == Setting::Setter) {
      file.SetCompressionSettings(compression);
    }
    if (file.GetCompressionSettings() != compression) {
      throw std::runtime_error(path + ": compression setting " + std::to_string(file.GetCompressionSettings()) +
                               ", expected " + std::to_string(compression));
    }
    expected.emplace_back(name, compression, layout);
    writeSampleContent(file, expected.back());
    close(file, path);
  }

  // A TH1D whose payload (contents and sums of squared weights, 8 bytes a
  // cell each) is over twice the largest compression block, with long runs
  // of equal contents.
  void writeBlocks(fs::path const& dir, std::vector<FileExpect>& expected)
  {
    std::string const path = (dir / "blocks.root").string();
    TFile file(path.c_str(), "RECREATE");
    check(file, path, "to open");
    expected.emplace_back("blocks.root", 101, "small");
    FileExpect& fe = expected.back();

    int const bins = 2'200'000;
    Sample wide{kindOf("TH1D"), "wide", {"Many bins", "channel", "charge"}, {bins, 0, bins}};
    wide.sumw2();
    for (int bin = 1; bin <= bins; ++bin) {
      if (int const level = (bin / 100'000) % 5) {
        wide.fill(bin, 0, 0.5 * level);
      }
    }
    wide.fill(0, 0, 3);
    wide.fill(bins + 1, 0, 4);
    wide.expectBlocks(3);
    fe.object("", wide);

    if (file.Write() <= 0) {
      throw std::runtime_error(path + ": Write() wrote nothing");
    }
    close(file, path);
  }

  // Like a long noise-calibration run: one sparse TH2I per event, each
  // written and dropped as soon as it is filled.
  void writeCalibration(fs::path const& dir, std::vector<FileExpect>& expected)
  {
    std::string const path = (dir / "calibration.root").string();
    TFile* file = TFile::Open(path.c_str(), "RECREATE");
    if (file == nullptr) {
      throw std::runtime_error(path + ": cannot open");
    }
    check(*file, path, "to open");
    expected.emplace_back("calibration.root", 101, "small");
    FileExpect& fe = expected.back();
    fe.directory("noise");
    makeDirectory(*file, "noise")->cd();

    std::uint32_t state = 12345;
    auto next = [&state](std::uint32_t n) {
      state = state * 1664525u + 1013904223u;
      return static_cast<int>((state >> 8) % n);
    };
    int const events = 200;
    for (int event = 0; event < events; ++event) {
      std::string const n = std::to_string(event);
      Sample noise{kindOf("TH2I"), "h_" + n, {"Noise, event #" + n, "", ""}, {896, 0, 896}, {384, 0, 384}};
      int const hits = 20 + next(60);
      for (int i = 0; i < hits; ++i) {
        int const ix = 1 + next(896);
        int const iy = 1 + next(384);
        for (int count = 1 + next(4); count > 0; --count) {
          noise.fill(ix, iy);
        }
      }
      bool const full = event == 0 || event == 117 || event == events - 1;
      fe.object("noise", noise, 1, full);
      if (noise.hist().Write() <= 0) {
        throw std::runtime_error(path + ": writing " + noise.name() + " failed");
      }
      delete &noise.hist();
    }
    close(*file, path);
    delete file;
  }

} // namespace

int main(int argc, char** argv)
try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: root_write_sample_file OUT_DIR\n");
    return 2;
  }
  fs::path const dir = argv[1];
  fs::create_directories(dir);
  std::vector<FileExpect> expected;

  writeSampleFile(dir, "compressed.root", Setting::Default, 101, "small", expected);
  writeSampleFile(dir, "plain.root", Setting::Constructor, 0, "small", expected);
  writeSampleFile(dir, "zlib9.root", Setting::Setter, 109, "small", expected);

  // The large layout for every record, then from the middle of the file on.
  Long64_t const usual = root::testing::SetStartBigFile(0);
  writeSampleFile(dir, "large-layout.root", Setting::Default, 101, "large", expected);
  root::testing::SetStartBigFile(static_cast<Long64_t>(fs::file_size(dir / "compressed.root") / 2));
  writeSampleFile(dir, "large-mixed.root", Setting::Default, 101, "mixed", expected);
  root::testing::SetStartBigFile(usual);

  writeBlocks(dir, expected);
  writeCalibration(dir, expected);

  fs::path const out = dir / "expected.json";
  std::ofstream json(out);
  json << "{\"files\":[\n";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    json << (i ? ",\n" : "") << expected[i].json();
  }
  json << "\n]}\n";
  json.close();
  if (!json) {
    std::fprintf(stderr, "root_write_sample_file: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
} catch (std::exception const& e) {
  std::fprintf(stderr, "root_write_sample_file: %s\n", e.what());
  return 1;
}
