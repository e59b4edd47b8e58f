#include "TFile.h"
#include "TreeFormat.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little,
              "the tree file format is little-endian and is read by copying");

namespace {

  constexpr char kMagic[8] = {'K', 'E', 'L', 'O', 'T', 'R', 'E', 'E'};
  constexpr std::uint32_t kFormatVersion = 1;
  constexpr std::uint64_t kHeaderSize = 32;
  constexpr std::uint64_t kColumnAlignment = 64;

  // Reads the directory with bounds checks.
  class Cursor {
  public:
    Cursor(unsigned char const* data, std::uint64_t size) : data_{data}, size_{size} {}

    template <typename T>
    bool get(T& value)
    {
      if (size_ - pos_ < sizeof(T)) return false;
      std::memcpy(&value, data_ + pos_, sizeof(T));
      pos_ += sizeof(T);
      return true;
    }
    bool getString(std::string& s)
    {
      std::uint16_t n = 0;
      if (!get(n) || size_ - pos_ < n) return false;
      s.assign(reinterpret_cast<char const*>(data_ + pos_), n);
      pos_ += n;
      return true;
    }
    bool skip(std::uint64_t n)
    {
      if (size_ - pos_ < n) return false;
      pos_ += n;
      return true;
    }
    bool atEnd() const { return pos_ == size_; }

  private:
    unsigned char const* data_;
    std::uint64_t size_;
    std::uint64_t pos_ = 0;
  };

  template <typename T>
  void put(std::vector<unsigned char>& out, T value)
  {
    unsigned char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.insert(out.end(), bytes, bytes + sizeof(T));
  }

