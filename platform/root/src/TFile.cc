/*
 * Reads and writes two kinds of file: a compact column format for trees, read back through a
 * memory mapping, and ROOT files for histograms and directories, which are written but not read. A
 * file opened for writing stays undecided until its first object, then fKind fixes the layout and
 * objects of the other kind are refused. In write mode fSize is the append position, and it moves
 * on once a record's bytes are written. Values that depend on later positions, such as the
 * directory's place, the keys lists and the header, are filled in by Close, so a file is complete
 * only after Close. A failed write goes through MakeZombie, which releases the descriptor and
 * makes Close skip the finishing steps.
 */
#include "TFile.h"
#include "RootFileLayout.h"
#include "TreeFormat.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstring>
#include <ctime>
#include <exception>
#include <iostream>
#include <set>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

static_assert(std::endian::native == std::endian::little,
              "the tree file format is little-endian and is read by copying");

namespace {

  constexpr char kMagic[8] = {'K', 'E', 'L', 'O', 'T', 'R', 'E', 'E'};
  constexpr std::uint32_t kFormatVersion = 1;
  // Magic in bytes 0 to 7, version in 8 to 11, four zero bytes, then the directory's offset at 16
  // and its size at 24.
  constexpr std::uint64_t kHeaderSize = 32;
  // Column offsets are multiples of this. A mapping starts on a page boundary, so a column's
  // values are aligned in memory too.
  constexpr std::uint64_t kColumnAlignment = 64;

  // Reads the directory with bounds checks.
  class Cursor {
  public:
    // The bytes are borrowed, so they must stay mapped while the cursor is in use.
    Cursor(unsigned char const* data, std::uint64_t size) : data_{data}, size_{size} {}

    template <typename T>
    bool get(T& value)
    {
      // pos_ never passes size_, so this difference cannot wrap, whereas pos_ + n could for a huge
      // n. The same form is used in getString and skip.
      if (size_ - pos_ < sizeof(T)) return false;
      std::memcpy(&value, data_ + pos_, sizeof(T));
      pos_ += sizeof(T);
      return true;
    }
    // A string is a 16-bit length followed by that many bytes, without a terminator. On failure
    // the length may already be consumed, so the caller has to give up on the directory.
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

