// Histograms as ROOT streams them into an object record, and the
// streamer information that describes those classes to a reader.
//
// Every class is written with its byte count (bytes that follow the count
// word, with the 0x40000000 mask) and its class version, bases nested the
// same way; TObject has only its version, TString its length byte, the
// TArray bases their length.  Class versions are those of ROOT 6.18 to
// 6.32: TH1x 3, TH2 5, TH2x 4, TH1 8, TAxis 10, TAttAxis 4, TAttLine,
// TAttFill and TAttMarker 2, TNamed and TObject 1, TList 5.
#include "RootStreamers.h"

#include "RootFileTesting.h"
#include "TH1.h"
#include "TH2.h"

#include <array>
#include <atomic>
#include <cstring>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

// ------------------------------------------------------- large-file offset

namespace {
  // One value for the whole process, shared by all threads. The default of 2,000,000,000 lies
  // below 2^31 - 1 = 2,147,483,647, so an offset up to it still fits a signed 32-bit integer.
  std::atomic<Long64_t> gStartBigFile{2000000000};
}

Long64_t root::io::startBigFile()
{
  // Relaxed order is enough because the threshold is a lone number: no other data is published
  // through it.
  return gStartBigFile.load(std::memory_order_relaxed);
}

// Swaps in the new threshold and hands back the previous one in a single atomic step, so a test
// can keep the result and restore it afterwards. The value is not range-checked, and it stays in
// force for the process until the next call.
Long64_t root::testing::SetStartBigFile(Long64_t bytes)
{
  return gStartBigFile.exchange(bytes);
}

namespace root::io {

  // The members of the histogram classes that have no public accessor.
  struct HistogramAccess {
    static Short_t barOffset(TH1 const& h) { return h.fBarOffset; }
    static Short_t barWidth(TH1 const& h) { return h.fBarWidth; }
    // The order of the array is the order on disk: writeTH1 writes the values as they come, and
    // kTH1Elements lists fEntries to fNormFactor in the same sequence. th1Size counts them as 8 *
    // 8 bytes, so another entry has to be added in all three places.
    static std::array<Double_t, 8> sums(TH1 const& h)
    {
      return {h.fEntries, h.fTsumw, h.fTsumw2, h.fTsumwx, h.fTsumwx2, h.fMaximum, h.fMinimum, h.fNormFactor};
    }
    // Returned by reference because the vector can hold one number per cell; the reference is
    // valid only as long as the histogram and its vector are.
    static std::vector<Double_t> const& sumw2(TH1 const& h) { return h.fSumw2; }
    static Int_t binStatErrOpt(TH1 const& h) { return h.fBinStatErrOpt; }
    static Int_t statOverflows(TH1 const& h) { return h.fStatOverflows; }
    // The second-dimension sums in disk order, matching the members after the TH1 base in
    // kTH2Elements. histogramSize counts them as 4 * 8 bytes.
    static std::array<Double_t, 4> sums2(TH2 const& h) { return {h.fScalefactor, h.fTsumwy, h.fTsumwy2, h.fTsumwxy}; }
  };

} // namespace root::io

namespace {

  using root::io::HistogramAccess;
  using root::io::stringSize;
  using root::io::Writer;

  // Status bits as ROOT wrote them before 6.30: with kIsOnHeap and
  // kNotDeleted, which older readers expect on list members, and never
  // kIsReferenced (a reader would then take 2 more bytes) or kZombie.
  constexpr std::uint32_t kIsOnHeap = 0x01000000;
  constexpr std::uint32_t kNotDeleted = 0x02000000;
  constexpr std::uint32_t kIsReferenced = 0x00000010;
  constexpr std::uint32_t kZombie = 0x00002000;
  constexpr std::uint32_t kUseRWLock = 0x00010000; // a histogram's function list has it

  // Sets the two bits a reader expects and clears the two it must not see, leaving the rest alone.
  // For example 0x00000018 becomes 0x03000008: bit 0x10 is dropped, 0x08 survives and 0x03000000
  // is added.
  constexpr std::uint32_t storedBits(UInt_t bits)
  {
    return (bits | kIsOnHeap | kNotDeleted) & ~(kIsReferenced | kZombie);
  }
  // Comes to 0x03000000, the status word of objects that exist only in the record, such as the
  // streamer info list and its elements.
  constexpr std::uint32_t kPlainBits = storedBits(0);

  // Tags of pointers and list items (object-any).
  constexpr std::uint32_t kNewClassTag = 0xFFFFFFFF;
  // The top bit marks a tag as a reference to a class name written earlier in the record. The
  // new-class tag also has that bit set, but with all other bits set too, so a reader tells the
  // two apart by the full value.
  constexpr std::uint32_t kClassMask = 0x80000000;
  // Added to each recorded position, so that a reference can never be confused with tag 0, which
  // stands for a null pointer.
  constexpr std::uint32_t kMapOffset = 2;

  // ------------------------------------------------------------ histograms

  enum class CellType { Float, Double, Int };

  // One of the six histogram classes, seen through what streaming needs.
  struct HistogramView {
    char const* className = nullptr;
    int classVersion = 0;
    CellType cellType = CellType::Float;
    TH1 const* h = nullptr;
    TH2 const* h2 = nullptr; // 2D only
    // Borrowed from the histogram and stripped of its type; cellType is what tells writeCells how
    // to cast it back, so the two must be set together. The view owns nothing, and the histogram
    // must outlive it and stay unchanged while it is written.
    void const* cells = nullptr;
    std::size_t ncells = 0;

