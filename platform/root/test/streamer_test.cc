// Object payloads, streamer information and compression blocks of ROOT
// files, checked byte by byte with a decoder of the test's own.
#include "RootFileTesting.h"
#include "RootIO.h"
#include "RootStreamers.h"
#include "TH1.h"
#include "TH2.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// Histograms of these tests belong to no directory.
struct NoDirectory {
  // The switch is static in TH1, so it covers histograms created while this guard lives; a test
  // must declare the guard before its first histogram. The destructor sets kTRUE outright instead
  // of restoring an earlier value.
  NoDirectory() { TH1::AddDirectory(kFALSE); }
  ~NoDirectory() { TH1::AddDirectory(kTRUE); }
};

// Anything that is not a hex digit is skipped, so layouts can be spaced by field: "4000006D 000A"
// gives the six bytes 40 00 00 6D 00 0A.
Bytes fromHex(std::string const& hex)
{
  Bytes out;
  std::string digits;
  for (char const c : hex) {
    if (std::isxdigit(static_cast<unsigned char>(c))) {
      digits += c;
    }
  }
  // The bound i + 1 takes whole pairs only; an unpaired last digit is dropped without an error.
  for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
    out.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
  }
  return out;
}

// Big-endian reading that throws at the end of the buffer.
class Reader {
public:
  explicit Reader(Bytes const& b) : b_{b} {}

  // Public so that tests can jump to a known offset and decoders can step over fields they do not
  // check.
  std::size_t pos = 0;

  std::uint8_t u8() { return take(1)[0]; }
  std::uint16_t u16() { return static_cast<std::uint16_t>(be(2)); }
  // be() returns an unsigned 64-bit value; narrowing to 16 bits first is what restores the sign,
  // so FF FF reads as -1 and not 65535.
  std::int16_t i16() { return static_cast<std::int16_t>(be(2)); }
  std::uint32_t u32() { return static_cast<std::uint32_t>(be(4)); }
  std::int32_t i32() { return static_cast<std::int32_t>(be(4)); }
  float f32()
  {
    // The bit pattern is copied, not converted: 3F800000 must become 1.0f, while a numeric cast
    // would give 1065353216.
    std::uint32_t const u = u32();
    float f;
    std::memcpy(&f, &u, 4);
    return f;
  }
  double f64()
  {
    std::uint64_t const u = be(8);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }
  std::string str()
  {
    std::size_t n = u8();
    // Lengths up to 254 fit in the first byte. The value 255 announces a 4-byte length instead, so
    // a 300-character title starts FF 00 00 01 2C.
    if (n == 255) {
      n = u32();
    }
    auto const* p = take(n);
    return {reinterpret_cast<char const*>(p), n};
  }
  std::string cstr()
  {
    // Class names after a new-class tag end with a zero byte and carry no length, unlike the
    // strings read by str().
    std::string s;
    for (char c; (c = static_cast<char>(u8())) != 0;) {
      s += c;
    }
    return s;
  }

  // A byte count and a class version; answers where the object ends.
  std::size_t open(int version, char const* what)
  {
    // The count starts after its own 4 bytes and includes the 2-byte version. For an object at
    // offset 0 with count word 4000021A, the mask leaves 538 and the end is 0 + 4 + 538 = 542.
    std::size_t const at = pos;
    std::uint32_t const count = u32();
    EXPECT_EQ(count & 0xC0000000u, 0x40000000u) << what << " at " << at << ": no byte-count mask";
    EXPECT_EQ(i16(), version) << what << " at " << at;
    return at + 4 + (count & 0x3FFFFFFFu);
  }
  // The object must end exactly where its count says.
  void close(std::size_t end, char const* what)
  {
    EXPECT_EQ(pos, end) << what << ": byte count does not match its content";
    // Moving to the declared end after a mismatch keeps the enclosing object aligned, so one wrong
    // member does not make each later field fail as well.
    pos = end;
  }
  // TObject: version 1, unique id, bits; answers the bits.
  std::uint32_t tobject()
  {
    EXPECT_EQ(i16(), 1);
    // The unique id is read only to move past it; its value is not checked.
    u32();
    std::uint32_t const bits = u32();
    EXPECT_EQ(bits & 0x10u, 0u) << "kIsReferenced would make readers take 2 more bytes";
    return bits;
  }

private:
  std::uint8_t const* take(std::size_t n)
  {
    // The check comes before the pointer is formed and before pos moves, so a failed read leaves
    // the position where it was for the message.
    if (pos + n > b_.size()) {
      throw std::out_of_range("read past the end at " + std::to_string(pos));
    }
    auto const* p = b_.data() + pos;
    pos += n;
    return p;
  }
  std::uint64_t be(int n)
  {
    auto const* p = take(static_cast<std::size_t>(n));
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
      // The first byte ends up most significant: 01 F4 becomes 0x01, then 0x01F4 = 500. With n = 8
      // the value fills all 64 bits without loss.
      v = (v << 8) | p[i];
    }
    return v;
  }

  // Held by reference, so the buffer must outlive the reader and must not be resized while it is
  // in use.
  Bytes const& b_;
};

// ------------------------------------------------------------ histograms

struct DecodedAxis {
  std::string name, title;
  std::uint32_t bits = 0;
  float labelSize = 0;
  int nbins = 0;
  double xmin = 0, xmax = 0;
};

struct DecodedHistogram {
  std::string name, title;
  std::uint32_t bits = 0;
  short lineColor = 0, fillColor = 0, fillStyle = 0;
  float markerSize = 0;
  int ncells = 0;
  DecodedAxis axes[3];
  short barOffset = 0, barWidth = 0;
  // In stream order: entries, sumw, sumw2, sumwx, sumwx2, maximum, minimum, norm factor.
  double sums[8] = {};
  // Empty unless Sumw2() was called; otherwise one value per cell, flows included.
  std::vector<double> sumw2;
  std::string option;
  std::uint32_t functionBits = 0;
  // Both start at -1, which no test expects, so a value that was never decoded cannot pass for a
  // real one.
  int binStatErrOpt = -1, statOverflows = -1;
  double sums2[4] = {}; // TH2: fScalefactor, fTsumwy, fTsumwy2, fTsumwxy
  std::vector<double> cells;
};

void decodeNamed(Reader& r, std::string& name, std::string& title, std::uint32_t& bits)
{
  // The TObject part has no byte count of its own, only a version, so it is read inside the TNamed
  // count.
  std::size_t const end = r.open(1, "TNamed");
  bits = r.tobject();
  name = r.str();
  title = r.str();
  r.close(end, "TNamed");
}