  void putString(std::vector<unsigned char>& out, std::string const& s)
  {
    put(out, static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }

  std::string upper(const char* s)
  {
    std::string out = s ? s : "";
    for (auto& c : out)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }

  std::uint64_t alignUp(std::uint64_t v) { return (v + kColumnAlignment - 1) / kColumnAlignment * kColumnAlignment; }

} // namespace

TFile::TFile(const char* fname, Option_t* option, const char* ftitle)
  : TNamed(fname, ftitle), fOption(upper(option))
{
  if (fOption.empty()) fOption = "READ";
  if (fName.empty()) {
    MakeZombie("TFile", "a file needs a name");
    return;
  }
  if (fOption == "READ")
    OpenForReading();
  else if (fOption == "RECREATE" || fOption == "NEW" || fOption == "CREATE")
    OpenForWriting(fOption);
  else
    MakeZombie("TFile", "option " + fOption + " is not one of READ, RECREATE, NEW, CREATE");
}

TFile::~TFile()
{
  Close();
}

TFile* TFile::Open(const char* name, Option_t* option)
{
  auto* f = new TFile(name, option);
  if (f->IsZombie()) {
    delete f;
    return nullptr;
  }
  return f;
}

void TFile::MakeZombie(const char* where, std::string const& text)
{
  fZombie = true;
  std::cerr << "Error in <TFile::" << where << ">: " << text << '\n';
  fTrees.clear();
  if (fMap != nullptr) {
    ::munmap(fMap, fMapSize);
    fMap = nullptr;
  }
  if (fFd >= 0) {
    ::close(fFd);
    fFd = -1;
  }
}

void TFile::OpenForReading()
{
  fFd = ::open(fName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fFd < 0) {
    if (errno == ENOENT)
      MakeZombie("TFile", "file " + fName + " does not exist");
    else
      MakeZombie("TFile", "cannot open file " + fName + ": " + std::strerror(errno));
    return;
  }
  struct stat st {};
  if (::fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    MakeZombie("TFile", "file " + fName + " is not a regular file");
    return;
  }
  fSize = st.st_size;
  if (static_cast<std::uint64_t>(fSize) < kHeaderSize) {
    MakeZombie("TFile", "file " + fName + " is not a tree file: it is shorter than the header (" +
                          std::to_string(fSize) + " bytes)");
    return;
  }
  fMapSize = static_cast<std::size_t>(fSize);
  fMap = ::mmap(nullptr, fMapSize, PROT_READ, MAP_PRIVATE, fFd, 0);
  if (fMap == MAP_FAILED) {
    fMap = nullptr;
    MakeZombie("TFile", "cannot map file " + fName + ": " + std::strerror(errno));
    return;
  }
  std::string why;
  if (!ParseDirectory(why)) MakeZombie("TFile", "file " + fName + " is not a tree file: " + why);
}

bool TFile::ParseDirectory(std::string& why)
{
  auto const* bytes = static_cast<unsigned char const*>(fMap);
  std::uint64_t const size = fMapSize;
  if (std::memcmp(bytes, kMagic, sizeof kMagic) != 0) {
    why = "wrong magic";
    return false;
  }
  std::uint32_t version = 0;
  std::memcpy(&version, bytes + 8, 4);
  if (version != kFormatVersion) {
    why = "format version " + std::to_string(version) + ", only version 1 is known";
    return false;
  }
  std::uint64_t dirOffset = 0, dirSize = 0;
  std::memcpy(&dirOffset, bytes + 16, 8);
  std::memcpy(&dirSize, bytes + 24, 8);
  if (dirOffset == 0) {
    why = "it has no directory (its writing never finished)";
    return false;
  }
  if (dirOffset < kHeaderSize || dirOffset > size || dirSize != size - dirOffset) {
    why = "the directory (" + std::to_string(dirSize) + " bytes at " + std::to_string(dirOffset) +
          ") does not end the file of " + std::to_string(size) + " bytes";
    return false;
  }

  Cursor in{bytes + dirOffset, dirSize};
  std::uint32_t nTrees = 0;
  if (!in.get(nTrees)) {
    why = "the directory is cut short";
    return false;
  }
  std::set<std::string> treeNames;
  for (std::uint32_t t = 0; t < nTrees; ++t) {
    TreeRecord rec;
    std::uint32_t nBranches = 0;
    if (!in.getString(rec.name) || !in.getString(rec.title) || !in.get(rec.entries) || !in.get(nBranches)) {
      why = "the directory is cut short";
      return false;
    }
    if (rec.name.empty() || !treeNames.insert(rec.name).second) {
      why = "a tree name is empty or repeated (\"" + rec.name + "\")";
      return false;
    }
    std::set<std::string> branchNames;
    for (std::uint32_t b = 0; b < nBranches; ++b) {
      BranchRecord br;
      std::uint8_t code = 0;
      if (!in.getString(br.name) || !in.get(code) || !in.skip(7) || !in.get(br.offset) || !in.get(br.size)) {
        why = "the directory is cut short";
        return false;
      }
      br.code = static_cast<char>(code);
      std::string const where = "branch " + br.name + " of tree " + rec.name;
      if (br.name.empty() || !branchNames.insert(br.name).second) {
        why = "a branch name of tree " + rec.name + " is empty or repeated (\"" + br.name + "\")";
        return false;
      }
      std::size_t const leaf = root::detail::leafSize(br.code);
      if (leaf == 0) {
        why = where + " has an unknown type letter (" + std::to_string(code) + ")";
        return false;
      }
      if (rec.entries > (dirOffset / leaf) || br.size != rec.entries * leaf) {
        why = where + ": " + std::to_string(br.size) + " bytes for " + std::to_string(rec.entries) +
              " entries of " + std::to_string(leaf) + " bytes";
        return false;
      }
      if (br.offset % kColumnAlignment != 0 || br.offset < kHeaderSize || br.offset > dirOffset ||
          br.size > dirOffset - br.offset) {
        why = where + ": its column (" + std::to_string(br.size) + " bytes at " + std::to_string(br.offset) +
              ") is not inside the data area or not aligned";
        return false;
      }
      rec.branches.push_back(std::move(br));
    }
    fRecords.push_back(std::move(rec));
  }
  if (!in.atEnd()) {
    why = "bytes left over after the directory";
    return false;
  }
  fTrees.resize(fRecords.size());
  return true;
}

void TFile::OpenForWriting(std::string const& mode)
{
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == "RECREATE" ? O_TRUNC : O_EXCL);
  fFd = ::open(fName.c_str(), flags, 0644);
  if (fFd < 0) {
    if (errno == EEXIST)
      MakeZombie("TFile", "file " + fName + " already exists");
    else
      MakeZombie("TFile", "cannot create file " + fName + ": " + std::strerror(errno));
    return;
  }
  fWritable = true;
  // Magic and version now; the directory's place at Close.
  unsigned char header[kHeaderSize] = {};
  std::memcpy(header, kMagic, sizeof kMagic);
  std::memcpy(header + 8, &kFormatVersion, 4);
  if (!WriteBytes(header, sizeof header, 0)) return;
  fSize = kHeaderSize;
}