    // Float and Int cells both take 4 bytes on disk, so Double is the one case to tell apart.
    std::size_t cellBytes() const { return cellType == CellType::Double ? 8 : 4; }
  };

  template <class H, class T>
  bool viewAs(TObject const& obj, char const* name, CellType type, HistogramView& view)
  {
    // The cast proves that the object has H's members, and the name comparison then rejects
    // classes derived from H. Such a class would pass the cast, but writing it under H's name
    // would lose its own members.
    auto const* h = dynamic_cast<H const*>(&obj);
    if (h == nullptr || std::strcmp(obj.ClassName(), name) != 0) {
      return false;
    }
    view.className = name;
    view.cellType = type;
    view.h = h;
    // Chosen at compile time, since H converts to TH2 for the 2D classes alone. A non-null h2 is
    // what later selects the extra TH2 layer in both the size calculation and the writer.
    if constexpr (std::is_base_of_v<TH2, H>) {
      view.h2 = h;
      view.classVersion = 4;
    } else {
      view.h2 = nullptr;
      view.classVersion = 3;
    }
    // Going through a typed pointer makes the compiler check that T is the element type of H's
    // array before the type is erased in the view.
    T const* cells = h->GetArray();
    view.cells = cells;
    view.ncells = static_cast<std::size_t>(h->GetSize());
    return true;
  }

  bool histogramView(TObject const& obj, HistogramView& view)
  {
    // The first match ends the chain. A failed attempt returns before touching the view, so after
    // six failures it still holds its defaults.
    return viewAs<TH1F, Float_t>(obj, "TH1F", CellType::Float, view) ||
           viewAs<TH1D, Double_t>(obj, "TH1D", CellType::Double, view) ||
           viewAs<TH1I, Int_t>(obj, "TH1I", CellType::Int, view) ||
           viewAs<TH2F, Float_t>(obj, "TH2F", CellType::Float, view) ||
           viewAs<TH2D, Double_t>(obj, "TH2D", CellType::Double, view) ||
           viewAs<TH2I, Int_t>(obj, "TH2I", CellType::Int, view);
  }

  HistogramView requireHistogram(TObject const& obj)
  {
    // Turns a refusal into an exception that names the object, its class and the classes that can
    // be written. payloadSize and streamObject both start here, so they refuse the same objects as
    // canStream.
    HistogramView view;
    if (!histogramView(obj, view)) {
      throw std::invalid_argument(std::string("cannot write object '") + obj.GetName() + "' of class '" +
                                  obj.ClassName() +
                                  "' into a ROOT file: only TH1F, TH1D, TH1I, TH2F, TH2D and TH2I can be written");
    }
    return view;
  }

  // Sizes on disk, as laid out by the writers below.
  std::uint64_t namedSize(char const* name, char const* title)
  {
    // The 6 is a 4-byte count word plus a 2-byte version, the same header that the other counted
    // classes have. The 10 is TObject, which has no count word: version 2, unique ID 4, status
    // bits 4.
    return 6 + 10 + stringSize(name) + stringSize(title);
  }

  // Each of these sizes is the 6-byte header plus the members: here three shorts, 6 + 3 * 2 = 12.
  // The fill attributes have two shorts, giving 10, and the marker two shorts and a float, giving
  // 14.
  constexpr std::uint64_t kAttLineSize = 12;
  constexpr std::uint64_t kAttFillSize = 10;
  constexpr std::uint64_t kAttMarkerSize = 14;
  // Header 6, one int 4, five shorts 10 and five floats 20 make 40.
  constexpr std::uint64_t kAttAxisSize = 40;
  // Header 6, TObject 10, one length byte for the empty name and 4 for the item count make 21.
  constexpr std::uint64_t kEmptyListSize = 21;

  std::uint64_t axisSize(TAxis const& axis)
  {
    // The terms follow writeAxis line by line. With the name "xaxis", an empty title and an empty
    // time format, namedSize is 6 + 10 + 6 + 1 = 23 and the whole axis takes 113 bytes.
    return 6 + namedSize(axis.GetName(), axis.GetTitle()) + kAttAxisSize + 4 + 8 + 8 + 4 /* fXbins, no edges */ +
           4 + 4 + 2 + 1 + stringSize(axis.GetTimeFormat()) + 4 + 4;
  }

  std::uint64_t th1Size(TH1 const& h)
  {
    // The terms follow writeTH1. For a histogram named "h" with no title, option or squared
    // weights, and three axes of 113 bytes each, this gives 515. The vector size is widened to 64
    // bits before the multiplication, so a huge histogram cannot wrap around and slip past the
    // limit in streamObject.
    return 6 + namedSize(h.GetName(), h.GetTitle()) + kAttLineSize + kAttFillSize + kAttMarkerSize + 4 +
           axisSize(*h.GetXaxis()) + axisSize(*h.GetYaxis()) + axisSize(*h.GetZaxis()) + 2 + 2 + 8 * 8 +
           4 /* fContour */ + 4 + 8 * static_cast<std::uint64_t>(HistogramAccess::sumw2(h).size()) +
           stringSize(h.GetOption()) + kEmptyListSize + 4 + 1 + 4 + 4;
  }