DecodedAxis decodeAxis(Reader& r)
{
  DecodedAxis a;
  // Three counts nest here: TAxis encloses TNamed and TAttAxis, and each is closed before the next
  // sibling is opened.
  std::size_t const end = r.open(10, "TAxis");
  decodeNamed(r, a.name, a.title, a.bits);
  std::size_t const att = r.open(4, "TAttAxis");
  // 510 is ROOT's default number of divisions. The two shorts after it, the axis and label
  // colours, are read but not checked.
  EXPECT_EQ(r.i32(), 510);
  r.i16();
  r.i16();
  EXPECT_EQ(r.i16(), 42); // label font
  r.f32();
  a.labelSize = r.f32();
  // Skips three floats: tick length, title offset and title size.
  r.pos += 12;
  r.i16();
  r.i16();
  r.close(att, "TAttAxis");
  a.nbins = r.i32();
  a.xmin = r.f64();
  a.xmax = r.f64();
  EXPECT_EQ(r.i32(), 0) << "fXbins of a fixed-width axis";
  // fFirst and fLast are both zero as long as no range was set on the axis.
  EXPECT_EQ(r.i32(), 0);
  EXPECT_EQ(r.i32(), 0);
  EXPECT_EQ(r.u16(), 0);
  EXPECT_EQ(r.u8(), 0);
  EXPECT_EQ(r.str(), "");
  // A null object pointer is written as four zero bytes, so an axis with label lists would fail
  // here before its content was misread as later fields.
  EXPECT_EQ(r.u32(), 0u) << "fLabels";
  EXPECT_EQ(r.u32(), 0u) << "fModLabs";
  r.close(end, "TAxis");
  return a;
}

// Decodes a whole TH1x / TH2x payload, checking every byte count on the way.
DecodedHistogram decodeHistogram(Bytes const& b, bool twoD, char cellType)
{
  DecodedHistogram h;
  Reader r{b};
  // The headers open from the outside in, most derived class first, and close in the reverse
  // order. The cells belong to the outermost class, which is why its count is closed last.
  std::size_t const end = r.open(twoD ? 4 : 3, "histogram");
  std::size_t th2 = 0;
  if (twoD) {
    // The TH2 header wraps the whole TH1 part, so its end has to be kept until TH2's own sums have
    // been read below.
    th2 = r.open(5, "TH2");
  }
  std::size_t const th1 = r.open(8, "TH1");
  decodeNamed(r, h.name, h.title, h.bits);
  std::size_t const line = r.open(2, "TAttLine");
  h.lineColor = r.i16();
  EXPECT_EQ(r.i16(), 1);
  EXPECT_EQ(r.i16(), 1);
  r.close(line, "TAttLine");
  std::size_t const fill = r.open(2, "TAttFill");
  h.fillColor = r.i16();
  h.fillStyle = r.i16();
  r.close(fill, "TAttFill");
  std::size_t const marker = r.open(2, "TAttMarker");
  EXPECT_EQ(r.i16(), 1);
  EXPECT_EQ(r.i16(), 1);
  h.markerSize = r.f32();
  r.close(marker, "TAttMarker");
  h.ncells = r.i32();
  // Three axes are streamed whatever the dimension; a TH1 still carries a y and a z axis of one
  // bin each.
  for (auto& axis : h.axes) {
    axis = decodeAxis(r);
  }
  h.barOffset = r.i16();
  h.barWidth = r.i16();
  for (double& s : h.sums) {
    s = r.f64();
  }
  EXPECT_EQ(r.i32(), 0) << "fContour";
  // An array member is a 4-byte length followed by its values, with no byte count or version. A
  // length of zero means that no squared weights were kept.
  h.sumw2.resize(static_cast<std::size_t>(r.i32()));
  for (double& s : h.sumw2) {
    s = r.f64();
  }
  h.option = r.str();
  // The list follows directly as a TList, with no class tag before it, unlike the objects
  // InfoWalker reads through objectAny().
  std::size_t const functions = r.open(5, "fFunctions");
  h.functionBits = r.tobject();
  EXPECT_EQ(r.str(), "");
  EXPECT_EQ(r.i32(), 0) << "functions in the list";
  r.close(functions, "fFunctions");
  EXPECT_EQ(r.i32(), 0) << "fBufferSize";
  EXPECT_EQ(r.u8(), 0) << "fBuffer";
  h.binStatErrOpt = r.i32();
  h.statOverflows = r.i32();
  r.close(th1, "TH1");
  // TH2's four sums come after the end of the TH1 part but still inside TH2's count, so th1 has to
  // be closed first.
  if (twoD) {
    for (double& s : h.sums2) {
      s = r.f64();
    }
    r.close(th2, "TH2");
  }
  h.cells.resize(static_cast<std::size_t>(r.i32()));
  for (double& c : h.cells) {
    // The branches have different types, so the expression is a double. That loses nothing: each
    // float and each 32-bit integer has an exact double value.
    c = cellType == 'F' ? r.f32() : cellType == 'D' ? r.f64() : r.i32();
  }
  r.close(end, "histogram");
  // The outer count can be right and still leave bytes behind it; this catches a payload longer
  // than its object.
  EXPECT_EQ(r.pos, b.size()) << "bytes after the histogram";
  return h;
}

std::size_t stringBytes(std::string const& s)
{
  // The same boundary as in Reader::str(): 254 characters take 255 bytes, 255 characters take 260,
  // and 300 take 305.
  return s.size() < 255 ? s.size() + 1 : s.size() + 5;
}

// The payload size by the layout: every class's header, member and string.
std::size_t expectedPayloadSize(TH1 const& h, bool twoD, std::size_t cellBytes, std::size_t nSumw2)
{
  auto named = [](std::string const& name, std::string const& title) {
    // 16 is the byte count (4), the version (2) and the TObject part (10). For name and title "h"
    // this gives 16 + 2 + 2 = 20, which is the count 0x10 plus its own 4 bytes.
    return 16 + stringBytes(name) + stringBytes(title);
  };
  std::size_t axes = 0;
  for (TAxis const* a : {h.GetXaxis(), h.GetYaxis(), h.GetZaxis()}) {
    // In order: header; name and title; TAttAxis; bin count and limits; the empty fXbins; fFirst,
    // fLast, fBits2 and fTimeDisplay; an empty time format; two null pointers. An untitled "xaxis"
    // takes 6 + 23 + 40 + 20 + 4 + 11 + 1 + 8 = 113 bytes.
    axes += 6 + named(a->GetName(), a->GetTitle()) + 40 + 20 + 4 + 11 + 1 + 8;
  }
  // 36 covers the line (12), fill (10) and marker (14) attributes. After the axes come the bar
  // fields (4), eight sums (64), the empty contour array (4), fSumw2, the option, the empty
  // function list (21), and the buffer and option fields (13). Two bins and one-letter names give
  // 516.
  std::size_t const th1 = 6 + named(h.GetName(), h.GetTitle()) + 36 + 4 + axes + 4 + 64 + 4 + (4 + 8 * nSumw2) +
                          stringBytes(h.GetOption()) + 21 + 13;
  // A TH2 adds its own 6-byte header in front and four doubles behind the TH1 part.
  std::size_t const base = twoD ? 6 + th1 + 32 : th1;
  return 6 + base + 4 + cellBytes * static_cast<std::size_t>(h.GetNcells());
}

