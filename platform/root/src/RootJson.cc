/*
 * Turns histograms into indented JSON text, in which each object names its class in a _typename
 * member, and stores that text on disk. One string is the shared output: nested writers append to
 * the same buffer, so an inner object or array must be complete before the outer one starts its
 * next member. For a whole file, directory paths first become a tree of folders, which is then
 * written recursively. Saving builds the full text in memory, writes it to a temporary file next
 * to the target and renames that into place.
 */
#include "RootJson.h"

#include "TH2.h"
#include "json_number.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <system_error>
#include <variant>

namespace root::detail {

// Writes one JSON object member by member, one member per line.
class ObjectWriter {
public:
  // The opening brace and _typename go out at once, so every later member follows a comma. There
  // is no destructor to finish the object: close() must be called once, after the last member.
  ObjectWriter(std::string& out, int depth, std::string_view type) : out_(out), depth_(depth)
  {
    out_ += '{';
    appendJsonString(key("_typename"), type);
  }

  // Starts a member and returns the text to append its value to.
  std::string& key(std::string_view name)
  {
    // The comma goes before a member rather than after it, since the writer can't know which
    // member will be the last.
    if (!first_) {
      out_ += ',';
    }
    first_ = false;
    newline(depth_ + 1);
    appendJsonString(out_, name);
    out_ += ": ";
    return out_;
  }
  // Depth of the values of the members.
  int inner() const { return depth_ + 1; }

  template <class T>
  void number(std::string_view name, T value)
  {
    appendJsonNumber(key(name), value);
  }
  void string(std::string_view name, std::string_view value) { appendJsonString(key(name), value); }
  void boolean(std::string_view name, bool value) { key(name) += value ? "true" : "false"; }
  // The text is appended unquoted and unescaped, so json must already be valid JSON, such as "[]"
  // or "null".
  void raw(std::string_view name, std::string_view json) { key(name) += json; }

  void close()
  {
    newline(depth_);
    out_ += '}';
  }

  // Indents by two spaces per level. It is also used for array elements, which have no key.
  void newline(int depth)
  {
    out_ += '\n';
    out_.append(2 * static_cast<std::size_t>(depth), ' ');
  }

private:
  std::string& out_;
  int depth_;
  bool first_ = true;
};

struct HistogramJsonAccess {
  static void writeObject(ObjectWriter& w, TObject const& o)
  {
    w.number("fUniqueID", o.GetUniqueID());
    w.number("fBits", o.GetBits());
  }

  static void writeNamed(ObjectWriter& w, TNamed const& n)
  {
    writeObject(w, n);
    w.string("fName", n.GetName());
    w.string("fTitle", n.GetTitle());
  }

  static void writeAxis(std::string& out, TAxis const& a, int depth)
  {
    ObjectWriter w(out, depth, "TAxis");
    writeNamed(w, a);
    w.number("fNdivisions", a.GetNdivisions());
    w.number("fAxisColor", a.GetAxisColor());
    w.number("fLabelColor", a.GetLabelColor());
    w.number("fLabelFont", a.GetLabelFont());
    w.number("fLabelOffset", a.GetLabelOffset());
    w.number("fLabelSize", a.GetLabelSize());
    w.number("fTickLength", a.GetTickLength());
    w.number("fTitleOffset", a.GetTitleOffset());
    w.number("fTitleSize", a.GetTitleSize());
    w.number("fTitleColor", a.GetTitleColor());
    w.number("fTitleFont", a.GetTitleFont());
    w.number("fNbins", a.GetNbins());
    w.number("fXmin", a.GetXmin());
    w.number("fXmax", a.GetXmax());
    w.raw("fXbins", "[]");
    w.number("fFirst", 0);
    w.number("fLast", 0);
    w.number("fBits2", 0);
    w.boolean("fTimeDisplay", a.GetTimeDisplay());
    w.string("fTimeFormat", a.GetTimeFormat());
    w.raw("fLabels", "null");
    w.raw("fModLabs", "null");
    w.close();
  }