  // Counterpart of Cursor::getString. The prefix has 16 bits, so s may hold at most 65535 bytes if
  // it is to be read back.
  void putString(std::vector<unsigned char>& out, std::string const& s)
  {
    put(out, static_cast<std::uint16_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
  }

  // Null gives an empty string, which the constructor then turns into READ. The cast to unsigned
  // char is needed because toupper is undefined for negative values.
  std::string upper(const char* s)
  {
    std::string out = s ? s : "";
    for (auto& c : out)
      c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  }

  // Rounds up to a multiple of 64: 33 becomes 96 / 64 * 64 = 64, and 64 stays 64 because 127 / 64
  // is 1.
  std::uint64_t alignUp(std::uint64_t v) { return (v + kColumnAlignment - 1) / kColumnAlignment * kColumnAlignment; }

} // namespace

// ---------------------------------------------------------------- layout

std::uint32_t root::io::datimeNow()
{
  // Packs local time into 32 bits, from the top: 6 bits of year, 4 of month, 5 of day, 5 of hour,
  // 6 of minute and 6 of second.
  std::time_t const now = std::time(nullptr);
  std::tm t{};
  ::localtime_r(&now, &t);
  // tm_year counts from 1900, so subtracting 95 gives years since 1995: 2024 is 124 - 95 = 29.
  // Earlier years become 0, and six bits last until 2058.
  auto const year = static_cast<std::uint32_t>(std::max(t.tm_year - 95, 0));
  // tm_mon starts at 0, hence the + 1. A leap second, 60, is stored as 59.
  return year << 26 | static_cast<std::uint32_t>(t.tm_mon + 1) << 22 | static_cast<std::uint32_t>(t.tm_mday) << 17 |
         static_cast<std::uint32_t>(t.tm_hour) << 12 | static_cast<std::uint32_t>(t.tm_min) << 6 |
         static_cast<std::uint32_t>(std::min(t.tm_sec, 59));
}

// Appends the record that describes a directory. It takes the same number of bytes in the small
// and the large form, so FinishDirectory can overwrite the first version in place even if the keys
// list has meanwhile landed beyond startBig.
void root::io::appendDirectoryRecord(std::vector<std::uint8_t>& out, DirectoryState const& dir,
                                     std::uint32_t datimeM, std::uint32_t nbytesKeys, std::uint64_t seekKeys,
                                     Long64_t startBig)
{
  auto const beyond = [startBig](std::uint64_t seek) { return static_cast<std::int64_t>(seek) > startBig; };
  // One offset beyond the threshold widens all three, because a reader learns their width from the
  // version number alone, 5 or 1005.
  bool const large = beyond(dir.seekDir) || beyond(dir.seekParent) || beyond(seekKeys);
  std::size_t const at = out.size();
  Writer w{out};
  w.i16(static_cast<std::int16_t>(large ? 1005 : 5));
  w.u32(dir.datimeC);
  w.u32(datimeM);
  w.u32(nbytesKeys);
  w.u32(dir.nbytesName);
  if (large) {
    w.u64(dir.seekDir);
    w.u64(dir.seekParent);
    w.u64(seekKeys);
  }
  else {
    w.u32(static_cast<std::uint32_t>(dir.seekDir));
    w.u32(static_cast<std::uint32_t>(dir.seekParent));
    w.u32(static_cast<std::uint32_t>(seekKeys));
  }
  w.i16(1); // TUUID version
  w.raw(dir.uuid.data(), dir.uuid.size());
  // The small form takes 48 bytes up to here and the large one 60, as three offsets grow by 4
  // bytes each.
  w.zeros(at + kDirectoryRecordSize - out.size()); // small form: room for 8-byte seeks
}

// Appends the file header, filled with zeros up to kHeaderArea. MakeRootFile writes it early and
// FinishRootFile writes it again at offset 0, so both forms must cover the same bytes.
void root::io::appendFileHeader(std::vector<std::uint8_t>& out, HeaderFields const& h, Long64_t startBig)
{
  // The end of the file decides alone, since the other offsets in the header lie before it.
  bool const large = static_cast<std::int64_t>(h.end) > startBig;
  std::size_t const at = out.size();
  Writer w{out};
  w.raw("root", 4);
  // Adding 1000000 to the version tells readers that the offsets are 8 bytes wide. The byte with 8
  // or 4 further down has to agree with it.
  w.i32(kFileVersion + (large ? 1000000 : 0));
  w.u32(static_cast<std::uint32_t>(kBegin));
  if (large) {
    w.u64(h.end);
    w.u64(h.seekFree);
  }
  else {
    w.u32(static_cast<std::uint32_t>(h.end));
    w.u32(static_cast<std::uint32_t>(h.seekFree));
  }
  w.u32(h.nbytesFree);
  w.u32(h.nfree);
  w.u32(h.nbytesName);
  w.u8(large ? 8 : 4);
  w.i32(h.compress);
  if (large)
    w.u64(h.seekInfo);
  else
    w.u32(static_cast<std::uint32_t>(h.seekInfo));
  w.u32(h.nbytesInfo);
  w.i16(1); // TUUID version
  w.raw(h.uuid.data(), h.uuid.size());
  w.zeros(at + kHeaderArea - out.size());
}

std::array<std::uint8_t, 16> root::io::FileState::newUuid()
{
  // A random (version 4) UUID.
  std::array<std::uint8_t, 16> u{};
  // Each 64-bit random number supplies eight bytes, lowest first, so two numbers fill the array.
  for (std::size_t i = 0; i < u.size(); i += 8) {
    std::uint64_t r = random();
    for (std::size_t k = 0; k < 8; ++k, r >>= 8)
      u[i + k] = static_cast<std::uint8_t>(r);
  }
  // The high half of byte 6 holds the version, so 0xAB becomes 0x4B. The top two bits of byte 8
  // hold the variant, binary 10, so 0xFF becomes 0xBF.
  u[6] = static_cast<std::uint8_t>((u[6] & 0x0F) | 0x40);
  u[8] = static_cast<std::uint8_t>((u[8] & 0x3F) | 0x80);
  return u;
}

namespace {

  using root::io::KeyFields;

  // ROOT keeps at most 32000 characters of a key's title.
  KeyFields clampTitle(KeyFields k)
  {
    // NextKeyLength and AppendRecord both pass their keys through here, so a key length computed
    // ahead matches the key that is written.
    if (k.title.size() > root::io::kMaxKeyTitle) k.title = k.title.substr(0, root::io::kMaxKeyTitle);
    return k;
  }

