/*
 * Writes and reads files of event records that are found through an index at the end. The writer
 * appends a header and then one record an event, keeping classes, branches and index entries in
 * memory until close() writes them as the tables block, followed by the trailer; a file is
 * therefore readable only after a completed close(). The reader goes the other way: its
 * constructor checks the header, follows the trailer to the tables and validates them whole, so
 * readEvent() can rely on the index. Decoding errors travel as BadBytes until a caller adds the
 * path and throws FileReadError.
 */
#include "EventFile.h"
#include "Crc32.h"

#include "art/Utilities/Exception.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <limits>
#include <set>
#include <sstream>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The layout, all numbers little-endian (README.md, "Event files"):
//
//   header   "KELOEVTS", format version u32, 20 reserved bytes (zero)
//   records  one an event: "KEVR", payload length u32, CRC-32 of the payload
//            u32, payload (run u32, subrun u32, event u32, time u64, product
//            count u32, then each product: branch u32, byte count u32, bytes)
//   tables   type table (count u32; name: length u32 + bytes, version i16),
//            branch table (count u32; class index u32, label, instance,
//            process as strings, product id u32), event index (count u32;
//            run, subrun, event u32, record offset u64, record length u32),
//            CRC-32 u32 of everything before it in the block
//   trailer  tables offset u64, tables length u64, "KELOEND1"

namespace {

  using art::EventID;
  using art::detail::EventFileBranch;
  using art::detail::EventFileClass;

  constexpr std::array<char, 8> fileMagic{'K', 'E', 'L', 'O', 'E', 'V', 'T', 'S'};
  constexpr std::array<char, 8> trailerMagic{'K', 'E', 'L', 'O', 'E', 'N', 'D', '1'};
  constexpr std::array<char, 4> recordMagic{'K', 'E', 'V', 'R'};
  constexpr std::uint32_t formatVersion = 1;

  constexpr std::size_t headerSize = 8 + 4 + 20;
  constexpr std::size_t trailerSize = 8 + 8 + 8;
  constexpr std::size_t recordHeaderSize = 4 + 4 + 4;
  // run, subrun, event, time, product count
  constexpr std::size_t minPayloadSize = 4 + 4 + 4 + 8 + 4;
  // The least room one entry can take, with empty strings and no product bytes: 8, 6 and 20 bytes.
  // An index entry has no variable part and takes 24. Decoder::count() divides by these, so a
  // field added to the layout has to be added here too.
  constexpr std::size_t minProductSize = 4 + 4;
  constexpr std::size_t minClassSize = 4 + 2;
  constexpr std::size_t minBranchSize = 4 + 4 + 4 + 4 + 4;
  constexpr std::size_t indexEntrySize = 4 + 4 + 4 + 8 + 4;
  // three counts and the CRC
  constexpr std::size_t minTablesSize = 4 + 4 + 4 + 4;

  // ---- Encoding -------------------------------------------------------------

  class Encoder {
  public:
    // Appends to the caller's vector, held by reference, so the vector has to outlive the encoder.
    explicit Encoder(std::vector<std::byte>& out) : out_{out} {}
    template <typename U>
    void uint(U v)
    {
      // Lowest byte first whatever the host's byte order: the u32 0x01020304 becomes 04 03 02 01.
      for (std::size_t i = 0; i != sizeof(U); ++i)
        out_.push_back(static_cast<std::byte>((static_cast<std::uint64_t>(v) >> (8 * i)) & 0xffu));
    }
    void u16(std::uint16_t v) { uint(v); }
    void u32(std::uint32_t v) { uint(v); }
    void u64(std::uint64_t v) { uint(v); }
    void raw(void const* data, std::size_t n)
    {
      auto const* p = static_cast<std::byte const*>(data);
      out_.insert(out_.end(), p, p + n);
    }
    void string(std::string const& s)
    {
      u32(static_cast<std::uint32_t>(s.size()));
      raw(s.data(), s.size());
    }

  private:
    std::vector<std::byte>& out_;
  };