TEST(HistogramStreamerTest, SmallTH1FIsByteExact)
{
  NoDirectory const noDirectory;
  TH1F h("h", "h", 2, 0, 2);
  // The three fills in range give sumwx = 0.5 + 1.5 + 1.5 = 3.5 and sumwx2 = 0.25 + 2.25 + 2.25 =
  // 4.75. With the underflow, the cells become 1, 1, 2, 0.
  h.Fill(0.5);
  h.Fill(1.5);
  h.Fill(1.5);
  h.Fill(-1); // underflow: an entry, not in the sums

  // Ends with the length byte of the name, so it only suits five-letter names with an empty title:
  // version 2 + TObject 10 + name 6 + title 1 = 19 = 0x13.
  std::string const tnamedHead = "40000013 0001 0001 00000000 03000000 05";
  std::string const attAxis = "40000024 0004 000001FE 0001 0001 002A 3BA3D70A 3D0F5C29 3CF5C28F 3F800000 3D0F5C29 "
                              "0001 002A";
  // The name is passed as ASCII hex without a length. The lower limit is fixed at zero, since the
  // three axes here all start there.
  auto axis = [&](std::string const& nameHex, std::string const& nbins, std::string const& xmax) {
    return "4000006D 000A" + tnamedHead + nameHex + "00" + attAxis + nbins + "0000000000000000" + xmax +
           "00000000 00000000 00000000 0000 00 00 00000000 00000000";
  };
  Bytes const expected = fromHex(
    "4000021A 0003"                                           // TH1F
    "40000200 0008"                                           // TH1
    "40000010 0001 0001 00000000 03000008 01 68 01 68"        // TNamed, kMustCleanup
    "40000008 0002 025A 0001 0001"                            // TAttLine 602, 1, 1
    "40000006 0002 0000 03E9"                                 // TAttFill 0, 1001
    "4000000A 0002 0001 0001 3F800000"                        // TAttMarker 1, 1, 1.0
    "00000004" +                                              // fNcells
    axis("7861786973", "00000002", "4000000000000000") +      // xaxis, 2 bins, [0, 2]
    axis("7961786973", "00000001", "3FF0000000000000") +      // yaxis, 1 bin, [0, 1]
    axis("7A61786973", "00000001", "3FF0000000000000") +      // zaxis
    "0000 03E8"                                               // fBarOffset, fBarWidth
    "4010000000000000 4008000000000000 4008000000000000"      // entries 4, sumw 3, sumw2 3
    "400C000000000000 4013000000000000"                       // sumwx 3.5, sumwx2 4.75
    "C0915C0000000000 C0915C0000000000 0000000000000000"      // max, min -1111, norm 0
    "00000000 00000000 00"                                    // fContour, fSumw2, fOption
    "40000011 0005 0001 00000000 03010000 00 00000000"        // fFunctions
    "00000000 00 00000000 00000002"                           // buffer, error option, overflows
    "00000004 3F800000 3F800000 40000000 00000000");          // cells
  // Checks the handwritten layout itself, so that a slip in the hex text is not mistaken for a
  // streamer error.
  ASSERT_EQ(expected.size(), 542u);

  root::io::ObjectPayload payload;
  ASSERT_TRUE(root::io::canStream(h));
  root::io::streamObject(h, payload);
  EXPECT_EQ(payload.className, "TH1F");
  ASSERT_EQ(payload.bytes.size(), 542u);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    // Stops at the first difference: one missing byte shifts the rest, and the later mismatches
    // would say nothing new.
    ASSERT_EQ(payload.bytes[i], expected[i]) << "first difference at offset " << i;
  }
  // Landmarks of the layout.
  for (auto [offset, word] : {std::pair{6u, 0x40000200u}, {72u, 0x4000006Du}, {185u, 0x4000006Du},
                              {298u, 0x4000006Du}, {488u, 0x40000011u}, {522u, 4u}}) {
    // The offsets follow from the part sizes. TH1 starts after the 6-byte TH1F header; the x axis
    // at 6 + 6 + 20 + 36 + 4 = 72; the next axes 113 bytes apart; fFunctions at 411 + 4 + 64 + 9 =
    // 488; the cell count at 488 + 21 + 13 = 522.
    Reader r{payload.bytes};
    r.pos = offset;
    EXPECT_EQ(r.u32(), word) << "at " << offset;
  }
  // The order is part of the check: the object's own class comes first, then the others in a fixed
  // sequence without repeats.
  EXPECT_EQ(payload.classes,
            (std::vector<std::string>{"TH1F", "TH1", "TNamed", "TObject", "TAttLine", "TAttFill", "TAttMarker",
                                      "TAxis", "TAttAxis", "THashList", "TList", "TSeqCollection", "TCollection",
                                      "TString"}));
  EXPECT_EQ(root::io::payloadSize(h), 542u);
}

struct HistogramCase {
  char const* className;
  bool twoD;
  char cellType; // F, D or I
  int nx, ny;
  std::string title;
  // One signature serves both dimensions; the makers of one-dimensional histograms ignore the last
  // argument.
  std::function<std::unique_ptr<TH1>(char const*, char const*, int, int)> make;
};

// Both this title and the axis title below exceed 254 characters, which forces the 5-byte length
// form of a string.
std::string const kLongTitle(300, 'T');
std::string const kLongAxisTitle(260, 'x');

std::vector<HistogramCase> histogramCases()
{
  // The argument serves only for its type, through decltype; the object itself is not used. The
  // tags are real histograms for a moment, so callers create their NoDirectory guard before asking
  // for the cases.
  auto make1 = [](auto tag) {
    return [](char const* name, char const* title, int nx, int) -> std::unique_ptr<TH1> {
      return std::make_unique<decltype(tag)>(name, title, nx, -1.0, 3.0);
    };
  };
  auto make2 = [](auto tag) {
    return [](char const* name, char const* title, int nx, int ny) -> std::unique_ptr<TH1> {
      return std::make_unique<decltype(tag)>(name, title, nx, -1.0, 3.0, ny, 0.0, 5.0);
    };
  };
  // ROOT splits a title at its semicolons, so this sets the histogram, x axis and y axis titles in
  // one go.
  std::string const longTitle = kLongTitle + ";" + kLongAxisTitle + ";y";
  return {
    {"TH1F", false, 'F', 7, 0, "t;x;y", make1(TH1F("", "", 1, 0, 1))},
    {"TH1D", false, 'D', 12, 0, longTitle, make1(TH1D("", "", 1, 0, 1))},
    {"TH1I", false, 'I', 1, 0, "t;x;y", make1(TH1I("", "", 1, 0, 1))},
    {"TH2F", true, 'F', 5, 3, longTitle, make2(TH2F("", "", 1, 0, 1, 1, 0, 1))},
    {"TH2D", true, 'D', 4, 6, "t;x;y", make2(TH2D("", "", 1, 0, 1, 1, 0, 1))},
    // The common big one: 346,628 cells.
    {"TH2I", true, 'I', 896, 384, "t;x;y", make2(TH2I("", "", 1, 0, 1, 1, 0, 1))},
  };
}