  void report(const char* kind, std::string const& where, std::string const& text)
  {
    std::cerr << kind << " in <" << where << ">: " << text << '\n';
  }

} // namespace

// ---------------------------------------------------------------- TFile

TFile::TFile(const char* fname, Option_t* option, const char* ftitle, Int_t compress)
  : TDirectoryFile(fname, ftitle), fOption(upper(option)), fCompress(compress)
{
  // The top directory is its own file. A constructor that fails leaves a zombie rather than
  // throwing, so callers must check IsZombie or use Open.
  fFile = this;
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
  // As in ROOT, a file that opened becomes the current directory.
  if (!fZombie) cd();
}

TFile::~TFile()
{
  // Returns at once if the file was closed before, so an explicit Close followed by deletion
  // writes nothing twice.
  Close();
  // Subdirectories that someone took out of the file outlive it.
  if (fRoot)
    for (TDirectoryFile* d : fRoot->directories) {
      // Without this a surviving directory would keep pointers to the destroyed file.
      d->fFile = nullptr;
      d->fMother = nullptr;
    }
}

// Turns a failed open into a null pointer, so the caller never receives a zombie. The caller owns
// the returned file.
TFile* TFile::Open(const char* name, Option_t* option, const char* ftitle, Int_t compress)
{
  auto* f = new TFile(name, option, ftitle, compress);
  if (f->IsZombie()) {
    delete f;
    return nullptr;
  }
  return f;
}

// Reports the error and gives up the file's resources. The handles are reset to null and -1, so a
// later Close does not release them a second time, and fZombie keeps Close from writing anything
// more.
void TFile::MakeZombie(const char* where, std::string const& text)
{
  fZombie = true;
  report("Error", std::string("TFile::") + where, text);
  // The trees hold pointers into the mapping, so they go before it is unmapped. Pointers that Get
  // returned end here too.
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

// Returns a setting that this build can honour. Settings are algorithm * 100 + level, so 505
// splits into 5 and 5 and, not being zlib, becomes 105 with a warning. A plain 7 has algorithm 0
// and passes unchanged.
Int_t TFile::CheckedCompression(Int_t settings, const char* where) const
{
  using ROOT::RCompressionSetting;
  if (settings < 0) {
    report("Warning", where,
           "compression setting " + std::to_string(settings) + " is not valid; file " + fName +
             " uses 101 (zlib, level 1)");
    return RCompressionSetting::EDefaults::kUseCompiledDefault;
  }
  Int_t const algorithm = settings / 100;
  Int_t const level = settings % 100;
  if (algorithm == RCompressionSetting::EAlgorithm::kUseGlobal || algorithm == RCompressionSetting::EAlgorithm::kZLIB)
    return settings;
  report("Warning", where,
         "only zlib is available; file " + fName + " uses zlib at level " + std::to_string(level) +
           " instead of compression setting " + std::to_string(settings));
  return 100 * RCompressionSetting::EAlgorithm::kZLIB + level;
}

void TFile::SetCompressionSettings(Int_t settings)
{
  fCompress = CheckedCompression(settings, "TFile::SetCompressionSettings");
}

void TFile::SetCompressionLevel(Int_t level)
{
  // The clamp keeps the level from spilling into the hundreds, which hold the algorithm: 101 with
  // level 9 gives 1 * 100 + 9 = 109.
  level = std::clamp(level, 0, 99);
  fCompress = fCompress / 100 * 100 + level;
}

void TFile::OpenForReading()
{
  // The descriptor stays open after mapping because Get hands it to the columns along with their
  // offsets.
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
  char magic[4] = {};
  // Tested before the length, so even a very short ROOT file gets the message that names its kind.
  if (::pread(fFd, magic, sizeof magic, 0) == static_cast<ssize_t>(sizeof magic) &&
      std::memcmp(magic, "root", sizeof magic) == 0) {
    MakeZombie("TFile", "file " + fName + " is a ROOT file of histograms; this build reads back only files of trees");
    return;
  }
  // ParseDirectory reads the header fields without bounds checks and relies on this test. It also
  // keeps an empty file away from mmap, which rejects length 0.
  if (static_cast<std::uint64_t>(fSize) < kHeaderSize) {
    MakeZombie("TFile", "file " + fName + " is not a tree file: it is shorter than the header (" +
                          std::to_string(fSize) + " bytes)");
    return;
  }
  fMapSize = static_cast<std::size_t>(fSize);
  fMap = ::mmap(nullptr, fMapSize, PROT_READ, MAP_PRIVATE, fFd, 0);
  if (fMap == MAP_FAILED) {
    // MAP_FAILED is not null, so it has to be replaced or MakeZombie would try to unmap it.
    fMap = nullptr;
    MakeZombie("TFile", "cannot map file " + fName + ": " + std::strerror(errno));
    return;
  }
  std::string why;
  if (!ParseDirectory(why)) MakeZombie("TFile", "file " + fName + " is not a tree file: " + why);
}

// Checks the header and the whole directory before a column pointer is formed, which is why Get
// can add offsets to the mapping without tests of its own. On failure it puts the reason into why,
// and the caller makes the file a zombie.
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
  // WriteTree leaves this field zero and FinishTreeFile sets it after the directory is written, so
  // zero marks a file that was not closed properly.
  if (dirOffset == 0) {
    why = "it has no directory (its writing never finished)";
    return false;
  }
  // dirOffset is compared with size first, so the subtraction cannot wrap. The directory must
  // reach exactly to the last byte: at offset 960 of a 1000-byte file its size has to be 40.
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
    // Get looks trees up by name and stops at the first match, so a repeated name would hide the
    // later tree.
    if (rec.name.empty() || !treeNames.insert(rec.name).second) {
      why = "a tree name is empty or repeated (\"" + rec.name + "\")";
      return false;
    }
    std::set<std::string> branchNames;
    for (std::uint32_t b = 0; b < nBranches; ++b) {
      BranchRecord br;
      std::uint8_t code = 0;
      // The seven skipped bytes are the padding that FinishTreeFile writes after the type letter.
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
      // An unknown letter has size 0 and must be refused before the division below.
      if (leaf == 0) {
        why = where + " has an unknown type letter (" + std::to_string(code) + ")";
        return false;
      }
      // The first test bounds entries so that the product in the second cannot overflow. With
      // 4-byte values and the directory at 1024, at most 256 entries pass, and 100 entries need a
      // size of exactly 400.
      if (rec.entries > (dirOffset / leaf) || br.size != rec.entries * leaf) {
        why = where + ": " + std::to_string(br.size) + " bytes for " + std::to_string(rec.entries) +
              " entries of " + std::to_string(leaf) + " bytes";
        return false;
      }
      // The offset is compared with dirOffset before the subtraction, so that cannot wrap. An
      // empty column may start right at dirOffset, which is where WriteTree can place one when a
      // tree has no entries.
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
  // The counts inside the directory must use up exactly the size given in the header.
  if (!in.atEnd()) {
    why = "bytes left over after the directory";
    return false;
  }
  // One empty slot per record, at the same index. Get builds the tree in a slot on first request.
  fTrees.resize(fRecords.size());
  return true;
}

void TFile::OpenForWriting(std::string const& mode)
{
  // RECREATE empties an existing file. NEW and CREATE use O_EXCL, so the call fails if the name
  // exists, with no gap between checking and creating.
  int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == "RECREATE" ? O_TRUNC : O_EXCL);
  fFd = ::open(fName.c_str(), flags, 0644);
  if (fFd < 0) {
    if (errno == EEXIST)
      MakeZombie("TFile", "file " + fName + " already exists");
    else
      MakeZombie("TFile", "cannot create file " + fName + ": " + std::strerror(errno));
    return;
  }
  // Set only once the file is open, so a failed open is not treated as a file to finish.
  fWritable = true;
  fCompress = CheckedCompression(fCompress, "TFile::TFile");
  // What the file turns into, and so its first bytes, waits for the first
  // object; the top directory's date and identity are those of now.
  fRoot = std::make_unique<root::io::FileState>();
  fRoot->startBig = root::io::startBigFile();
  // Two 32-bit draws fill both halves of the seed, and the process id is mixed into it.
  fRoot->random.seed((static_cast<std::uint64_t>(std::random_device{}()) << 32) ^ std::random_device{}() ^
                     static_cast<std::uint64_t>(::getpid()));
  fState->datimeC = root::io::datimeNow();
  fState->uuid = fRoot->newUuid();
}

bool TFile::WriteBytes(void const* data, std::size_t size, std::uint64_t at)
{
  // A single buffer goes as the head with an empty second part, so both overloads share one retry
  // loop.
  return WriteBytes(data, size, nullptr, 0, at);
}

// Writes two buffers back to back at a given offset, without joining them in memory first. The
// system may accept fewer bytes than asked, so the loop goes on from where the last call stopped.
// Returns false after making the file a zombie.
bool TFile::WriteBytes(void const* head, std::size_t headSize, void const* data, std::size_t dataSize,
                       std::uint64_t at)
{
  // iovec has no const form, but pwritev only reads the buffers.
  iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(data), dataSize}};
  iovec* part = parts;
  int count = dataSize > 0 ? 2 : 1;
  while (count > 0) {
    // Steps past an empty part, and past one that the previous call finished exactly. After the
    // last part count reaches 0 and the loop ends.
    if (part->iov_len == 0) {
      ++part;
      --count;
      continue;
    }
    ssize_t const n = ::pwritev(fFd, part, count, static_cast<off_t>(at));
    if (n < 0) {
      // An interrupted call wrote nothing, so the same call is repeated.
      if (errno == EINTR) continue;
      MakeZombie("WriteBuffer", "error writing to file " + fName + ": " + std::strerror(errno));
      return false;
    }
    // Without this a call that makes no progress would be repeated forever.
    if (n == 0) {
      MakeZombie("WriteBuffer", "error writing to file " + fName + ": nothing could be written");
      return false;
    }
    at += static_cast<std::uint64_t>(n);
    // Moves the parts forward by n bytes. With 50 bytes of head, 100 of data and n = 70, the first
    // pass uses up the head and leaves 20, and the second moves the data pointer by 20, so 80
    // bytes remain.
    for (auto left = static_cast<std::size_t>(n); left > 0;) {
      std::size_t const take = std::min(left, part->iov_len);
      part->iov_base = static_cast<char*>(part->iov_base) + take;
      part->iov_len -= take;
      left -= take;
      if (part->iov_len == 0 && left > 0) {
        ++part;
        --count;
      }
    }
  }
  return true;
}