  // Overwrites four bytes already in place, for a CRC that is known only after its slot has been
  // encoded.
  void storeU32(std::byte* at, std::uint32_t v)
  {
    for (std::size_t i = 0; i != 4; ++i)
      at[i] = static_cast<std::byte>((v >> (8 * i)) & 0xffu);
  }

  // ---- Decoding -------------------------------------------------------------

  // What is wrong with some bytes; the caller adds where they are.
  struct BadBytes {
    std::string what;
  };

  // Reads numbers and strings off a span, never past its end.
  class Decoder {
  public:
    // Holds a view, not a copy, so the bytes have to outlive the decoder and the spans that
    // bytes() returns. pos_ never passes the end, which keeps the subtraction in remaining() from
    // wrapping.
    explicit Decoder(std::span<std::byte const> bytes) : bytes_{bytes} {}
    std::size_t remaining() const { return bytes_.size() - pos_; }

    template <typename U>
    U uint(char const* what)
    {
      need(sizeof(U), what);
      std::uint64_t v = 0;
      for (std::size_t i = 0; i != sizeof(U); ++i)
        v |= static_cast<std::uint64_t>(std::to_integer<unsigned>(bytes_[pos_ + i])) << (8 * i);
      pos_ += sizeof(U);
      return static_cast<U>(v);
    }
    std::uint32_t u32(char const* what) { return uint<std::uint32_t>(what); }
    std::uint64_t u64(char const* what) { return uint<std::uint64_t>(what); }
    std::int16_t i16(char const* what) { return static_cast<std::int16_t>(uint<std::uint16_t>(what)); }

    std::string string(char const* what)
    {
      auto const n = u32(what);
      need(n, what);
      std::string s(reinterpret_cast<char const*>(bytes_.data() + pos_), n);
      pos_ += n;
      return s;
    }
    std::span<std::byte const> bytes(std::size_t n, char const* what)
    {
      need(n, what);
      auto const s = bytes_.subspan(pos_, n);
      pos_ += n;
      return s;
    }
    // A count of elements of at least minBytes each, checked against the
    // bytes left before anything is allocated for them.
    std::uint32_t count(std::size_t minBytes, char const* what)
    {
      auto const n = u32(what);
      // With 100 bytes left and entries of at least 24, a count of 4 passes and 5 is refused. This
      // bounds the reserve() calls that follow by the size of the data rather than by a corrupt
      // number.
      if (n > remaining() / minBytes) {
        std::ostringstream os;
        os << what << " says " << n << " entries of at least " << minBytes << " bytes, but only "
           << remaining() << " bytes are left";
        throw BadBytes{os.str()};
      }
      return n;
    }

  private:
    void need(std::size_t n, char const* what) const
    {
      // Compared with what is left instead of adding n to pos_, a sum that a huge n could
      // overflow.
      if (n > remaining()) {
        std::ostringstream os;
        os << what << " needs " << n << " bytes, but only " << remaining() << " are left";
        throw BadBytes{os.str()};
      }
    }

    std::span<std::byte const> bytes_;
    std::size_t pos_{0};
  };

  bool sameBytes(std::span<std::byte const> bytes, std::span<char const> magic)
  {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
  }

  std::string quoted(std::string const& path) { return "'" + path + "'"; }

  [[noreturn]] void fileError(std::string const& path, std::string const& what)
  {
    throw art::Exception(art::errors::FileReadError) << "event file " << quoted(path) << " " << what;
  }

  // Reads exactly n bytes at offset; false if the file ends first.
  bool readAt(int fd, std::string const& path, std::uint64_t offset, std::byte* dest, std::size_t n)
  {
    while (n != 0) {
      // pread may return fewer bytes than asked for, so the loop goes on from where it stopped; it
      // takes its own offset and leaves the descriptor's position alone.
      auto const got = ::pread(fd, dest, n, static_cast<off_t>(offset));
      if (got < 0) {
        if (errno == EINTR) continue;
        fileError(path, std::string{"cannot be read: "} + std::strerror(errno));
      }
      if (got == 0) return false;
      dest += got;
      n -= static_cast<std::size_t>(got);
      offset += static_cast<std::uint64_t>(got);
    }
    return true;
  }