TEST(HistogramStreamerTest, EveryClassLandsWhereTheLayoutSays)
{
  NoDirectory const noDirectory;
  for (HistogramCase const& c : histogramCases()) {
    SCOPED_TRACE(c.className);
    std::unique_ptr<TH1> const h = c.make("hist", c.title.c_str(), c.nx, c.ny);
    // Called before the first fill, so that each fill adds its squared weight and fSumw2 has one
    // entry per cell.
    h->Sumw2();
    h->SetLineColor(4);
    h->SetFillColor(3);
    h->SetMarkerSize(0.75f);
    h->SetOption("colz");
    h->SetMaximum(123.5);
    h->SetMinimum(-2);
    // Only the x axis is changed, so the test can tell the axes apart from the default 0.035 of
    // the other two.
    h->GetXaxis()->SetLabelSize(0.05f);

    // Fills reaching every kind of cell, flows included, with the expected
    // contents and squared weights worked out here.
    std::vector<double> content(static_cast<std::size_t>(h->GetNcells())), sumw2(content.size());
    // A fixed seed keeps the fills the same from run to run. The ranges reach half a unit beyond
    // the axes, [-1, 3] and [0, 5], on both sides, which produces under- and overflows.
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> xs(-1.5, 3.5), ys(-0.5, 5.5);
    for (int i = 0; i < 2000; ++i) {
      // The weights cycle through 1, 2, 3. As small integers they add up exactly even in float
      // cells, so contents can be compared with == further down.
      double const x = xs(rng), y = ys(rng), w = 1 + i % 3;
      int const bin = h->FindBin(x, y);
      if (c.twoD) {
        // Fill with x, y and a weight belongs to TH2, so the base pointer has to be cast; on a TH1
        // the second argument is already the weight.
        static_cast<TH2*>(h.get())->Fill(x, y, w);
      } else {
        h->Fill(x, w);
      }
      content[static_cast<std::size_t>(bin)] += w;
      sumw2[static_cast<std::size_t>(bin)] += w * w;
    }

    root::io::ObjectPayload payload;
    root::io::streamObject(*h, payload);
    EXPECT_EQ(payload.className, c.className);
    std::size_t const cellBytes = c.cellType == 'D' ? 8 : 4;
    ASSERT_EQ(payload.bytes.size(), expectedPayloadSize(*h, c.twoD, cellBytes, content.size()));
    EXPECT_EQ(root::io::payloadSize(*h), payload.bytes.size());
    EXPECT_EQ(payload.classes.front(), c.className);
    // A TH2x needs one class more than a TH1x: TH2 itself, placed right after the object's class.
    EXPECT_EQ(payload.classes.size(), c.twoD ? 15u : 14u);
    if (c.twoD) {
      EXPECT_EQ(payload.classes[1], "TH2");
    }

    DecodedHistogram const d = decodeHistogram(payload.bytes, c.twoD, c.cellType);
    EXPECT_EQ(d.name, "hist");
    EXPECT_EQ(d.title, h->GetTitle());
    // The axis titles must have been split off; only the part before the first semicolon is
    // streamed as the histogram's title.
    EXPECT_TRUE(d.title == "t" || d.title == kLongTitle) << d.title;
    // The same bits as for the stack histogram in the byte-exact test, so this heap object's
    // storage makes no difference to the payload.
    EXPECT_EQ(d.bits, 0x03000008u);
    EXPECT_EQ(d.lineColor, 4);
    EXPECT_EQ(d.fillColor, 3);
    EXPECT_EQ(d.fillStyle, 1001);
    EXPECT_EQ(d.markerSize, 0.75f);
    EXPECT_EQ(d.ncells, h->GetNcells());
    // Each dimension has an underflow and an overflow cell: 7 bins give 9 cells, 5 by 3 bins give
    // 7 * 5 = 35.
    EXPECT_EQ(d.ncells, (c.nx + 2) * (c.twoD ? c.ny + 2 : 1));

    char const* names[] = {"xaxis", "yaxis", "zaxis"};
    std::string const xtitle = d.title == "t" ? "x" : kLongAxisTitle;
    std::string const titles[] = {xtitle, "y", ""};
    int const nbins[] = {c.nx, c.twoD ? c.ny : 1, 1};
    double const xmax[] = {3, c.twoD ? 5.0 : 1.0, 1};
    for (int i = 0; i < 3; ++i) {
      SCOPED_TRACE(names[i]);
      EXPECT_EQ(d.axes[i].name, names[i]);
      EXPECT_EQ(d.axes[i].title, titles[i]);
      EXPECT_EQ(d.axes[i].bits, 0x03000000u);
      EXPECT_EQ(d.axes[i].nbins, nbins[i]);
      EXPECT_EQ(d.axes[i].xmin, i == 0 ? -1.0 : 0.0);
      EXPECT_EQ(d.axes[i].xmax, xmax[i]);
      EXPECT_EQ(d.axes[i].labelSize, i == 0 ? 0.05f : 0.035f);
    }
    EXPECT_EQ(d.barOffset, 0);
    // The bar width is kept in thousandths, so the default of 1.0 appears as 1000.
    EXPECT_EQ(d.barWidth, 1000);

    // Room for the seven values a TH2 reports; a TH1 fills only the first four.
    double stats[7] = {};
    h->GetStats(stats);
    // The entry count includes the fills that landed in the flows, while the sums from GetStats()
    // are taken as the histogram accumulated them.
    double const sums[8] = {2000, stats[0], stats[1], stats[2], stats[3], 123.5, -2, 0};
    for (int i = 0; i < 8; ++i) {
      EXPECT_EQ(d.sums[i], sums[i]) << "sum " << i;
    }
    EXPECT_GT(d.sums[1], 0);
    if (c.twoD) {
      EXPECT_EQ(d.sums2[0], 1.0);
      EXPECT_EQ(d.sums2[1], stats[4]);
      EXPECT_EQ(d.sums2[2], stats[5]);
      EXPECT_EQ(d.sums2[3], stats[6]);
      // Makes sure the comparison above is not merely zero against zero.
      EXPECT_NE(d.sums2[3], 0);
    }
    EXPECT_EQ(d.option, "colz");
    EXPECT_EQ(d.functionBits, 0x03010000u);
    EXPECT_EQ(d.binStatErrOpt, 0);
    // 2 is TH1::kNeutral, the setting under which the histogram follows the global default for
    // overflows.
    EXPECT_EQ(d.statOverflows, 2);
    EXPECT_EQ(d.cells, content);
    EXPECT_EQ(d.sumw2, sumw2);
    // First and last cell are the underflow and overflow of a TH1, and two opposite corners of a
    // TH2. Content there shows that the fills really reached them.
    EXPECT_GT(d.cells.front() + d.cells.back(), 0) << "flows are streamed";
  }
}