Int_t TFile::WriteTObject(TObject const* obj, const char* name, Option_t* option, Int_t bufsize)
{
  // The object's dynamic type picks the format. For a tree, option and bufsize have no effect.
  if (auto const* tree = dynamic_cast<TTree const*>(obj)) return WriteTree(*tree, name);
  return TDirectoryFile::WriteTObject(obj, name, option, bufsize);
}

// Writes the closing records while the descriptor is still open, then releases the descriptor, the
// trees, the mapping and the objects in that order. A zombie skips the writing but still goes
// through the cleanup.
void TFile::Close(Option_t* /*option*/)
{
  if (fClosed) return;
  if (fWritable && !fZombie) {
    // A file that is still undecided takes the other branch and becomes an empty ROOT file.
    if (fKind == Kind::kTreeFile)
      FinishTreeFile();
    else
      FinishRootFile();
  }
  fClosed = true;
  if (fFd >= 0) {
    int const rc = ::close(fFd);
    // Reset before the error is reported, since MakeZombie would otherwise close the descriptor
    // again.
    fFd = -1;
    // An error delayed by the system may show up first at close, so for a written file it counts
    // as a failed write. A file that already failed is not reported twice.
    if (rc != 0 && fWritable && !fZombie) MakeZombie("Close", "error closing file " + fName + ": " + std::strerror(errno));
  }
  fTrees.clear();
  if (fMap != nullptr) {
    ::munmap(fMap, fMapSize);
    fMap = nullptr;
  }
  // Nothing is written any more; the objects in memory go.
  fState->finished = true;
  if (fRoot)
    for (TDirectoryFile* d : fRoot->directories)
      d->fState->finished = true;
  // Histograms made later would otherwise try to join a closed file.
  if (gDirectory == this) gDirectory = nullptr;
  DeleteObjects();
}