  static void writeHistogram(std::string& out, TH1 const& h, int depth)
  {
    ObjectWriter w(out, depth, h.ClassName());
    writeNamed(w, h);
    w.number("fLineColor", h.GetLineColor());
    w.number("fLineStyle", h.GetLineStyle());
    w.number("fLineWidth", h.GetLineWidth());
    w.number("fFillColor", h.GetFillColor());
    w.number("fFillStyle", h.GetFillStyle());
    w.number("fMarkerColor", h.GetMarkerColor());
    w.number("fMarkerStyle", h.GetMarkerStyle());
    w.number("fMarkerSize", h.GetMarkerSize());
    w.number("fNcells", h.fNcells);
    // key() returns the shared buffer, so the axis object lands right after its member name, one
    // level deeper than the histogram.
    writeAxis(w.key("fXaxis"), h.fXaxis, w.inner());
    writeAxis(w.key("fYaxis"), h.fYaxis, w.inner());
    writeAxis(w.key("fZaxis"), h.fZaxis, w.inner());
    w.number("fBarOffset", h.fBarOffset);
    w.number("fBarWidth", h.fBarWidth);
    w.number("fEntries", h.fEntries);
    w.number("fTsumw", h.fTsumw);
    w.number("fTsumw2", h.fTsumw2);
    w.number("fTsumwx", h.fTsumwx);
    w.number("fTsumwx2", h.fTsumwx2);
    w.number("fMaximum", h.fMaximum);
    w.number("fMinimum", h.fMinimum);
    w.number("fNormFactor", h.fNormFactor);
    w.raw("fContour", "[]");
    // sumw2 refers to the whole output, not to a separate string; no other member may start until
    // the closing bracket is in. An empty fSumw2 gives "[]".
    std::string& sumw2 = w.key("fSumw2");
    sumw2 += '[';
    for (std::size_t i = 0; i < h.fSumw2.size(); ++i) {
      if (i != 0) {
        sumw2 += ',';
      }
      appendJsonNumber(sumw2, h.fSumw2[i]);
    }
    sumw2 += ']';
    w.string("fOption", h.fOption);
    writeEmptyList(w.key("fFunctions"), w.inner());
    w.number("fBufferSize", 0);
    w.raw("fBuffer", "[]");
    w.number("fBinStatErrOpt", h.fBinStatErrOpt);
    w.number("fStatOverflows", h.fStatOverflows);
    // Two-dimensional histograms carry four more members, placed between the common ones and the
    // cell array.
    if (auto const* h2 = dynamic_cast<TH2 const*>(&h)) {
      w.number("fScalefactor", h2->fScalefactor);
      w.number("fTsumwy", h2->fTsumwy);
      w.number("fTsumwy2", h2->fTsumwy2);
      w.number("fTsumwxy", h2->fTsumwxy);
    }
    h.AppendArrayJson(w.key("fArray"));
    w.close();
  }

  static void writeEmptyList(std::string& out, int depth)
  {
    ObjectWriter w(out, depth, "TList");
    w.string("name", "TList");
    w.raw("arr", "[]");
    w.raw("opt", "[]");
    w.close();
  }
};

namespace {

// A node of the output tree. It owns its subfolders but only borrows the histograms, which must
// outlive it; items keep their insertion order, folders and histograms mixed.
struct Folder {
  std::string name;
  std::vector<std::variant<std::unique_ptr<Folder>, TH1 const*>> items;

  // Finds the subfolder of that name or appends a new one. Histograms are passed over, so one with
  // the same name does not count as a match. The reference stays valid when items grows, because
  // each subfolder is a separate heap object.
  Folder& child(std::string_view childName)
  {
    for (auto& item : items) {
      if (auto* f = std::get_if<std::unique_ptr<Folder>>(&item); f && (*f)->name == childName) {
        return **f;
      }
    }
    auto& added = std::get<std::unique_ptr<Folder>>(items.emplace_back(std::make_unique<Folder>()));
    added->name = childName;
    return *added;
  }
};

// Recurses through the subfolders. With depth 0 the list's members sit at level 2 and its elements
// at level 3, which is 6 spaces.
void writeFolder(std::string& out, Folder const& folder, int depth)
{
  ObjectWriter w(out, depth, "TFolder");
  w.number("fUniqueID", 0);
  w.number("fBits", 0);
  w.string("fName", folder.name);
  w.string("fTitle", folder.name);
  {
    ObjectWriter list(w.key("fFolders"), w.inner(), "TList");
    list.string("name", "TList");
    std::string& arr = list.key("arr");
    arr += '[';
    bool first = true;
    for (auto const& item : folder.items) {
      if (!first) {
        arr += ',';
      }
      first = false;
      list.newline(list.inner() + 1);
      if (auto const* sub = std::get_if<std::unique_ptr<Folder>>(&item)) {
        writeFolder(arr, **sub, list.inner() + 1);
      } else {
        HistogramJsonAccess::writeHistogram(arr, *std::get<TH1 const*>(item), list.inner() + 1);
      }
    }
    if (!folder.items.empty()) {
      list.newline(list.inner());
    }
    arr += ']';
    std::string& opt = list.key("opt");
    opt += '[';
    // opt runs parallel to arr, with one empty string per item: three items give ["","",""].
    for (std::size_t i = 0; i < folder.items.size(); ++i) {
      opt += i == 0 ? "\"\"" : ",\"\"";
    }
    opt += ']';
    list.close();
  }
  w.boolean("fIsOwner", false);
  w.close();
}

} // namespace
} // namespace root::detail