  std::uint64_t histogramSize(HistogramView const& v)
  {
    // A 2D histogram has one more class layer, so it adds another 6-byte header and the four sums
    // of TH2.
    std::uint64_t const base = v.h2 ? 6 + th1Size(*v.h) + 4 * 8 : th1Size(*v.h);
    // Header of the concrete class, its bases, the cell count, then the cells. A TH1F with 10 bins
    // has 12 cells including the flows; with a TH1 part of 515 bytes the payload is 6 + 515 + 4 +
    // 12 * 4 = 573.
    return 6 + base + 4 + v.cellBytes() * static_cast<std::uint64_t>(v.ncells);
  }

  void writeTObject(Writer& w, TObject const& obj, std::uint32_t bits)
  {
    // No beginCount here: TObject carries a version but no byte count, and a reader would take a
    // count word for the version.
    w.i16(1);
    w.u32(obj.GetUniqueID());
    w.u32(bits);
  }

  void writeTObject(Writer& w, std::uint32_t bits)
  {
    // For objects that have no TObject in memory to copy from: the unique ID is 0 and the caller
    // supplies bits that have already been through storedBits.
    w.i16(1);
    w.u32(0);
    w.u32(bits);
  }

  void writeNamed(Writer& w, TNamed const& named)
  {
    // The count word is reserved first and filled in by endCount once the length is known. The
    // other counted classes follow the same pattern, and nested counts must be closed from the
    // inside out.
    std::size_t const at = w.beginCount();
    w.i16(1);
    writeTObject(w, named, storedBits(named.GetBits()));
    w.string(named.GetName());
    w.string(named.GetTitle());
    w.endCount(at);
  }

  void writeAttLine(Writer& w, TAttLine const& a)
  {
    std::size_t const at = w.beginCount();
    w.i16(2);
    w.i16(a.GetLineColor());
    w.i16(a.GetLineStyle());
    w.i16(a.GetLineWidth());
    w.endCount(at);
  }

  void writeAttFill(Writer& w, TAttFill const& a)
  {
    std::size_t const at = w.beginCount();
    w.i16(2);
    w.i16(a.GetFillColor());
    w.i16(a.GetFillStyle());
    w.endCount(at);
  }

  void writeAttMarker(Writer& w, TAttMarker const& a)
  {
    std::size_t const at = w.beginCount();
    w.i16(2);
    w.i16(a.GetMarkerColor());
    w.i16(a.GetMarkerStyle());
    w.f32(a.GetMarkerSize());
    w.endCount(at);
  }

  void writeAttAxis(Writer& w, TAttAxis const& a)
  {
    // Shorts and floats alternate without padding, so the order has to be exactly that of
    // kTAttAxisElements; swapping two members would shift everything after them for a reader.
    std::size_t const at = w.beginCount();
    w.i16(4);
    w.i32(a.GetNdivisions());
    w.i16(a.GetAxisColor());
    w.i16(a.GetLabelColor());
    w.i16(a.GetLabelFont());
    w.f32(a.GetLabelOffset());
    w.f32(a.GetLabelSize());
    w.f32(a.GetTickLength());
    w.f32(a.GetTitleOffset());
    w.f32(a.GetTitleSize());
    w.i16(a.GetTitleColor());
    w.i16(a.GetTitleFont());
    w.endCount(at);
  }

  void writeAxis(Writer& w, TAxis const& axis)
  {
    std::size_t const at = w.beginCount();
    w.i16(10);
    // The bases come first and in the order of kTAxisElements, each with its own header inside the
    // axis's count.
    writeNamed(w, axis);
    writeAttAxis(w, axis);
    w.i32(axis.GetNbins());
    w.f64(axis.GetXmin());
    w.f64(axis.GetXmax());
    w.i32(0); // fXbins: fixed-width bins have no edge array
    w.i32(0); // fFirst, fLast: no range set
    w.i32(0);
    w.u16(0); // fBits2
    w.u8(axis.GetTimeDisplay() ? 1 : 0);
    w.string(axis.GetTimeFormat());
    // A null object pointer is a single zero word, with no class tag and no byte count behind it.
    w.u32(0); // fLabels: none
    w.u32(0); // fModLabs: none
    w.endCount(at);
  }

  // The histogram's function list: always there, always empty.
  void writeEmptyFunctionList(Writer& w)
  {
    // Starts directly with the list's own count and version, without a class tag, because
    // kTH1Elements declares fFunctions as a pointer that is never null (type 63). The axis label
    // lists have type 64 and may be null, so they use the tagged form.
    std::size_t const at = w.beginCount();
    w.i16(5);
    writeTObject(w, storedBits(kUseRWLock));
    w.string("");
    w.i32(0);
    w.endCount(at);
  }