// ---------------------------------------------------------------- trees

Int_t TFile::WriteTree(TTree const& tree, const char* name)
{
  // Appends the columns of a tree and remembers where they are; the directory follows at Close.
  // Returns the number of column bytes, or 0 on failure. A tree without entries also returns 0
  // although it is recorded.
  if (!IsWritable()) {
    std::cerr << "Error in <TFile::WriteTObject>: file " << fName << " is not open for writing\n";
    return 0;
  }
  std::string const treeName = (name && *name) ? name : tree.GetName();
  if (fKind == Kind::kRootFile) {
    std::cerr << "Error in <TFile::WriteTObject>: file " << fName << " is a ROOT file of histograms; tree "
              << treeName << " cannot be written into it (trees and histograms cannot share a file)\n";
    return 0;
  }
  // The directory stores string lengths in 16 bits.
  if (treeName.empty() || treeName.size() > 0xFFFF) {
    std::cerr << "Error in <TFile::WriteTObject>: a tree needs a name of 1 to 65535 bytes\n";
    return 0;
  }
  // ParseDirectory rejects a file with a repeated tree name, so a second one must not get in.
  for (auto const& r : fRecords)
    if (r.name == treeName) {
      std::cerr << "Error in <TFile::WriteTObject>: file " << fName << " already holds a tree " << treeName << '\n';
      return 0;
    }
  // The file keeps one entry count per tree, so columns of different lengths cannot be described.
  // Trees read from a file already passed the size check in ParseDirectory.
  if (!tree.fFromFile && !tree.IsRectangular()) {
    std::cerr << "Error in <TFile::WriteTObject>: the branches of tree " << treeName
              << " hold different numbers of values\n";
    return 0;
  }
  // Reached after the checks above, so a refused tree leaves the file undecided and a histogram
  // may still come first.
  if (fKind == Kind::kUndecided) {
    // Magic and version now; the directory's place at Close.
    unsigned char header[kHeaderSize] = {};
    std::memcpy(header, kMagic, sizeof kMagic);
    std::memcpy(header + 8, &kFormatVersion, 4);
    if (!WriteBytes(header, sizeof header, 0)) return 0;
    fKind = Kind::kTreeFile;
    fSize = kHeaderSize;
  }

  TreeRecord rec;
  rec.name = treeName;
  rec.title = tree.GetTitle();
  // Unlike an overlong name, an overlong title is cut rather than refused.
  if (rec.title.size() > 0xFFFF) rec.title.resize(0xFFFF);
  rec.entries = static_cast<std::uint64_t>(tree.GetEntries());
  std::uint64_t written = 0;
  for (auto const& b : tree.fBranches) {
    std::uint64_t const size = rec.entries * root::detail::leafSize(b->fCode);
    // With 3 entries of 8 bytes and fSize 32, the first column goes to 64 and ends at 88, and the
    // next starts at 128. The gaps are not written and read back as zeros.
    std::uint64_t const at = alignUp(static_cast<std::uint64_t>(fSize));
    // A tree read from another file keeps its values in that file's mapping, while one filled in
    // memory has its own buffers.
    unsigned char const* data = tree.fFromFile ? b->fColumn : b->fValues.data();
    if (size > 0 && !WriteBytes(data, static_cast<std::size_t>(size), at)) return 0;
    fSize = static_cast<Long64_t>(at + size);
    written += size;
    rec.branches.push_back({b->GetName(), b->fCode, at, size});
  }
  // Recorded only after the loop has stored the columns, so the directory never lists a partly
  // written tree.
  fRecords.push_back(std::move(rec));
  // The count is capped at the largest Int_t instead of wrapping to a negative number.
  return static_cast<Int_t>(std::min<std::uint64_t>(written, 0x7FFFFFFF));
}

void TFile::FinishTreeFile()
{
  // The fields must follow the order in which ParseDirectory reads them; a change on one side
  // needs the same change on the other.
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
  // The directory follows the last column directly, without alignment, because it is read by
  // copying.
  std::uint64_t const dirOffset = static_cast<std::uint64_t>(fSize);
  std::uint64_t const dirSize = dir.size();
  unsigned char place[16];
  std::memcpy(place, &dirOffset, 8);
  std::memcpy(place + 8, &dirSize, 8);
  // The directory goes first and its place in the header second. If the first write fails, or the
  // process ends in between, the offset stays zero and readers refuse the file instead of
  // following it to missing data.
  if (!WriteBytes(dir.data(), dir.size(), dirOffset) || !WriteBytes(place, sizeof place, 16)) return;
  fSize = static_cast<Long64_t>(dirOffset + dirSize);
}

// ---------------------------------------------------------------- ROOT files

