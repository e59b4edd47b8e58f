// Our reader of ROOT histogram files, on files built here byte by byte from
// the format's tables (not with our writer): the example file with a
// directory "mod" holding a TH1F "h" of 2 bins, its zlib-compressed and its
// large-layout (64-bit seeks) variants, and damaged copies that the reader
// must refuse with a message saying what is wrong.

#include "testing/RootFileReader.h"
#include "testing/TempDir.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <bit>
#include <cstdint>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using kelopyx::testing::RootFile;
  using kelopyx::testing::TempDir;
  using Bytes = std::vector<std::uint8_t>;

  // ---------------------------------------------------------------------
  // Big-endian output with byte counts patched at the end of an object.

  class Out {
  public:
    // The size of this buffer is also the position of the next write. open(), the class tags and
    // the patch positions all rely on that, so bytes are appended and never inserted earlier.
    Bytes b;

    // Appends the low n bytes of v, most significant first: be(0x021A, 2) pushes 02 and then 1A.
    // Higher bytes of v are dropped silently, so the caller picks an n wide enough for the value.
    void be(std::uint64_t v, int n)
    {
      for (int i = n - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void u8(unsigned v) { be(v, 1); }
    // The cast to 16 unsigned bits keeps the two's complement pattern, so a negative value is not
    // sign-extended when be() widens it to 64 bits.
    void i16(int v) { be(static_cast<std::uint16_t>(v), 2); }
    // Takes 64 bits so that signed numbers, sizes and unsigned words such as 0xFFFFFFFF can all be
    // passed as they are; only the low 32 bits are written.
    void i32(std::int64_t v) { be(static_cast<std::uint32_t>(v), 4); }
    void i64(std::uint64_t v) { be(v, 8); }
    void f32(float v) { be(std::bit_cast<std::uint32_t>(v), 4); }
    void f64(double v) { be(std::bit_cast<std::uint64_t>(v), 8); }
    // A string with its length in front: one byte below 255, otherwise the byte 255 and a 4-byte
    // length. "h" becomes 01 68, and an empty string is the single byte 0. stringSize() must
    // follow the same rule, because key lengths are worked out before the strings are written.
    void str(std::string const& s)
    {
      if (s.size() < 255) {
        u8(static_cast<unsigned>(s.size()));
      } else {
        u8(255);
        i32(static_cast<std::int64_t>(s.size()));
      }
      b.insert(b.end(), s.begin(), s.end());
    }
    // Zero-terminated and without a length, the form a class name has after a new-class tag. Other
    // strings go through str().
    void cstr(std::string const& s)
    {
      b.insert(b.end(), s.begin(), s.end());
      b.push_back(0);
    }
    void append(Bytes const& more) { b.insert(b.end(), more.begin(), more.end()); }

    // Byte count placeholder and version; close() fills the count in.
    std::size_t open(int version)
    {
      // The returned position is the handle for close(). The count cannot be known yet, so four
      // zero bytes hold its place.
      auto const at = b.size();
      i32(0);
      i16(version);
      return at;
    }
    // The count leaves out its own four bytes but includes the version, and 0x40000000 marks the
    // word as a byte count. A TNamed with name and title "h" has 2 + 10 + 2 + 2 = 16 bytes after
    // the count, giving 0x40000010. Call it right after the object's last byte, since whatever has
    // been written by then is counted.
    void close(std::size_t at) { patch(b, at, (b.size() - at - 4) | 0x40000000, 4); }

    // Overwrites n bytes in place, big-endian, and never grows the buffer. The range at..at+n-1
    // must already exist, as the index is not checked. It is static so that finished files can be
    // patched with it too.
    static void patch(Bytes& bytes, std::size_t at, std::uint64_t v, int n)
    {
      for (int i = 0; i < n; ++i)
        bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * (n - 1 - i)));
    }
  };

  // Bytes that Out::str() writes for s: the text plus one length byte, or plus five from 255
  // characters on.
  std::size_t stringSize(std::string const& s) { return s.size() < 255 ? s.size() + 1 : s.size() + 5; }

  // Ten bytes: version, unique ID and bits. Unlike the other objects, a TObject has no byte count
  // in front, so open() and close() are not used here.
  void tobject(Out& o, std::uint32_t bits)
  {
    o.i16(1);
    o.i32(0);
    o.i32(bits);
  }

  // The TObject part comes before the strings, so in a TNamed starting at byte p the bits lie at p
  // + 12 and the name starts at p + 16.
  void tnamed(Out& o, std::string const& name, std::string const& title, std::uint32_t bits)
  {
    auto const at = o.open(1);
    tobject(o, bits);
    o.str(name);
    o.str(title);
    o.close(at);
  }

  // ---------------------------------------------------------------------
  // Histogram payloads

  struct Hist {
    std::string dir = "mod";
    std::string name = "h", title = "h";
    std::string cls = "TH1F"; // TH1F or TH2D here
    int cycle = 1;
    int nx = 2;
    double xmin = 0, xmax = 2;
    int ny = 1;
    double ymin = 0, ymax = 1;
    std::string xtitle, ytitle;
    // Underflow first, then the bins, then overflow, so a 1D histogram needs nx + 2 values. Here 1
    // lies below the range, 3 and 5 are the two bins, and 2 lies above. A 2D one needs (nx + 2) *
    // (ny + 2), with x running fastest.
    std::vector<double> cells{1, 3, 5, 2};
    // These agree with the cells: entries is 1 + 3 + 5 + 2 = 11, while the sums take only the bins
    // in range. With bin centres 0.5 and 1.5, tsumw is 3 + 5 = 8, tsumwx is 1.5 + 7.5 = 9 and
    // tsumwx2 is 0.75 + 11.25 = 12. Nothing recomputes them when cells is changed.
    double entries = 11, tsumw = 8, tsumw2 = 8, tsumwx = 9, tsumwx2 = 12;
    double tsumwy = 0, tsumwy2 = 0, tsumwxy = 0;
    // Left empty, it is written as an array of length 0; otherwise it should hold one value per
    // cell.
    std::vector<double> sumw2;
  };

  // Writes one TAxis. With a five-letter name and no title it takes 113 bytes: 6 for count and
  // version, 23 for the TNamed, 40 for the attributes and 44 for the rest. That is why the three
  // axes of the example start at payload bytes 72, 185 and 298.
  void axis(Out& o, std::string const& name, std::string const& title, int nbins, double lo, double hi)
  {
    auto const at = o.open(10);
    tnamed(o, name, title, 0x03000000);
    auto const att = o.open(4);
    o.i32(510);
    o.i16(1);
    o.i16(1);
    o.i16(42);
    for (float f : {0.005f, 0.035f, 0.03f, 1.0f, 0.035f}) o.f32(f);
    o.i16(1);
    o.i16(42);
    o.close(att);
    o.i32(nbins);
    o.f64(lo);
    o.f64(hi);
    // An array of length 0 means bins of equal width between lo and hi; variable bin edges would
    // follow here.
    o.i32(0);  // fXbins
    o.i32(0);  // fFirst
    o.i32(0);  // fLast
    o.i16(0);  // fBits2
    o.u8(0);   // fTimeDisplay
    o.str(""); // fTimeFormat
    o.i32(0);  // fLabels
    o.i32(0);  // fModLabs
    o.close(at);
  }

  // The uncompressed object as it follows its key. Base classes are nested, each with its own byte
  // count: TH1F holds TH1, and TH2D holds TH2, which holds TH1. The order of the members must
  // match the one infoClasses() describes, and a field added or dropped here moves the fixed
  // payload offsets the tests use.
  Bytes histPayload(Hist const& h)
  {
    bool const twoD = h.cls[2] == '2';
    Out o;
    auto const top = o.open(twoD ? 4 : 3);
    // A 1D histogram has no TH2 level. The 0 is then just a filler, and close(th2) is skipped
    // below.
    auto const th2 = twoD ? o.open(5) : 0;
    auto const th1 = o.open(8);
    tnamed(o, h.name, h.title, 0x03000008);
    auto const line = o.open(2);
    o.i16(602);
    o.i16(1);
    o.i16(1);
    o.close(line);
    auto const fill = o.open(2);
    o.i16(0);
    o.i16(1001);
    o.close(fill);
    auto const marker = o.open(2);
    o.i16(1);
    o.i16(1);
    o.f32(1.0f);
    o.close(marker);
    // fNcells. The same number is written again as the length of the cell array at the end, and
    // the reader is tested to refuse a file where the two differ.
    o.i32(static_cast<std::int64_t>(h.cells.size()));
    axis(o, "xaxis", h.xtitle, h.nx, h.xmin, h.xmax);
    axis(o, "yaxis", h.ytitle, h.ny, h.ymin, h.ymax);
    axis(o, "zaxis", "", 1, 0, 1);
    o.i16(0);
    o.i16(1000);
    for (double d : {h.entries, h.tsumw, h.tsumw2, h.tsumwx, h.tsumwx2, -1111.0, -1111.0, 0.0}) o.f64(d);
    o.i32(0); // fContour
    o.i32(static_cast<std::int64_t>(h.sumw2.size()));
    for (double d : h.sumw2) o.f64(d);
    o.str(""); // fOption
    // The empty list of functions is written as a plain object without a class tag: 2 + 10 + 1 + 4
    // = 17 bytes after the count. The null pointers fLabels and fModLabs in axis() are a single
    // zero word instead.
    auto const functions = o.open(5);
    tobject(o, 0x03010000);
    o.str("");
    o.i32(0);
    o.close(functions);
    o.i32(0); // fBufferSize
    // A flag byte stands before a counted array; 0 says that no array follows, in line with
    // fBufferSize 0.
    o.u8(0);  // fBuffer
    o.i32(0); // fBinStatErrOpt
    o.i32(2); // fStatOverflows
    o.close(th1);
    // TH2's own members come after its TH1 base and inside its byte count, so th2 can only be
    // closed here. The leading 1.0 is fScalefactor.
    if (twoD) {
      for (double d : {1.0, h.tsumwy, h.tsumwy2, h.tsumwxy}) o.f64(d);
      o.close(th2);
    }
    // The array base class (TArrayF or TArrayD) has neither count nor version, only a length and
    // the values. It belongs to the outermost class, so it comes after TH1 and TH2 are closed. The
    // fourth letter of the class name chooses 8-byte or 4-byte values.
    o.i32(static_cast<std::int64_t>(h.cells.size()));
    for (double d : h.cells) {
      if (h.cls[3] == 'D')
        o.f64(d);
      else
        o.f32(static_cast<float>(d));
    }
    o.close(top);
    return o.b;
  }

  // ---------------------------------------------------------------------
  // StreamerInfo: the classes a TH1F / TH2D file needs, ROOT 6.2x layouts.

  struct El {
    // The class the element is written as. It also decides which extra fields
    // streamerInfoPayload() adds after the common part.
    char const* kind;
    char const* name;
    int type;
    int size;
    char const* typeName;
    // Set only for base classes. The other elements leave this and baseSum at 0.
    int baseVersion = 0;
    std::uint32_t baseSum = 0;
  };
  // One class description; els must list the members in the order in which they are streamed.
  struct Cls {
    char const* name;
    int version;
    std::uint32_t sum;
    std::vector<El> els;
  };

  // A base class element. Its size is 0, and v and sum repeat the version and checksum that the
  // base's own entry carries, so a change to one has to be made in both places.
  El B(char const* n, int type, int v, std::uint32_t sum) { return {"TStreamerBase", n, type, 0, "BASE", v, sum}; }
  El T(char const* n, int type, int size, char const* tn) { return {"TStreamerBasicType", n, type, size, tn}; }
  El S(char const* n) { return {"TStreamerString", n, 65, 24, "TString"}; }
  El Sh(char const* n) { return T(n, 2, 2, "short"); }
  El Fl(char const* n) { return T(n, 5, 4, "float"); }
  El Db(char const* n) { return T(n, 8, 8, "double"); }
  El In(char const* n) { return T(n, 3, 4, "int"); }

  // The order of the result matters. TH1 comes before TAxis, which InfoOptions::referBase needs
  // because its reference points back to an element already written. For a file without a TH2D,
  // TH1 is also entry 1, which a test looks up by index.
  std::vector<Cls> infoClasses(bool twoD)
  {
    // Follows the TH1 part of histPayload() field by field. The tests rely on its 26 elements and
    // on fBuffer being number 23, counted from 0.
    std::vector<El> th1{B("TNamed", 67, 1, 0xDFB74A3C),
                        B("TAttLine", 0, 2, 0x94074549),
                        B("TAttFill", 0, 2, 0xFFD92A92),
                        B("TAttMarker", 0, 2, 0x291D8BEC),
                        In("fNcells"),
                        {"TStreamerObject", "fXaxis", 61, 216, "TAxis"},
                        {"TStreamerObject", "fYaxis", 61, 216, "TAxis"},
                        {"TStreamerObject", "fZaxis", 61, 216, "TAxis"},
                        Sh("fBarOffset"),
                        Sh("fBarWidth"),
                        Db("fEntries"),
                        Db("fTsumw"),
                        Db("fTsumw2"),
                        Db("fTsumwx"),
                        Db("fTsumwx2"),
                        Db("fMaximum"),
                        Db("fMinimum"),
                        Db("fNormFactor"),
                        {"TStreamerObjectAny", "fContour", 62, 24, "TArrayD"},
                        {"TStreamerObjectAny", "fSumw2", 62, 24, "TArrayD"},
                        S("fOption"),
                        {"TStreamerObjectPointer", "fFunctions", 63, 8, "TList*"},
                        T("fBufferSize", 6, 4, "int"),
                        {"TStreamerBasicPointer", "fBuffer", 48, 8, "double*"},
                        T("fBinStatErrOpt", 3, 4, "TH1::EBinErrorOpt"),
                        T("fStatOverflows", 3, 4, "TH1::EStatOverflows")};
    std::vector<Cls> out;
    if (twoD) {
      out.push_back({"TH2D", 4, 0x7FBA82F0, {B("TH2", 0, 5, 0x0182347F), B("TArrayD", 0, 1, 0x7139EF34)}});
      out.push_back({"TH2",
                     5,
                     0x0182347F,
                     {B("TH1", 0, 8, 0x1C3740C4), Db("fScalefactor"), Db("fTsumwy"), Db("fTsumwy2"), Db("fTsumwxy")}});
    }
    // Listed even when twoD is set, since a file may hold both kinds of histogram.
    out.push_back({"TH1F", 3, 0xE2939644, {B("TH1", 0, 8, 0x1C3740C4), B("TArrayF", 0, 1, 0x5A0BF6F1)}});
    out.push_back({"TH1", 8, 0x1C3740C4, th1});
    out.push_back({"TNamed", 1, 0xDFB74A3C, {B("TObject", 66, 1, 0x901BC02D), S("fName"), S("fTitle")}});
    out.push_back(
      {"TObject", 1, 0x901BC02D, {T("fUniqueID", 13, 4, "unsigned int"), T("fBits", 15, 4, "unsigned int")}});
    out.push_back({"TAttLine", 2, 0x94074549, {Sh("fLineColor"), Sh("fLineStyle"), Sh("fLineWidth")}});
    out.push_back({"TAttFill", 2, 0xFFD92A92, {Sh("fFillColor"), Sh("fFillStyle")}});
    out.push_back({"TAttMarker", 2, 0x291D8BEC, {Sh("fMarkerColor"), Sh("fMarkerStyle"), Fl("fMarkerSize")}});
    out.push_back({"TAxis",
                   10,
                   0x5A496E70,
                   {B("TNamed", 67, 1, 0xDFB74A3C),
                    B("TAttAxis", 0, 4, 0x5C6FFF3E),
                    In("fNbins"),
                    Db("fXmin"),
                    Db("fXmax"),
                    {"TStreamerObjectAny", "fXbins", 62, 24, "TArrayD"},
                    In("fFirst"),
                    In("fLast"),
                    T("fBits2", 12, 2, "unsigned short"),
                    T("fTimeDisplay", 18, 1, "bool"),
                    S("fTimeFormat"),
                    {"TStreamerObjectPointer", "fLabels", 64, 8, "THashList*"},
                    {"TStreamerObjectPointer", "fModLabs", 64, 8, "TList*"}}});
    out.push_back(
      {"TAttAxis",
       4,
       0x5C6FFF3E,
       {In("fNdivisions"), Sh("fAxisColor"), Sh("fLabelColor"), Sh("fLabelFont"), Fl("fLabelOffset"), Fl("fLabelSize"),
        Fl("fTickLength"), Fl("fTitleOffset"), Fl("fTitleSize"), Sh("fTitleColor"), Sh("fTitleFont")}});
    out.push_back({"TList", 5, 0x69C5C3BB, {B("TSeqCollection", 0, 0, 0xFC6C3BC6)}});
    return out;
  }

  struct InfoOptions {
    std::uint32_t tagBase = 0;                      // key length; 0 counts tags from the payload start (wrong)
    std::set<std::string> omit;                     // classes left out
    bool referBase = false;                         // TAxis's TNamed base element refers to TH1's
    std::map<std::string, std::uint32_t> checksums; // replaced checksums
  };

  // The TList of TStreamerInfo, with class references for classes seen
  // before in the record.
  Bytes streamerInfoPayload(std::vector<Cls> const& classes, InfoOptions const& opt)
  {
    Out o;
    std::map<std::string, std::uint32_t> classTags;
    std::uint32_t th1NamedTag = 0;
    // Starts an object written through a pointer: room for a byte count, then its class. The first
    // object of a class carries the new-class word 0xFFFFFFFF and the name; later ones carry only
    // a reference to that place. The returned position is closed with Out::close(), so the count
    // covers the tag as well as the object.
    auto const beginAny = [&](std::string const& cls) {
      auto const at = o.b.size();
      o.i32(0);
      if (auto const it = classTags.find(cls); it != classTags.end()) {
        o.i32(it->second | 0x80000000u);
      } else {
        // At this point the buffer ends where the tag word will go. Tags count from the start of
        // the key, plus 2: TStreamerBase first has its tag at payload byte 126, so with the
        // 64-byte key later references are 0x80000000 | (64 + 126 + 2) = 0x800000C0.
        classTags[cls] = opt.tagBase + static_cast<std::uint32_t>(o.b.size()) + 2;
        o.i32(0xFFFFFFFF);
        o.cstr(cls);
      }
      return at;
    };
    std::size_t written = 0;
    auto const list = o.open(5);
    tobject(o, 0x03000000);
    o.str("");
    auto const countAt = o.b.size();
    // The number of entries is known only after the omitted classes have been skipped, so it is
    // patched in after the loop.
    o.i32(0);
    for (auto const& c : classes) {
      if (opt.omit.contains(c.name)) continue;
      ++written;
      auto const anyInfo = beginAny("TStreamerInfo");
      auto const info = o.open(9);
      tnamed(o, c.name, "", 0x00010000);
      // Replaces the checksum in the class's own entry only. Base elements that name the class
      // keep the usual one.
      auto const sum = opt.checksums.contains(c.name) ? opt.checksums.at(c.name) : c.sum;
      o.i32(sum);
      o.i32(c.version);
      auto const anyArray = beginAny("TObjArray");
      auto const array = o.open(3);
      tobject(o, 0);
      o.str("");
      o.i32(static_cast<std::int64_t>(c.els.size()));
      o.i32(0);
      for (auto const& e : c.els) {
        std::string const kind = e.kind;
        bool const isBase = kind == "TStreamerBase";
        // A reference to an object already written is one bare word, without byte count, flag or
        // body. The number of elements stays the same, because this word stands in for the whole
        // TNamed element.
        if (opt.referBase && std::string{c.name} == "TAxis" && std::string{e.name} == "TNamed") {
          o.i32(th1NamedTag);
          continue;
        }
        auto const anyEl = beginAny(kind);
        // An object's tag is taken from the position of its byte count word, whereas a class tag
        // is taken from the word after it. Both add 2 and the key length.
        if (std::string{c.name} == "TH1" && std::string{e.name} == "TNamed")
          th1NamedTag = opt.tagBase + static_cast<std::uint32_t>(anyEl) + 2;
        auto const outer = o.open(isBase ? 3 : 2);
        auto const el = o.open(4);
        tnamed(o, e.name, "", 0x03000000);
        o.i32(e.type);
        o.i32(e.size);
        o.i32(0);
        o.i32(0);
        // The five array dimensions. For a base class the second one carries the checksum of the
        // base, which is what the tests read as maxIndex[1]; otherwise all are 0.
        for (int i = 0; i < 5; ++i) o.i32(i == 1 ? e.baseSum : 0);
        o.str(e.typeName);
        o.close(el);
        // The base version belongs to the derived TStreamerBase part, so it follows the closed
        // common element but stays inside the outer count.
        if (isBase) o.i32(e.baseVersion);
        // A counted array names its counter: the version of the class holding it, the counter
        // member and that class. fBuffer of TH1 is the one element of this kind here.
        if (kind == "TStreamerBasicPointer") {
          o.i32(8);
          o.str("fBufferSize");
          o.str("TH1");
        }
        o.close(outer);
        o.close(anyEl);
      }
      o.close(array);
      o.close(anyArray);
      o.close(info);
      o.close(anyInfo);
      // In a TList an option string follows each object, outside the object's byte count. An empty
      // one is a single 0 byte.
      o.u8(0); // option
    }
    Out::patch(o.b, countAt, written, 4);
    o.close(list);
    return o.b;
  }

  // ---------------------------------------------------------------------
  // Whole files

  enum class Zip { none, zlib, rawDeflate };

  // One zlib block "ZL" 8 (sizes little-endian), or the data itself when
  // compressing does not make it smaller.
  Bytes compress(Bytes const& data, Zip zip)
  {
    // Small payloads are stored as they are. The 542-byte example histogram is above this limit,
    // so the zipped layouts do compress it.
    if (zip == Zip::none || data.size() <= 256) return data;
    Bytes body(compressBound(static_cast<uLong>(data.size())) + 16);
    z_stream z{};
    // Window bits of 15 give a stream with zlib header and checksum; -15 gives bare deflate data,
    // which a block marked "ZL" must not contain. The output buffer is large enough for a single
    // deflate() call to finish.
    EXPECT_EQ(deflateInit2(&z, 1, Z_DEFLATED, zip == Zip::rawDeflate ? -15 : 15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = body.data();
    z.avail_out = static_cast<uInt>(body.size());
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    body.resize(z.total_out);
    deflateEnd(&z);
    // A reader tells compressed data by the stored size being smaller than the key's ObjLen. A
    // block that with its 9 header bytes saves nothing must therefore be dropped in favour of the
    // plain data.
    if (body.size() + 9 >= data.size()) return data;
    Bytes out{'Z', 'L', 8};
    // Compressed size first, then uncompressed, three bytes each with the lowest first: 542
    // (0x21E) becomes 1E 02 00. One block can thus describe less than 16 MiB, and larger data is
    // not split here.
    for (auto const n : {body.size(), data.size()})
      for (int i = 0; i < 3; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    return out;
  }

  // What build() puts into a file. The defaults give the small, uncompressed example. Each
  // histogram's dir must be listed in dirs, because build() looks it up with at(), which throws
  // when it is absent.
  struct FileLayout {
    std::vector<std::string> dirs{"mod"}; // parents before children
    std::vector<Hist> hists{Hist{}};
    Zip zip = Zip::none;
    bool large = false; // large header, keys 1004, directories 1005, free entry 1001
    InfoOptions info;
    // Makes build() count class tags from the payload instead of the key start, which yields a
    // file the reader must refuse.
    bool tagsFromPayload = false;
  };

  struct Built {
    // The whole file, ready for save() or for patching through the offsets in `at`.
    Bytes bytes;
    std::map<std::string, std::uint64_t> at; // "top", "dir:mod", "hist:mod/h;1", "keys:mod", "keys:", "info", "free"
    std::map<std::string, int> keyLen;
  };

  // ROOT's packed time: years since 1995 from bit 26, month from bit 22, day from 17, hour from
  // 12, minute from 6, seconds below. One fixed value keeps the files identical from run to run,
  // so offsets and bytes can be compared.
  constexpr std::uint32_t kDatime = (2024u - 1995u) << 26 | 5u << 22 | 6u << 17 | 7u << 12 | 8u << 6 | 9u;

  // Writes the records in file order: top directory, subdirectories, histograms, keys lists,
  // StreamerInfo, free segments. Offsets that are not yet known, such as those of the keys lists
  // and the header's seeks, are filled in once the later records are in place.
  Built build(FileLayout const& layout)
  {
    bool const L = layout.large;
    std::string const fileName = "hist.root", fileTitle;
    Built built;
    Bytes& file = built.bytes;
    // Room for the header, which is written last. Its size puts the first record at offset 100,
    // the fBEGIN value used throughout.
    file.assign(100, 0);

    // The fixed fields take 4 + 2 + 4 + 4 + 2 + 2 = 18 bytes plus two seeks of 4 or 8 bytes, hence
    // 26 or 34. For "TH1F", "h", "h" in the small layout that is 26 + 5 + 2 + 2 = 35.
    auto const keyLength = [&](std::string const& c, std::string const& n, std::string const& t) {
      return static_cast<int>((L ? 34 : 26) + stringSize(c) + stringSize(n) + stringSize(t));
    };
    // Appends key header + data at the end of the file; the key header.
    auto const record = [&](std::string const& label, std::string const& c, std::string const& n, std::string const& t,
                            int cycle, std::uint64_t pdir, std::uint32_t objLen, Bytes const& stored) {
      auto const off = file.size();
      auto const kl = keyLength(c, n, t);
      // In the small layout the fields lie at 0 (Nbytes), 4 (version), 6 (ObjLen), 10 (Datime), 14
      // (KeyLen), 16 (cycle), 18 (SeekKey) and 22 (SeekPdir), and the strings start at 26. The
      // damage cases below patch by these offsets. Nbytes counts the key and the stored data,
      // while ObjLen is the size before compression.
      Out k;
      k.i32(kl + static_cast<std::int64_t>(stored.size()));
      k.i16(L ? 1004 : 4);
      k.i32(objLen);
      k.i32(kDatime);
      k.i16(kl);
      k.i16(cycle);
      k.be(off, L ? 8 : 4);
      k.be(pdir, L ? 8 : 4);
      k.str(c);
      k.str(n);
      k.str(t);
      file.insert(file.end(), k.b.begin(), k.b.end());
      file.insert(file.end(), stored.begin(), stored.end());
      built.at[label] = off;
      built.keyLen[label] = kl;
      // Handed back because a directory's keys list repeats the key header of each of its entries
      // byte for byte.
      return k.b;
    };
    // Needs the offset of its own key, so callers work that out before writing the record. The
    // result is 60 bytes in both layouts, which is the ObjLen given for subdirectories.
    auto const dirRecord = [&](std::uint64_t seekDir, std::uint64_t seekParent, std::uint32_t nbytesName) {
      Out d;
      d.i16(L ? 1005 : 5);
      d.i32(kDatime);
      d.i32(kDatime);
      d.i32(0); // fNbytesKeys, patched
      d.i32(nbytesName);
      // Own key, parent and keys list. The last is 0 until patchKeys() fills it in.
      for (auto v : {seekDir, seekParent, std::uint64_t{0}}) d.be(v, L ? 8 : 4);
      d.i16(1);
      for (int i = 0; i < 16; ++i) d.u8(static_cast<unsigned>(seekDir + 1 + i));
      // The small layout has 48 bytes of content and is padded with zeros; the large one reaches
      // 60 through its 8-byte seeks.
      if (!L) d.b.resize(60, 0);
      return d.b;
    };
    // recordAt is the start of the directory record, not of its key. Both fields are still zero
    // when the directory is written, as its keys list comes later in the file.
    auto const patchKeys = [&](std::uint64_t recordAt, std::uint64_t seekKeys, std::uint64_t nbytesKeys) {
      Out::patch(file, recordAt + 10, nbytesKeys, 4);
      Out::patch(file, recordAt + (L ? 34 : 26), seekKeys, L ? 8 : 4);
    };

    struct Dir {
      std::string cls, name;
      // seekDir is the offset of the directory's key and recordAt that of the record behind it.
      // For the example these are 100 and 154 at the top, and 214 and 259 for "mod".
      std::uint64_t seekDir, recordAt;
      std::vector<Bytes> entries;
    };
    // Sorted by path, with "" for the top directory. A parent sorts before the paths that extend
    // it, so walking backwards meets children first and the top last.
    std::map<std::string, Dir> dirs;

    // Top directory
    {
      auto const kl = keyLength("TFile", fileName, fileTitle);
      // In the top record the file name and title are repeated between key and directory record:
      // 43 + 10 + 1 = 54. For a subdirectory the record follows its key directly, so there the
      // value is just the key length.
      auto const nbytesName = static_cast<std::uint32_t>(kl + stringSize(fileName) + stringSize(fileTitle));
      Out data;
      data.str(fileName);
      data.str(fileTitle);
      data.append(dirRecord(100, 0, nbytesName));
      record("top", "TFile", fileName, fileTitle, 1, 0, static_cast<std::uint32_t>(data.b.size()), data.b);
      dirs[""] = {"TFile", fileName, 100, 100 + nbytesName, {}};
    }
    for (auto const& path : layout.dirs) {
      auto const slash = path.rfind('/');
      auto const parent = slash == std::string::npos ? std::string{} : path.substr(0, slash);
      auto const name = slash == std::string::npos ? path : path.substr(slash + 1);
      auto const off = file.size();
      auto const kl = keyLength("TDirectory", name, name);
      // The parent seek in the record is 100 even for nested directories. The real parent is given
      // by the key's SeekPdir, passed to record() on the next line.
      auto const data = dirRecord(off, 100, static_cast<std::uint32_t>(kl));
      auto const key = record("dir:" + path, "TDirectory", name, name, 1, dirs.at(parent).seekDir, 60, data);
      // Throws std::out_of_range when the parent has not been built yet, hence the order asked for
      // in FileLayout::dirs.
      dirs.at(parent).entries.push_back(key);
      dirs[path] = {"TDirectory", name, off, off + static_cast<std::uint64_t>(kl), {}};
    }
    for (auto const& h : layout.hists) {
      auto const payload = histPayload(h);
      auto const key =
        record("hist:" + h.dir + "/" + h.name + ";" + std::to_string(h.cycle), h.cls, h.name, h.title, h.cycle,
               dirs.at(h.dir).seekDir, static_cast<std::uint32_t>(payload.size()), compress(payload, layout.zip));
      dirs.at(h.dir).entries.push_back(key);
    }
    // Keys lists, deepest directory first, the top one last.
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      auto const& [path, d] = *it;
      Out data;
      data.i32(static_cast<std::int64_t>(d.entries.size()));
      for (auto const& e : d.entries) data.append(e);
      auto const off = file.size();
      auto const title = path.empty() ? fileTitle : d.name;
      record("keys:" + path, d.cls, d.name, title, 1, d.seekDir, static_cast<std::uint32_t>(data.b.size()), data.b);
      // The size covers the key header too: 45 + 4 + 35 = 84 for "mod" with its one histogram.
      patchKeys(d.recordAt, off, file.size() - off);
    }
    // StreamerInfo
    bool const twoD =
      std::any_of(layout.hists.begin(), layout.hists.end(), [](Hist const& h) { return h.cls == "TH2D"; });
    auto info = layout.info;
    // Overrides any tagBase set in layout.info; tests choose the wrong base through
    // tagsFromPayload. The strings must be the ones given to record() below, or the class tags
    // would miss their targets.
    info.tagBase =
      layout.tagsFromPayload ? 0 : static_cast<std::uint32_t>(keyLength("TList", "StreamerInfo", "Doubly linked list"));
    auto const infoPayload = streamerInfoPayload(infoClasses(twoD), info);
    auto const infoAt = file.size();
    record("info", "TList", "StreamerInfo", "Doubly linked list", 1, 100,
           static_cast<std::uint32_t>(infoPayload.size()), compress(infoPayload, layout.zip));
    auto const infoBytes = file.size() - infoAt;
    // Free segments: from the end of the file to 2,000,000,000.
    auto const freeAt = file.size();
    auto const freeKeyLen = static_cast<std::uint64_t>(keyLength("TFile", fileName, fileTitle));
    auto const entryBytes = L ? 18u : 10u;
    // The free segment starts where the file ends, and that end lies behind the very record that
    // states it. It is therefore computed beforehand from the key length and the entry size: 43 +
    // 10 = 53 bytes, or 51 + 18 = 69 in the large layout.
    auto const end = freeAt + freeKeyLen + entryBytes;
    Out entry;
    entry.i16(L ? 1001 : 1);
    entry.be(end, L ? 8 : 4);
    entry.be(2000000000, L ? 8 : 4);
    record("free", "TFile", fileName, fileTitle, 1, 100, entryBytes, entry.b);

    // Header
    Out h;
    // Small header fields the damage cases patch: fEND at 12, fSeekFree at 16, the number of free
    // segments at 24, fNbytesName at 28, fSeekInfo at 37 and fNbytesInfo at 41. In the large
    // header the 8-byte seeks move the later fields, so fUnits sits at 40 instead of 32.
    h.b = {'r', 'o', 'o', 't'};
    // Adding 1000000 to the version marks the large header; keys and directories use 1000 in the
    // same way.
    h.i32(62400 + (L ? 1000000 : 0));
    h.i32(100);
    int const w = L ? 8 : 4;
    h.be(end, w);
    h.be(freeAt, w);
    h.i32(static_cast<std::int64_t>(end - freeAt));
    h.i32(1);
    h.i32(static_cast<std::int64_t>(freeKeyLen + stringSize(fileName) + stringSize(fileTitle)));
    h.u8(L ? 8 : 4);
    h.i32(layout.zip == Zip::none ? 0 : 101);
    h.be(infoAt, w);
    h.i32(static_cast<std::int64_t>(infoBytes));
    h.i16(1);
    for (int i = 0; i < 16; ++i) h.u8(static_cast<unsigned>(0xA0 + i));
    // Shorter than the 100 bytes reserved, so the rest stays zero.
    std::copy(h.b.begin(), h.b.end(), file.begin());
    return built;
  }

  // Replaces an earlier file of the same name, so a test that needs two files at once must name
  // them. The stream is closed before it is checked, because a failed flush shows up only then.
  std::filesystem::path save(TempDir const& dir, Bytes const& bytes, std::string const& name = "hist.root")
  {
    auto const path = dir / name;
    std::ofstream out{path, std::ios::binary};
    out.write(reinterpret_cast<char const*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    EXPECT_TRUE(out.good());
    return path;
  }

  // The error message of reading `bytes`, or "" when they are read.
  std::string refusal(TempDir const& dir, Bytes const& bytes)
  {
    // Every call uses the same default name, so the path in the message is the same for each
    // damaged copy.
    auto const path = save(dir, bytes);
    try {
      RootFile const file{path};
    } catch (std::runtime_error const& e) {
      std::string const what = e.what();
      // Also checks that the message names the file. Exceptions other than std::runtime_error are
      // not caught and fail the test.
      EXPECT_EQ(what.rfind(path.string() + ": ", 0), 0u) << "message does not start with the path: " << what;
      return what;
    }
    return "";
  }

  // The values of a default Hist together with the constants histPayload() writes, so it holds for
  // each layout that stores the example unchanged.
  void expectExampleHistogram(kelopyx::testing::RootHistogram const& h)
  {
    EXPECT_EQ(h.className, "TH1F");
    EXPECT_EQ(h.name, "h");
    EXPECT_EQ(h.title, "h");
    EXPECT_EQ(h.dimension, 1);
    EXPECT_EQ(h.nx, 2);
    EXPECT_EQ(h.xmin, 0);
    EXPECT_EQ(h.xmax, 2);
    EXPECT_EQ(h.ny, 1);
    EXPECT_EQ(h.ncells, 4);
    EXPECT_EQ(h.cells, (std::vector<double>{1, 3, 5, 2}));
    // Cell 0 is the underflow, so 2 is the second real bin.
    EXPECT_EQ(h.content(2), 5);
    EXPECT_TRUE(h.sumw2.empty());
    EXPECT_EQ(h.entries, 11);
    EXPECT_EQ(h.tsumw, 8);
    EXPECT_EQ(h.tsumwx, 9);
    EXPECT_EQ(h.tsumwx2, 12);
    // ROOT's marker for a maximum or minimum that was not set.
    EXPECT_EQ(h.maximum, -1111);
    EXPECT_EQ(h.minimum, -1111);
    EXPECT_EQ(h.bits, 0x03000008u);
    EXPECT_EQ(h.lineColor, 602);
    EXPECT_EQ(h.fillStyle, 1001);
    EXPECT_EQ(h.markerSize, 1.0f);
    EXPECT_EQ(h.barWidth, 1000);
    EXPECT_EQ(h.statOverflows, 2);
    EXPECT_EQ(h.option, "");
  }

  // ---------------------------------------------------------------------

  TEST(RootFileReader, ExampleFileHasTheOffsetsOfTheFormatTable)
  {
    TempDir dir;
    // The records follow each other without gaps: top directory at 100 (114 bytes), "mod" at 214
    // (105), the histogram at 319 (577), the keys list of "mod" at 896 (84), the top keys list at
    // 980 (92) and the StreamerInfo at 1072. Most numbers below come from this chain, so a longer
    // name or an extra field shifts all that follow.
    auto const built = build({});
    RootFile const file{save(dir, built.bytes)};

    auto const& hd = file.header();
    EXPECT_EQ(hd.version, 62400);
    EXPECT_FALSE(hd.large);
    EXPECT_EQ(hd.begin, 100u);
    EXPECT_EQ(hd.end, file.fileSize());
    EXPECT_EQ(hd.nbytesName, 54u);
    EXPECT_EQ(hd.units, 4);
    EXPECT_EQ(hd.compress, 0);
    EXPECT_EQ(hd.seekInfo, 1072u);
    EXPECT_EQ(hd.seekFree, hd.seekInfo + hd.nbytesInfo);
    EXPECT_EQ(hd.nbytesFree, 53u);
    EXPECT_EQ(hd.nfree, 1u);
    EXPECT_EQ(hd.end, hd.seekFree + 53);

    auto const& top = file.topKey();
    EXPECT_EQ(top.name, "hist.root");
    EXPECT_EQ(top.keyLen, 43);
    EXPECT_EQ(top.objLen, 71u);
    EXPECT_EQ(top.nbytes, 114u);

    EXPECT_EQ(file.directories(), (std::vector<std::string>{"", "mod"}));
    auto const& topDir = file.directory("");
    EXPECT_EQ(topDir.seekDir, 100u);
    EXPECT_EQ(topDir.seekParent, 0u);
    EXPECT_EQ(topDir.nbytesName, 54u);
    EXPECT_EQ(topDir.seekKeys, 980u);
    EXPECT_EQ(topDir.nbytesKeys, 92u);
    auto const& modDir = file.directory("mod");
    EXPECT_EQ(modDir.version, 5);
    EXPECT_EQ(modDir.seekDir, 214u);
    EXPECT_EQ(modDir.seekParent, 100u);
    EXPECT_EQ(modDir.nbytesName, 45u);
    EXPECT_EQ(modDir.seekKeys, 896u);
    EXPECT_EQ(modDir.nbytesKeys, 84u);

    ASSERT_EQ(file.keys().size(), 1u);
    auto const& mod = file.keys()[0];
    EXPECT_EQ(mod.className, "TDirectory");
    EXPECT_EQ(mod.name, "mod");
    EXPECT_EQ(mod.seekKey, 214u);
    EXPECT_EQ(mod.seekPdir, 100u);
    EXPECT_EQ(mod.keyLen, 45);
    EXPECT_EQ(mod.objLen, 60u);
    EXPECT_EQ(mod.nbytes, 105u);

    ASSERT_EQ(file.keys("mod").size(), 1u);
    auto const& h = file.key("mod/h");
    // Compares addresses: the lookup must return the entry of the list itself and not a copy.
    EXPECT_EQ(&h, &file.keys("mod")[0]);
    EXPECT_EQ(h.className, "TH1F");
    EXPECT_EQ(h.version, 4);
    EXPECT_EQ(h.cycle, 1);
    EXPECT_EQ(h.datime, kDatime);
    EXPECT_EQ(h.seekKey, 319u);
    EXPECT_EQ(h.seekPdir, 214u);
    EXPECT_EQ(h.keyLen, 35);
    EXPECT_EQ(h.objLen, 542u);
    EXPECT_EQ(h.nbytes, 577u);
    EXPECT_FALSE(h.compressed());

    EXPECT_EQ(file.streamerInfoKey().seekKey, 1072u);
    EXPECT_EQ(file.streamerInfoKey().keyLen, 64);
    EXPECT_EQ(file.freeSegmentsKey().objLen, 10u);
    EXPECT_EQ(file.freeSegments(),
              (std::vector<std::pair<std::uint64_t, std::uint64_t>>{{file.fileSize(), 2000000000}}));

    // The payload at the offsets of the TH1F table.
    auto const payload = file.payload(h);
    ASSERT_EQ(payload.size(), 542u);
    // Compares as many payload bytes as are expected, starting at off; the range must lie inside
    // the payload, whose size is asserted above.
    auto const at = [&](std::size_t off, Bytes const& expected) {
      EXPECT_EQ(Bytes(payload.begin() + static_cast<std::ptrdiff_t>(off),
                      payload.begin() + static_cast<std::ptrdiff_t>(off + expected.size())),
                expected)
        << "payload byte " << off;
    };
    // Three nested counts, each without its own four bytes: 0x21A = 538 is the whole object (542 -
    // 4), 0x200 = 512 is TH1, and 0x10 = 16 is its TNamed.
    at(0, {0x40, 0x00, 0x02, 0x1A, 0x00, 0x03});
    at(6, {0x40, 0x00, 0x02, 0x00, 0x00, 0x08});
    at(12, {0x40, 0x00, 0x00, 0x10, 0x00, 0x01});
    at(28, {0x01, 0x68, 0x01, 0x68});
    at(68, {0x00, 0x00, 0x00, 0x04});
    at(72, {0x40, 0x00, 0x00, 0x6D, 0x00, 0x0A});
    at(185, {0x40, 0x00, 0x00, 0x6D, 0x00, 0x0A});
    at(298, {0x40, 0x00, 0x00, 0x6D, 0x00, 0x0A});
    at(488, {0x40, 0x00, 0x00, 0x11, 0x00, 0x05});
    at(518, {0x00, 0x00, 0x00, 0x02});
    // TH1 ends at 6 + 4 + 512 = 522. The cell array follows with its length and four floats: 522 +
    // 4 + 16 = 542.
    at(522, {0x00, 0x00, 0x00, 0x04});

    expectExampleHistogram(file.histogram("mod/h"));

    // The StreamerInfo, class references resolved.
    std::map<std::string, int> versions;
    for (auto const& i : file.streamerInfos()) versions[i.className] = i.classVersion;
    EXPECT_EQ(versions, (std::map<std::string, int>{{"TH1F", 3},
                                                    {"TH1", 8},
                                                    {"TNamed", 1},
                                                    {"TObject", 1},
                                                    {"TAttLine", 2},
                                                    {"TAttFill", 2},
                                                    {"TAttMarker", 2},
                                                    {"TAxis", 10},
                                                    {"TAttAxis", 4},
                                                    {"TList", 5}}));
    // TH1F is written first and TH1 second, as no TH2D is in this file.
    auto const& th1 = file.streamerInfos()[1];
    ASSERT_EQ(th1.className, "TH1");
    EXPECT_EQ(th1.checksum, 0x1C3740C4u);
    ASSERT_EQ(th1.elements.size(), 26u);
    EXPECT_EQ(th1.elements[0], "TNamed");
    EXPECT_EQ(th1.elements[23], "fBuffer");
    EXPECT_EQ(th1.details[23].kind, "TStreamerBasicPointer");
    EXPECT_EQ(th1.details[23].countName, "fBufferSize");
    // The checksum of the base TAttMarker, compared as a signed number because the array
    // dimensions are ints.
    EXPECT_EQ(th1.details[3].maxIndex[1], static_cast<int>(0x291D8BEC));
  }

  TEST(RootFileReader, CompressedPayloadsReadAsTheUncompressedOnes)
  {
    TempDir dir;
    RootFile const plain{save(dir, build({}).bytes, "plain.root")};
    FileLayout layout;
    layout.zip = Zip::zlib;
    auto const built = build(layout);
    RootFile const file{save(dir, built.bytes, "zipped.root")};

    EXPECT_EQ(file.header().compress, 101);
    auto const& h = file.key("mod/h");
    EXPECT_TRUE(h.compressed());
    EXPECT_EQ(h.objLen, 542u);
    EXPECT_LT(h.nbytes, 577u);
    // The keys list comes straight after the histogram, so it moves forward by what compression
    // saves.
    EXPECT_EQ(file.directory("mod").seekKeys, 319 + h.nbytes);
    EXPECT_TRUE(file.streamerInfoKey().compressed());
    EXPECT_EQ(file.payload(h), plain.payload(plain.key("mod/h")));
    EXPECT_EQ(file.payload(file.streamerInfoKey()).size(), plain.payload(plain.streamerInfoKey()).size());
    EXPECT_EQ(file.streamerInfos().size(), plain.streamerInfos().size());
    expectExampleHistogram(file.histogram("mod/h"));
  }

  TEST(RootFileReader, LargeLayoutHas64BitSeeks)
  {
    TempDir dir;
    FileLayout layout;
    layout.large = true;
    RootFile const file{save(dir, build(layout).bytes)};

    EXPECT_EQ(file.header().version, 1062400);
    EXPECT_TRUE(file.header().large);
    EXPECT_EQ(file.header().units, 8);
    // Each key grows by 8 bytes, since its two seeks are 8 bytes wide instead of 4: 43 + 8 = 51.
    EXPECT_EQ(file.topKey().keyLen, 51);
    EXPECT_EQ(file.header().nbytesName, 62u);
    auto const& mod = file.key("mod");
    EXPECT_EQ(mod.version, 1004);
    EXPECT_EQ(mod.keyLen, 53);
    // Header, top key, file name with title (10 + 1) and directory record add up to 222.
    EXPECT_EQ(mod.seekKey, 100u + 51 + 11 + 60);
    EXPECT_EQ(file.directory("mod").version, 1005);
    EXPECT_EQ(file.directory("mod").seekDir, mod.seekKey);
    EXPECT_EQ(file.directory("").version, 1005);
    EXPECT_EQ(file.key("mod/h").version, 1004);
    EXPECT_EQ(file.key("mod/h").keyLen, 43);
    EXPECT_EQ(file.streamerInfoKey().keyLen, 72);
    EXPECT_EQ(file.freeSegmentsKey().objLen, 18u);
    EXPECT_EQ(file.freeSegments().at(0).first, file.fileSize());
    expectExampleHistogram(file.histogram("mod/h"));
  }

  TEST(RootFileReader, NestedDirectoriesCyclesAndTwoDimensions)
  {
    TempDir dir;
    FileLayout layout;
    layout.dirs = {"mod", "mod/sub"};
    Hist second;
    // Same name as the first histogram but a higher cycle and other contents, so the result shows
    // which of the two a lookup returned.
    second.cycle = 2;
    second.cells = {0, 7, 0, 0};
    Hist map;
    map.dir = "mod/sub";
    map.name = "map";
    map.title = "hit map";
    map.cls = "TH2D";
    map.nx = 2;
    map.ny = 3;
    map.ymin = -1;
    map.ymax = 2;
    map.xtitle = "plane";
    map.ytitle = "cell";
    map.cells.assign(4 * 5, 0);
    // The cell index is ix + (nx + 2) * iy, here 1 + 4 * 2 = 9.
    map.cells[1 + 4 * 2] = 6; // bin (1, 2)
    map.sumw2.assign(20, 0);
    map.sumw2[1 + 4 * 2] = 36;
    map.tsumwy = 2.5;
    layout.hists = {Hist{}, second, map};
    layout.info.referBase = true; // TAxis's TNamed base element is a reference to TH1's
    RootFile const file{save(dir, build(layout).bytes)};

    EXPECT_EQ(file.directories(), (std::vector<std::string>{"", "mod", "mod/sub"}));
    EXPECT_EQ(file.directory("mod/sub").seekParent, 100u);
    EXPECT_EQ(file.key("mod/sub").seekPdir, file.directory("mod").seekDir);
    ASSERT_EQ(file.keys("mod").size(), 3u); // sub, h;1, h;2
    // Without a cycle the highest one is taken, while ";1" still reaches the older histogram.
    EXPECT_EQ(file.key("mod/h").cycle, 2);
    EXPECT_EQ(file.histogram("mod/h").content(1), 7);
    EXPECT_EQ(file.histogram("mod/h;1").content(1), 3);

    auto const h2 = file.histogram("mod/sub/map");
    EXPECT_EQ(h2.className, "TH2D");
    EXPECT_EQ(h2.dimension, 2);
    EXPECT_EQ(h2.title, "hit map");
    EXPECT_EQ(h2.xtitle, "plane");
    EXPECT_EQ(h2.ytitle, "cell");
    EXPECT_EQ(h2.ny, 3);
    EXPECT_EQ(h2.ymin, -1);
    EXPECT_EQ(h2.ymax, 2);
    EXPECT_EQ(h2.ncells, 20);
    EXPECT_EQ(h2.content(1, 2), 6);
    EXPECT_EQ(h2.content(2, 1), 0);
    EXPECT_EQ(h2.sumw2.at(9), 36);
    EXPECT_EQ(h2.tsumwy, 2.5);
    EXPECT_EQ(h2.scaleFactor, 1.0);
    // x cells run from 0 to 3. The flat index would be 4 + 4 * 0 = 4, which is inside the 20
    // cells, so only a check of each axis catches this.
    EXPECT_THROW(h2.content(4, 0), std::out_of_range);

    bool sawAxis = false;
    for (auto const& i : file.streamerInfos())
      if (i.className == "TAxis") {
        sawAxis = true;
        ASSERT_FALSE(i.details.empty());
        EXPECT_EQ(i.details[0].name, "TNamed");
        // The element was written as a bare reference, so the name and checksum can only come from
        // following it to TH1's TNamed.
        EXPECT_EQ(i.details[0].maxIndex[1], static_cast<int>(0xDFB74A3C));
      }
    EXPECT_TRUE(sawAxis);
  }

  TEST(RootFileReader, LookupsNameWhatIsMissing)
  {
    TempDir dir;
    auto const path = save(dir, build({}).bytes);
    RootFile const file{path};
    struct Case {
      std::function<void()> call;
      std::string message;
    };
    // Each message is matched directly after the path, so it has to start with the ": " that
    // separates them.
    std::vector<Case> const cases{
      {[&] { file.key("mod/g"); }, ": no key \"mod/g\""},
      {[&] { file.key("mod/h;2"); }, ": no key \"mod/h;2\""},
      {[&] { file.key("nodir/h"); }, ": no key \"nodir/h\""},
      {[&] { file.key("mod/h;x"); }, ": bad cycle in \"mod/h;x\""},
      {[&] { file.keys("nodir"); }, ": no directory \"nodir\""},
      {[&] { file.directory("mod/h"); }, ": no directory \"mod/h\""},
      {[&] { file.histogram("mod"); }, ": \"mod\" is a TDirectory, not a TH1F"},
    };
    for (auto const& c : cases) {
      SCOPED_TRACE(c.message);
      try {
        c.call();
        ADD_FAILURE() << "no error";
      } catch (std::runtime_error const& e) {
        // Only the start is compared, so the reader may add detail after it.
        EXPECT_EQ(std::string{e.what()}.rfind(path.string() + c.message, 0), 0u) << e.what();
      }
    }
    EXPECT_THROW(RootFile{dir / "absent.root"}, std::runtime_error);
  }

  // ---------------------------------------------------------------------
  // Damaged files

  void put(Bytes& b, std::uint64_t at, std::uint64_t v, int n) { Out::patch(b, at, v, n); }

  TEST(RootFileReader, RefusesDamagedFiles)
  {
    struct Case {
      std::string label;
      FileLayout layout;
      std::function<void(Built&)> damage;
      std::string message; // expected after "<path>: "
    };
    FileLayout const plain;
    FileLayout zipped;
    zipped.zip = Zip::zlib;
    FileLayout raw;
    raw.zip = Zip::rawDeflate;
    FileLayout noAxis;
    noAxis.info.omit = {"TAxis"};
    FileLayout noList;
    noList.info.omit = {"TList"};
    FileLayout payloadTags;
    payloadTags.tagsFromPayload = true;
    FileLayout badSum;
    badSum.info.checksums = {{"TH1", 0x1C3740C5}};
    FileLayout large;
    large.large = true;
    // 35 is the key length of "mod/h" in the small layout, compressed or not. The lambda does not
    // fit the large layout, where the key takes 43 bytes.
    auto const hist = [](Built const& b) { return b.at.at("hist:mod/h;1") + 35; }; // payload start, small key

    // Literal offsets refer to the example file: 154 and 259 are the directory records of the top
    // and of "mod", and keys:mod + 45 + 4 skips the list's key and entry count to reach its first
    // entry. Adding 18 there gives that entry's SeekKey. A null damage means that the layout
    // itself is already wrong as built.
    std::vector<Case> const cases{
      {"bad magic", plain, [](Built& b) { b.bytes[0] = 'R'; },
       "not a ROOT file: it starts with 0x52 0x6F 0x6F 0x74 instead of \"root\""},
      {"fEND short of the size", plain, [](Built& b) { b.bytes.push_back(0); }, "file header: fEND"},
      {"truncated in the header", plain, [](Built& b) { b.bytes.resize(60); },
       "file header is truncated (60 bytes, 100 needed)"},
      {"fNbytesName out of range", plain, [](Built& b) { put(b.bytes, 28, 5, 4); },
       "file header: fNbytesName 5 lies outside 10..10000 (cannot read directory info)"},
      {"fNbytesName not at the record", plain, [](Built& b) { put(b.bytes, 28, 55, 4); },
       "header fNbytesName 55 does not point at the directory record (KeyLen + name + title = 54)"},
      {"no streamer infos", plain, [](Built& b) { put(b.bytes, 41, 0, 4); },
       "file header: fSeekInfo 1072, fNbytesInfo 0: the file provides no streamer infos"},
      {"StreamerInfo size differs", plain, [](Built& b) { put(b.bytes, 41, b.at.at("free") - b.at.at("info") + 1, 4); },
       "StreamerInfo record: Nbytes "},
      {"top fSeekKeys not beyond fBEGIN", plain, [](Built& b) { put(b.bytes, 154 + 26, 0, 4); },
       "the top directory: fSeekKeys 0 does not lie beyond fBEGIN (100)"},
      {"keys list copy differs from its record", plain,
       [](Built& b) { b.bytes[b.at.at("keys:mod") + 45 + 4 + 10] ^= 1; }, // Datime of the copy
       "keys list of directory \"mod\", entry 0 (\"mod/h\"): differs from the header of the record at offset 319 "
       "(byte 10)"},
      {"keys list copy with an illegal SeekKey", plain,
       [](Built& b) { put(b.bytes, b.at.at("keys:mod") + 45 + 4 + 18, 63, 4); },
       "keys list of directory \"mod\", entry 0 (\"mod/h\"): SeekKey 63 lies outside [64, file size"},
      {"object in the wrong directory", plain,
       [](Built& b) {
         // The copy in the keys list and the record's own key are changed together. Changing one
         // alone would make them differ, which is a separate case above.
         put(b.bytes, b.at.at("keys:mod") + 45 + 4 + 22, 100, 4);
         put(b.bytes, b.at.at("hist:mod/h;1") + 22, 100, 4);
       },
       "keys list of directory \"mod\", entry 0 (\"mod/h\"): SeekPdir 100, expected the directory's fSeekDir 214"},
      {"subdirectory fNbytesName", plain, [](Built& b) { put(b.bytes, 259 + 14, 44, 4); },
       "directory \"mod\": fNbytesName 44 differs from its KeyLen 45"},
      {"subdirectory fSeekDir", plain, [](Built& b) { put(b.bytes, 259 + 18, 215, 4); },
       "directory \"mod\": fSeekDir 215 differs from its key's offset 214"},
      {"directory record padding", plain, [](Built& b) { b.bytes[259 + 59] = 1; },
       "directory \"mod\": directory record: padding byte 59 is 0x1, not 0"},
      {"TH1 byte count", plain, [&](Built& b) { put(b.bytes, hist(b) + 6, 0x40000000 | 511, 4); },
       "TH1F \"mod/h;1\" (record at offset 319): TH1 at byte 6: byte count 511 does not match the 512 bytes of the "
       "object"},
      {"TAxis byte count past the end", plain, [&](Built& b) { put(b.bytes, hist(b) + 72, 0x40000000 | 600, 4); },
       "TH1F \"mod/h;1\" (record at offset 319): TAxis at byte 72: byte count 600 runs past the end of the data (542 "
       "bytes)"},
      {"byte count without its flag", plain, [&](Built& b) { put(b.bytes, hist(b) + 32, 8, 4); },
       "TAttLine at byte 32: byte count word 0x8 lacks the 0x40000000 flag"},
      {"TH1 version", plain, [&](Built& b) { put(b.bytes, hist(b) + 10, 7, 2); },
       "TH1F \"mod/h;1\" (record at offset 319): TH1 at byte 6 has version 7, expected 8"},
      {"kIsReferenced", plain, [&](Built& b) { put(b.bytes, hist(b) + 24, 0x03000018, 4); },
       "histogram TObject at byte 18: fBits 0x3000018 has kIsReferenced (0x10) set"},
      {"cell count", plain, [&](Built& b) { put(b.bytes, hist(b) + 522, 3, 4); },
       "the cell array holds 3 values, fNcells is 4"},
      {"fNcells", plain, [&](Built& b) { put(b.bytes, hist(b) + 68, 5, 4); },
       "fNcells 5 does not match the axes (4 cells)"},
      {"bad \"ZL\" magic", zipped, [&](Built& b) { b.bytes[hist(b) + 1] = 'X'; },
       "TH1F \"mod/h;1\" (record at offset 319): compression block 1 (stored byte 0): header starts with 0x5A 0x58, "
       "not "
       "\"ZL\""},
      {"LZ4 block", zipped,
       [&](Built& b) {
         // Only the two letters naming the method change. The data behind them is still zlib, so
         // the reader has to refuse by the tag.
         b.bytes[hist(b)] = 'L';
         b.bytes[hist(b) + 1] = '4';
       },
       "compression block 1 (stored byte 0): compressed with \"L4\", this reader reads only zlib (\"ZL\")"},
      {"method not deflate", zipped, [&](Built& b) { b.bytes[hist(b) + 2] = 9; },
       "compression block 1 (stored byte 0): method 9, expected 8 (deflate)"},
      {"sizes big-endian", zipped, [&](Built& b) { std::swap(b.bytes[hist(b) + 3], b.bytes[hist(b) + 5]); },
       "compression block 1 (stored byte 0): compressed size "},
      {"uncompressed size wrong", zipped, [&](Built& b) { b.bytes[hist(b) + 6] ^= 1; },
       "compression block 1 (stored byte 0): "},
      {"raw deflate without zlib header", raw, nullptr,
       "compression block 1 (stored byte 0): not a complete zlib stream of "},
      {"no StreamerInfo for TAxis", noAxis, nullptr,
       "no StreamerInfo for class TAxis version 10, which TH1F \"mod/h;1\" (record at offset 319) is written with"},
      {"no StreamerInfo for TList", noList, nullptr, "no StreamerInfo for class TList version 5, which TH1F"},
      {"class tags counted from the payload", payloadTags, nullptr,
       "StreamerInfo record: element 1 of the StreamerInfo of TH1F at byte 222: class reference 0x80000080 points at "
       "no class name (tags count from the key start, plus 2)"},
      {"checksum not ROOT's", badSum, nullptr,
       "StreamerInfo record: StreamerInfo of TH1 version 8 has checksum 0x1C3740C5, ROOT's is 0x1C3740C4"},
      {"free segment not at fEND", plain,
       [](Built& b) { put(b.bytes, b.at.at("free") + 43 + 2, b.bytes.size() + 1, 4); },
       "FreeSegments record: no free segment starts at fEND"},
      {"nfree wrong", plain, [](Built& b) { put(b.bytes, 24, 2, 4); }, "FreeSegments record: entry 1 version"},
      {"records overlap", plain,
       [](Built& b) {
         // "mod/h" claims one byte more, in its record and in the keys list's copy
         put(b.bytes, b.at.at("hist:mod/h;1"), 578, 4);
         // 319 + 578 = 897, one byte into the keys list that starts at 896.
         put(b.bytes, b.at.at("keys:mod") + 45 + 4, 578, 4);
       },
       "keys list of directory \"mod\" at offset 896 overlaps record \"mod/h\" (which ends at 897)"},
      {"large header with small units", large, [](Built& b) { b.bytes[40] = 4; },
       "file header: fUnits 4 in a large header (fVersion 1062400), expected 8"},
    };

    TempDir dir;
    for (auto const& c : cases) {
      SCOPED_TRACE(c.label);
      auto built = build(c.layout);
      if (c.damage) {
        // Shows that the damage, and not the layout, causes the refusal. It is skipped for cases
        // without a damage function, whose files are wrong from the start.
        ASSERT_EQ(refusal(dir, built.bytes), "") << "the undamaged file must be read";
        c.damage(built);
      }
      auto const message = refusal(dir, built.bytes);
      ASSERT_FALSE(message.empty()) << "damaged file was read";
      // Searched anywhere in the message after a ": ", because the reader may put the record or
      // object concerned in front of the detail.
      EXPECT_NE(message.find(": " + c.message), std::string::npos) << message;
    }
  }

  TEST(RootFileReader, TruncationAndFENDReportBothSizes)
  {
    TempDir dir;
    auto built = build({});
    auto const size = built.bytes.size();
    // Cuts the end of the file but leaves the header alone, so fEND still gives the old size and
    // both numbers must appear in the message.
    built.bytes.resize(size - 100);
    EXPECT_NE(refusal(dir, built.bytes)
                .find("fEND " + std::to_string(size) + " differs from the file size " + std::to_string(size - 100) +
                      " (file truncated or not closed)"),
              std::string::npos);
  }

  TEST(RootFileReader, UnlistedGapBetweenRecordsIsRefused)
  {
    // The top keys list moved 8 bytes on, leaving bytes nobody accounts for.
    TempDir dir;
    auto built = build({});
    auto& b = built.bytes;
    auto const keysAt = built.at.at("keys:");
    Bytes const gap(8, 0);
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(keysAt), gap.begin(), gap.end());
    // All records from here on move by 8 bytes, so every stored offset to them has to be raised as
    // well. Otherwise the reader could refuse the file for a wrong seek instead of the gap. Sizes
    // stay valid, and the list's entry for "mod" points in front of the gap.
    auto const moved = keysAt + 8;
    put(b, moved + 18, moved, 4); // its SeekKey
    put(b, 154 + 26, moved, 4);   // the top directory's fSeekKeys
    auto const info = built.at.at("info") + 8, freeAt = built.at.at("free") + 8;
    // Only the SeekKey of this record changes; its class tags count from the start of its own key
    // and move along with it.
    put(b, info + 18, info, 4);
    put(b, freeAt + 18, freeAt, 4);
    // 43 bytes of key and 2 of entry version lie before the segment's first offset.
    put(b, freeAt + 43 + 2, b.size(), 4); // free segment from the new end
    // The header's fEND, fSeekFree and fSeekInfo, in that order.
    put(b, 12, b.size(), 4);
    put(b, 16, freeAt, 4);
    put(b, 37, info, 4);
    // For the example the unclaimed bytes are 980..987, right behind the keys list of "mod".
    EXPECT_NE(
      refusal(dir, b).find("bytes " + std::to_string(keysAt) + ".." + std::to_string(keysAt + 7) +
                           " (after keys list of directory \"mod\") belong to no record and to no free segment"),
      std::string::npos)
      << refusal(dir, b);
  }

} // namespace