  void writeTH1(Writer& w, TH1 const& h)
  {
    // Writes the members in the order of kTH1Elements, which is how a reader finds them. A change
    // here needs the same change in that table and in th1Size; streamObject detects a difference
    // from th1Size, but nothing here checks the table.
    std::size_t const at = w.beginCount();
    w.i16(8);
    writeNamed(w, h);
    writeAttLine(w, h);
    writeAttFill(w, h);
    writeAttMarker(w, h);
    w.i32(h.GetNcells());
    writeAxis(w, *h.GetXaxis());
    writeAxis(w, *h.GetYaxis());
    writeAxis(w, *h.GetZaxis());
    w.i16(HistogramAccess::barOffset(h));
    w.i16(HistogramAccess::barWidth(h));
    for (Double_t const v : HistogramAccess::sums(h)) {
      w.f64(v);
    }
    w.i32(0); // fContour
    std::vector<Double_t> const& sumw2 = HistogramAccess::sumw2(h);
    // The cast cannot overflow: streamObject has already compared the total size with a 32-bit
    // limit, and at 8 bytes per entry that keeps the number far below 2^31. Without stored squared
    // weights the count is 0 and no values follow.
    w.i32(static_cast<std::int32_t>(sumw2.size()));
    w.f64s(sumw2.data(), sumw2.size());
    w.string(h.GetOption());
    writeEmptyFunctionList(w);
    // The size must come before the pointer, since it is the counter that the fBuffer element
    // names. The single byte after it says whether an array follows, and 0 means none.
    w.i32(0); // fBufferSize
    w.u8(0);  // fBuffer: none
    w.i32(HistogramAccess::binStatErrOpt(h));
    w.i32(HistogramAccess::statOverflows(h));
    w.endCount(at);
  }

  void writeTH2(Writer& w, TH2 const& h)
  {
    // Byte counts nest three deep for a 2D histogram: streamObject opens the one of the concrete
    // class, this is the one of TH2, and writeTH1 opens the innermost.
    std::size_t const at = w.beginCount();
    w.i16(5);
    writeTH1(w, h);
    for (Double_t const v : HistogramAccess::sums2(h)) {
      w.f64(v);
    }
    w.endCount(at);
  }

  void writeCells(Writer& w, HistogramView const& v)
  {
    // The array base has neither byte count nor version, just its length and the values. The cast
    // is covered by the same size check as in writeTH1, as each cell takes at least 4 bytes.
    w.i32(static_cast<std::int32_t>(v.ncells));
    // These casts are valid because viewAs set cellType and cells from the same class.
    switch (v.cellType) {
    case CellType::Float:
      w.f32s(static_cast<Float_t const*>(v.cells), v.ncells);
      break;
    case CellType::Double:
      w.f64s(static_cast<Double_t const*>(v.cells), v.ncells);
      break;
    case CellType::Int:
      w.i32s(static_cast<Int_t const*>(v.cells), v.ncells);
      break;
    }
  }

  // The classes a reader needs described for each histogram, besides its own class and, in 2D,
  // TH2. Each name must have an entry in kClasses, or streamerInfoPayload throws when it is given
  // the list.
  constexpr std::array<char const*, 13> kTH1Classes{"TH1",        "TNamed",    "TObject", "TAttLine", "TAttFill",
                                                    "TAttMarker", "TAxis",     "TAttAxis", "THashList", "TList",
                                                    "TSeqCollection", "TCollection", "TString"};

  // -------------------------------------------------------- streamer info

  enum class ElementKind { Base, Basic, String, Object, ObjectAny, ObjectPointer, BasicPointer };

  // One member or base class of a described class. The fields with defaults are written for bases
  // or basic pointers alone; writeElement picks them by kind.
  struct ElementInfo {
    ElementKind kind;
    char const* name;
    char const* title;
    std::int32_t type;
    std::int32_t size;
    char const* typeName;
    std::int32_t baseVersion = 0;     // bases
    std::uint32_t baseChecksum = 0;   // bases
    std::int32_t countVersion = 0;    // basic pointers
    char const* countName = nullptr;  // basic pointers
    char const* countClass = nullptr; // basic pointers
  };

  // Type codes of streamer elements.
  constexpr std::int32_t kShort = 2, kInt = 3, kFloat = 5, kCounter = 6, kDouble = 8, kUShort = 12, kUInt = 13,
                         kBits = 15, kBool = 18, kDoublePointer = 40 + kDouble, kObject = 61, kAny = 62,
                         kObjectPointerNeverNull = 63, kObjectPointer = 64, kTString = 65, kTObjectBase = 66,
                         kTNamedBase = 67;

  // Class versions and checksums as ROOT 6.18 to 6.32 record them.
  constexpr std::uint32_t kTObjectSum = 0x901BC02D, kTNamedSum = 0xDFB74A3C, kTAttLineSum = 0x94074549,
                          kTAttFillSum = 0xFFD92A92, kTAttMarkerSum = 0x291D8BEC, kTAttAxisSum = 0x5C6FFF3E,
                          kTAxisSum = 0x5A496E70, kTH1Sum = 0x1C3740C4, kTH2Sum = 0x0182347F,
                          kTArrayFSum = 0x5A0BF6F1, kTArrayDSum = 0x7139EF34, kTArrayISum = 0xD9D571C7,
                          kTCollectionSum = 0x57E3CB9C, kTSeqCollectionSum = 0xFC6C3BC6, kTListSum = 0x69C5C3BB,
                          kTHashListSum = 0xCC7E49C1, kTStringSum = 0x00017419;