bool TFile::MakeRootFile(std::string const& where)
{
  // Methods that write ROOT records call this first, so after the first success it must return
  // without writing again.
  if (fKind == Kind::kRootFile) return true;
  if (fKind == Kind::kTreeFile) {
    report("Error", where,
           "file " + fName +
             " holds trees; histograms and directories cannot be written into it (trees and histograms cannot share "
             "a file)");
    return false;
  }
  using namespace root::io;
  DirectoryState& top = *fState;
  std::string const title = fTitle.substr(0, kMaxKeyTitle);
  KeyFields key{"TFile", fName, title};
  // The payload that follows the key is the name, the title and the directory record, as put
  // together at the end of this method.
  key.objLen = static_cast<std::uint32_t>(stringSize(fName) + stringSize(title) + kDirectoryRecordSize);
  key.datime = top.datimeC;
  key.seekPdir = 0;
  bool const large = largeKeyAt(kBegin, fRoot->startBig);
  // Distance from the start of the record to the directory record inside it. FinishDirectory adds
  // it to seekDir to find the bytes to overwrite.
  std::size_t const nbytesName = keyLength(key, large) + stringSize(fName) + stringSize(title);
  // ROOT finds the top directory's record through this offset and refuses
  // one beyond 10000 bytes.
  if (nbytesName > 10000) {
    MakeZombie("TFile", "the name and title of file " + fName.substr(0, 200) +
                          "... are too long for ROOT's top directory record (" + std::to_string(nbytesName) +
                          " bytes, at most 10000)");
    return false;
  }
  top.seekDir = kBegin;
  top.seekParent = 0;
  top.nbytesName = static_cast<std::uint32_t>(nbytesName);

  // The header area now, complete at Close: until then it says that the
  // file has neither streamer information nor free segments.
  HeaderFields header;
  header.end = kBegin + keyLength(key, large) + key.objLen;
  header.nbytesName = top.nbytesName;
  header.compress = fCompress;
  header.uuid = top.uuid;
  std::vector<std::uint8_t> bytes;
  appendFileHeader(bytes, header, fRoot->startBig);
  if (!WriteBytes(bytes.data(), bytes.size(), 0)) return false;
  fKind = Kind::kRootFile;
  // AppendRecord writes at fSize, so this puts the top directory's record at kBegin, the offset
  // already used for seekDir and the key length.
  fSize = static_cast<Long64_t>(kBegin);

  bytes.clear();
  Writer w{bytes};
  w.string(fName);
  w.string(title);
  // The two zeros stand for the length and position of the keys list, which are unknown until
  // Close.
  appendDirectoryRecord(bytes, top, top.datimeC, 0, 0, fRoot->startBig);
  if (AppendRecord(key, bytes.data(), bytes.size(), nullptr, where) == 0) return false;
  // Tells FinishDirectory that there is a record to complete.
  top.onDisk = true;
  return true;
}

std::size_t TFile::NextKeyLength(root::io::KeyFields const& key) const
{
  // The key's size depends on whether it starts beyond startBig, so the result holds only until
  // the next record is appended.
  return root::io::keyLength(clampTitle(key),
                             root::io::largeKeyAt(static_cast<std::uint64_t>(fSize), fRoot->startBig));
}

// Writes a key and its stored bytes as one record at the end of the file and returns the record's
// length, or 0 on failure. A name or payload that is too large is reported and leaves the file
// usable, while a failed write makes it a zombie. The caller sets objLen, which differs from
// storedSize for compressed data.
std::uint32_t TFile::AppendRecord(root::io::KeyFields const& fields, std::uint8_t const* stored,
                                  std::size_t storedSize, root::io::DirectoryState* listedIn, std::string const& where)
{
  using namespace root::io;
  KeyFields const key = clampTitle(fields);
  auto const at = static_cast<std::uint64_t>(fSize);
  bool const large = largeKeyAt(at, fRoot->startBig);
  std::size_t const keyLen = keyLength(key, large);
  if (static_cast<std::int64_t>(keyLen) > kMaxKeyLen) {
    report("Error", where,
           "the key of " + std::string(key.name.substr(0, 200)) + " in file " + fName + " would take " +
             std::to_string(keyLen) + " bytes, more than a key holds (32767): the name is too long");
    return 0;
  }
  if (static_cast<std::int64_t>(storedSize) > kMaxRecord - static_cast<std::int64_t>(keyLen)) {
    report("Error", where,
           std::string(key.name) + " needs " + std::to_string(storedSize) + " bytes, more than a record of file " +
             fName + " holds (2147483647 bytes with its key); it was not written");
    return 0;
  }
  auto const nbytes = static_cast<std::uint32_t>(keyLen + storedSize);
  // The buffer belongs to fRoot and is reused, so its contents last until the next record.
  std::vector<std::uint8_t>& head = fRoot->head;
  head.clear();
  appendKeyHeader(head, key, nbytes, at, large);
  if (!WriteBytes(head.data(), head.size(), stored, storedSize, at)) return 0;
  fSize = static_cast<Long64_t>(at + nbytes);
  // Keeps a copy of the key for the directory's keys list, which FinishDirectory writes. Callers
  // pass null for records that should not be listed there, such as the keys lists themselves and
  // the streamer information.
  if (listedIn != nullptr) {
    listedIn->keyHeaders.insert(listedIn->keyHeaders.end(), head.begin(), head.end());
    ++listedIn->nkeys;
    auto& cycle = listedIn->cycles[std::string(key.name)];
    // The highest cycle written under a name is kept, whatever the order of writing.
    cycle = std::max(cycle, key.cycle);
  }
  return nbytes;
}

