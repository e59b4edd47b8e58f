// Writes a histogram file for the JSROOT check, and beside it the values
// that the reader must find, worked out from the fills below rather than
// read back from the histograms.
//
//   write_sample_file OUT_DIR   ->  OUT_DIR/histograms.json, OUT_DIR/expected.json

#include "RootJson.h"
#include "TH1F.h"
#include "TH2D.h"
#include "TH2I.h"

#include <cmath>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

// Values to write into expected.json; NaN and infinities as null.
std::string num(double v)
{
  if (!std::isfinite(v)) {
    return "null";
  }
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  return buf;
}

std::string list(std::vector<double> const& values)
{
  std::string out = "[";
  for (std::size_t i = 0; i < values.size(); ++i) {
    out += (i ? "," : "") + num(values[i]);
  }
  return out + "]";
}

struct Expected {
  Expected(std::vector<std::string> p, std::string t, std::string ti, std::string xt, std::string yt, std::string r)
    : path(std::move(p)), type(std::move(t)), title(std::move(ti)), xtitle(std::move(xt)), ytitle(std::move(yt)),
      render(std::move(r))
  {
  }

  std::vector<std::string> path;
  std::string type, title, xtitle, ytitle, render;
  int nx = 0, ny = 0;
  double xmin = 0, xmax = 0, ymin = 0, ymax = 0, entries = 0, sumw = 0, sumwx = 0;
  std::vector<double> cells; // 1D: by bin; 2D: bx + (nx+2)*by

  std::string json() const
  {
    std::string out = "{\"path\":[";
    for (std::size_t i = 0; i < path.size(); ++i) {
      out += (i ? ",\"" : "\"") + path[i] + "\"";
    }
    out += "],\"type\":\"" + type + "\",\"title\":\"" + title + "\",\"xtitle\":\"" + xtitle + "\"";
    out += ",\"ytitle\":\"" + ytitle + "\"";
    out += ",\"nx\":" + std::to_string(nx) + ",\"xmin\":" + num(xmin) + ",\"xmax\":" + num(xmax);
    if (ny > 0) {
      out += ",\"ny\":" + std::to_string(ny) + ",\"ymin\":" + num(ymin) + ",\"ymax\":" + num(ymax);
    }
    out += ",\"entries\":" + num(entries) + ",\"sumw\":" + num(sumw) + ",\"sumwx\":" + num(sumwx);
    out += ",\"render\":\"" + render + "\",\"cells\":" + list(cells) + "}";
    return out;
  }
};

} // namespace