TEST(HistogramStreamerTest, StatusBitsReadersCannotTakeAreDropped)
{
  NoDirectory const noDirectory;
  TH1D h("bits", "", 3, 0, 3);
  h.SetStats(kFALSE);  // kNoStats is kept
  h.SetBit(BIT(4));    // kIsReferenced would add 2 bytes to read
  h.SetBit(BIT(13));   // kZombie
  h.GetXaxis()->SetBit(BIT(4));
  root::io::ObjectPayload payload;
  root::io::streamObject(h, payload);
  DecodedHistogram const d = decodeHistogram(payload.bytes, false, 'D');
  // Left are 0x03000000, kMustCleanup (0x8) and kNoStats (0x200); 0x10 and 0x2000, set above, are
  // gone.
  EXPECT_EQ(d.bits, 0x03000208u);
  // The axis has a TObject part of its own, so the same filter has to be applied to the members
  // too.
  EXPECT_EQ(d.axes[0].bits, 0x03000000u);
}

TEST(HistogramStreamerTest, ReusedPayloadHoldsOnlyTheLastObject)
{
  NoDirectory const noDirectory;
  TH2I big("big", "", 50, 0, 1, 40, 0, 1);
  TH1F small("small", "s", 3, 0, 1);
  small.Fill(0.5);
  root::io::ObjectPayload reused, fresh;
  // The larger object goes first on purpose: leftover bytes of its 52 * 42 cells, or its TH2I and
  // TH2 class names, would then show up after the small one.
  root::io::streamObject(big, reused);
  root::io::streamObject(small, reused);
  root::io::streamObject(small, fresh);
  EXPECT_EQ(reused.bytes, fresh.bytes);
  EXPECT_EQ(reused.classes, fresh.classes);
  EXPECT_EQ(reused.className, "TH1F");
}

TEST(HistogramStreamerTest, PayloadBeyondTheByteCountLimitIsRefused)
{
  NoDirectory const noDirectory;
  TH2D h("huge", "", 20, 0, 1, 20, 0, 1);
  std::uint64_t const size = root::io::payloadSize(h);
  root::io::ObjectPayload payload;
  // The outermost count covers all but its own 4 bytes.
  EXPECT_NO_THROW(root::io::streamObject(h, payload, static_cast<std::uint32_t>(size - 4)));
  EXPECT_EQ(payload.bytes.size(), size);
  try {
    // One byte less than the outermost count needs, so this is the closest limit that must fail.
    // The message has to name the histogram so that a user can find it.
    root::io::streamObject(h, payload, static_cast<std::uint32_t>(size - 5));
    FAIL() << "no error";
  } catch (std::length_error const& e) {
    EXPECT_NE(std::string(e.what()).find("'huge'"), std::string::npos) << e.what();
  }
  // One below the 0x3FFFFFFF with which open() masks a count, so a permitted count cannot run into
  // the 0x40000000 flag.
  EXPECT_EQ(root::io::kMaxByteCount, 0x3FFFFFFEu);
}

TEST(HistogramStreamerTest, OtherClassesAreRefusedByName)
{
  NoDirectory const noDirectory;
  TNamed const named("n", "t");
  TAxis const axis(3, 0, 1);
  root::io::ObjectPayload payload;
  // TAxis is streamed as part of a histogram, yet is refused as an object of its own, just like
  // TNamed.
  for (TObject const* obj : {static_cast<TObject const*>(&named), static_cast<TObject const*>(&axis)}) {
    EXPECT_FALSE(root::io::canStream(*obj));
    try {
      root::io::streamObject(*obj, payload);
      FAIL() << "no error for " << obj->ClassName();
    } catch (std::invalid_argument const& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + obj->ClassName() + "'"), std::string::npos)
        << e.what();
    }
  }
}

// --------------------------------------------------------- streamer info

struct ElementRecord {
  std::string streamerClass, name, typeName;
  int type = 0, size = 0;
  // The second entry of fMaxIndex. For a base class element it carries the checksum of that base.
  std::uint32_t maxIndex1 = 0;
  // Stays -1 unless the element is a TStreamerBase.
  int baseVersion = -1;
  // This and the two names below are set only for a TStreamerBasicPointer, whose array length is
  // held by another member.
  int countVersion = -1;
  std::string countName, countClass;
};

struct InfoRecord {
  std::string className;
  std::uint32_t checksum = 0;
  int version = -1;
  std::vector<ElementRecord> elements;
};

// Walks a StreamerInfo payload as a reader would: every byte count, and
// every class tag resolved from the key start (keyLen) plus 2.
class InfoWalker {
public:
  // keyLen must be the value the payload was written with, because class references count from the
  // start of the key and not of the payload.
  InfoWalker(Bytes const& b, int keyLen) : r_{b}, size_{b.size()}, keyLen_{static_cast<std::uint32_t>(keyLen)} {}

  // Call once per walker: it consumes the reader, and newTags is complete only after it returns.
  std::vector<InfoRecord> walk()
  {
    std::vector<InfoRecord> infos;
    std::size_t const end = r_.open(5, "TList");
    EXPECT_EQ(r_.tobject(), 0x03000000u);
    EXPECT_EQ(r_.str(), "");
    int const n = r_.i32();
    for (int i = 0; i < n; ++i) {
      auto [cls, anyEnd] = objectAny();
      EXPECT_EQ(cls, "TStreamerInfo");
      infos.push_back(streamerInfo());
      r_.close(anyEnd, "TStreamerInfo item");
      // A TList stores an option string after each object; an empty one is a single zero byte,
      // outside the object's own count.
      EXPECT_EQ(r_.u8(), 0) << "option of item " << i;
    }
    r_.close(end, "TList");
    EXPECT_EQ(r_.pos, size_);
    return infos;
  }

  // Class name -> times it was written out (rather than referred to).
  std::map<std::string, int> newTags;

private:
  // Reads the wrapper of an object stored through a pointer: byte count, then class tag. The end
  // is returned instead of checked, because the caller must first read the object itself and then
  // close it.
  std::pair<std::string, std::size_t> objectAny()
  {
    std::size_t const at = r_.pos;
    std::uint32_t const count = r_.u32();
    EXPECT_EQ(count & 0xC0000000u, 0x40000000u) << "object at " << at;
    std::size_t const end = at + 4 + (count & 0x3FFFFFFFu);
    std::size_t const tagAt = r_.pos;
    std::uint32_t const tag = r_.u32();
    std::string cls;
    if (tag == 0xFFFFFFFFu) {
      cls = r_.cstr();
      ++newTags[cls];
      // The first tag follows the 21-byte list header and a 4-byte count, at offset 25. With a
      // 64-byte key its position is 64 + 25 + 2 = 91, and later objects of that class carry
      // 0x8000005B.
      classAt_[keyLen_ + static_cast<std::uint32_t>(tagAt) + 2] = cls;
    } else {
      EXPECT_NE(tag & 0x80000000u, 0u) << "class reference at " << tagAt;
      auto const it = classAt_.find(tag & ~0x80000000u);
      if (it == classAt_.end()) {
        // Without the class the object's layout is unknown, so the walk cannot go on; a recorded
        // expectation would not be enough.
        throw std::runtime_error("class reference " + std::to_string(tag & ~0x80000000u) + " at " +
                                 std::to_string(tagAt) + " points at no class name");
      }
      cls = it->second;
    }
    return {cls, end};
  }