bool TFile::WriteDirectoryKey(root::io::DirectoryState& parent, root::io::DirectoryState& dir,
                              std::string const& name, std::string const& title, std::string const& where)
{
  using namespace root::io;
  // Must come first: it sets the top directory's seekDir, which may be the parent's offset used
  // below, and moves fSize to the place of the new record.
  if (!MakeRootFile(where)) return false;
  KeyFields key{"TDirectory", name, title};
  key.objLen = kDirectoryRecordSize;
  key.datime = datimeNow();
  key.cycle = parent.nextCycle(name);
  key.seekPdir = parent.seekDir;
  // The record contains its own position, so position and key length are worked out before it is
  // appended.
  dir.seekDir = static_cast<std::uint64_t>(fSize);
  // Just the key here: unlike the top directory's payload, this one has no name and title before
  // the directory record.
  dir.nbytesName = static_cast<std::uint32_t>(NextKeyLength(key));
  dir.seekParent = kBegin; // as ROOT writes it, for directories at any depth
  dir.datimeC = key.datime;
  dir.uuid = fRoot->newUuid();
  std::vector<std::uint8_t> record;
  appendDirectoryRecord(record, dir, dir.datimeC, 0, 0, fRoot->startBig);
  if (AppendRecord(key, record.data(), record.size(), &parent, where) == 0) return false;
  dir.onDisk = true;
  return true;
}

// Serialises an object, compresses it if that works out, and appends it to the given directory.
// Returns the bytes written with the key, or 0 after an error has been reported.
Int_t TFile::WriteObjectRecord(TDirectoryFile& dir, TObject const& obj, std::string const& name,
                               std::string const& where)
{
  using namespace root::io;
  if (!MakeRootFile(where)) return 0;
  FileState& state = *fRoot;
  // The object is turned into bytes in memory first, so if that throws, no part of it reaches the
  // file.
  try {
    streamObject(obj, state.payload);
  }
  catch (std::exception const& e) {
    report("Error", where, "cannot write " + name + " into file " + fName + ": " + e.what());
    return 0;
  }
  std::vector<std::uint8_t> const& raw = state.payload.bytes;
  // Tested on the uncompressed size, because objLen stores that size. An object over the limit is
  // refused even if it would compress well.
  if (static_cast<std::int64_t>(raw.size()) > kMaxRecord) {
    report("Error", where,
           name + " needs " + std::to_string(raw.size()) + " bytes, more than a record of file " + fName +
             " holds (2147483647 bytes); it was not written");
    return 0;
  }
  bool const packed = compressPayload(raw.data(), raw.size(), fCompress, state.packed);
  std::vector<std::uint8_t> const& stored = packed ? state.packed : raw;
  KeyFields key{state.payload.className, name, obj.GetTitle()};
  // ROOT compares this length with the stored one to see whether the payload is compressed.
  key.objLen = static_cast<std::uint32_t>(raw.size());
  key.datime = datimeNow();
  key.cycle = dir.fState->nextCycle(name);
  key.seekPdir = dir.fState->seekDir;
  std::uint32_t const nbytes = AppendRecord(key, stored.data(), stored.size(), dir.fState.get(), where);
  if (nbytes == 0) return 0;
  // Done after a successful write, so the streamer information covers classes of objects that are
  // in the file.
  state.useClasses(state.payload.classes);
  return static_cast<Int_t>(nbytes);
}

// Appends the list of a directory's keys, then overwrites the directory's record so that it points
// to the list. Returns true as well when there is nothing to do.
bool TFile::FinishDirectory(TDirectoryFile& dir)
{
  using namespace root::io;
  DirectoryState& state = *dir.fState;
  if (state.finished) return true;
  // Set before writing, so a failure does not lead to a second attempt.
  state.finished = true;
  if (!state.onDisk) return true;
  std::string const where = std::string(dir.ClassName()) + "::Close";
  std::vector<std::uint8_t> list;
  Writer w{list};
  w.i32(state.nkeys);
  w.raw(state.keyHeaders.data(), state.keyHeaders.size());
  KeyFields key{&dir == this ? "TFile" : "TDirectory", dir.GetName(), dir.GetTitle()};
  key.objLen = static_cast<std::uint32_t>(list.size());
  key.datime = datimeNow();
  key.seekPdir = state.seekDir;
  // Taken before AppendRecord moves fSize past the list.
  auto const seekKeys = static_cast<std::uint64_t>(fSize);
  std::uint32_t const nbytesKeys = AppendRecord(key, list.data(), list.size(), nullptr, where);
  if (nbytesKeys == 0) return false;
  std::vector<std::uint8_t> record;
  appendDirectoryRecord(record, state, key.datime, nbytesKeys, seekKeys, fRoot->startBig);
  // Replaces the record written when the directory was created, which had zeros for the keys list.
  return WriteBytes(record.data(), record.size(), state.seekDir + state.nbytesName);
}