  // The type is 66 for TObject, 67 for TNamed and 0 for other bases. The version must equal the
  // one the base's writer emits, and the checksum the one in the base's own kClasses entry, since
  // both are recorded in the file.
  constexpr ElementInfo base(char const* cls, std::int32_t type, std::int32_t version, std::uint32_t checksum,
                             char const* title)
  {
    return {ElementKind::Base, cls, title, type, 0, "BASE", version, checksum};
  }
  constexpr ElementInfo basic(char const* name, std::int32_t type, std::int32_t size, char const* typeName,
                              char const* title)
  {
    return {ElementKind::Basic, name, title, type, size, typeName};
  }
  constexpr ElementInfo shortMember(char const* name, char const* title)
  {
    return basic(name, kShort, 2, "short", title);
  }
  constexpr ElementInfo intMember(char const* name, char const* title) { return basic(name, kInt, 4, "int", title); }
  constexpr ElementInfo floatMember(char const* name, char const* title)
  {
    return basic(name, kFloat, 4, "float", title);
  }
  constexpr ElementInfo doubleMember(char const* name, char const* title)
  {
    return basic(name, kDouble, 8, "double", title);
  }
  // The size is a literal, not a sizeof, so the layout of the string class in this program does
  // not affect the file. The same holds for the arrays and axes below.
  constexpr ElementInfo stringMember(char const* name, char const* title)
  {
    return {ElementKind::String, name, title, kTString, 24, "TString"};
  }
  constexpr ElementInfo arrayDMember(char const* name, char const* title)
  {
    return {ElementKind::ObjectAny, name, title, kAny, 24, "TArrayD"};
  }
  constexpr ElementInfo axisMember(char const* name, char const* title)
  {
    return {ElementKind::Object, name, title, kObject, 216, "TAxis"};
  }
  // The type decides how the pointer appears in the data: 63 is never null and has no class tag,
  // 64 starts with a tag that may be 0.
  constexpr ElementInfo pointerMember(char const* name, std::int32_t type, char const* typeName, char const* title)
  {
    return {ElementKind::ObjectPointer, name, title, type, 8, typeName};
  }