  std::string const truncatedText{
    "is truncated: it has no trailer (the job writing it may have ended before closing it)"};

} // namespace

// ---- Writer -------------------------------------------------------------------

art::detail::EventFileWriter::EventFileWriter(std::string path) : path_{std::move(path)}
{
  file_ = std::fopen(path_.c_str(), "wb");
  if (file_ == nullptr)
    throw Exception(errors::FileOpenError)
      << "cannot create event file " << quoted(path_) << ": " << std::strerror(errno);
  std::vector<std::byte> header;
  Encoder e{header};
  e.raw(fileMagic.data(), fileMagic.size());
  e.u32(formatVersion);
  // Pads the 12 bytes so far to 32 with zeros, which the reader insists on.
  header.resize(headerSize, std::byte{0});
  try {
    put(header.data(), header.size());
  }
  catch (...) {
    // The destructor does not run for an object whose constructor throws, so the file is closed
    // here.
    std::fclose(file_);
    throw;
  }
}

art::detail::EventFileWriter::~EventFileWriter()
{
  // An exception must not leave the destructor, so a failure here is lost; callers that need to
  // know whether the file is complete have to call close() themselves.
  try {
    close();
  }
  catch (...) {
  }
}

void
art::detail::EventFileWriter::put(void const* data, std::size_t n)
{
  if (n != 0 && std::fwrite(data, 1, n, file_) != n)
    throw Exception(errors::FileWriteError)
      << "cannot write event file " << quoted(path_) << ": " << std::strerror(errno);
  // Advances only after a full write, since it serves as the offset of the next record and of the
  // tables.
  written_ += n;
}

std::uint32_t
art::detail::EventFileWriter::addClass(std::string const& name, std::int16_t version)
{
  if (closed_) throw Exception(errors::LogicError) << "event file " << quoted(path_) << " is closed";
  // A name stands in the type table once: adding it again with the same version returns the first
  // index, and a different version is a LogicError.
  if (auto const it = classIndex_.find(name); it != classIndex_.end()) {
    auto const known = classes_[it->second].version;
    if (known != version)
      throw Exception(errors::LogicError)
        << "event file " << quoted(path_) << ": class " << name << " has version " << known
        << " in the type table, not " << version;
    return it->second;
  }
  auto const index = static_cast<std::uint32_t>(classes_.size());
  classes_.push_back({name, version});
  classIndex_.emplace(name, index);
  return index;
}

std::uint32_t
art::detail::EventFileWriter::addBranch(EventFileBranch const& b)
{
  if (closed_) throw Exception(errors::LogicError) << "event file " << quoted(path_) << " is closed";
  if (b.wrapperClass >= classes_.size())
    throw Exception(errors::LogicError)
      << "event file " << quoted(path_) << ": branch " << b.label << ':' << b.instance << ':' << b.process
      << " names class index " << b.wrapperClass << ", the type table holds " << classes_.size();
  // The product ID is part of the key, so branches that differ in nothing else get separate
  // entries.
  auto key = std::make_tuple(b.wrapperClass, b.label, b.instance, b.process, b.productID);
  if (auto const it = branchIndex_.find(key); it != branchIndex_.end()) return it->second;
  auto const index = static_cast<std::uint32_t>(branches_.size());
  branches_.push_back(b);
  branchIndex_.emplace(std::move(key), index);
  return index;
}