  InfoRecord streamerInfo()
  {
    InfoRecord info;
    std::size_t const end = r_.open(9, "TStreamerInfo");
    std::string title;
    std::uint32_t bits = 0;
    // The TNamed part holds the name of the described class; its title stays empty.
    decodeNamed(r_, info.className, title, bits);
    EXPECT_EQ(title, "");
    info.checksum = r_.u32();
    info.version = r_.i32();
    // The elements are stored through a pointer, so the array has a count and class tag of its own
    // around its versioned header.
    auto [cls, anyEnd] = objectAny();
    EXPECT_EQ(cls, "TObjArray");
    std::size_t const array = r_.open(3, "TObjArray");
    r_.tobject();
    EXPECT_EQ(r_.str(), "");
    int const n = r_.i32();
    EXPECT_EQ(r_.i32(), 0) << "fLowerBound";
    for (int i = 0; i < n; ++i) {
      info.elements.push_back(element());
    }
    // Three counts end at this point and are checked from the inside out: the array, its pointer
    // wrapper and the TStreamerInfo.
    r_.close(array, "TObjArray");
    r_.close(anyEnd, "TObjArray item");
    r_.close(end, "TStreamerInfo");
    return info;
  }

  ElementRecord element()
  {
    ElementRecord e;
    auto [cls, anyEnd] = objectAny();
    e.streamerClass = cls;
    bool const isBase = cls == "TStreamerBase";
    // The version goes by kind: 3 for TStreamerBase, 2 for the other element classes. The shared
    // TStreamerElement part nested inside has version 4.
    std::size_t const end = r_.open(isBase ? 3 : 2, cls.c_str());
    std::size_t const element = r_.open(4, "TStreamerElement");
    std::string title;
    std::uint32_t bits = 0;
    decodeNamed(r_, e.name, title, bits);
    EXPECT_EQ(bits & 0x40u, 0u);
    e.type = r_.i32();
    e.size = r_.i32();
    EXPECT_EQ(r_.i32(), 0) << "fArrayLength";
    EXPECT_EQ(r_.i32(), 0) << "fArrayDim";
    EXPECT_EQ(r_.i32(), 0) << "fMaxIndex[0]";
    e.maxIndex1 = r_.u32();
    for (int i = 2; i < 5; ++i) {
      EXPECT_EQ(r_.i32(), 0) << "fMaxIndex[" << i << "]";
    }
    e.typeName = r_.str();
    r_.close(element, "TStreamerElement");
    // Only these two kinds add members after the common part. For another kind nothing may follow,
    // and close() below reports any surplus.
    if (isBase) {
      e.baseVersion = r_.i32();
    } else if (cls == "TStreamerBasicPointer") {
      e.countVersion = r_.i32();
      e.countName = r_.str();
      e.countClass = r_.str();
    }
    r_.close(end, cls.c_str());
    r_.close(anyEnd, "element item");
    return e;
  }

  Reader r_;
  std::size_t size_;
  std::uint32_t keyLen_;
  // Keys are positions counted from the start of the key, plus 2, with the 0x80000000 flag
  // removed.
  std::map<std::uint32_t, std::string> classAt_;
};

struct WalkedInfos {
  std::vector<InfoRecord> infos;
  std::map<std::string, int> newTags;
};

WalkedInfos walkInfos(std::vector<std::string> const& classes, int keyLen)
{
  Bytes bytes;
  root::io::streamerInfoPayload(classes, keyLen, bytes);
  // The walker refers to the bytes above, so the results are copied out before both go out of
  // scope. Writer and walker get the same keyLen; otherwise references would find no class name.
  InfoWalker walker{bytes, keyLen};
  WalkedInfos walked;
  walked.infos = walker.walk();
  walked.newTags = walker.newTags;
  return walked;
}

struct ExpectedClass {
  int version;
  std::uint32_t checksum;
  std::size_t elements;
};

// Versions and checksums of ROOT 6.18 to 6.32, with the bases' too.
std::map<std::string, ExpectedClass> const kExpected{
  {"TObject", {1, 0x901BC02D, 2}},      {"TNamed", {1, 0xDFB74A3C, 3}},       {"TAttLine", {2, 0x94074549, 3}},
  {"TAttFill", {2, 0xFFD92A92, 2}},     {"TAttMarker", {2, 0x291D8BEC, 3}},   {"TAttAxis", {4, 0x5C6FFF3E, 11}},
  {"TAxis", {10, 0x5A496E70, 13}},      {"TH1", {8, 0x1C3740C4, 26}},         {"TH2", {5, 0x0182347F, 5}},
  {"TH1F", {3, 0xE2939644, 2}},         {"TH1D", {3, 0xF9B1569F, 2}},         {"TH1I", {3, 0x627564F6, 2}},
  {"TH2F", {4, 0x689CC295, 2}},         {"TH2D", {4, 0x7FBA82F0, 2}},         {"TH2I", {4, 0xE87E9147, 2}},
  {"TCollection", {3, 0x57E3CB9C, 3}},  {"TSeqCollection", {0, 0xFC6C3BC6, 1}}, {"TList", {5, 0x69C5C3BB, 1}},
  {"THashList", {0, 0xCC7E49C1, 1}},    {"TString", {2, 0x00017419, 0}},
  // Bases only (their streamers are written by hand, so no info of their own).
  {"TArrayF", {1, 0x5A0BF6F1, 0}},      {"TArrayD", {1, 0x7139EF34, 0}},      {"TArrayI", {1, 0xD9D571C7, 0}},
};

// Returns a reference into info, which must therefore outlive the result. A missing element
// throws, so callers need no check of their own.
ElementRecord const& elementNamed(InfoRecord const& info, std::string const& name)
{
  for (ElementRecord const& e : info.elements) {
    if (e.name == name) {
      return e;
    }
  }
  throw std::runtime_error(info.className + " has no element " + name);
}