// Completes a ROOT file in a fixed order: keys lists, streamer information, free segments, header.
// Each step stores offsets that a later one needs, and a failure returns early, so the first
// header stays in place.
void TFile::FinishRootFile()
{
  using namespace root::io;
  std::string const where = "TFile::Close";
  // A file closed with nothing in it is an empty ROOT file.
  if (!MakeRootFile(where)) return;
  FileState& state = *fRoot;
  // The keys lists: subdirectories (newest first, so each before its
  // parent), then the top directory.
  for (auto it = state.directories.rbegin(); it != state.directories.rend(); ++it)
    if (!FinishDirectory(**it)) return;
  if (!FinishDirectory(*this)) return;

  // The streamer information of every class written, compressed as any
  // object; class tags count from the start of its key.
  KeyFields info{"TList", "StreamerInfo", "Doubly linked list"};
  info.datime = datimeNow();
  info.seekPdir = kBegin;
  try {
    streamerInfoPayload(state.classes, static_cast<int>(NextKeyLength(info)), state.payload.bytes);
  }
  catch (std::exception const& e) {
    // A failure here spoils the whole file, so it becomes a zombie, whereas WriteObjectRecord
    // merely reports the one object.
    MakeZombie("Close", "cannot write the streamer information of file " + fName + ": " + e.what());
    return;
  }
  std::vector<std::uint8_t> const& raw = state.payload.bytes;
  bool const packed = compressPayload(raw.data(), raw.size(), fCompress, state.packed);
  std::vector<std::uint8_t> const& stored = packed ? state.packed : raw;
  info.objLen = static_cast<std::uint32_t>(raw.size());
  auto const seekInfo = static_cast<std::uint64_t>(fSize);
  std::uint32_t const nbytesInfo = AppendRecord(info, stored.data(), stored.size(), nullptr, where);
  if (nbytesInfo == 0) return;

  // The free segments: one, from the end of the file to ROOT's end marker
  // (2000000000, growing by 1000000000 once the file passes it); the long
  // form when that marker lies beyond the large-layout threshold.
  KeyFields free{"TFile", fName, fTitle};
  free.datime = info.datime;
  free.seekPdir = kBegin;
  auto const seekFree = static_cast<std::uint64_t>(fSize);
  std::size_t const keyLen = NextKeyLength(free);
  // An end of 2500000000 gives 3000000000, while an end of exactly 2000000000 keeps the first
  // marker.
  auto const marker = [](std::uint64_t end) {
    std::uint64_t m = kFreeEnd;
    while (end > m)
      m += kFreeEndStep;
    return m;
  };
  // The free segment starts behind this very record, so its length must be known in advance: 2 + 4
  // + 4 = 10 bytes in the short form, 2 + 8 + 8 = 18 in the long one. With seekFree 5000 and a key
  // of 60 bytes, the short form gives 5070.
  std::uint64_t end = seekFree + keyLen + 10;
  bool const large = static_cast<std::int64_t>(marker(end)) > state.startBig;
  if (large) end = seekFree + keyLen + 18;
  std::vector<std::uint8_t> entry;
  Writer w{entry};
  if (large) {
    w.i16(1001);
    w.u64(end);
    w.u64(marker(end));
  }
  else {
    w.i16(1);
    w.u32(static_cast<std::uint32_t>(end));
    w.u32(static_cast<std::uint32_t>(marker(end)));
  }
  free.objLen = static_cast<std::uint32_t>(entry.size());
  std::uint32_t const nbytesFree = AppendRecord(free, entry.data(), entry.size(), nullptr, where);
  if (nbytesFree == 0) return;

  // Last, the header: from now on the file says it is complete.
  HeaderFields header;
  header.end = static_cast<std::uint64_t>(fSize);
  header.seekFree = seekFree;
  header.nbytesFree = nbytesFree;
  header.nfree = 1;
  header.nbytesName = fState->nbytesName;
  header.compress = fCompress;
  header.seekInfo = seekInfo;
  header.nbytesInfo = nbytesInfo;
  header.uuid = fState->uuid;
  std::vector<std::uint8_t> bytes;
  // Goes over the header from MakeRootFile, which had no offsets for streamer information and free
  // segments.
  appendFileHeader(bytes, header, state.startBig);
  WriteBytes(bytes.data(), bytes.size(), 0);
}

// Finds a tree by name in a file opened for reading. The file owns the tree and repeated calls
// return the same object, which is valid until Close.
TObject* TFile::Get(const char* namecycle)
{
  if (!IsOpen() || fWritable || namecycle == nullptr) return nullptr;
  std::string name = namecycle;
  // A cycle is accepted but ignored, so "events;1" finds "events".
  if (auto const semi = name.find(';'); semi != std::string::npos) name.resize(semi);
  for (std::size_t i = 0; i < fRecords.size(); ++i) {
    auto const& r = fRecords[i];
    if (r.name != name) continue;
    if (!fTrees[i]) {
      std::vector<root::detail::ColumnView> columns;
      auto const* base = static_cast<unsigned char const*>(fMap);
      // The views point straight into the mapping, so no column data is copied here.
      // ParseDirectory has already checked that each column lies inside the file.
      for (auto const& b : r.branches)
        columns.push_back({b.name, b.code, base + b.offset, fFd, static_cast<std::size_t>(b.offset)});
      fTrees[i].reset(new TTree(r.name.c_str(), r.title.c_str(), static_cast<Long64_t>(r.entries), columns));
    }
    return fTrees[i].get();
  }
  return nullptr;
}