void
art::detail::EventFileWriter::writeEvent(EventID const& id,
                                         std::uint64_t time,
                                         std::span<EventFileProduct const> products)
{
  if (closed_) throw Exception(errors::LogicError) << "event file " << quoted(path_) << " is closed";
  constexpr std::uint64_t maxU32 = std::numeric_limits<std::uint32_t>::max();
  // All sizes are checked before a byte is written, so a refused event leaves the file and the
  // index as they were. For products of 100 and 50 bytes the payload is 24 + (8 + 100) + (8 + 50)
  // = 190.
  std::uint64_t payload = minPayloadSize;
  for (auto const& p : products) {
    if (p.branch >= branches_.size())
      throw Exception(errors::LogicError)
        << "event file " << quoted(path_) << ", " << id << ": product on branch index " << p.branch
        << ", the branch table holds " << branches_.size();
    if (p.bytes.size() > maxU32)
      throw Exception(errors::LogicError)
        << "event file " << quoted(path_) << ", " << id << ": a product of " << p.bytes.size()
        << " bytes does not fit an event record";
    payload += minProductSize + p.bytes.size();
  }
  // The index stores header and payload together as a u32, so room for the 12 header bytes is kept
  // free.
  if (payload > maxU32 - recordHeaderSize || products.size() > maxU32)
    throw Exception(errors::LogicError)
      << "event file " << quoted(path_) << ", " << id << ": " << payload
      << " bytes of products do not fit an event record";

  // The record's fixed part and each product's two numbers, then the CRC
  // over the payload piece by piece: the products' bytes are written from
  // where they are, never copied into the record.
  record_.clear();
  Encoder e{record_};
  e.raw(recordMagic.data(), recordMagic.size());
  e.u32(static_cast<std::uint32_t>(payload));
  e.u32(0); // the CRC, below
  e.u32(id.run());
  e.u32(id.subRun());
  e.u32(id.event());
  e.u64(time);
  e.u32(static_cast<std::uint32_t>(products.size()));
  // 36 bytes: 12 of record header and 24 of payload. In memory the product headers follow back to
  // back, that of product i at 36 + 8 * i, while in the file each stands before its product's
  // bytes.
  auto const fixedSize = record_.size();
  for (auto const& p : products) {
    e.u32(p.branch);
    e.u32(static_cast<std::uint32_t>(p.bytes.size()));
  }
  // Spans into record_ are taken only once nothing more is appended, as growth could move its
  // buffer. The 12 header bytes stay outside the sum.
  std::span<std::byte const> const fixed{record_.data() + recordHeaderSize, fixedSize - recordHeaderSize};
  std::uint32_t sum = crc32(fixed);
  // Each product's branch and byte count, then its bytes.
  auto const productHeader = [&](std::size_t i) {
    return std::span<std::byte const>{record_}.subspan(fixedSize + minProductSize * i, minProductSize);
  };
  // The pieces are summed in the order they are written below; the reader sums the payload in one
  // go, and a different order here would fail its check.
  for (std::size_t i = 0; i != products.size(); ++i) {
    sum = crc32(productHeader(i), sum);
    sum = crc32(products[i].bytes, sum);
  }
  storeU32(record_.data() + 8, sum);

  auto const offset = written_;
  put(record_.data(), fixedSize);
  for (std::size_t i = 0; i != products.size(); ++i) {
    put(productHeader(i).data(), minProductSize);
    put(products[i].bytes.data(), products[i].bytes.size());
  }
  // Added after all the writes have returned, so an event whose put() threw is not listed. The
  // 190-byte payload above gives a length of 202.
  index_.push_back({id, offset, static_cast<std::uint32_t>(recordHeaderSize + payload)});
}