void checkAgainstTable(std::vector<InfoRecord> const& infos)
{
  for (InfoRecord const& info : infos) {
    SCOPED_TRACE(info.className);
    auto const it = kExpected.find(info.className);
    // Guards the dereferences below. A failed ASSERT leaves only this function; the calling test
    // carries on.
    ASSERT_NE(it, kExpected.end());
    EXPECT_EQ(info.version, it->second.version);
    EXPECT_EQ(info.checksum, it->second.checksum);
    EXPECT_EQ(info.elements.size(), it->second.elements);
    for (ElementRecord const& e : info.elements) {
      if (e.streamerClass != "TStreamerBase") {
        continue;
      }
      SCOPED_TRACE(e.name);
      auto const base = kExpected.find(e.name);
      ASSERT_NE(base, kExpected.end());
      EXPECT_EQ(e.baseVersion, base->second.version);
      // A base element stores the base's checksum in fMaxIndex[1], so it has to agree with the
      // entry for the base itself.
      EXPECT_EQ(e.maxIndex1, base->second.checksum);
      EXPECT_EQ(e.typeName, "BASE");
      EXPECT_EQ(e.size, 0);
      // TObject and TNamed have type codes of their own, 66 and 67; other bases use the general
      // code 0.
      int const type = e.name == "TObject" ? 66 : (e.name == "TNamed" ? 67 : 0);
      EXPECT_EQ(e.type, type);
    }
  }
}

// The same sequence the streamer reports for a TH1F. The test below relies on positions in it: 1
// is TH1, 3 is TObject and 7 is TAxis.
std::vector<std::string> const kTH1FClasses{"TH1F",     "TH1",       "TNamed",        "TObject",     "TAttLine",
                                            "TAttFill", "TAttMarker", "TAxis",        "TAttAxis",    "THashList",
                                            "TList",    "TSeqCollection", "TCollection", "TString"};

TEST(StreamerInfoTest, HistogramClassesAsRootListsThem)
{
  // Two lengths show that class references move with the key: the first class name is referred to
  // as 91 with 64 bytes, and as 64 with 37.
  for (int const keyLen : {64, 37}) {
    SCOPED_TRACE(keyLen);
    WalkedInfos const walked = walkInfos(kTH1FClasses, keyLen);
    std::vector<InfoRecord> const& infos = walked.infos;
    ASSERT_EQ(infos.size(), kTH1FClasses.size());
    for (std::size_t i = 0; i < infos.size(); ++i) {
      EXPECT_EQ(infos[i].className, kTH1FClasses[i]);
    }
    checkAgainstTable(infos);
    // Each class name is written once; later objects refer to it.
    for (auto const& [cls, times] : walked.newTags) {
      EXPECT_EQ(times, 1) << cls;
    }
    EXPECT_EQ(walked.newTags.size(), 9u); // TStreamerInfo, TObjArray and seven kinds of element

    InfoRecord const& th1 = infos[1];
    ElementRecord const& functions = elementNamed(th1, "fFunctions");
    EXPECT_EQ(functions.streamerClass, "TStreamerObjectPointer");
    // 63 marks an object pointer that is never null, so the object is streamed in place without a
    // class tag, as decodeHistogram() reads it.
    EXPECT_EQ(functions.type, 63);
    EXPECT_EQ(functions.typeName, "TList*");
    EXPECT_EQ(elementNamed(th1, "fBufferSize").type, 6);
    ElementRecord const& buffer = elementNamed(th1, "fBuffer");
    EXPECT_EQ(buffer.streamerClass, "TStreamerBasicPointer");
    // 40 for a pointer to a counted array plus 8 for double. The three count fields below tell a
    // reader which member holds the length.
    EXPECT_EQ(buffer.type, 48);
    EXPECT_EQ(buffer.countVersion, 8);
    EXPECT_EQ(buffer.countName, "fBufferSize");
    EXPECT_EQ(buffer.countClass, "TH1");
    ElementRecord const& xaxis = elementNamed(th1, "fXaxis");
    EXPECT_EQ(xaxis.streamerClass, "TStreamerObject");
    EXPECT_EQ(xaxis.type, 61);
    // The size in memory, not on file, where an untitled axis takes 113 bytes.
    EXPECT_EQ(xaxis.size, 216);
    EXPECT_EQ(elementNamed(th1, "fSumw2").streamerClass, "TStreamerObjectAny");
    EXPECT_EQ(elementNamed(th1, "fStatOverflows").typeName, "TH1::EStatOverflows");
    EXPECT_EQ(elementNamed(th1, "fOption").streamerClass, "TStreamerString");
    EXPECT_EQ(elementNamed(th1, "fOption").type, 65);

    InfoRecord const& axis = infos[7];
    ElementRecord const& xbins = elementNamed(axis, "fXbins");
    // 62 is an object of a class not derived from TObject, against 61 for fXaxis above.
    EXPECT_EQ(xbins.type, 62);
    EXPECT_EQ(xbins.typeName, "TArrayD");
    EXPECT_EQ(elementNamed(axis, "fTimeDisplay").type, 18);
    EXPECT_EQ(elementNamed(axis, "fTimeDisplay").size, 1);
    EXPECT_EQ(elementNamed(axis, "fBits2").type, 12);
    // Unlike fFunctions with its 63, this pointer may be null, which the payload shows as four
    // zero bytes.
    EXPECT_EQ(elementNamed(axis, "fLabels").type, 64);
    EXPECT_EQ(elementNamed(axis, "fLabels").typeName, "THashList*");
    EXPECT_EQ(elementNamed(infos[3], "fBits").type, 15); // TObject
  }
}

TEST(StreamerInfoTest, AllSixHistogramClassesOnceEach)
{
  NoDirectory const noDirectory;
  // The union of what the six objects ask for, in order of first use,
  // with repeats the way a file collects them.
  std::vector<std::string> classes;
  for (HistogramCase const& c : histogramCases()) {
    // Two bins per axis are enough, since the class list depends on the type and not on the size.
    std::unique_ptr<TH1> const h = c.make("h", "", 2, 2);
    root::io::ObjectPayload payload;
    root::io::streamObject(*h, payload);
    for (std::string const& cls : payload.classes) {
      if (std::find(classes.begin(), classes.end(), cls) == classes.end()) {
        classes.push_back(cls);
      }
    }
  }
  // The 14 classes of a TH1F, five more histogram classes and TH2.
  ASSERT_EQ(classes.size(), 20u);
  std::vector<InfoRecord> const infos = walkInfos(classes, 64).infos;
  ASSERT_EQ(infos.size(), classes.size());
  for (std::size_t i = 0; i < infos.size(); ++i) {
    EXPECT_EQ(infos[i].className, classes[i]);
  }
  checkAgainstTable(infos);

  // A class asked for twice is written once.
  std::vector<InfoRecord> const twice = walkInfos({"TH1F", "TH1", "TH1F"}, 64).infos;
  ASSERT_EQ(twice.size(), 2u);
}