bool TFile::WriteBytes(void const* data, std::size_t size, std::uint64_t at)
{
  auto const* p = static_cast<unsigned char const*>(data);
  while (size > 0) {
    ssize_t const n = ::pwrite(fFd, p, size, static_cast<off_t>(at));
    if (n < 0) {
      if (errno == EINTR) continue;
      MakeZombie("WriteBuffer", "error writing to file " + fName + ": " + std::strerror(errno));
      return false;
    }
    p += n;
    at += static_cast<std::uint64_t>(n);
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

Int_t TFile::WriteTObject(TObject const* obj, const char* name, Option_t* /*option*/, Int_t /*bufsize*/)
{
  if (!IsWritable()) {
    std::cerr << "Error in <TFile::WriteTObject>: file " << fName << " is not open for writing\n";
    return 0;
  }
  auto const* tree = dynamic_cast<TTree const*>(obj);
  if (tree == nullptr) {
    std::cerr << "Error in <TFile::WriteTObject>: only trees can be written to " << fName << '\n';
    return 0;
  }
  std::string const treeName = (name && *name) ? name : tree->GetName();
  if (treeName.empty() || treeName.size() > 0xFFFF) {
    std::cerr << "Error in <TFile::WriteTObject>: a tree needs a name of 1 to 65535 bytes\n";
    return 0;
  }
  for (auto const& r : fRecords)
    if (r.name == treeName) {
      std::cerr << "Error in <TFile::WriteTObject>: file " << fName << " already holds a tree " << treeName << '\n';
      return 0;
    }
  if (!tree->fFromFile && !tree->IsRectangular()) {
    std::cerr << "Error in <TFile::WriteTObject>: the branches of tree " << treeName
              << " hold different numbers of values\n";
    return 0;
  }

  TreeRecord rec;
  rec.name = treeName;
  rec.title = tree->GetTitle();
  if (rec.title.size() > 0xFFFF) rec.title.resize(0xFFFF);
  rec.entries = static_cast<std::uint64_t>(tree->GetEntries());
  std::uint64_t written = 0;
  for (auto const& b : tree->fBranches) {
    std::uint64_t const size = rec.entries * root::detail::leafSize(b->fCode);
    std::uint64_t const at = alignUp(static_cast<std::uint64_t>(fSize));
    unsigned char const* data = tree->fFromFile ? b->fColumn : b->fValues.data();
    if (size > 0 && !WriteBytes(data, static_cast<std::size_t>(size), at)) return 0;
    fSize = static_cast<Long64_t>(at + size);
    written += size;
    rec.branches.push_back({b->GetName(), b->fCode, at, size});
  }
  fRecords.push_back(std::move(rec));
  return static_cast<Int_t>(std::min<std::uint64_t>(written, 0x7FFFFFFF));
}

void TFile::Close(Option_t* /*option*/)
{
  if (fClosed || fZombie) return;
  fClosed = true;
  if (fWritable) {
    std::vector<unsigned char> dir;
    put(dir, static_cast<std::uint32_t>(fRecords.size()));
    for (auto const& r : fRecords) {
      putString(dir, r.name);
      putString(dir, r.title);
      put(dir, r.entries);
      put(dir, static_cast<std::uint32_t>(r.branches.size()));
      for (auto const& b : r.branches) {
        putString(dir, b.name);
        put(dir, static_cast<std::uint8_t>(b.code));
        dir.insert(dir.end(), 7, 0);
        put(dir, b.offset);
        put(dir, b.size);
      }
    }
    std::uint64_t const dirOffset = static_cast<std::uint64_t>(fSize);
    std::uint64_t const dirSize = dir.size();
    unsigned char place[16];
    std::memcpy(place, &dirOffset, 8);
    std::memcpy(place + 8, &dirSize, 8);
    if (!WriteBytes(dir.data(), dir.size(), dirOffset) || !WriteBytes(place, sizeof place, 16)) return;
    fSize = static_cast<Long64_t>(dirOffset + dirSize);
    int const rc = ::close(fFd);
    fFd = -1;
    if (rc != 0) MakeZombie("Close", "error closing file " + fName + ": " + std::strerror(errno));
    return;
  }
  fTrees.clear();
  if (fMap != nullptr) {
    ::munmap(fMap, fMapSize);
    fMap = nullptr;
  }
  if (fFd >= 0) {
    ::close(fFd);
    fFd = -1;
  }
}

TObject* TFile::Get(const char* namecycle)
{
  if (!IsOpen() || fWritable || namecycle == nullptr) return nullptr;
  std::string name = namecycle;
  if (auto const semi = name.find(';'); semi != std::string::npos) name.resize(semi);
  for (std::size_t i = 0; i < fRecords.size(); ++i) {
    auto const& r = fRecords[i];
    if (r.name != name) continue;
    if (!fTrees[i]) {
      std::vector<root::detail::ColumnView> columns;
      auto const* base = static_cast<unsigned char const*>(fMap);
      for (auto const& b : r.branches)
        columns.push_back({b.name, b.code, base + b.offset, fFd, static_cast<std::size_t>(b.offset)});
      fTrees[i].reset(new TTree(r.name.c_str(), r.title.c_str(), static_cast<Long64_t>(r.entries), columns));
    }
    return fTrees[i].get();
  }
  return nullptr;
}