  constexpr ElementInfo kTObjectElements[] = {
    basic("fUniqueID", kUInt, 4, "unsigned int", "identifier"),
    basic("fBits", kBits, 4, "unsigned int", "status bits"),
  };
  constexpr ElementInfo kTNamedElements[] = {
    base("TObject", kTObjectBase, 1, kTObjectSum, "base of every object"),
    stringMember("fName", "name"),
    stringMember("fTitle", "title"),
  };
  constexpr ElementInfo kTAttLineElements[] = {
    shortMember("fLineColor", "line colour"),
    shortMember("fLineStyle", "line style"),
    shortMember("fLineWidth", "line width"),
  };
  constexpr ElementInfo kTAttFillElements[] = {
    shortMember("fFillColor", "fill colour"),
    shortMember("fFillStyle", "fill style"),
  };
  constexpr ElementInfo kTAttMarkerElements[] = {
    shortMember("fMarkerColor", "marker colour"),
    shortMember("fMarkerStyle", "marker style"),
    floatMember("fMarkerSize", "marker size"),
  };
  constexpr ElementInfo kTAttAxisElements[] = {
    intMember("fNdivisions", "divisions"),
    shortMember("fAxisColor", "axis colour"),
    shortMember("fLabelColor", "label colour"),
    shortMember("fLabelFont", "label font"),
    floatMember("fLabelOffset", "label offset"),
    floatMember("fLabelSize", "label size"),
    floatMember("fTickLength", "tick length"),
    floatMember("fTitleOffset", "title offset"),
    floatMember("fTitleSize", "title size"),
    shortMember("fTitleColor", "title colour"),
    shortMember("fTitleFont", "title font"),
  };
  // Must list the members in the order writeAxis writes them; a reader walks the data by this
  // table.
  constexpr ElementInfo kTAxisElements[] = {
    base("TNamed", kTNamedBase, 1, kTNamedSum, "name and title"),
    base("TAttAxis", 0, 4, kTAttAxisSum, "drawing attributes"),
    intMember("fNbins", "bins"),
    doubleMember("fXmin", "low edge"),
    doubleMember("fXmax", "high edge"),
    arrayDMember("fXbins", "bin edges when not fixed"),
    intMember("fFirst", "first bin shown"),
    intMember("fLast", "last bin shown"),
    basic("fBits2", kUShort, 2, "unsigned short", "more status bits"),
    basic("fTimeDisplay", kBool, 1, "bool", "time labels"),
    stringMember("fTimeFormat", "time label format"),
    pointerMember("fLabels", kObjectPointer, "THashList*", "bin labels"),
    pointerMember("fModLabs", kObjectPointer, "TList*", "changed labels"),
  };
  // Mirrors writeTH1 member for member. The fBuffer entry also names its counter: fBufferSize in
  // class TH1, version 8, so that version has to change along with the class version.
  constexpr ElementInfo kTH1Elements[] = {
    base("TNamed", kTNamedBase, 1, kTNamedSum, "name and title"),
    base("TAttLine", 0, 2, kTAttLineSum, "line attributes"),
    base("TAttFill", 0, 2, kTAttFillSum, "fill attributes"),
    base("TAttMarker", 0, 2, kTAttMarkerSum, "marker attributes"),
    intMember("fNcells", "cells with under- and overflows"),
    axisMember("fXaxis", "x axis"),
    axisMember("fYaxis", "y axis"),
    axisMember("fZaxis", "z axis"),
    shortMember("fBarOffset", "bar offset"),
    shortMember("fBarWidth", "bar width"),
    doubleMember("fEntries", "entries"),
    doubleMember("fTsumw", "sum of weights"),
    doubleMember("fTsumw2", "sum of squared weights"),
    doubleMember("fTsumwx", "sum of weight times x"),
    doubleMember("fTsumwx2", "sum of weight times x squared"),
    doubleMember("fMaximum", "maximum shown"),
    doubleMember("fMinimum", "minimum shown"),
    doubleMember("fNormFactor", "normalisation"),
    arrayDMember("fContour", "contour levels"),
    arrayDMember("fSumw2", "squared weights per cell"),
    stringMember("fOption", "drawing option"),
    pointerMember("fFunctions", kObjectPointerNeverNull, "TList*", "functions"),
    basic("fBufferSize", kCounter, 4, "int", "fill buffer size"),
    {ElementKind::BasicPointer, "fBuffer", "fill buffer", kDoublePointer, 8, "double*", 0, 0, 8, "fBufferSize",
     "TH1"},
    basic("fBinStatErrOpt", kInt, 4, "TH1::EBinErrorOpt", "bin error option"),
    basic("fStatOverflows", kInt, 4, "TH1::EStatOverflows", "flows in the statistics"),
  };
  constexpr ElementInfo kTH2Elements[] = {
    base("TH1", 0, 8, kTH1Sum, "histogram"),
    doubleMember("fScalefactor", "scale factor"),
    doubleMember("fTsumwy", "sum of weight times y"),
    doubleMember("fTsumwy2", "sum of weight times y squared"),
    doubleMember("fTsumwxy", "sum of weight times x times y"),
  };
  constexpr ElementInfo kTH1FElements[] = {
    base("TH1", 0, 8, kTH1Sum, "histogram"),
    base("TArrayF", 0, 1, kTArrayFSum, "cells"),
  };
  constexpr ElementInfo kTH1DElements[] = {
    base("TH1", 0, 8, kTH1Sum, "histogram"),
    base("TArrayD", 0, 1, kTArrayDSum, "cells"),
  };
  constexpr ElementInfo kTH1IElements[] = {
    base("TH1", 0, 8, kTH1Sum, "histogram"),
    base("TArrayI", 0, 1, kTArrayISum, "cells"),
  };
  constexpr ElementInfo kTH2FElements[] = {
    base("TH2", 0, 5, kTH2Sum, "2D histogram"),
    base("TArrayF", 0, 1, kTArrayFSum, "cells"),
  };
  constexpr ElementInfo kTH2DElements[] = {
    base("TH2", 0, 5, kTH2Sum, "2D histogram"),
    base("TArrayD", 0, 1, kTArrayDSum, "cells"),
  };
  constexpr ElementInfo kTH2IElements[] = {
    base("TH2", 0, 5, kTH2Sum, "2D histogram"),
    base("TArrayI", 0, 1, kTArrayISum, "cells"),
  };
  // Describes the class hierarchy of the lists, while the data itself is flatter:
  // writeEmptyFunctionList writes TObject, name and item count directly under the list's header,
  // with no separate layers for TCollection or TSeqCollection.
  constexpr ElementInfo kTCollectionElements[] = {
    base("TObject", kTObjectBase, 1, kTObjectSum, "base of every object"),
    stringMember("fName", "name"),
    intMember("fSize", "number of elements"),
  };
  constexpr ElementInfo kTSeqCollectionElements[] = {
    base("TCollection", 0, 3, kTCollectionSum, "collection"),
  };
  constexpr ElementInfo kTListElements[] = {
    base("TSeqCollection", 0, 0, kTSeqCollectionSum, "ordered collection"),
  };
  constexpr ElementInfo kTHashListElements[] = {
    base("TList", 0, 5, kTListSum, "list"),
  };

  // What a streamer info record is built from. The elements are a view of one of the static tables
  // above, so copying a ClassInfo copies no elements.
  struct ClassInfo {
    char const* name;
    std::int32_t version;
    std::uint32_t checksum;
    std::span<ElementInfo const> elements;
  };

  // The versions here must agree with those the writers put in the data, as a reader uses them to
  // find the description that fits. TString has no elements and gets an empty array.
  constexpr ClassInfo kClasses[] = {
    {"TObject", 1, kTObjectSum, kTObjectElements},
    {"TNamed", 1, kTNamedSum, kTNamedElements},
    {"TAttLine", 2, kTAttLineSum, kTAttLineElements},
    {"TAttFill", 2, kTAttFillSum, kTAttFillElements},
    {"TAttMarker", 2, kTAttMarkerSum, kTAttMarkerElements},
    {"TAttAxis", 4, kTAttAxisSum, kTAttAxisElements},
    {"TAxis", 10, kTAxisSum, kTAxisElements},
    {"TH1", 8, kTH1Sum, kTH1Elements},
    {"TH2", 5, kTH2Sum, kTH2Elements},
    {"TH1F", 3, 0xE2939644, kTH1FElements},
    {"TH1D", 3, 0xF9B1569F, kTH1DElements},
    {"TH1I", 3, 0x627564F6, kTH1IElements},
    {"TH2F", 4, 0x689CC295, kTH2FElements},
    {"TH2D", 4, 0x7FBA82F0, kTH2DElements},
    {"TH2I", 4, 0xE87E9147, kTH2IElements},
    {"TCollection", 3, kTCollectionSum, kTCollectionElements},
    {"TSeqCollection", 0, kTSeqCollectionSum, kTSeqCollectionElements},
    {"TList", 5, kTListSum, kTListElements},
    {"THashList", 0, kTHashListSum, kTHashListElements},
    {"TString", 2, kTStringSum, {}},
  };