int main(int argc, char** argv)
try {
  if (argc != 2) {
    std::fprintf(stderr, "usage: write_sample_file OUT_DIR\n");
    return 2;
  }
  std::filesystem::path const dir = argv[1];
  std::vector<Expected> expected;

  // 1D: bin b (1..20) of [-10, 30) gets weight b at its centre; 3 underflow
  // fills, 2 overflow fills and one NaN (overflow).  The axis titles come
  // from the title.
  TH1F hits("hitsPerTick", "Hits per tick;tick;hits", 20, -10, 30);
  Expected e1{{"hitFinder", "hitsPerTick"}, "TH1F", "Hits per tick", "tick", "hits", "hist"};
  e1.nx = 20;
  e1.xmin = -10;
  e1.xmax = 30;
  e1.cells.assign(22, 0);
  for (int b = 1; b <= 20; ++b) {
    double const centre = -10 + 2.0 * b - 1;
    hits.Fill(centre, b);
    e1.cells[b] = b;
    e1.sumw += b;
    e1.sumwx += b * centre;
  }
  for (double x : {-11.0, -50.0, -10.5}) {
    hits.Fill(x);
  }
  for (double x : {30.0, 1e9, std::numeric_limits<double>::quiet_NaN()}) {
    hits.Fill(x);
  }
  e1.cells[0] = 3;
  e1.cells[21] = 3;
  e1.entries = 26;
  expected.push_back(e1);

  // 2D int: cell (bx, by) of 6 x 4 gets 10*bx + by at its centre, and one
  // fill per flow corner.
  TH2I map("channelMap", "Channel vs. plane;plane;channel", 6, 0, 6, 4, -2, 2);
  map.SetOption("colz");
  Expected e2{{"hitFinder", "channelMap"}, "TH2I", "Channel vs. plane", "plane", "channel", "colz"};
  e2.nx = 6;
  e2.xmin = 0;
  e2.xmax = 6;
  e2.ny = 4;
  e2.ymin = -2;
  e2.ymax = 2;
  e2.cells.assign(8 * 6, 0);
  for (int by = 1; by <= 4; ++by) {
    for (int bx = 1; bx <= 6; ++bx) {
      double const x = bx - 0.5;
      double const w = 10 * bx + by;
      map.Fill(x, -2 + by - 0.5, w);
      e2.cells[bx + 8 * by] = w;
      e2.sumw += w;
      e2.sumwx += w * x;
      e2.entries++;
    }
  }
  for (auto [x, y] : {std::pair{-1.0, -3.0}, {7.0, -3.0}, {-1.0, 3.0}, {7.0, 3.0}}) {
    map.Fill(x, y);
    e2.entries++;
  }
  e2.cells[0] = e2.cells[7] = e2.cells[8 * 5] = e2.cells[7 + 8 * 5] = 1;
  expected.push_back(e2);

  // 2D double with fractional weights, in a nested directory.
  TH2D eff("efficiency", "Trigger efficiency", 3, 0, 1.5, 2, 0, 1);
  Expected e3{{"trigger", "summary", "efficiency"}, "TH2D", "Trigger efficiency", "", "", ""};
  e3.nx = 3;
  e3.xmin = 0;
  e3.xmax = 1.5;
  e3.ny = 2;
  e3.ymin = 0;
  e3.ymax = 1;
  e3.cells.assign(5 * 4, 0);
  eff.Fill(0.25, 0.25, 0.1);
  eff.Fill(0.25, 0.25, 0.2);
  eff.Fill(1.25, 0.75, 1.0 / 3);
  e3.cells[1 + 5 * 1] = 0.1 + 0.2;
  e3.cells[3 + 5 * 2] = 1.0 / 3;
  e3.entries = 3;
  e3.sumw = 0.1 + 0.2 + 1.0 / 3;
  e3.sumwx = 0.25 * 0.1 + 0.25 * 0.2 + 1.25 / 3;
  expected.push_back(e3);

  // Non-finite contents are written as null; an empty histogram; a title
  // that needs escaping.
  TH1F odd("odd", "\"quoted\" \\ title", 3, 0, 3);
  odd.SetBinContent(1, std::numeric_limits<double>::quiet_NaN());
  odd.SetBinContent(2, std::numeric_limits<double>::infinity());
  odd.SetBinContent(3, 0.5);
  Expected e4{{"trigger", "odd"}, "TH1F", "\\\"quoted\\\" \\\\ title", "", "", ""};
  e4.nx = 3;
  e4.xmin = 0;
  e4.xmax = 3;
  e4.cells = {0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(), 0.5, 0};
  e4.entries = 3;
  expected.push_back(e4);

  TH1F empty("empty", "", 1, 0, 1);
  Expected e5{{"empty"}, "TH1F", "", "", "", "hist"};
  e5.nx = 1;
  e5.xmin = 0;
  e5.xmax = 1;
  e5.cells = {0, 0, 0};
  expected.push_back(e5);

  root::writeHistogramFile(dir / "histograms.json", {{"hitFinder", {&hits, &map}},
                                                     {"trigger/summary", {&eff}},
                                                     {"trigger", {&odd}},
                                                     {"", {&empty}}});

  std::ofstream out(dir / "expected.json");
  out << "{\"file\":\"histograms.json\",\"histograms\":[\n";
  for (std::size_t i = 0; i < expected.size(); ++i) {
    out << (i ? ",\n" : "") << expected[i].json();
  }
  out << "\n]}\n";
  out.close();
  if (!out) {
    std::fprintf(stderr, "write_sample_file: cannot write %s\n", (dir / "expected.json").c_str());
    return 1;
  }
  return 0;
} catch (std::exception const& e) {
  std::fprintf(stderr, "write_sample_file: %s\n", e.what());
  return 1;
}