void
art::detail::EventFileWriter::close()
{
  if (closed_) return;
  // Set before anything is written: if that fails, the destructor's call returns at once and does
  // not touch the file closed below.
  closed_ = true;
  try {
    std::vector<std::byte> block;
    Encoder e{block};
    e.u32(static_cast<std::uint32_t>(classes_.size()));
    for (auto const& c : classes_) {
      e.string(c.name);
      e.u16(static_cast<std::uint16_t>(c.version));
    }
    e.u32(static_cast<std::uint32_t>(branches_.size()));
    for (auto const& b : branches_) {
      e.u32(b.wrapperClass);
      e.string(b.label);
      e.string(b.instance);
      e.string(b.process);
      e.u32(b.productID);
    }
    e.u32(static_cast<std::uint32_t>(index_.size()));
    for (auto const& entry : index_) {
      e.u32(entry.id.run());
      e.u32(entry.id.subRun());
      e.u32(entry.id.event());
      e.u64(entry.offset);
      e.u32(entry.length);
    }
    // The sum is computed before u32() appends it, so it covers everything ahead of it in the
    // block and not itself.
    e.u32(crc32(block));

    std::vector<std::byte> trailer;
    Encoder t{trailer};
    // Until the block is written, written_ is the offset at which it will start, so the trailer
    // has to be encoded before the two put() calls.
    t.u64(written_);
    t.u64(block.size());
    t.raw(trailerMagic.data(), trailerMagic.size());

    put(block.data(), block.size());
    put(trailer.data(), trailer.size());
    // fwrite may have only filled the stdio buffer; flushing brings a failure such as a full disk
    // to light.
    if (std::fflush(file_) != 0)
      throw Exception(errors::FileWriteError)
        << "cannot write event file " << quoted(path_) << ": " << std::strerror(errno);
  }
  catch (...) {
    std::fclose(file_);
    file_ = nullptr;
    throw;
  }
  auto const status = std::fclose(file_);
  file_ = nullptr;
  if (status != 0)
    throw Exception(errors::FileWriteError)
      << "cannot close event file " << quoted(path_) << ": " << std::strerror(errno);
}

std::uint64_t
art::detail::EventFileWriter::bytesWritten() const
{
  return written_;
}

// ---- Reader -------------------------------------------------------------------