  // Returns null for an unknown name, which the caller must check. The result points into the
  // static table, so comparing two pointers is enough to recognise the same class.
  ClassInfo const* findClass(std::string_view name)
  {
    for (ClassInfo const& c : kClasses) {
      if (name == c.name) {
        return &c;
      }
    }
    return nullptr;
  }

  // Streamer class and version of each kind of element.
  std::pair<char const*, std::int16_t> elementClass(ElementKind kind)
  {
    // There is no default case, which lets a compiler warn when a new kind is not handled; the
    // throw below catches values outside the enumeration. The names are literals and live as long
    // as the program, which ObjectAnyWriter relies on.
    switch (kind) {
    case ElementKind::Base:
      return {"TStreamerBase", 3};
    case ElementKind::Basic:
      return {"TStreamerBasicType", 2};
    case ElementKind::String:
      return {"TStreamerString", 2};
    case ElementKind::Object:
      return {"TStreamerObject", 2};
    case ElementKind::ObjectAny:
      return {"TStreamerObjectAny", 2};
    case ElementKind::ObjectPointer:
      return {"TStreamerObjectPointer", 2};
    case ElementKind::BasicPointer:
      return {"TStreamerBasicPointer", 2};
    }
    throw std::logic_error("unknown streamer element kind");
  }

  // Writes objects behind pointers ("object-any"): the first object of a
  // class in the record carries the class name, later ones a reference to
  // where that name was written.  Positions count from the start of the
  // record's key, plus 2.
  class ObjectAnyWriter {
  public:
    // keyLen has to be the length of the key that will precede this payload in the file. With a
    // wrong value each back reference would point to the wrong place. One instance must serve the
    // whole record, as its tags are positions within it.
    ObjectAnyWriter(Writer& w, int keyLen) : w_{w}, keyLen_{static_cast<std::uint32_t>(keyLen)} {}

    // Starts an object of class `cls`; its own byte count and version
    // follow, and end() closes it.
    std::size_t begin(std::string_view cls)
    {
      // The count word goes out before the tag, so it covers tag and class name too. Reserving it
      // first also makes size() below the position of the tag itself.
      std::size_t const at = w_.beginCount();
      for (auto const& [name, tag] : tags_) {
        if (name == cls) {
          w_.u32(tag | kClassMask);
          return at;
        }
      }
      // Records where the new-class tag is about to be written. In streamerInfoPayload the list
      // header takes 21 bytes and the first object's count 4, so with a key of 64 bytes the first
      // tag is 64 + 25 + 2 = 91, and later objects of that class write 0x8000005B.
      tags_.emplace_back(cls, keyLen_ + static_cast<std::uint32_t>(w_.size()) + kMapOffset);
      w_.u32(kNewClassTag);
      w_.raw(cls.data(), cls.size());
      // The class name ends with a zero byte instead of starting with a length as strings do.
      w_.u8(0);
      return at;
    }
    void end(std::size_t at) { w_.endCount(at); }

  private:
    Writer& w_;
    std::uint32_t keyLen_;
    // Holds views, not copies, of the class names, so begin() must be given names that outlive the
    // writer; the callers here pass literals. A linear search does, since few distinct classes
    // occur.
    std::vector<std::pair<std::string_view, std::uint32_t>> tags_;
  };

  // The variant for names that belong to no TNamed in memory, used for the streamer infos and
  // their elements.
  void writeNamed(Writer& w, std::string_view name, std::string_view title)
  {
    std::size_t const at = w.beginCount();
    w.i16(1);
    writeTObject(w, kPlainBits);
    w.string(name);
    w.string(title);
    w.endCount(at);
  }

  void writeElement(Writer& w, ObjectAnyWriter& any, ElementInfo const& e)
  {
    auto const [streamerClass, version] = elementClass(e.kind);
    // Three counts are open at once: the tagged object, the concrete streamer class, and its
    // TStreamerElement base with version 4.
    std::size_t const object = any.begin(streamerClass);
    std::size_t const at = w.beginCount();
    w.i16(version);
    std::size_t const element = w.beginCount();
    w.i16(4);
    writeNamed(w, e.name, e.title);
    w.i32(e.type);
    w.i32(e.size);
    w.i32(0); // fArrayLength
    w.i32(0); // fArrayDim
    // fMaxIndex; a base keeps its class's checksum in the second entry.
    w.i32(0);
    // The slot is part of an array of five, so it is written for the other kinds as well, as 0;
    // leaving it out would shift the rest of the element.
    w.u32(e.kind == ElementKind::Base ? e.baseChecksum : 0);
    w.i32(0);
    w.i32(0);
    w.i32(0);
    w.string(e.typeName);
    // The common base ends here. What follows belongs to the derived streamer class and must lie
    // outside this count but inside the next one.
    w.endCount(element);
    // A base adds its class version, a basic pointer the version, member and class of its counter.
    // The remaining kinds have nothing of their own to add.
    if (e.kind == ElementKind::Base) {
      w.i32(e.baseVersion);
    } else if (e.kind == ElementKind::BasicPointer) {
      w.i32(e.countVersion);
      w.string(e.countName);
      w.string(e.countClass);
    }
    w.endCount(at);
    any.end(object);
  }