TEST(StreamerInfoTest, UnknownClassIsRefusedByName)
{
  Bytes bytes;
  // TArrayF appears as a base inside other infos but has none of its own, so asking for it must
  // fail as for an unknown class.
  for (char const* cls : {"TArrayF", "TGraph", ""}) {
    try {
      // A known class comes first, so the error has to be raised for later names as well.
      root::io::streamerInfoPayload({"TH1F", cls}, 64, bytes);
      FAIL() << "no error for '" << cls << "'";
    } catch (std::invalid_argument const& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("'") + cls + "'"), std::string::npos) << e.what();
    }
  }
}

// ------------------------------------------------------------ compression

struct Block {
  // compressed leaves out the 9 header bytes, so a block occupies compressed + 9 in the record.
  std::size_t compressed, uncompressed;
  int zlibLevelBits; // FLEVEL of the zlib stream header
};

// Splits zlib blocks and inflates each on its own.
Bytes inflateBlocks(Bytes const& in, std::vector<Block>& blocks)
{
  Bytes out;
  std::size_t pos = 0;
  while (pos < in.size()) {
    if (in.size() - pos < 9) {
      throw std::runtime_error("truncated block header");
    }
    std::uint8_t const* h = in.data() + pos;
    EXPECT_EQ(h[0], 'Z');
    EXPECT_EQ(h[1], 'L');
    EXPECT_EQ(h[2], 8);
    // Both sizes are 3 bytes with the lowest first, unlike the big-endian payload: 5000 is stored
    // as 88 13 00. h[10] is the second byte of the zlib stream, whose top two bits are FLEVEL; 9C
    // gives 2.
    Block b{h[3] | (std::size_t{h[4]} << 8) | (std::size_t{h[5]} << 16),
            h[6] | (std::size_t{h[7]} << 8) | (std::size_t{h[8]} << 16), h[10] >> 6};
    if (pos + 9 + b.compressed > in.size()) {
      throw std::runtime_error("block beyond the end");
    }
    // Kept as an offset, because resize() may move the buffer.
    std::size_t const at = out.size();
    out.resize(at + b.uncompressed);
    // In: the room available; out: the bytes produced. Comparing it afterwards shows that the
    // header's size is exact and not just large enough.
    uLongf n = static_cast<uLongf>(b.uncompressed);
    int const rc = uncompress(out.data() + at, &n, h + 9, static_cast<uLong>(b.compressed));
    EXPECT_EQ(rc, Z_OK);
    EXPECT_EQ(n, b.uncompressed);
    blocks.push_back(b);
    pos += 9 + b.compressed;
  }
  return out;
}

Bytes compressible(std::size_t n)
{
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) {
    // The pattern uses only the values 0 to 16 and repeats every 595 bytes, so even level 1
    // shrinks it well.
    b[i] = static_cast<std::uint8_t>((i / 7 + i % 5) % 17);
  }
  return b;
}

Bytes randomBytes(std::size_t n)
{
  // A fixed seed makes the data the same in each run, so whether it shrinks cannot vary between
  // runs.
  std::mt19937 rng(11);
  Bytes b(n);
  for (auto& x : b) {
    x = static_cast<std::uint8_t>(rng());
  }
  return b;
}

TEST(CompressionTest, BlocksOrRawAsSettingsAndDataSay)
{
  // settings is 100 times the algorithm plus the level: 109 is algorithm 1 at level 9, and 505 is
  // level 5, hence FLEVEL 1. The 256- and 257-byte cases hold only zeros, so size alone decides
  // between them.
  struct {
    char const* what;
    Bytes data;
    int settings;
    bool compressed;
    int levelBits; // zlib's FLEVEL: 0 for level 1, 1 for 2..5, 2 for 6, 3 for 7..9
  } const cases[] = {
    {"level 1", compressible(5000), 101, true, 0},
    {"level 9", compressible(5000), 109, true, 3},
    {"level beyond 9 is 9", compressible(5000), 199, true, 3},
    {"other algorithms are zlib here", compressible(5000), 505, true, 1},
    {"algorithm 0", compressible(5000), 6, true, 2},
    {"257 bytes", Bytes(257, 0), 101, true, 0},
    {"256 bytes stay raw", Bytes(256, 0), 109, false, 0},
    {"level 0", compressible(5000), 100, false, 0},
    {"no compression", compressible(5000), 0, false, 0},
    {"random data does not shrink", randomBytes(20000), 109, false, 0},
    {"random and small", randomBytes(300), 101, false, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes out{1, 2, 3}; // left over from an earlier record
    bool const done = root::io::compressPayload(c.data.data(), c.data.size(), c.settings, out);
    ASSERT_EQ(done, c.compressed);
    if (!done) {
      // On a refusal the caller stores the raw data, and bytes of an earlier record must not
      // remain in the buffer.
      EXPECT_TRUE(out.empty());
      continue;
    }
    // Strictly smaller, with the 9-byte header counted in.
    EXPECT_LT(out.size(), c.data.size());
    std::vector<Block> blocks;
    EXPECT_EQ(inflateBlocks(out, blocks), c.data);
    ASSERT_EQ(blocks.size(), 1u);
    EXPECT_EQ(blocks[0].uncompressed, c.data.size());
    EXPECT_EQ(blocks[0].compressed + 9, out.size());
    EXPECT_EQ(blocks[0].zlibLevelBits, c.levelBits);
  }
}

TEST(CompressionTest, LargePayloadSplitsIntoBlocksOf16MiB)
{
  // The largest size 3 header bytes can express, 16,777,215, one less than 16 MiB.
  std::size_t const max = 0xFFFFFF;
  // Two full blocks and a remainder, so the last block has to be cut to the 1000 bytes that are
  // left.
  Bytes const data = compressible(2 * max + 1000);
  Bytes out;
  ASSERT_TRUE(root::io::compressPayload(data.data(), data.size(), 101, out));
  std::vector<Block> blocks;
  EXPECT_EQ(inflateBlocks(out, blocks), data);
  ASSERT_EQ(blocks.size(), 3u);
  EXPECT_EQ(blocks[0].uncompressed, max);
  EXPECT_EQ(blocks[1].uncompressed, max);
  EXPECT_EQ(blocks[2].uncompressed, 1000u);
  std::size_t total = 0;
  for (Block const& b : blocks) {
    total += 9 + b.compressed;
  }
  EXPECT_EQ(total, out.size());
}

// ---------------------------------------------------------- large files

TEST(StartBigFileTest, DefaultAndTestOverride)
{
  EXPECT_EQ(root::io::startBigFile(), 2000000000);
  // The setter returns the previous value, which is how the restoring call below also proves that
  // 5000 was in force.
  EXPECT_EQ(root::testing::SetStartBigFile(5000), 2000000000);
  EXPECT_EQ(root::io::startBigFile(), 5000);
  // The threshold outlasts this test, so it has to be put back. The checks are EXPECT and not
  // ASSERT, so a failure above does not skip this call.
  EXPECT_EQ(root::testing::SetStartBigFile(2000000000), 5000);
  EXPECT_EQ(root::io::startBigFile(), 2000000000);
}

} // namespace