art::detail::EventFileReader::EventFileReader(std::string path) : path_{std::move(path)}
{
  fd_ = ::open(path_.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd_ < 0)
    throw Exception(errors::FileOpenError)
      << "cannot open event file " << quoted(path_) << ": " << std::strerror(errno);
  // From here on a throw has to close fd_ by hand, because the destructor of a half-built object
  // does not run.
  try {
    struct stat st{};
    if (::fstat(fd_, &st) != 0)
      throw Exception(errors::FileOpenError)
        << "cannot open event file " << quoted(path_) << ": " << std::strerror(errno);
    // The trailer is located from the file's size, which st_size gives meaningfully for a regular
    // file but not for a pipe or a device.
    if (!S_ISREG(st.st_mode))
      throw Exception(errors::FileOpenError)
        << "cannot open event file " << quoted(path_) << ": not a regular file";
    auto const size = static_cast<std::uint64_t>(st.st_size);
    if (size == 0) fileError(path_, "is empty");

    std::array<std::byte, headerSize> header{};
    // A file shorter than the header is read as far as it goes, so the message can tell a cut-off
    // event file from something else: "KEL" is reported as truncated, "abc" as not an event file.
    auto const headerBytes = static_cast<std::size_t>(std::min<std::uint64_t>(size, headerSize));
    if (!readAt(fd_, path_, 0, header.data(), headerBytes)) fileError(path_, "ended while being read");
    std::span<std::byte const> const head{header.data(), headerBytes};
    if (headerBytes < fileMagic.size() &&
        std::memcmp(head.data(), fileMagic.data(), headerBytes) == 0)
      fileError(path_, truncatedText);
    if (!sameBytes(head, fileMagic))
      fileError(path_, "is not an event file (it does not start with \"KELOEVTS\")");
    if (headerBytes < 12) fileError(path_, truncatedText);
    // Checked before the full size, so a file of another version is reported as such even when it
    // is shorter than this version's minimum.
    auto const version = Decoder{head.subspan(8)}.u32("format version");
    if (version != formatVersion) {
      std::ostringstream os;
      os << "has format version " << version << ", this build reads version " << formatVersion;
      fileError(path_, os.str());
    }
    if (headerBytes < headerSize || size < headerSize + trailerSize) fileError(path_, truncatedText);
    if (std::any_of(header.begin() + 12, header.end(), [](std::byte b) { return b != std::byte{0}; }))
      fileError(path_, "has a corrupt header (its reserved bytes are not zero)");

    std::array<std::byte, trailerSize> trailer{};
    if (!readAt(fd_, path_, size - trailerSize, trailer.data(), trailer.size()))
      fileError(path_, "ended while being read");
    if (!sameBytes(std::span<std::byte const>{trailer}.subspan(16), trailerMagic))
      fileError(path_, truncatedText);
    Decoder t{trailer};
    auto const tablesOffset = t.u64("tables offset");
    auto const tablesLength = t.u64("tables length");
    auto const tablesEnd = size - trailerSize;
    // Tested in this order nothing can wrap: the size check above makes tablesEnd at least 32, and
    // the offset is computed only for a length that fits. In a 1000-byte file tablesEnd is 976, so
    // tables of 200 bytes must start at 776.
    if (tablesLength < minTablesSize || tablesLength > tablesEnd - headerSize ||
        tablesOffset != tablesEnd - tablesLength) {
      std::ostringstream os;
      os << "has a corrupt trailer: it places the tables at offset " << tablesOffset << ", " << tablesLength
         << " bytes long, but they must end at offset " << tablesEnd << " after the " << headerSize
         << "-byte header";
      fileError(path_, os.str());
    }

    std::vector<std::byte> block(static_cast<std::size_t>(tablesLength));
    if (!readAt(fd_, path_, tablesOffset, block.data(), block.size()))
      fileError(path_, "ended while its tables were being read");
    std::span<std::byte const> const all{block};
    auto const body = all.first(block.size() - 4);
    // Checked before decoding, so accidental damage is caught here; the checks below also cover
    // tables whose sum matches but whose contents do not agree.
    if (Decoder{all.last(4)}.u32("tables CRC") != crc32(body))
      fileError(path_, "has a corrupt tables block (CRC-32 mismatch)");

    try {
      Decoder d{body};
      auto const nClasses = d.count(minClassSize, "the type table");
      std::set<std::string> names;
      classes_.reserve(nClasses);
      for (std::uint32_t i = 0; i != nClasses; ++i) {
        auto name = d.string("a class name");
        auto const version = d.i16("a class version");
        if (name.empty() || !names.insert(name).second)
          throw BadBytes{"type table entry " + std::to_string(i) +
                         (name.empty() ? " has no name" : " repeats class " + name)};
        classes_.push_back({std::move(name), version});
      }
      auto const nBranches = d.count(minBranchSize, "the branch table");
      branches_.reserve(nBranches);
      for (std::uint32_t i = 0; i != nBranches; ++i) {
        EventFileBranch b;
        b.wrapperClass = d.u32("a branch's class index");
        b.label = d.string("a branch's module label");
        b.instance = d.string("a branch's instance name");
        b.process = d.string("a branch's process name");
        b.productID = d.u32("a branch's product id");
        // Classes are decoded first, so the index can be checked at once, and users of the branch
        // table can look up the class directly.
        if (b.wrapperClass >= classes_.size())
          throw BadBytes{"branch " + std::to_string(i) + " names class index " +
                         std::to_string(b.wrapperClass) + ", the type table holds " +
                         std::to_string(classes_.size())};
        branches_.push_back(std::move(b));
      }
      auto const nEvents = d.count(indexEntrySize, "the event index");
      index_.reserve(nEvents);
      // Records have to lie in index order without overlapping, though gaps between them are
      // accepted: after a record at 32 of 202 bytes, the next may start at 234 or later.
      std::uint64_t previousEnd = headerSize;
      for (std::uint32_t i = 0; i != nEvents; ++i) {
        auto const run = d.u32("an event's run");
        auto const subRun = d.u32("an event's subrun");
        auto const event = d.u32("an event's number");
        // Braces matter: they fix the evaluation of the two reads from left to right, offset
        // before length, which a parenthesised call would not.
        IndexEntry entry{EventID{run, subRun, event}, d.u64("a record offset"), d.u32("a record length")};
        // The offset is compared with tablesOffset first, so the subtraction cannot wrap.
        if (entry.length < recordHeaderSize + minPayloadSize || entry.offset < previousEnd ||
            entry.offset > tablesOffset || entry.length > tablesOffset - entry.offset) {
          std::ostringstream os;
          os << "the index entry of event " << i + 1 << " of " << nEvents << " (" << entry.id
             << ") places its record at offset " << entry.offset << ", " << entry.length
             << " bytes long, outside the free room between offset " << previousEnd
             << " and the tables at offset " << tablesOffset;
          throw BadBytes{os.str()};
        }
        previousEnd = entry.offset + entry.length;
        index_.push_back(entry);
      }
      if (d.remaining() != 0)
        throw BadBytes{std::to_string(d.remaining()) + " bytes are left over after the event index"};
    }
    catch (BadBytes const& bad) {
      fileError(path_, "has a corrupt tables block: " + bad.what);
    }
  }
  catch (...) {
    ::close(fd_);
    fd_ = -1;
    throw;
  }
}