  void writeStreamerInfo(Writer& w, ObjectAnyWriter& any, ClassInfo const& c)
  {
    // The same ObjectAnyWriter runs through all infos of a record, so "TStreamerInfo" and
    // "TObjArray" are spelled out once and later infos refer back to them.
    std::size_t const object = any.begin("TStreamerInfo");
    std::size_t const at = w.beginCount();
    w.i16(9);
    writeNamed(w, c.name, "");
    w.u32(c.checksum);
    w.i32(c.version);

    std::size_t const arrayObject = any.begin("TObjArray");
    std::size_t const array = w.beginCount();
    w.i16(3);
    writeTObject(w, kPlainBits);
    w.string("");
    // Must equal the number of elements written by the loop, because a reader takes that many
    // objects. Unlike the items of the outer list, these have no option byte after them.
    w.i32(static_cast<std::int32_t>(c.elements.size()));
    w.i32(0); // fLowerBound
    for (ElementInfo const& e : c.elements) {
      writeElement(w, any, e);
    }
    w.endCount(array);
    any.end(arrayObject);

    w.endCount(at);
    any.end(object);
  }

} // namespace

namespace root::io {

  bool canStream(TObject const& obj)
  {
    // The view is discarded; what matters is whether the lookup succeeded.
    HistogramView view;
    return histogramView(obj, view);
  }

  std::uint64_t payloadSize(TObject const& obj)
  {
    return histogramSize(requireHistogram(obj));
  }

  void streamObject(TObject const& obj, ObjectPayload& out)
  {
    streamObject(obj, out, kMaxByteCount);
  }

  void streamObject(TObject const& obj, ObjectPayload& out, std::uint32_t maxByteCount)
  {
    // This check and the size check below come before the first change to `out`, so a refused
    // class or an oversized histogram leaves it as it was.
    HistogramView const v = requireHistogram(obj);
    std::uint64_t const size = histogramSize(v);
    // The outermost count excludes its own 4 bytes. With the default limit of 0x3FFFFFFE =
    // 1,073,741,822 the largest payload is 1,073,741,826 bytes. The subtraction cannot wrap, as a
    // payload is always longer than its header.
    if (size - 4 > maxByteCount) {
      throw std::length_error(std::string("histogram '") + obj.GetName() + "' (" + v.className + ") needs " +
                              std::to_string(size) + " bytes, more than a ROOT object record can hold (" +
                              std::to_string(std::uint64_t{maxByteCount} + 4) + ")");
    }

    // Names the classes whose descriptions the file will need: the histogram's own, TH2 for 2D,
    // then the common ones. That makes 14 for a TH1F and 15 for a TH2F.
    out.className = v.className;
    out.classes.clear();
    out.classes.emplace_back(v.className);
    if (v.h2) {
      out.classes.emplace_back("TH2");
    }
    out.classes.insert(out.classes.end(), kTH1Classes.begin(), kTH1Classes.end());

    // Clearing first lets a payload object be reused, and makes the writer's size equal the
    // payload's. Reserving the exact size avoids regrowing the buffer while a large histogram is
    // written.
    out.bytes.clear();
    out.bytes.reserve(size);
    Writer w{out.bytes};
    std::size_t const at = w.beginCount();
    w.i16(static_cast<std::int16_t>(v.classVersion));
    if (v.h2) {
      writeTH2(w, *v.h2);
    } else {
      writeTH1(w, *v.h);
    }
    writeCells(w, v);
    w.endCount(at);
    // Catches a size function and a writer that have drifted apart, which would make payloadSize
    // and the limit check wrong. By now `out` has already been overwritten, so its contents must
    // not be used after this exception.
    if (w.size() != size) {
      throw std::logic_error(std::string("histogram '") + obj.GetName() + "': streamed " + std::to_string(w.size()) +
                             " bytes, expected " + std::to_string(size));
    }
  }

  void streamerInfoPayload(std::vector<std::string> const& classes, int keyLen, std::vector<std::uint8_t>& out)
  {
    // All names are resolved before `out` is cleared, so an unknown class throws without changing
    // it.
    std::vector<ClassInfo const*> infos;
    infos.reserve(classes.size());
    for (std::string const& name : classes) {
      ClassInfo const* c = findClass(name);
      if (c == nullptr) {
        throw std::invalid_argument("no streamer information for class '" + name + "'");
      }
      bool seen = false;
      // Keeps the first occurrence of each class and its place. The lists of a TH1F and a TH2F
      // together have 14 + 15 = 29 names but yield 16 infos, because they share the 13 common
      // classes.
      for (ClassInfo const* other : infos) {
        seen = seen || other == c;
      }
      if (!seen) {
        infos.push_back(c);
      }
    }

    out.clear();
    Writer w{out};
    ObjectAnyWriter any{w, keyLen};
    std::size_t const at = w.beginCount();
    w.i16(5);
    writeTObject(w, kPlainBits);
    w.string("");
    // Written after duplicates are removed, so it matches the number of items that follow.
    w.i32(static_cast<std::int32_t>(infos.size()));
    for (ClassInfo const* c : infos) {
      writeStreamerInfo(w, any, *c);
      w.u8(0); // the item's option: none
    }
    w.endCount(at);
  }

} // namespace root::io