namespace root {

std::string toRootJson(TH1 const& histogram)
{
  std::string out;
  detail::HistogramJsonAccess::writeHistogram(out, histogram, 0);
  out += '\n';
  return out;
}

// The text is produced only after the tree is complete, so a null histogram throws before any
// output exists. A directory without histograms still appears as a folder.
std::string histogramFileJson(HistogramDirectories const& directories, std::string_view fileName)
{
  detail::Folder top;
  top.name = fileName;
  for (auto const& [path, histograms] : directories) {
    detail::Folder* folder = &top;
    std::string_view rest = path;
    // Walks the path one segment at a time, skipping empty ones: "/a//b/" leads to b inside a, and
    // an empty path stays at the top. Paths with a common prefix share its folders.
    while (!rest.empty()) {
      auto const slash = rest.find('/');
      std::string_view const segment = rest.substr(0, slash);
      rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
      if (!segment.empty()) {
        folder = &folder->child(segment);
      }
    }
    for (TH1 const* h : histograms) {
      if (h == nullptr) {
        throw std::invalid_argument("histogram file: null histogram in directory '" + path + "'");
      }
      folder->items.emplace_back(h);
    }
  }
  std::string out;
  detail::writeFolder(out, top, 0);
  out += '\n';
  return out;
}

namespace {

std::filesystem::path temporaryBeside(std::filesystem::path const& path)
{
  std::filesystem::path tmp = path;
  // Appends to the file name itself, so "out/h.json" becomes "out/h.json.tmp". Staying in the same
  // folder lets the later rename work within one file system.
  tmp += ".tmp";
  return tmp;
}

} // namespace

void checkHistogramFileWritable(std::filesystem::path const& path)
{
  std::error_code ec;
  if (std::filesystem::is_directory(path, ec)) {
    throw std::runtime_error("histogram file " + path.string() + ": it is a folder");
  }
  // The same steps as writeHistogramFile's first: create the temporary file.
  auto const tmp = temporaryBeside(path);
  // Remembered so that only a temporary file created by this check is removed again.
  bool const existed = std::filesystem::exists(tmp, ec);
  {
    // Append mode creates a missing file but leaves the content of an existing one alone.
    std::ofstream file(tmp, std::ios::binary | std::ios::app);
    if (!file) {
      throw std::runtime_error("histogram file " + path.string() + ": cannot create " + tmp.string() + ": " +
                               std::strerror(errno));
    }
  }
  if (!existed) {
    std::filesystem::remove(tmp, ec);
  }
}

void writeHistogramFile(std::filesystem::path const& path, HistogramDirectories const& directories)
{
  // Built before any file is opened, so a null histogram throws with the disk untouched.
  std::string const text = histogramFileJson(directories, path.filename().string());
  auto const tmp = temporaryBeside(path);
  auto fail = [&](std::string const& what, int err) {
    throw std::runtime_error("histogram file " + path.string() + ": " + what + ": " + std::strerror(err));
  };
  {
    std::ofstream file(tmp, std::ios::binary | std::ios::trunc);
    if (!file) {
      fail("cannot open " + tmp.string(), errno);
    }
    file.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Closed explicitly because the last buffered bytes may be written only now; the destructor
    // would hide a failure from the test below.
    file.close();
    if (!file) {
      // Saved first, since removing the file may change errno.
      int const err = errno;
      std::error_code ignored;
      std::filesystem::remove(tmp, ignored);
      fail("cannot write " + tmp.string(), err);
    }
  }
  std::error_code ec;
  // Until this succeeds, an earlier file at path keeps its content; a failure removes the
  // temporary file and throws.
  std::filesystem::rename(tmp, path, ec);
  if (ec) {
    std::error_code ignored;
    std::filesystem::remove(tmp, ignored);
    throw std::runtime_error("histogram file " + path.string() + ": cannot rename " + tmp.string() + ": " +
                             ec.message());
  }
}

} // namespace root