art::detail::EventFileReader::~EventFileReader()
{
  if (fd_ >= 0) ::close(fd_);
}

art::EventID const&
art::detail::EventFileReader::eventID(std::size_t i) const
{
  if (i >= index_.size())
    throw Exception(errors::LogicError)
      << "event file " << quoted(path_) << " holds " << index_.size() << " events, there is no event " << i;
  return index_[i].id;
}

art::detail::EventFileReader::Event const&
art::detail::EventFileReader::readEvent(std::size_t i)
{
  eventID(i); // checks i
  auto const& entry = index_[i];
  auto const fail = [&](std::string const& what) -> void {
    std::ostringstream os;
    os << "event " << i + 1 << " of " << index_.size() << " in the file (" << entry.id << "): " << what;
    fileError(path_, os.str());
  };

  // The products view bytes in record_, which resize() may move, so they are dropped first. The
  // returned event and its spans hold until the next readEvent() on this reader.
  event_.products.clear();
  record_.resize(entry.length);
  if (!readAt(fd_, path_, entry.offset, record_.data(), record_.size()))
    fail("the file ended inside its record");
  std::span<std::byte const> const record{record_};
  if (!sameBytes(record, recordMagic)) fail("its record is corrupt (no record magic)");
  Decoder h{record.subspan(4, 8)};
  auto const payloadLength = h.u32("payload length");
  auto const storedCrc = h.u32("payload CRC");
  // The length is stored twice, and the two have to agree: an index length of 202 calls for a
  // payload length of 190.
  if (payloadLength != entry.length - recordHeaderSize) {
    std::ostringstream os;
    os << "its record is corrupt (the record holds " << payloadLength << " bytes of payload, the index "
       << entry.length - recordHeaderSize << ")";
    fail(os.str());
  }
  auto const payload = record.subspan(recordHeaderSize);
  if (crc32(payload) != storedCrc) fail("its record is corrupt (CRC-32 mismatch)");

  try {
    Decoder d{payload};
    auto const run = d.u32("the run");
    auto const subRun = d.u32("the subrun");
    auto const event = d.u32("the event number");
    EventID const id{run, subRun, event};
    // The CRC shows only that the record is intact; this shows that it is the one the index entry
    // means.
    if (id != entry.id) {
      std::ostringstream os;
      os << "the index points at the record of another event (" << id << ")";
      throw BadBytes{os.str()};
    }
    auto const time = d.u64("the time");
    auto const nProducts = d.count(minProductSize, "the product list");
    event_.products.reserve(nProducts);
    for (std::uint32_t p = 0; p != nProducts; ++p) {
      auto const branch = d.u32("a product's branch");
      if (branch >= branches_.size())
        throw BadBytes{"product " + std::to_string(p) + " is on branch " + std::to_string(branch) +
                       ", the branch table holds " + std::to_string(branches_.size())};
      auto const n = d.u32("a product's byte count");
      event_.products.push_back({branch, d.bytes(n, "a product's bytes")});
    }
    if (d.remaining() != 0)
      throw BadBytes{std::to_string(d.remaining()) + " bytes are left over after its products"};
    event_.id = id;
    event_.time = time;
  }
  catch (BadBytes const& bad) {
    // Products taken before the fault are dropped, so the reader does not keep a partly filled
    // list.
    event_.products.clear();
    fail("its record is corrupt: " + bad.what);
  }
  return event_;
}
