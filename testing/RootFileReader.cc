// Reading and checking a ROOT histogram file (see RootFileReader.h).
//
// Everything is big-endian except the sizes in compression block headers.
// Internal steps throw Problem with a message that says where (record,
// payload byte) and what; RootFile's public functions put the file's path
// in front.
#include "testing/RootFileReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <optional>
#include <set>
#include <span>
#include <sstream>
#include <stdexcept>

namespace kelopyx::testing {

  namespace {

    // Offset of the first record. load() also reads this many bytes as the file header and refuses
    // a file whose own fBEGIN differs, so later code can use the constant in place of the header
    // field.
    constexpr std::uint64_t kBegin = 100; // fBEGIN
    constexpr int kBigVersion = 1000000;  // added to fVersion in the large layout
    // Flag bit that marks a 32-bit word as a byte count; the bits below it hold the count. Both
    // openFrame and TagReader::begin test it before they use the word as a length.
    constexpr std::uint32_t kByteCountMask = 0x40000000;
    // Upper bound for a count once the flag bit is cleared. A word with its top bit set, such as
    // 0xC0000000, leaves 0x80000000 after the mask and is refused by this bound.
    constexpr std::uint32_t kMaxByteCount = 0x3FFFFFFE;
    constexpr std::uint32_t kClassMask = 0x80000000;
    // This value has the byte count flag and the class bit set as well, so a test for either of
    // those alone would also match it. TagReader::begin therefore compares with it first.
    constexpr std::uint32_t kNewClassTag = 0xFFFFFFFF;
    // Added to a position counted from the key start to make a tag. As a result no tag made here
    // is 0, the word that stands for a null pointer, or 1, the tag of the record's top object.
    constexpr std::uint32_t kMapOffset = 2;
    constexpr std::uint32_t kIsReferenced = 0x10;
    constexpr std::uint32_t kZombie = 0x2000;
    // Both layouts fill the same 60 bytes. Version 5 has 18 bytes up to fNbytesName, 12 of seeks,
    // 18 of UUID and 12 of padding; version 1005 has 18, then 24 of seeks, then 18, and no
    // padding.
    constexpr std::size_t kDirectoryRecordSize = 60;
    constexpr std::uint64_t kLowestSeek = 64; // ROOT's "reading illegal key" bound

    // Thrown without the file's path. The public functions catch exactly this type and throw a
    // plain std::runtime_error with the path in front. That one is no Problem, so an error that
    // leaves payload() during load() passes the constructor's catch and does not get the path
    // twice.
    struct Problem : std::runtime_error {
      using std::runtime_error::runtime_error;
    };

    [[noreturn]] void fail(std::string const& what) { throw Problem(what); }

    // The parameter is 64 bits wide so that a single byte passed in prints as a number: a
    // std::uint8_t sent straight to the stream would come out as a character.
    std::string hex(std::uint64_t v)
    {
      std::ostringstream out;
      out << "0x" << std::hex << std::uppercase << v;
      return out.str();
    }

    std::string quote(std::string const& s) { return '"' + s + '"'; }

    // Bytes a TString takes on disk.
    std::size_t stringSize(std::string const& s) { return s.size() < 255 ? s.size() + 1 : s.size() + 5; }

    bool isDirectoryClass(std::string const& c) { return c == "TDirectory" || c == "TDirectoryFile"; }

    // decodeHistogram takes the dimension from the third character of these names and the cell
    // type from the fourth. A class added here must follow that pattern, have the versions
    // expected there, and need an entry in knownClasses if its StreamerInfo is to be checked.
    bool isHistogramClass(std::string const& c)
    {
      return c == "TH1F" || c == "TH1D" || c == "TH1I" || c == "TH2F" || c == "TH2D" || c == "TH2I";
    }

    // A big-endian reader over a byte span; `where` starts every message.
    class Cursor {
    public:
      // The cursor keeps a view and copies no bytes, so the buffer must outlive it. Reading starts
      // at byte 0 of the span, and the positions in messages count from there, not from the start
      // of the file.
      Cursor(std::span<std::uint8_t const> data, std::string where) : data_{data}, where_{std::move(where)} {}

      std::size_t pos() const { return pos_; }
      std::size_t size() const { return data_.size(); }
      std::size_t left() const { return data_.size() - pos_; }
      std::string const& where() const { return where_; }
      std::span<std::uint8_t const> data() const { return data_; }

      [[noreturn]] void fail(std::string const& what) const { throw Problem(where_ + ": " + what); }

      // Compares n with what is left instead of adding it to the position, so a huge length read
      // from the file cannot wrap around and pass. pos_ moves only after this check, which keeps
      // pos_ <= size() and left() from going below zero.
      void need(std::size_t n, std::string const& field) const
      {
        if (n > left())
          fail(field + " at byte " + std::to_string(pos_) + " needs " + std::to_string(n) + " bytes, only " +
               std::to_string(left()) + " are left of " + std::to_string(size()));
      }

      // The base of the fixed-width readers. The first byte ends up highest: the bytes 0x01 0x02
      // read with n = 2 give 0x0102 = 258. When the check fails the position has not moved, so the
      // message names the start of the field.
      std::uint64_t unsignedOf(std::size_t n, std::string const& field)
      {
        need(n, field);
        std::uint64_t v = 0;
        for (std::size_t i = 0; i < n; ++i) v = (v << 8) | data_[pos_ + i];
        pos_ += n;
        return v;
      }
      std::uint8_t u8(std::string const& field) { return static_cast<std::uint8_t>(unsignedOf(1, field)); }
      std::uint16_t u16(std::string const& field) { return static_cast<std::uint16_t>(unsignedOf(2, field)); }
      std::uint32_t u32(std::string const& field) { return static_cast<std::uint32_t>(unsignedOf(4, field)); }
      std::uint64_t u64(std::string const& field) { return unsignedOf(8, field); }
      // The signed readers take the same bits as two's complement, so the bytes 0xFF 0xFF give -1.
      // Callers rely on this to see negative values, as count32 does.
      std::int16_t i16(std::string const& field) { return static_cast<std::int16_t>(u16(field)); }
      std::int32_t i32(std::string const& field) { return static_cast<std::int32_t>(u32(field)); }
      std::int64_t i64(std::string const& field) { return static_cast<std::int64_t>(u64(field)); }
      // Copies the bit pattern and does no numeric conversion: the word 0x3F800000 becomes 1.0f.
      float f32(std::string const& field) { return std::bit_cast<float>(u32(field)); }
      double f64(std::string const& field) { return std::bit_cast<double>(u64(field)); }

      // A count or offset stored as a signed integer that must not be negative.
      std::uint32_t count32(std::string const& field)
      {
        // Taken before the read, because i32 moves the position and the message must name the byte
        // where the field starts.
        auto const at = pos_;
        auto const v = i32(field);
        if (v < 0) fail(field + " at byte " + std::to_string(at) + " is negative (" + std::to_string(v) + ")");
        return static_cast<std::uint32_t>(v);
      }
      std::uint64_t count64(std::string const& field)
      {
        auto const at = pos_;
        auto const v = i64(field);
        if (v < 0) fail(field + " at byte " + std::to_string(at) + " is negative (" + std::to_string(v) + ")");
        return static_cast<std::uint64_t>(v);
      }

      // TString: length byte (0xFF: u32 length follows) and the characters.
      std::string str(std::string const& field)
      {
        // A first byte of 0 to 254 is the length itself; 255 announces a 32-bit length, so a
        // string of 300 characters takes 5 + 300 bytes. The length is checked against the
        // remaining data before the string is built, so a wrong one allocates nothing.
        std::uint32_t n = u8(field + " length");
        if (n == 255) n = u32(field + " long length");
        need(n, field);
        std::string s(reinterpret_cast<char const*>(data_.data() + pos_), n);
        pos_ += n;
        return s;
      }

      // A NUL-terminated class name.
      std::string cstr(std::string const& field)
      {
        // Used for class names after a new-class tag, which carry no length. The search stops at
        // the end of the data, and the position moves one past the NUL, which is not part of the
        // result: "TList" moves it by 6.
        auto const begin = data_.begin() + static_cast<std::ptrdiff_t>(pos_);
        auto const nul = std::find(begin, data_.end(), std::uint8_t{0});
        if (nul == data_.end()) fail(field + " at byte " + std::to_string(pos_) + " has no terminating NUL");
        std::string s(begin, nul);
        pos_ += s.size() + 1;
        return s;
      }

      void skip(std::size_t n, std::string const& field)
      {
        need(n, field);
        pos_ += n;
      }

      // Closes the reading of a block: bytes left over mean that the layout assumed here is not
      // the one written, even when each field before could be read.
      void expectEnd(std::string const& what) const
      {
        if (pos_ != data_.size())
          fail(what + " ends at byte " + std::to_string(pos_) + " but the data has " + std::to_string(data_.size()) +
               " bytes");
      }

    private:
      std::span<std::uint8_t const> data_;
      std::string where_;
      std::size_t pos_ = 0;
    };

    // The class versions an object was written with (class, version).
    using ClassVersions = std::set<std::pair<std::string, int>>;

    // An object framed by a byte count and a version.
    struct Frame {
      std::string cls;
      std::size_t start; // of the byte count word
      std::size_t end;   // first byte after the object
      int version;
    };

    // Makes the list for the message of openFrame: the versions 9 and 10 give "9 or 10".
    std::string versionList(std::initializer_list<int> versions)
    {
      std::string s;
      for (auto v : versions) s += (s.empty() ? "" : " or ") + std::to_string(v);
      return s;
    }

    // Reads the byte count word and the version that start a framed object and leaves the cursor
    // on its first field. The caller reads the fields and hands the Frame to closeFrame. When
    // `used` is given, the class and version are added to it; load() later looks for a
    // StreamerInfo for each pair collected.
    Frame openFrame(Cursor& c, std::string const& cls, std::initializer_list<int> versions,
                    ClassVersions* used = nullptr)
    {
      auto const at = c.pos();
      auto const word = c.u32(cls + " byte count");
      if (!(word & kByteCountMask))
        c.fail(cls + " at byte " + std::to_string(at) + ": byte count word " + hex(word) +
               " lacks the 0x40000000 flag");
      auto const count = word & ~kByteCountMask;
      // The count includes the two bytes of the version, so anything below 2 cannot frame an
      // object.
      if (count > kMaxByteCount || count < 2)
        c.fail(cls + " at byte " + std::to_string(at) + ": byte count " + std::to_string(count) + " is impossible");
      // The count does not include its own word, hence the 4: a frame at byte 10 with count 30
      // ends at byte 44.
      auto const end = at + 4 + count;
      if (end > c.size())
        c.fail(cls + " at byte " + std::to_string(at) + ": byte count " + std::to_string(count) +
               " runs past the end of the data (" + std::to_string(c.size()) + " bytes)");
      int const version = c.i16(cls + " version");
      if (std::find(versions.begin(), versions.end(), version) == versions.end())
        c.fail(cls + " at byte " + std::to_string(at) + " has version " + std::to_string(version) + ", expected " +
               versionList(versions));
      if (used) used->emplace(cls, version);
      return {cls, at, end, version};
    }

    // The position must be exactly the end that the byte count announced. openFrame only compares
    // that end with the end of the data, so an inner frame that runs past its outer one shows up
    // here, when the inner or the outer frame is closed.
    void closeFrame(Cursor const& c, Frame const& f)
    {
      if (c.pos() != f.end)
        c.fail(f.cls + " at byte " + std::to_string(f.start) + ": byte count " + std::to_string(f.end - f.start - 4) +
               " does not match the " + std::to_string(c.pos() - f.start - 4) + " bytes of the object");
    }

    // TObject: version 1, fUniqueID, fBits (no byte count); its fBits.
    std::uint32_t readTObject(Cursor& c, std::string const& owner, ClassVersions* used = nullptr)
    {
      auto const at = c.pos();
      auto const version = c.i16(owner + " TObject version");
      if (version != 1)
        c.fail(owner + " TObject at byte " + std::to_string(at) + " has version " + std::to_string(version) +
               ", expected 1");
      c.u32(owner + " fUniqueID");
      auto const bits = c.u32(owner + " fBits");
      // With this bit set ROOT writes a further 16-bit process id after fBits. It is not read
      // here, so going on would shift each field that follows by two bytes.
      if (bits & kIsReferenced)
        c.fail(owner + " TObject at byte " + std::to_string(at) + ": fBits " + hex(bits) +
               " has kIsReferenced (0x10) set");
      if (bits & kZombie)
        c.fail(owner + " TObject at byte " + std::to_string(at) + ": fBits " + hex(bits) + " has kZombie (0x2000) set");
      if (used) used->emplace("TObject", 1);
      return bits;
    }

    struct Named {
      std::uint32_t bits;
      std::string name, title;
    };

    // The TNamed frame encloses the unframed TObject and the two strings. `owner` only serves the
    // messages. The bits returned are those of the TObject, which callers need for the histogram's
    // flags and for checks on streamer elements.
    Named readTNamed(Cursor& c, std::string const& owner, ClassVersions* used = nullptr)
    {
      auto const f = openFrame(c, "TNamed", {1}, used);
      Named n;
      n.bits = readTObject(c, owner, used);
      n.name = c.str(owner + " fName");
      n.title = c.str(owner + " fTitle");
      closeFrame(c, f);
      return n;
    }

    // TArrayF/D/I without header: count and values, as doubles.
    std::vector<double> readArray(Cursor& c, char type, std::string const& field)
    {
      // A type other than 'D' or 'F' is read as 32-bit integers. Those and floats are represented
      // exactly in a double, so one result type serves the three array classes without loss.
      auto const n = c.count32(field + " size");
      std::size_t const width = type == 'D' ? 8 : 4;
      // Comes before the vector is made, so that a wrong count, which may be as large as
      // 2147483647, ends in a message and not in a huge allocation.
      c.need(static_cast<std::size_t>(n) * width, field + " values");
      std::vector<double> values(n);
      for (auto& v : values) {
        if (type == 'D')
          v = c.f64(field);
        else if (type == 'F')
          v = c.f32(field);
        else
          v = c.i32(field);
      }
      return values;
    }

    // ------------------------------------------------------------------
    // Keys and directory records

    struct KeyBytes {
      RootKey key;
      // Kept beside the parsed key because load() compares these bytes with the copy of the header
      // in the directory's keys list.
      std::vector<std::uint8_t> raw; // the KeyLen bytes as stored
    };

    // Parses one key header and checks what can be judged from the header alone. Whether SeekKey
    // is the place it was read from is left to readKeyAt. `bytes` must hold the whole header,
    // since its strings are read to find where it ends.
    RootKey parseKey(std::span<std::uint8_t const> bytes, std::string const& where)
    {
      Cursor c{bytes, where};
      RootKey k;
      k.nbytes = c.count32("Nbytes");
      k.version = c.i16("key version");
      // The version selects the width of the two seeks below: 32 bits for version 4, 64 bits for
      // 1004. Another version could have another layout, so it is refused before anything after it
      // is read.
      if (k.version != 4 && k.version != 1004)
        c.fail("key version " + std::to_string(k.version) + " (expected 4, or 1004 with 64-bit seeks)");
      k.objLen = c.count32("ObjLen");
      k.datime = c.u32("Datime");
      k.keyLen = c.i16("KeyLen");
      k.cycle = c.i16("Cycle");
      if (k.version > 1000) {
        k.seekKey = c.count64("SeekKey");
        auto const pdir = c.u64("SeekPdir");
        // ROOT uses these bits for a process id offset and the lower 48 for the position. With
        // them set the value would not be a plain file offset, as the comparisons with fSeekDir
        // take it to be.
        if (pdir >> 48) c.fail("SeekPdir " + hex(pdir) + " has its top 16 bits (pid offset) set");
        k.seekPdir = pdir;
      } else {
        k.seekKey = c.count32("SeekKey");
        k.seekPdir = c.count32("SeekPdir");
      }
      k.className = c.str("ClassName");
      k.name = c.str("Name");
      k.title = c.str("Title");
      // A negative KeyLen becomes a huge unsigned number in this cast and so fails here too. The
      // next check and the callers that subtract KeyLen from Nbytes depend on it being positive.
      if (static_cast<std::size_t>(k.keyLen) != c.pos())
        c.fail("KeyLen " + std::to_string(k.keyLen) + " differs from the " + std::to_string(c.pos()) +
               " bytes of the key header");
      // Guarantees that Nbytes - KeyLen, the stored size used by payload() and expectUncompressed,
      // does not wrap below zero.
      if (k.nbytes < static_cast<std::uint32_t>(k.keyLen))
        c.fail("Nbytes " + std::to_string(k.nbytes) + " is less than KeyLen " + std::to_string(k.keyLen));
      if (k.cycle < 1) c.fail("cycle " + std::to_string(k.cycle) + " (cycles start at 1)");
      if (k.className.empty()) c.fail("empty class name");
      return k;
    }

    // KeyLen of a key header starting at bytes[0] (at least 16 bytes).
    std::size_t peekKeyLen(std::span<std::uint8_t const> bytes)
    {
      // KeyLen follows Nbytes (4 bytes), the version (2), ObjLen (4) and Datime (4), hence bytes
      // 14 and 15. It lies before the seeks, so the place is the same for both key versions. A
      // negative value comes out as a huge size, which the bounds checks of the callers then
      // refuse.
      return static_cast<std::size_t>(static_cast<std::int16_t>((bytes[14] << 8) | bytes[15]));
    }

    // Decodes the fixed directory record, which follows the key header of a subdirectory but the
    // file's name and title in the top directory. The span must end with the record, because
    // expectEnd allows no bytes after it. The links it holds are checked by load().
    RootDirectoryRecord parseDirectoryRecord(std::span<std::uint8_t const> bytes, std::string const& where)
    {
      Cursor c{bytes, where + ": directory record"};
      RootDirectoryRecord r;
      r.version = c.i16("version");
      if (r.version != 5 && r.version != 1005)
        c.fail("version " + std::to_string(r.version) + " (expected 5, or 1005 with 64-bit seeks)");
      r.datimeC = c.u32("fDatimeC");
      r.datimeM = c.u32("fDatimeM");
      r.nbytesKeys = c.count32("fNbytesKeys");
      r.nbytesName = c.count32("fNbytesName");
      if (r.version > 1000) {
        r.seekDir = c.count64("fSeekDir");
        r.seekParent = c.count64("fSeekParent");
        r.seekKeys = c.count64("fSeekKeys");
      } else {
        r.seekDir = c.count32("fSeekDir");
        r.seekParent = c.count32("fSeekParent");
        r.seekKeys = c.count32("fSeekKeys");
      }
      auto const uuidVersion = c.u16("UUID version");
      if (uuidVersion != 1) c.fail("UUID version " + std::to_string(uuidVersion) + ", expected 1");
      c.skip(16, "UUID");
      // Only the layout with 32-bit seeks has this padding; it makes up for the 12 bytes by which
      // its three seeks are shorter than the 64-bit ones.
      if (r.version < 1000) {
        for (int i = 0; i < 12; ++i)
          if (auto const b = c.u8("padding"); b != 0)
            c.fail("padding byte " + std::to_string(c.pos() - 1) + " is " + hex(b) + ", not 0");
      }
      c.expectEnd("the record");
      return r;
    }

    // ------------------------------------------------------------------
    // Compression blocks

    std::vector<std::uint8_t> unzip(std::span<std::uint8_t const> data, std::uint32_t objLen, std::string const& where)
    {
      // Sizes in block headers have three bytes, lowest first: 0x10 0x27 0x00 gives 0x2710 =
      // 10000. The lambda does no bounds check of its own, so it is called only after the 9 header
      // bytes are known to be there.
      auto const le3 = [&](std::size_t at) {
        return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16;
      };
      // Grown block by block, so that a wrong ObjLen allocates nothing.
      std::vector<std::uint8_t> out;
      std::size_t filled = 0;
      std::size_t pos = 0;
      // Three bytes can state a size of at most 16777215, so a larger object is spread over
      // several blocks. They follow each other directly, each with its own header and its own zlib
      // stream, until the stored bytes are used up.
      for (int block = 1; pos < data.size(); ++block) {
        auto const name =
          where + ": compression block " + std::to_string(block) + " (stored byte " + std::to_string(pos) + ")";
        if (data.size() - pos < 9)
          fail(name + ": header needs 9 bytes, " + std::to_string(data.size() - pos) + " are left");
        std::string const magic{static_cast<char>(data[pos]), static_cast<char>(data[pos + 1])};
        // The known names of other compression methods get a message of their own, so that a valid
        // file written with different settings is told apart from damaged data.
        if (magic != "ZL") {
          for (auto const* other : {"XZ", "L4", "ZS", "CS"})
            if (magic == other)
              fail(name + ": compressed with \"" + magic + "\", this reader reads only zlib (\"ZL\")");
          fail(name + ": header starts with " + hex(data[pos]) + " " + hex(data[pos + 1]) + ", not \"ZL\"");
        }
        if (data[pos + 2] != 8) fail(name + ": method " + std::to_string(data[pos + 2]) + ", expected 8 (deflate)");
        auto const csize = le3(pos + 3);
        auto const usize = le3(pos + 6);
        if (csize == 0 || usize == 0)
          fail(name + ": empty block (compressed " + std::to_string(csize) + ", uncompressed " + std::to_string(usize) +
               ")");
        // The 9 header bytes are known to be present, so this subtraction cannot wrap.
        if (csize > data.size() - pos - 9)
          fail(name + ": compressed size " + std::to_string(csize) + " runs past the stored data (" +
               std::to_string(data.size() - pos - 9) + " bytes left)");
        // Keeps filled <= objLen after each block, so the subtraction does not wrap in the next
        // round either. It stands before the resize, which means that a block claiming more than
        // the object holds is not given any memory.
        if (usize > objLen - filled)
          fail(name + ": uncompressed size " + std::to_string(usize) + " goes beyond ObjLen " + std::to_string(objLen));

        out.resize(filled + usize);
        z_stream z{};
        if (inflateInit(&z) != Z_OK) fail(name + ": cannot start zlib");
        // zlib declares next_in without const unless told otherwise; inflate only reads from it.
        z.next_in = const_cast<Bytef*>(data.data() + pos + 9);
        z.avail_in = csize;
        z.next_out = out.data() + filled;
        z.avail_out = usize;
        // The whole input and the whole output space are given at once, so a proper block finishes
        // in this single call with Z_STREAM_END. Any other result means a damaged or incomplete
        // stream, or one that holds more than the header says.
        auto const rc = inflate(&z, Z_FINISH);
        // The message and the two counts are copied first, then inflateEnd releases the zlib
        // state, and only then do the checks that may throw follow.
        std::string const message = z.msg ? z.msg : "";
        auto const inLeft = z.avail_in;
        auto const outLeft = z.avail_out;
        inflateEnd(&z);
        if (rc != Z_STREAM_END)
          fail(name + ": not a complete zlib stream of " + std::to_string(usize) + " bytes in " +
               std::to_string(csize) + " bytes (zlib: " + (message.empty() ? std::to_string(rc) : message) + ")");
        if (inLeft != 0)
          fail(name + ": the zlib stream ends " + std::to_string(inLeft) + " bytes before the block's end");
        if (outLeft != 0)
          fail(name + ": inflates to " + std::to_string(usize - outLeft) + " bytes, the header says " +
               std::to_string(usize));
        filled += usize;
        pos += 9 + csize;
      }
      // Too many bytes were refused inside the loop, so a difference here means that the blocks
      // ended too early.
      if (filled != objLen)
        fail(where + ": compression blocks hold " + std::to_string(filled) + " bytes, ObjLen is " +
             std::to_string(objLen));
      return out;
    }

    // ------------------------------------------------------------------
    // StreamerInfo

    // Reads objects through pointers (object-any) with class and object
    // tags counted from the key start + kMapOffset.
    class TagReader {
    public:
      // The cursor is shared by reference with the code that reads the objects' contents, so both
      // advance the same position; it must outlive the reader. Tag 1 is entered at once for the
      // record's top object, which has no tag word of its own in the data.
      TagReader(Cursor& c, std::uint32_t keyLen, std::string topClass) : c_{c}, keyLen_{keyLen}
      {
        objects_[1] = std::move(topClass);
      }

      struct Any {
        // New carries an object whose content follows, and Ref names one read earlier. For Null
        // the class is empty and the tag 0. `end` is the end by byte count for New and the
        // position after the single word for the other two.
        enum Kind { Null, New, Ref } kind;
        std::string cls;
        std::uint32_t tag; // the object's tag (New: its own; Ref: the one referred to)
        std::size_t start, end;
      };

      // Reads the start of an object stored through a pointer: a zero word is null, a byte count
      // starts a new object, anything else must be a known object's tag. After New the cursor
      // stands at the object's content, which the caller reads before calling end(). Classes and
      // objects met on the way are remembered for later references.
      Any begin(std::string const& what)
      {
        auto const at = c_.pos();
        auto const word = c_.u32(what);
        if (word == 0) return {Any::Null, "", 0, at, c_.pos()};
        // The second condition keeps the new-class tag, which also has the count flag, out of this
        // branch. Such a tag without a byte count before it then fails below as a bare class tag.
        if (word & kByteCountMask && word != kNewClassTag) {
          auto const count = word & ~kByteCountMask;
          if (count > kMaxByteCount)
            c_.fail(what + " at byte " + std::to_string(at) + ": impossible byte count " + hex(word));
          auto const end = at + 4 + count;
          if (end > c_.size())
            c_.fail(what + " at byte " + std::to_string(at) + ": byte count " + std::to_string(count) +
                    " runs past the end of the data");
          auto const tagAt = c_.pos();
          auto const tag = c_.u32(what + " class tag");
          std::string cls;
          if (tag == kNewClassTag) {
            cls = c_.cstr(what + " class name");
            // A class is known by the place of its tag word, not of its name. With a KeyLen of 64
            // and the tag word at byte 25 the entry is 64 + 25 + 2 = 91, and a later object of
            // that class refers to it as 0x8000005B.
            classes_[keyLen_ + static_cast<std::uint32_t>(tagAt) + kMapOffset] = cls;
          } else if (tag & kClassMask) {
            auto const ref = tag & ~kClassMask;
            auto const it = classes_.find(ref);
            if (it == classes_.end())
              c_.fail(what + " at byte " + std::to_string(at) + ": class reference " + hex(tag) +
                      " points at no class name (tags count from the key start, plus 2)");
            cls = it->second;
          } else {
            c_.fail(what + " at byte " + std::to_string(at) + ": tag " + hex(tag) +
                    " after a byte count is neither a new class nor a class reference");
          }
          // The object's tag counts from its byte count word, four bytes before the class tag: in
          // the example of a tag word at byte 25 and a KeyLen of 64 it is 64 + 21 + 2 = 87. It is
          // entered before the content is read, so objects inside may already refer to it.
          auto const objTag = keyLen_ + static_cast<std::uint32_t>(at) + kMapOffset;
          objects_[objTag] = cls;
          return {Any::New, cls, objTag, at, end};
        }
        if (word & kClassMask)
          c_.fail(what + " at byte " + std::to_string(at) + ": class tag " + hex(word) + " without a byte count");
        // A word with neither flag is the tag of an object that must have been read already;
        // references forward in the record are refused.
        auto const it = objects_.find(word);
        if (it == objects_.end())
          c_.fail(what + " at byte " + std::to_string(at) + ": object reference " + std::to_string(word) +
                  " points at no object read before (tags count from the key start, plus 2)");
        return {Any::Ref, it->second, word, at, c_.pos()};
      }

      // Pairs with begin(). Null and Ref have no content, so only New is checked: the reader must
      // have stopped exactly where the byte count says.
      void end(Any const& a, std::string const& what) const
      {
        if (a.kind == Any::New && c_.pos() != a.end)
          c_.fail(what + " (" + a.cls + ") at byte " + std::to_string(a.start) + ": byte count " +
                  std::to_string(a.end - a.start - 4) + " does not match the " +
                  std::to_string(c_.pos() - a.start - 4) + " bytes read");
      }

    private:
      Cursor& c_;
      std::uint32_t keyLen_;
      std::map<std::uint32_t, std::string> classes_;
      std::map<std::uint32_t, std::string> objects_;
    };

    // The one version that readElement accepts for each element class; -1 tells it that the class
    // is not supported. A kind added here also needs its extra fields read there.
    int elementClassVersion(std::string const& kind)
    {
      if (kind == "TStreamerBase") return 3;
      if (kind == "TStreamerBasicType" || kind == "TStreamerString" || kind == "TStreamerObject" ||
          kind == "TStreamerObjectAny" || kind == "TStreamerObjectPointer" || kind == "TStreamerBasicPointer")
        return 2;
      return -1;
    }

    // The element class frames a TStreamerElement, which in turn frames the TNamed. Fields of the
    // particular kind come after the inner frame is closed, so their position depends on
    // closeFrame(base) having passed first.
    RootStreamerElement readElement(Cursor& c, std::string const& kind, std::string const& owner)
    {
      auto const version = elementClassVersion(kind);
      if (version < 0) c.fail("StreamerInfo of " + owner + ": element class " + kind + " is not one this reader knows");
      auto const outer = openFrame(c, kind, {version});
      auto const base = openFrame(c, "TStreamerElement", {4});
      auto const named = readTNamed(c, "streamer element of " + owner);
      RootStreamerElement e;
      e.kind = kind;
      e.name = named.name;
      e.title = named.title;
      e.bits = named.bits;
      if (e.bits & 0x40)
        c.fail("StreamerInfo of " + owner + ": element " + e.name + " has fBits " + hex(e.bits) +
               " with 0x40 set (its title would be read as a type description)");
      e.type = c.i32("fType");
      e.size = c.i32("fSize");
      e.arrayLength = c.i32("fArrayLength");
      e.arrayDim = c.i32("fArrayDim");
      // For most uses these are array dimensions, but in a TStreamerBase the second one holds the
      // checksum of the base class; checkAgainstKnown reads it from there.
      for (auto& m : e.maxIndex) m = c.i32("fMaxIndex");
      e.typeName = c.str("fTypeName");
      closeFrame(c, base);
      if (kind == "TStreamerBase") e.baseVersion = c.i32("fBaseVersion");
      if (kind == "TStreamerBasicPointer") {
        e.countVersion = c.i32("fCountVersion");
        e.countName = c.str("fCountName");
        e.countClass = c.str("fCountClass");
      }
      closeFrame(c, outer);
      return e;
    }

    // Streamer elements by their object tag, for references to elements
    // read before in the same record.
    using ElementsByTag = std::map<std::uint32_t, RootStreamerElement>;

    // Reads one class description: its name from the TNamed, checksum and version, then the array
    // of elements through TagReader. `byTag` is kept by the caller for the whole record, because
    // an element may be a reference to one that was read with an earlier class. A null array
    // leaves the class without elements.
    RootStreamerInfo readStreamerInfo(Cursor& c, TagReader& tags, ElementsByTag& byTag)
    {
      auto const f = openFrame(c, "TStreamerInfo", {9, 10});
      auto const named = readTNamed(c, "TStreamerInfo");
      RootStreamerInfo info;
      info.className = named.name;
      if (!named.title.empty())
        c.fail("StreamerInfo of " + info.className + " has title " + quote(named.title) + ", expected an empty one");
      info.checksum = c.u32("fCheckSum");
      info.classVersion = c.i32("fClassVersion");
      auto const what = "fElements of the StreamerInfo of " + info.className;
      auto const array = tags.begin(what);
      if (array.kind == TagReader::Any::Ref) c.fail(what + " refers back to an earlier object");
      if (array.kind == TagReader::Any::New) {
        if (array.cls != "TObjArray") c.fail(what + " is a " + array.cls + ", expected a TObjArray");
        auto const oa = openFrame(c, "TObjArray", {3});
        readTObject(c, what);
        c.str(what + " name");
        auto const n = c.count32(what + " size");
        auto const lower = c.i32(what + " fLowerBound");
        if (lower != 0) c.fail(what + ": fLowerBound " + std::to_string(lower) + ", expected 0");
        for (std::uint32_t i = 0; i < n; ++i) {
          auto const ewhat = "element " + std::to_string(i) + " of the StreamerInfo of " + info.className;
          auto const e = tags.begin(ewhat);
          if (e.kind == TagReader::Any::Null) c.fail(ewhat + " is null");
          if (e.kind == TagReader::Any::Ref) {
            // The tag alone says only that some object was read there. The lookup makes sure it
            // was a streamer element, and its decoded fields are copied, since the data holds
            // nothing more than the reference.
            auto const it = byTag.find(e.tag);
            if (it == byTag.end()) c.fail(ewhat + " refers to an object that is not a streamer element");
            info.details.push_back(it->second);
          } else {
            info.details.push_back(readElement(c, e.cls, info.className));
            // Stored after readElement has succeeded, under the tag that begin() gave to the
            // object, which is the number a later reference will carry.
            byTag[e.tag] = info.details.back();
          }
          tags.end(e, ewhat);
        }
        closeFrame(c, oa);
      }
      tags.end(array, what);
      closeFrame(c, f);
      // A plain list of member names in stream order, made from the details.
      for (auto const& e : info.details) info.elements.push_back(e.name);
      return info;
    }

    // The classes whose layout and checksum this reader knows (ROOT 6.2x).
    struct ElementLayout {
      char const* kind;
      char const* name;
      int type;
      int size;
      char const* typeName;
      // Set only for TStreamerBase elements, together with the checksum after it; other kinds
      // leave both at 0 and checkAgainstKnown does not look at them there.
      int baseVersion = 0;
      std::uint32_t baseChecksum = 0;
    };
    struct KnownClass {
      char const* name;
      int version;
      std::uint32_t checksum;
      // In the order in which the members are streamed, since the comparison goes by index.
      std::vector<ElementLayout> elements;
    };

    // Named because one sum may be needed in several places: kTH1Sum stands in the entry of TH1
    // and in the base elements of TH2 and the one-dimensional histograms. The two must agree, as
    // each is compared with what the file says.
    constexpr std::uint32_t kTObjectSum = 0x901BC02D, kTNamedSum = 0xDFB74A3C, kTAttLineSum = 0x94074549,
                            kTAttFillSum = 0xFFD92A92, kTAttMarkerSum = 0x291D8BEC, kTAttAxisSum = 0x5C6FFF3E,
                            kTAxisSum = 0x5A496E70, kTH1Sum = 0x1C3740C4, kTH2Sum = 0x0182347F,
                            kTArrayFSum = 0x5A0BF6F1, kTArrayDSum = 0x7139EF34, kTArrayISum = 0xD9D571C7,
                            kTCollectionSum = 0x57E3CB9C, kTSeqCollectionSum = 0xFC6C3BC6, kTListSum = 0x69C5C3BB;

    // The type is 66 for the base TObject, 67 for TNamed and 0 for the other bases in the table.
    // The size is 0 and the type name "BASE" for each of them.
    ElementLayout base(char const* name, int type, int version, std::uint32_t checksum)
    {
      return {"TStreamerBase", name, type, 0, "BASE", version, checksum};
    }
    ElementLayout basic(char const* name, int type, int size, char const* typeName)
    {
      return {"TStreamerBasicType", name, type, size, typeName};
    }
    // The sizes in these helpers are those of the members in memory. A TString has 24 here
    // although on disk it takes its characters plus 1 or 5 bytes.
    ElementLayout string(char const* name) { return {"TStreamerString", name, 65, 24, "TString"}; }
    ElementLayout shortMember(char const* name) { return basic(name, 2, 2, "short"); }
    ElementLayout floatMember(char const* name) { return basic(name, 5, 4, "float"); }
    ElementLayout doubleMember(char const* name) { return basic(name, 8, 8, "double"); }
    ElementLayout intMember(char const* name) { return basic(name, 3, 4, "int"); }

    std::vector<KnownClass> const& knownClasses()
    {
      // Built on the first call and kept until the program ends, so the reference returned stays
      // valid for callers.
      static std::vector<KnownClass> const classes = [] {
        // The members of TH1 in stream order. decodeHistogram reads its fields in this same order,
        // so a change of the TH1 version has to be made in both places.
        std::vector<ElementLayout> th1{base("TNamed", 67, 1, kTNamedSum),
                                       base("TAttLine", 0, 2, kTAttLineSum),
                                       base("TAttFill", 0, 2, kTAttFillSum),
                                       base("TAttMarker", 0, 2, kTAttMarkerSum),
                                       intMember("fNcells"),
                                       {"TStreamerObject", "fXaxis", 61, 216, "TAxis"},
                                       {"TStreamerObject", "fYaxis", 61, 216, "TAxis"},
                                       {"TStreamerObject", "fZaxis", 61, 216, "TAxis"},
                                       shortMember("fBarOffset"),
                                       shortMember("fBarWidth")};
        for (auto const* d :
             {"fEntries", "fTsumw", "fTsumw2", "fTsumwx", "fTsumwx2", "fMaximum", "fMinimum", "fNormFactor"})
          th1.push_back(doubleMember(d));
        th1.push_back({"TStreamerObjectAny", "fContour", 62, 24, "TArrayD"});
        th1.push_back({"TStreamerObjectAny", "fSumw2", 62, 24, "TArrayD"});
        th1.push_back(string("fOption"));
        th1.push_back({"TStreamerObjectPointer", "fFunctions", 63, 8, "TList*"});
        // Type 6 and not 3 as in intMember: ROOT marks an integer that counts the elements of
        // another member this way, here those of fBuffer.
        th1.push_back(basic("fBufferSize", 6, 4, "int"));
        th1.push_back({"TStreamerBasicPointer", "fBuffer", 48, 8, "double*"});
        th1.push_back(basic("fBinStatErrOpt", 3, 4, "TH1::EBinErrorOpt"));
        th1.push_back(basic("fStatOverflows", 3, 4, "TH1::EStatOverflows"));

        // Each entry gives the name, the version, the checksum and the elements. TString has no
        // elements, and TSeqCollection and THashList have class version 0, which is a normal value
        // here and not a mark for unknown.
        std::vector<KnownClass> all{
          {"TObject",
           1,
           kTObjectSum,
           {basic("fUniqueID", 13, 4, "unsigned int"), basic("fBits", 15, 4, "unsigned int")}},
          {"TNamed", 1, kTNamedSum, {base("TObject", 66, 1, kTObjectSum), string("fName"), string("fTitle")}},
          {"TAttLine",
           2,
           kTAttLineSum,
           {shortMember("fLineColor"), shortMember("fLineStyle"), shortMember("fLineWidth")}},
          {"TAttFill", 2, kTAttFillSum, {shortMember("fFillColor"), shortMember("fFillStyle")}},
          {"TAttMarker",
           2,
           kTAttMarkerSum,
           {shortMember("fMarkerColor"), shortMember("fMarkerStyle"), floatMember("fMarkerSize")}},
          {"TAttAxis",
           4,
           kTAttAxisSum,
           {intMember("fNdivisions"), shortMember("fAxisColor"), shortMember("fLabelColor"), shortMember("fLabelFont"),
            floatMember("fLabelOffset"), floatMember("fLabelSize"), floatMember("fTickLength"),
            floatMember("fTitleOffset"), floatMember("fTitleSize"), shortMember("fTitleColor"),
            shortMember("fTitleFont")}},
          {"TAxis",
           10,
           kTAxisSum,
           {base("TNamed", 67, 1, kTNamedSum),
            base("TAttAxis", 0, 4, kTAttAxisSum),
            intMember("fNbins"),
            doubleMember("fXmin"),
            doubleMember("fXmax"),
            {"TStreamerObjectAny", "fXbins", 62, 24, "TArrayD"},
            intMember("fFirst"),
            intMember("fLast"),
            basic("fBits2", 12, 2, "unsigned short"),
            basic("fTimeDisplay", 18, 1, "bool"),
            string("fTimeFormat"),
            {"TStreamerObjectPointer", "fLabels", 64, 8, "THashList*"},
            {"TStreamerObjectPointer", "fModLabs", 64, 8, "TList*"}}},
          {"TH1", 8, kTH1Sum, th1},
          {"TH2",
           5,
           kTH2Sum,
           {base("TH1", 0, 8, kTH1Sum), doubleMember("fScalefactor"), doubleMember("fTsumwy"), doubleMember("fTsumwy2"),
            doubleMember("fTsumwxy")}},
          {"TH1F", 3, 0xE2939644, {base("TH1", 0, 8, kTH1Sum), base("TArrayF", 0, 1, kTArrayFSum)}},
          {"TH1D", 3, 0xF9B1569F, {base("TH1", 0, 8, kTH1Sum), base("TArrayD", 0, 1, kTArrayDSum)}},
          {"TH1I", 3, 0x627564F6, {base("TH1", 0, 8, kTH1Sum), base("TArrayI", 0, 1, kTArrayISum)}},
          {"TH2F", 4, 0x689CC295, {base("TH2", 0, 5, kTH2Sum), base("TArrayF", 0, 1, kTArrayFSum)}},
          {"TH2D", 4, 0x7FBA82F0, {base("TH2", 0, 5, kTH2Sum), base("TArrayD", 0, 1, kTArrayDSum)}},
          {"TH2I", 4, 0xE87E9147, {base("TH2", 0, 5, kTH2Sum), base("TArrayI", 0, 1, kTArrayISum)}},
          {"TCollection",
           3,
           kTCollectionSum,
           {base("TObject", 66, 1, kTObjectSum), string("fName"), intMember("fSize")}},
          {"TSeqCollection", 0, kTSeqCollectionSum, {base("TCollection", 0, 3, kTCollectionSum)}},
          {"TList", 5, kTListSum, {base("TSeqCollection", 0, 0, kTSeqCollectionSum)}},
          {"THashList", 0, 0xCC7E49C1, {base("TList", 0, 5, kTListSum)}},
          {"TString", 2, 0x00017419, {}},
        };
        return all;
      }();
      return classes;
    }

    // TAttMarker is version 3 from ROOT 6.34 on, with the same layout.
    bool sameClassVersion(std::string const& name, int found, int expected)
    {
      // Applies to the class's own StreamerInfo and to base elements naming it. Version 2 found
      // where 3 is expected would not match, but the table only expects 2.
      return found == expected || (name == "TAttMarker" && expected == 2 && found == 3);
    }

    // Compares a StreamerInfo with the table entry of the same class and version. A class that is
    // not in the table, or has another version than the table's, passes without a check; load()
    // still demands that the versions used by a histogram are described.
    void checkAgainstKnown(RootStreamerInfo const& info, std::string const& where)
    {
      for (auto const& known : knownClasses()) {
        if (info.className != known.name || !sameClassVersion(known.name, info.classVersion, known.version)) continue;
        auto const who =
          where + ": StreamerInfo of " + info.className + " version " + std::to_string(info.classVersion);
        // The sum is compared only for the exact version in the table, so a TAttMarker of version
        // 3 is checked by its elements but not by its checksum.
        if (info.checksum != known.checksum && info.classVersion == known.version)
          fail(who + " has checksum " + hex(info.checksum) + ", ROOT's is " + hex(known.checksum));
        // Must come before the loop, which uses one index for both lists.
        if (info.details.size() != known.elements.size())
          fail(who + " has " + std::to_string(info.details.size()) + " elements, expected " +
               std::to_string(known.elements.size()));
        for (std::size_t i = 0; i < known.elements.size(); ++i) {
          auto const& e = info.details[i];
          auto const& s = known.elements[i];
          auto const what = who + ", element " + std::to_string(i) + " (" + e.name + ")";
          if (e.kind != s.kind || e.name != s.name)
            fail(what + " is a " + e.kind + " " + quote(e.name) + ", expected a " + s.kind + " " + quote(s.name));
          if (e.type != s.type || e.size != s.size || e.typeName != s.typeName)
            fail(what + " has type " + std::to_string(e.type) + ", size " + std::to_string(e.size) + ", type name " +
                 quote(e.typeName) + "; expected " + std::to_string(s.type) + ", " + std::to_string(s.size) + ", " +
                 quote(s.typeName));
          if (e.arrayLength != 0 || e.arrayDim != 0)
            fail(what + " is an array (length " + std::to_string(e.arrayLength) + ", dimensions " +
                 std::to_string(e.arrayDim) + ")");
          if (e.kind == "TStreamerBase") {
            if (!sameClassVersion(e.name, e.baseVersion, s.baseVersion))
              fail(what + " has base version " + std::to_string(e.baseVersion) + ", expected " +
                   std::to_string(s.baseVersion));
            // The checksum was read into a signed integer, and one such as 0x901BC02D is negative
            // there. The cast brings back the unsigned value before the comparison.
            if (static_cast<std::uint32_t>(e.maxIndex[1]) != s.baseChecksum)
              fail(what + " has base checksum " + hex(static_cast<std::uint32_t>(e.maxIndex[1])) +
                   " in fMaxIndex[1], " + e.name + "'s is " + hex(s.baseChecksum));
          } else if (std::any_of(std::begin(e.maxIndex), std::end(e.maxIndex), [](int m) { return m != 0; })) {
            fail(what + " has a non-zero fMaxIndex");
          }
          // fBuffer has a length given by another member. The reader takes fBufferSize values for
          // it, so the description must name that counter and no other.
          if (e.kind == "TStreamerBasicPointer" &&
              (e.countVersion != 8 || e.countName != "fBufferSize" || e.countClass != "TH1"))
            fail(what + " counts with " + e.countClass + "::" + e.countName + " version " +
                 std::to_string(e.countVersion) + ", expected TH1::fBufferSize version 8");
        }
      }
    }

    // ------------------------------------------------------------------
    // Histograms

    struct Axis {
      std::string title;
      int nbins;
      double xmin, xmax;
      // Empty for bins of equal width, where xmin, xmax and nbins say it all; otherwise one more
      // value than there are bins.
      std::vector<double> edges;
    };

    // Reads one TAxis to its end and keeps the title, binning and range. The axis is recognised by
    // its object name, "xaxis", "yaxis" or "zaxis", which guards against a shift in the fields
    // before it.
    Axis readAxis(Cursor& c, std::string const& expectedName, ClassVersions& used)
    {
      auto const f = openFrame(c, "TAxis", {10}, &used);
      auto const named = readTNamed(c, expectedName, &used);
      if (named.name != expectedName)
        c.fail("axis at byte " + std::to_string(f.start) + " is named " + quote(named.name) + ", expected " +
               quote(expectedName));
      auto const att = openFrame(c, "TAttAxis", {4}, &used);
      // In the order of the TAttAxis entry in knownClasses: one int, three shorts, five floats and
      // two shorts, 4 + 6 + 20 + 4 = 34 bytes. closeFrame then confirms that the frame holds
      // exactly these.
      c.skip(4 + 3 * 2 + 5 * 4 + 2 * 2, expectedName + " TAttAxis fields");
      closeFrame(c, att);
      Axis a;
      a.title = named.title;
      a.nbins = c.i32(expectedName + " fNbins");
      if (a.nbins < 1) c.fail(expectedName + " has " + std::to_string(a.nbins) + " bins");
      a.xmin = c.f64(expectedName + " fXmin");
      a.xmax = c.f64(expectedName + " fXmax");
      a.edges = readArray(c, 'D', expectedName + " fXbins");
      // N bins have N + 1 edges, so 4 bins need 5 values. nbins is known to be at least 1 here,
      // which makes the cast harmless.
      if (!a.edges.empty() && a.edges.size() != static_cast<std::size_t>(a.nbins) + 1)
        c.fail(expectedName + " fXbins holds " + std::to_string(a.edges.size()) + " edges for " +
               std::to_string(a.nbins) + " bins");
      c.i32(expectedName + " fFirst");
      c.i32(expectedName + " fLast");
      c.u16(expectedName + " fBits2");
      if (auto const t = c.u8(expectedName + " fTimeDisplay"); t > 1)
        c.fail(expectedName + " fTimeDisplay is " + std::to_string(t) + ", not a bool");
      c.str(expectedName + " fTimeFormat");
      // A null pointer is a single zero word, so reading one word is enough to go past it.
      // Anything else would start a list whose content is not decoded here.
      if (c.u32(expectedName + " fLabels") != 0)
        c.fail(expectedName + " fLabels is not null: this reader does not read axis labels");
      if (c.u32(expectedName + " fModLabs") != 0)
        c.fail(expectedName + " fModLabs is not null: this reader does not read axis labels");
      closeFrame(c, f);
      return a;
    }

    // A histogram stores three axes whatever its dimension. Those it does not use must have ROOT's
    // default of one bin from 0 to 1, without edges of their own.
    void checkUnusedAxis(Cursor const& c, Axis const& a, std::string const& name)
    {
      if (a.nbins != 1 || a.xmin != 0 || a.xmax != 1 || !a.edges.empty())
        c.fail("unused " + name + " has " + std::to_string(a.nbins) + " bins on [" + std::to_string(a.xmin) + ", " +
               std::to_string(a.xmax) + "], expected 1 bin on [0, 1]");
    }

    // Decodes an uncompressed payload from its first to its last byte. The frames are nested: the
    // histogram class holds TH2 (two dimensions only), which holds TH1; then come TH2's own
    // fields, and last the cell array. `cls` must be a name isHistogramClass accepts, and `used`
    // receives the version of each class met.
    RootHistogram decodeHistogram(std::span<std::uint8_t const> payload, std::string const& cls,
                                  std::string const& where, ClassVersions& used)
    {
      Cursor c{payload, where};
      // For "TH2F" the character at index 2 is '2' and the one at index 3 is 'F', the type letter
      // that readArray expects.
      bool const twoD = cls[2] == '2';
      char const type = cls[3];
      RootHistogram h;
      h.className = cls;
      h.dimension = twoD ? 2 : 1;

      auto const top = openFrame(c, cls, {twoD ? 4 : 3}, &used);
      std::optional<Frame> th2;
      if (twoD) th2 = openFrame(c, "TH2", {5}, &used);
      auto const th1 = openFrame(c, "TH1", {8}, &used);
      auto const named = readTNamed(c, "histogram", &used);
      h.name = named.name;
      h.title = named.title;
      h.bits = named.bits;
      auto const line = openFrame(c, "TAttLine", {2}, &used);
      h.lineColor = c.i16("fLineColor");
      h.lineStyle = c.i16("fLineStyle");
      h.lineWidth = c.i16("fLineWidth");
      closeFrame(c, line);
      auto const fill = openFrame(c, "TAttFill", {2}, &used);
      h.fillColor = c.i16("fFillColor");
      h.fillStyle = c.i16("fFillStyle");
      closeFrame(c, fill);
      auto const marker = openFrame(c, "TAttMarker", {2, 3}, &used);
      h.markerColor = c.i16("fMarkerColor");
      h.markerStyle = c.i16("fMarkerStyle");
      h.markerSize = c.f32("fMarkerSize");
      closeFrame(c, marker);
      h.ncells = c.i32("fNcells");
      auto const x = readAxis(c, "xaxis", used);
      auto const y = readAxis(c, "yaxis", used);
      auto const z = readAxis(c, "zaxis", used);
      h.xtitle = x.title;
      h.ytitle = y.title;
      h.ztitle = z.title;
      h.nx = x.nbins;
      h.ny = y.nbins;
      h.nz = z.nbins;
      h.xmin = x.xmin;
      h.xmax = x.xmax;
      h.ymin = y.xmin;
      h.ymax = y.xmax;
      h.zmin = z.xmin;
      h.zmax = z.xmax;
      h.xedges = x.edges;
      h.yedges = y.edges;
      h.zedges = z.edges;
      if (!twoD) checkUnusedAxis(c, y, "yaxis");
      checkUnusedAxis(c, z, "zaxis");
      // Each axis has two extra cells, for underflow and overflow. 100 bins give 102 cells in one
      // dimension; 100 by 50 bins give 102 * 52 = 5304 in two. The product is taken in 64 bits.
      auto const expectedCells = twoD ? std::int64_t{h.nx + 2} * (h.ny + 2) : std::int64_t{h.nx} + 2;
      if (h.ncells != expectedCells)
        c.fail("fNcells " + std::to_string(h.ncells) + " does not match the axes (" + std::to_string(expectedCells) +
               " cells)");
      h.barOffset = c.i16("fBarOffset");
      h.barWidth = c.i16("fBarWidth");
      h.entries = c.f64("fEntries");
      h.tsumw = c.f64("fTsumw");
      h.tsumw2 = c.f64("fTsumw2");
      h.tsumwx = c.f64("fTsumwx");
      h.tsumwx2 = c.f64("fTsumwx2");
      h.maximum = c.f64("fMaximum");
      h.minimum = c.f64("fMinimum");
      h.normFactor = c.f64("fNormFactor");
      // The contour levels are not kept; reading them moves the cursor to the next field.
      readArray(c, 'D', "fContour");
      h.sumw2 = readArray(c, 'D', "fSumw2");
      // Either no sums of squared weights are stored or there is one for each cell, flows
      // included.
      if (!h.sumw2.empty() && h.sumw2.size() != static_cast<std::size_t>(h.ncells))
        c.fail("fSumw2 holds " + std::to_string(h.sumw2.size()) + " values for " + std::to_string(h.ncells) + " cells");
      h.option = c.str("fOption");
      // This list is stored in place, without the pointer word that fLabels has, so its frame is
      // opened directly and there is no null case. Its size must be 0, since objects in it would
      // need TagReader.
      auto const functions = openFrame(c, "TList", {5}, &used);
      readTObject(c, "fFunctions", &used);
      c.str("fFunctions name");
      if (auto const n = c.i32("fFunctions size"); n != 0)
        c.fail("fFunctions holds " + std::to_string(n) + " objects: this reader reads only empty lists");
      closeFrame(c, functions);
      auto const bufferSize = c.i32("fBufferSize");
      if (bufferSize < 0) c.fail("fBufferSize is negative (" + std::to_string(bufferSize) + ")");
      // One byte says whether values follow. If it is 1, fBufferSize doubles are skipped; if it is
      // 0 none are stored, and fBufferSize may then have any value that is not negative.
      auto const flag = c.u8("fBuffer flag");
      if (flag > 1) c.fail("fBuffer flag is " + std::to_string(flag) + ", expected 0 or 1");
      if (flag == 1) {
        if (bufferSize == 0) c.fail("fBuffer flag is 1 with fBufferSize 0");
        c.skip(static_cast<std::size_t>(bufferSize) * 8, "fBuffer");
      }
      h.binStatErrOpt = c.i32("fBinStatErrOpt");
      h.statOverflows = c.i32("fStatOverflows");
      closeFrame(c, th1);
      // The fields of TH2 follow its complete TH1 part, so this has to stand after closeFrame(c,
      // th1) and before the cells.
      if (twoD) {
        h.scaleFactor = c.f64("fScalefactor");
        h.tsumwy = c.f64("fTsumwy");
        h.tsumwy2 = c.f64("fTsumwy2");
        h.tsumwxy = c.f64("fTsumwxy");
        closeFrame(c, *th2);
      }
      // The array base has no byte count or version of its own: its count and values come directly
      // after the TH1 or TH2 part.
      h.cells = readArray(c, type, "cell array");
      if (h.cells.size() != static_cast<std::size_t>(h.ncells))
        c.fail("the cell array holds " + std::to_string(h.cells.size()) + " values, fNcells is " +
               std::to_string(h.ncells));
      closeFrame(c, top);
      // The frame just closed may be shorter than the payload; this makes sure that nothing comes
      // after the object.
      c.expectEnd("the " + cls);
      return h;
    }

  } // namespace

  // ----------------------------------------------------------------------

  class RootFile::Bytes {
  public:
    explicit Bytes(std::filesystem::path const& path)
    {
      // O_CLOEXEC keeps the descriptor from being inherited by programs that this process starts.
      fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd_ < 0) fail(std::string{"cannot open: "} + std::strerror(errno));
      struct stat st {};
      if (::fstat(fd_, &st) != 0) {
        // The destructor does not run when a constructor throws, so the descriptor has to be
        // closed here. errno is saved first, as close may change it.
        auto const e = errno;
        ::close(fd_);
        fail(std::string{"cannot stat: "} + std::strerror(e));
      }
      size_ = static_cast<std::uint64_t>(st.st_size);
    }
    ~Bytes() { ::close(fd_); }
    // Two objects with the same descriptor would both close it.
    Bytes(Bytes const&) = delete;
    Bytes& operator=(Bytes const&) = delete;

    std::uint64_t size() const { return size_; }

    // Returns exactly n bytes or throws. pread takes the offset with each call and leaves the
    // descriptor's own position alone, so reads do not depend on the order in which they are made.
    std::vector<std::uint8_t> read(std::uint64_t offset, std::uint64_t n, std::string const& what) const
    {
      // Written as a subtraction so that offset + n cannot wrap for huge values. It also comes
      // before the vector is allocated, which bounds the allocation by the file's size.
      if (offset > size_ || n > size_ - offset)
        fail(what + ": bytes " + std::to_string(offset) + ".." + std::to_string(offset + n) +
             " run past the end of the file (" + std::to_string(size_) + " bytes)");
      std::vector<std::uint8_t> out(n);
      std::uint64_t done = 0;
      while (done < n) {
        auto const got = ::pread(fd_, out.data() + done, n - done, static_cast<off_t>(offset + done));
        // pread may deliver fewer bytes than asked for, hence the loop, and a call interrupted by
        // a signal is repeated. A result of 0 means the file has become shorter since its size was
        // taken, and without the next check the loop would not end.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) fail(what + ": cannot read bytes at " + std::to_string(offset + done));
        done += static_cast<std::uint64_t>(got);
      }
      return out;
    }

  private:
    int fd_ = -1;
    std::uint64_t size_ = 0;
  };

  double RootHistogram::content(int binx, int biny) const
  {
    // Bin 0 is the underflow and nx + 1 the overflow, so both are valid. A one-dimensional
    // histogram has a single row of cells and accepts only biny 0, although its ny is 1.
    if (binx < 0 || binx > nx + 1 || biny < 0 || (dimension == 1 ? biny != 0 : biny > ny + 1))
      throw std::out_of_range("histogram " + name + ": no cell (" + std::to_string(binx) + ", " + std::to_string(biny) +
                              ")");
    // Cells are stored row by row, x running fastest, each row with its two flow cells. With nx =
    // 10 the cell (3, 2) is at 3 + 12 * 2 = 27.
    return cells.at(static_cast<std::size_t>(binx) + static_cast<std::size_t>(nx + 2) * static_cast<std::size_t>(biny));
  }

  namespace {

    // Reads a record's key header at `offset` and checks that it is a
    // record of its own (SeekKey points back at it) inside [fBEGIN, fEND].
    template<class Reader>
    KeyBytes readKeyAt(Reader const& file, std::uint64_t offset, std::uint64_t fileEnd, std::string const& what)
    {
      if (offset < kBegin || offset >= fileEnd)
        fail(what + ": offset " + std::to_string(offset) + " lies outside the records [" + std::to_string(kBegin) +
             ", " + std::to_string(fileEnd) + ")");
      // The length of the header is not known before it is read. The first 18 bytes, Nbytes to
      // Cycle, are the same in both key versions and contain KeyLen, after which the whole header
      // is read again.
      auto const lead = file.read(offset, 18, what + " key header");
      auto const keyLen = peekKeyLen(lead);
      // Also keeps the second read from being too short for the fixed fields. A negative KeyLen
      // passes as a huge number and is refused by that read.
      if (keyLen < 18)
        fail(what + " at offset " + std::to_string(offset) + ": KeyLen " + std::to_string(keyLen) + " is impossible");
      KeyBytes k;
      k.raw = file.read(offset, keyLen, what + " key header");
      k.key = parseKey(k.raw, what + " (key at offset " + std::to_string(offset) + ")");
      if (k.key.seekKey != offset)
        fail(what + ": the key at offset " + std::to_string(offset) + " says SeekKey " + std::to_string(k.key.seekKey));
      // offset < fileEnd was checked at the top, so the difference does not wrap. Callers may then
      // read the record's payload without going past fEND.
      if (k.key.nbytes > fileEnd - offset)
        fail(what + ": record at offset " + std::to_string(offset) + " of " + std::to_string(k.key.nbytes) +
             " bytes runs past fEND " + std::to_string(fileEnd));
      return k;
    }

    // For records whose payload load() reads straight from the file without unzip. An ObjLen of 60
    // with a KeyLen of 50 requires Nbytes 110. parseKey has made sure that Nbytes is not below
    // KeyLen.
    void expectUncompressed(RootKey const& k, std::string const& what)
    {
      if (k.objLen != k.nbytes - static_cast<std::uint32_t>(k.keyLen))
        fail(what + ": ObjLen " + std::to_string(k.objLen) + " differs from Nbytes - KeyLen = " +
             std::to_string(k.nbytes - static_cast<std::uint32_t>(k.keyLen)) + " (this record is never compressed)");
    }

    std::string joinPath(std::string const& dir, std::string const& name)
    {
      return dir.empty() ? name : dir + "/" + name;
    }

    std::string directoryName(std::string const& path)
    {
      return path.empty() ? "the top directory" : "directory " + quote(path);
    }

  } // namespace

  // The whole file structure is checked here, so an object exists only if load() got through. Only
  // Problem is caught: errors from payload() already name the file.
  RootFile::RootFile(std::filesystem::path const& path) : path_{path}
  {
    try {
      load();
    } catch (Problem const& p) {
      throw std::runtime_error(path_.string() + ": " + p.what());
    }
  }
  // Defined here and not in the class, because destroying or moving the pointer to Bytes needs the
  // complete type, which only this file has.
  RootFile::~RootFile() = default;
  RootFile::RootFile(RootFile&&) noexcept = default;
  RootFile& RootFile::operator=(RootFile&&) noexcept = default;

  // The steps build on each other: the header gives the offsets, the directory walk fills dirs_
  // and the extents of the records, then StreamerInfo and the free list are added. Only after that
  // can the layout be checked for gaps and overlaps, and the objects compared with the class
  // descriptions.
  void RootFile::load()
  {
    // Stays open for the life of the RootFile, since payload() and histogram() read from it on
    // demand.
    file_ = std::make_unique<Bytes>(path_);
    size_ = file_->size();
    auto const& file = *file_;

    // ---- header
    if (size_ < 4) fail("file of " + std::to_string(size_) + " bytes is too short for a ROOT file");
    // Takes what there is, up to 100 bytes, so that a short file of another kind is reported as
    // not being a ROOT file. The check for a truncated header comes after the magic for the same
    // reason.
    auto const head = file.read(0, std::min<std::uint64_t>(size_, kBegin), "file header");
    if (std::memcmp(head.data(), "root", 4) != 0)
      fail("not a ROOT file: it starts with " + hex(head[0]) + " " + hex(head[1]) + " " + hex(head[2]) + " " +
           hex(head[3]) + " instead of \"root\"");
    if (head.size() < kBegin) fail("file header is truncated (" + std::to_string(size_) + " bytes, 100 needed)");
    {
      Cursor c{head, "file header"};
      c.skip(4, "magic");
      header_.version = c.i32("fVersion");
      // An fVersion of 1062400 is release 62400 in the large layout, 62400 the same release in the
      // small one. The flag decides the width of fEND, fSeekFree and fSeekInfo below, so it must
      // be known before they are read.
      header_.large = header_.version >= kBigVersion;
      auto const release = header_.large ? header_.version - kBigVersion : header_.version;
      if (release < 40000 || release >= kBigVersion)
        c.fail("fVersion " + std::to_string(header_.version) + " is not a ROOT 4 or later release");
      header_.begin = c.count32("fBEGIN");
      if (header_.begin != kBegin) c.fail("fBEGIN " + std::to_string(header_.begin) + ", expected 100");
      header_.end = header_.large ? c.count64("fEND") : c.count32("fEND");
      header_.seekFree = header_.large ? c.count64("fSeekFree") : c.count32("fSeekFree");
      header_.nbytesFree = c.count32("fNbytesFree");
      header_.nfree = c.count32("nfree");
      header_.nbytesName = c.count32("fNbytesName");
      header_.units = c.u8("fUnits");
      header_.compress = c.i32("fCompress");
      header_.seekInfo = header_.large ? c.count64("fSeekInfo") : c.count32("fSeekInfo");
      header_.nbytesInfo = c.count32("fNbytesInfo");
      auto const uuidVersion = c.u16("UUID version");
      c.skip(16, "UUID");
      if (header_.units != (header_.large ? 8 : 4))
        c.fail("fUnits " + std::to_string(header_.units) + " in a " + (header_.large ? "large" : "small") +
               " header (fVersion " + std::to_string(header_.version) + "), expected " + (header_.large ? "8" : "4"));
      if (uuidVersion != 1) c.fail("UUID version " + std::to_string(uuidVersion) + ", expected 1");
      // The fields are shorter than the 100 bytes of the header; what remains after the UUID must
      // be zero.
      for (auto i = c.pos(); i < head.size(); ++i)
        if (head[i] != 0) c.fail("padding byte " + std::to_string(i) + " is " + hex(head[i]) + ", not 0");
      if (header_.compress < 0) c.fail("fCompress " + std::to_string(header_.compress) + " is negative");
      // This lets the code below use fEND and the file size alike as the end of the data.
      if (header_.end != size_)
        c.fail("fEND " + std::to_string(header_.end) + " differs from the file size " + std::to_string(size_) +
               (header_.end > size_ ? " (file truncated or not closed)" : ""));
      if (header_.nbytesName < 10 || header_.nbytesName > 10000)
        c.fail("fNbytesName " + std::to_string(header_.nbytesName) +
               " lies outside 10..10000 (cannot read directory info)");
      if (header_.begin + header_.nbytesName + kDirectoryRecordSize > header_.end)
        c.fail(
          "fBEGIN + fNbytesName + 60 = " + std::to_string(header_.begin + header_.nbytesName + kDirectoryRecordSize) +
          " lies beyond fEND " + std::to_string(header_.end) + " (incorrect header length)");
      if (header_.seekInfo == 0 || header_.nbytesInfo == 0)
        c.fail("fSeekInfo " + std::to_string(header_.seekInfo) + ", fNbytesInfo " + std::to_string(header_.nbytesInfo) +
               ": the file provides no streamer infos");
    }

    // Every record reached, by offset, with its extent, to check that no
    // record is reached twice and that records do not overlap.
    struct Extent {
      std::uint64_t length;
      std::string what;
    };
    // Ordered by offset, which the check of gaps and overlaps further down relies on when it walks
    // through the records in sequence.
    std::map<std::uint64_t, Extent> records;
    auto const claim = [&](RootKey const& k, std::string const& what) {
      // emplace leaves an existing entry alone, so the description of the first way to the record
      // is still there for the message. Keys are passed on only after readKeyAt has confirmed
      // their SeekKey and extent.
      auto const [it, fresh] = records.emplace(k.seekKey, Extent{k.nbytes, what});
      if (!fresh)
        fail("the record at offset " + std::to_string(k.seekKey) + " is reached both as " + it->second.what +
             " and as " + what);
    };

    // ---- top directory
    {
      std::string const what = "top directory record";
      auto const top = readKeyAt(file, kBegin, header_.end, what);
      topKey_ = top.key;
      if (topKey_.className != "TFile") fail(what + ": class " + quote(topKey_.className) + ", expected \"TFile\"");
      if (topKey_.seekPdir != 0) fail(what + ": SeekPdir " + std::to_string(topKey_.seekPdir) + ", expected 0");
      if (topKey_.cycle != 1) fail(what + ": cycle " + std::to_string(topKey_.cycle) + ", expected 1");
      expectUncompressed(topKey_, what);
      // The payload of this record repeats the name and the title before the directory record. For
      // the name "a.root" and an empty title that is 7 + 1 = 8 bytes, so ObjLen must be 68.
      auto const namesLength = stringSize(topKey_.name) + stringSize(topKey_.title);
      if (topKey_.objLen != namesLength + kDirectoryRecordSize)
        fail(what + ": ObjLen " + std::to_string(topKey_.objLen) + ", expected the name, the title and 60 bytes (" +
             std::to_string(namesLength + kDirectoryRecordSize) + ")");
      // fNbytesName is the distance from fBEGIN to the directory record, so it has to cover the
      // key header and both strings.
      if (header_.nbytesName != static_cast<std::uint32_t>(topKey_.keyLen) + namesLength)
        fail("header fNbytesName " + std::to_string(header_.nbytesName) + " does not point at the directory record (" +
             "KeyLen + name + title = " + std::to_string(topKey_.keyLen + namesLength) + ")");
      auto const data = file.read(kBegin + static_cast<std::uint64_t>(topKey_.keyLen), topKey_.objLen, what);
      Cursor c{data, what};
      auto const name = c.str("file name");
      auto const title = c.str("file title");
      if (name != topKey_.name || title != topKey_.title)
        fail(what + ": name and title " + quote(name) + ", " + quote(title) + " differ from the key's " +
             quote(topKey_.name) + ", " + quote(topKey_.title));
      Directory d;
      d.key = topKey_;
      // What is left after the two strings; with the ObjLen checked above and the strings equal to
      // the key's, these are the 60 bytes of the record.
      d.record = parseDirectoryRecord(std::span{data}.subspan(c.pos()), what);
      if (d.record.seekDir != kBegin) fail(what + ": fSeekDir " + std::to_string(d.record.seekDir) + ", expected 100");
      if (d.record.seekParent != 0)
        fail(what + ": fSeekParent " + std::to_string(d.record.seekParent) + ", expected 0");
      if (d.record.nbytesName != header_.nbytesName)
        fail(what + ": fNbytesName " + std::to_string(d.record.nbytesName) + " differs from the header's " +
             std::to_string(header_.nbytesName));
      claim(topKey_, what);
      // The top directory has the empty path; joinPath therefore gives its entries no leading
      // slash.
      dirs_.emplace("", std::move(d));
    }

    // ---- directories, each reached from its parent's keys list
    std::vector<std::string> pending{""};
    // Directories still to be visited, the last one found first. Each round reads one keys list
    // and adds the subdirectories in it. A directory record reached a second time is refused by
    // claim(), so a loop of directories cannot keep this going.
    while (!pending.empty()) {
      // A copy, because the element is removed at once and children are added to the vector later.
      auto const path = pending.back();
      pending.pop_back();
      // The reference stays valid while children are added to dirs_ below, since inserting into
      // the map does not move its elements.
      auto& dir = dirs_.at(path);
      auto const dname = directoryName(path);
      auto const what = "keys list of " + dname;
      if (dir.record.seekKeys <= kBegin)
        fail(dname + ": fSeekKeys " + std::to_string(dir.record.seekKeys) + " does not lie beyond fBEGIN (100)");
      auto const list = readKeyAt(file, dir.record.seekKeys, header_.end, what);
      dir.keysListKey = list.key;
      auto const& lk = list.key;
      // The record of a keys list has a key of its own that repeats the class, name and title of
      // its directory; for the top directory these are those of the TFile key.
      if (lk.className != dir.key.className)
        fail(what + ": class " + quote(lk.className) + ", expected " + quote(dir.key.className));
      if (lk.name != dir.key.name || lk.title != dir.key.title)
        fail(what + ": name and title " + quote(lk.name) + ", " + quote(lk.title) + " differ from the directory's " +
             quote(dir.key.name) + ", " + quote(dir.key.title));
      if (lk.seekPdir != dir.record.seekDir)
        fail(what + ": SeekPdir " + std::to_string(lk.seekPdir) + ", expected the directory's fSeekDir " +
             std::to_string(dir.record.seekDir));
      if (lk.nbytes != dir.record.nbytesKeys)
        fail(what + ": Nbytes " + std::to_string(lk.nbytes) + " differs from the directory's fNbytesKeys " +
             std::to_string(dir.record.nbytesKeys));
      expectUncompressed(lk, what);
      claim(lk, what);

      auto const data = file.read(lk.seekKey + static_cast<std::uint64_t>(lk.keyLen), lk.objLen, what);
      Cursor c{data, what};
      auto const nkeys = c.count32("nkeys");
      // Pairs of name and cycle: the same name may be listed several times as long as the cycles
      // differ.
      std::set<std::pair<std::string, int>> seen;
      for (std::uint32_t i = 0; i < nkeys; ++i) {
        auto const entry = what + ", entry " + std::to_string(i);
        // peekKeyLen looks at bytes 14 and 15 without a check of its own, so the fixed part must
        // be there first. The second check then covers the full header.
        c.need(18, entry + " key header");
        auto const keyLen = peekKeyLen(c.data().subspan(c.pos()));
        c.need(keyLen, entry + " key header");
        auto const copy = c.data().subspan(c.pos(), keyLen);
        auto const k = parseKey(copy, entry);
        c.skip(keyLen, entry);
        auto const ename = entry + " (" + quote(joinPath(path, k.name)) + ")";
        for (auto const& [field, value] : {std::pair{"SeekKey", k.seekKey}, std::pair{"SeekPdir", k.seekPdir}})
          if (value < kLowestSeek || value > size_)
            fail(ename + ": " + field + " " + std::to_string(value) + " lies outside [64, file size " +
                 std::to_string(size_) + "] (reading illegal key)");
        if (k.seekPdir != dir.record.seekDir)
          fail(ename + ": SeekPdir " + std::to_string(k.seekPdir) + ", expected the directory's fSeekDir " +
               std::to_string(dir.record.seekDir));
        if (!seen.emplace(k.name, k.cycle).second)
          fail(ename + ": cycle " + std::to_string(k.cycle) + " of " + quote(k.name) + " is listed twice");
        auto const own = readKeyAt(file, k.seekKey, header_.end, ename);
        // The list holds a copy of each record's key header, and the two must be the same byte for
        // byte. On a difference the first byte that differs is found for the message.
        if (!std::equal(copy.begin(), copy.end(), own.raw.begin(), own.raw.end())) {
          std::size_t at = 0;
          while (at < copy.size() && at < own.raw.size() && copy[at] == own.raw[at]) ++at;
          fail(ename + ": differs from the header of the record at offset " + std::to_string(k.seekKey) + " (byte " +
               std::to_string(at) + ")");
        }
        // Kept in the order of the list, directories and objects alike; keys() returns this vector
        // and key() searches it.
        dir.keys.push_back(k);

        auto const childPath = joinPath(path, k.name);
        if (isDirectoryClass(k.className)) {
          auto const sub = "directory " + quote(childPath);
          expectUncompressed(k, sub);
          if (k.objLen != kDirectoryRecordSize)
            fail(sub + ": ObjLen " + std::to_string(k.objLen) + ", expected the 60-byte directory record");
          claim(k, sub);
          auto const recordBytes =
            file.read(k.seekKey + static_cast<std::uint64_t>(k.keyLen), kDirectoryRecordSize, sub);
          Directory d;
          d.key = k;
          d.record = parseDirectoryRecord(recordBytes, sub);
          if (d.record.seekDir != k.seekKey)
            fail(sub + ": fSeekDir " + std::to_string(d.record.seekDir) + " differs from its key's offset " +
                 std::to_string(k.seekKey));
          if (d.record.nbytesName != static_cast<std::uint32_t>(k.keyLen))
            fail(sub + ": fNbytesName " + std::to_string(d.record.nbytesName) + " differs from its KeyLen " +
                 std::to_string(k.keyLen));
          // The value expected is the file's first record at any depth, not the directory that
          // lists this one. That relation is checked through SeekPdir above.
          if (d.record.seekParent != kBegin)
            fail(sub + ": fSeekParent " + std::to_string(d.record.seekParent) + ", expected 100");
          // The path has no cycle in it, so a second directory key with the same name fails here
          // even if its cycle differs.
          if (!dirs_.emplace(childPath, std::move(d)).second) fail(sub + ": listed twice");
          pending.push_back(childPath);
        } else {
          claim(k, "record " + quote(childPath));
        }
      }
      c.expectEnd("the list of " + std::to_string(nkeys) + " keys");
    }

    // ---- StreamerInfo
    {
      std::string const what = "StreamerInfo record";
      auto const info = readKeyAt(file, header_.seekInfo, header_.end, what);
      infoKey_ = info.key;
      if (infoKey_.className != "TList" || infoKey_.name != "StreamerInfo" || infoKey_.title != "Doubly linked list")
        fail(what + " at fSeekInfo " + std::to_string(header_.seekInfo) + " is " + infoKey_.className + " " +
             quote(infoKey_.name) + " titled " + quote(infoKey_.title) +
             ", expected TList \"StreamerInfo\" titled \"Doubly linked list\"");
      if (infoKey_.nbytes != header_.nbytesInfo)
        fail(what + ": Nbytes " + std::to_string(infoKey_.nbytes) + " differs from the header's fNbytesInfo " +
             std::to_string(header_.nbytesInfo));
      if (infoKey_.seekPdir != kBegin)
        fail(what + ": SeekPdir " + std::to_string(infoKey_.seekPdir) + ", expected 100");
      if (infoKey_.cycle != 1) fail(what + ": cycle " + std::to_string(infoKey_.cycle) + ", expected 1");
      claim(infoKey_, what);
      auto const data = payload(infoKey_);
      Cursor c{data, what};
      // Tags count from the start of the key while the cursor counts from the start of the
      // payload, so the reader needs KeyLen to convert one into the other.
      TagReader tags{c, static_cast<std::uint32_t>(infoKey_.keyLen), "TList"};
      // One map for the whole list, as the classes in it may share elements.
      ElementsByTag elements;
      auto const list = openFrame(c, "TList", {5});
      readTObject(c, "StreamerInfo list");
      c.str("list name");
      auto const n = c.count32("list size");
      for (std::uint32_t i = 0; i < n; ++i) {
        auto const item = "item " + std::to_string(i) + " of the list";
        auto const a = tags.begin(item);
        if (a.kind == TagReader::Any::Null) c.fail(item + " is null");
        if (a.kind == TagReader::Any::Ref) c.fail(item + " refers back to an earlier object");
        if (a.cls == "TStreamerInfo") {
          auto info1 = readStreamerInfo(c, tags, elements);
          // One description for each class and version, so that the search for a used version at
          // the end of load() has a single answer.
          for (auto const& other : infos_)
            if (other.className == info1.className && other.classVersion == info1.classVersion)
              c.fail("class " + info1.className + " version " + std::to_string(info1.classVersion) +
                     " is listed twice");
          checkAgainstKnown(info1, what);
          infos_.push_back(std::move(info1));
        } else if (a.cls == "TList") {
          // The cursor is moved to the end given by the byte count, so the content is not examined
          // but tags.end() below still passes.
          c.skip(a.end - c.pos(), item); // I/O rules, not needed here
        } else {
          c.fail(item + " is a " + a.cls + ", expected TStreamerInfo");
        }
        tags.end(a, item);
        // A TList stores an option string after each object, outside the object's byte count.
        // Without this read the next item would start in the wrong place.
        c.str(item + " option");
      }
      closeFrame(c, list);
      c.expectEnd("the TList");
    }

    // ---- free segments
    {
      std::string const what = "FreeSegments record";
      auto const fk = readKeyAt(file, header_.seekFree, header_.end, what);
      freeKey_ = fk.key;
      if (freeKey_.className != "TFile" || freeKey_.name != topKey_.name || freeKey_.title != topKey_.title)
        fail(what + " at fSeekFree " + std::to_string(header_.seekFree) + " is " + freeKey_.className + " " +
             quote(freeKey_.name) + " titled " + quote(freeKey_.title) + ", expected the file's TFile key");
      if (freeKey_.nbytes != header_.nbytesFree)
        fail(what + ": Nbytes " + std::to_string(freeKey_.nbytes) + " differs from the header's fNbytesFree " +
             std::to_string(header_.nbytesFree));
      if (freeKey_.seekPdir != kBegin)
        fail(what + ": SeekPdir " + std::to_string(freeKey_.seekPdir) + ", expected 100");
      expectUncompressed(freeKey_, what);
      claim(freeKey_, what);
      auto const data =
        file.read(freeKey_.seekKey + static_cast<std::uint64_t>(freeKey_.keyLen), freeKey_.objLen, what);
      Cursor c{data, what};
      // The count comes from the header, not from this record; expectEnd below then makes sure
      // that both agree.
      for (std::uint32_t i = 0; i < header_.nfree; ++i) {
        auto const entry = "entry " + std::to_string(i);
        auto const version = c.i16(entry + " version");
        std::uint64_t first = 0, last = 0;
        if (version == 1) {
          first = c.count32(entry + " first");
          last = c.count32(entry + " last");
        } else if (version == 1001) {
          first = c.count64(entry + " first");
          last = c.count64(entry + " last");
        } else {
          c.fail(entry + " has version " + std::to_string(version) + ", expected 1 or 1001");
        }
        if (last < first) c.fail(entry + " runs from " + std::to_string(first) + " back to " + std::to_string(last));
        // Keeps the list in rising order without overlaps, which the walk over records and
        // segments below needs, because it moves through the segments only once and forwards.
        if (!free_.empty() && first <= free_.back().second)
          c.fail(entry + " (" + std::to_string(first) + ".." + std::to_string(last) +
                 ") is not after the one before it");
        free_.emplace_back(first, last);
      }
      c.expectEnd("the " + std::to_string(header_.nfree) + " entries of nfree");
      // The list ends with the open space behind the file, which starts at fEND. Since it is
      // required here, free_ is not empty afterwards and this last segment is left over when the
      // gaps have been matched.
      if (free_.empty() || free_.back().first != header_.end)
        fail(what + ": no free segment starts at fEND " + std::to_string(header_.end));
    }

    // ---- the records and the free segments share out the file
    {
      // `at` is the first byte not yet accounted for. If a record at 100 has 200 bytes and the
      // next one starts at 350, the bytes 300 to 349 must be exactly one free segment, 300..349.
      std::uint64_t at = kBegin;
      std::string before = "the file header";
      auto segment = free_.begin();
      auto const gap = [&](std::uint64_t from, std::uint64_t to) {
        // Bounds are inclusive, hence the + 1. A gap must match one segment exactly: two segments
        // side by side, or one that is larger than the gap, are not accepted.
        if (segment == free_.end() || segment->first != from || segment->second + 1 != to)
          fail("bytes " + std::to_string(from) + ".." + std::to_string(to - 1) + " (after " + before +
               ") belong to no record and to no free segment");
        ++segment;
      };
      for (auto const& [offset, extent] : records) {
        if (offset < at)
          fail(extent.what + " at offset " + std::to_string(offset) + " overlaps " + before + " (which ends at " +
               std::to_string(at) + ")");
        if (offset > at) gap(at, offset);
        at = offset + extent.length;
        before = extent.what;
      }
      // A free segment may also lie between the last record and fEND.
      if (at < header_.end) gap(at, header_.end);
      // What is left is the segment from fEND on (checked above to be the
      // last one); anything before it lies over records.
      if (segment->first != header_.end)
        fail("FreeSegments record: segment " + std::to_string(segment->first) + ".." + std::to_string(segment->second) +
             " lies over records");
    }

    // ---- objects: payloads, histograms and their StreamerInfo
    for (auto const& [path, dir] : dirs_) {
      for (auto const& k : dir.keys) {
        if (isDirectoryClass(k.className)) continue;
        auto const name = joinPath(path, k.name) + ";" + std::to_string(k.cycle);
        auto const what = k.className + " " + quote(name) + " (record at offset " + std::to_string(k.seekKey) + ")";
        // Reads and, where needed, decompresses the object, so a damaged payload is found while
        // the file is being opened and not when a test asks for it.
        auto const data = payload(k);
        ClassVersions used;
        if (isHistogramClass(k.className)) {
          auto const h = decodeHistogram(data, k.className, what, used);
          // The key may name the object otherwise (written under another
          // name); the title is the object's.
          if (k.title != h.title.substr(0, 32000))
            fail(what + ": the histogram's title " + quote(h.title) + " differs from its key's " + quote(k.title));
        } else if (data.size() >= 6 && (data[0] & 0x40)) {
          // Objects of other classes are not decoded. The version is taken from bytes 4 and 5 and
          // handed back to openFrame as the one expected, so only the byte count is tested and the
          // version is noted. Payloads that do not start with a framed object are left out.
          Cursor c{data, what};
          used.emplace(k.className, openFrame(c, k.className, {c.data()[4] << 8 | c.data()[5]}).version);
        }
        // ROOT describes the layout of each class version in the StreamerInfo list. A version used
        // by an object but absent from the list would leave a reader without a description of its
        // bytes.
        for (auto const& [cls, version] : used) {
          bool const found = std::any_of(infos_.begin(), infos_.end(), [&](RootStreamerInfo const& i) {
            return i.className == cls && i.classVersion == version;
          });
          if (!found)
            fail("no StreamerInfo for class " + cls + " version " + std::to_string(version) + ", which " + what +
                 " is written with");
        }
      }
    }
  }

  std::vector<std::string> RootFile::directories() const
  {
    std::vector<std::string> out;
    for (auto const& [path, dir] : dirs_) out.push_back(path);
    return out;
  }

  // `path` has no leading slash and is empty for the top directory. The reference belongs to this
  // RootFile and is valid only as long as it is.
  RootDirectoryRecord const& RootFile::directory(std::string const& path) const
  {
    auto const it = dirs_.find(path);
    if (it == dirs_.end()) throw std::runtime_error(path_.string() + ": no directory " + quote(path));
    return it->second.record;
  }

  std::vector<RootKey> const& RootFile::keys(std::string const& path) const
  {
    auto const it = dirs_.find(path);
    if (it == dirs_.end()) throw std::runtime_error(path_.string() + ": no directory " + quote(path));
    return it->second.keys;
  }

  // Takes "dir/name" with an optional ";cycle": "pace/events;2" is cycle 2 of events in the
  // directory pace. The last slash ends the directory part. A missing directory is reported like a
  // missing key.
  RootKey const& RootFile::key(std::string const& path) const
  {
    auto const slash = path.rfind('/');
    auto const dirPath = slash == std::string::npos ? std::string{} : path.substr(0, slash);
    auto name = slash == std::string::npos ? path : path.substr(slash + 1);
    // 0 means that no cycle was asked for, as real cycles start at 1. A path ending in ";0"
    // therefore behaves like one without a cycle.
    int cycle = 0;
    if (auto const semi = name.rfind(';'); semi != std::string::npos) {
      auto const digits = name.substr(semi + 1);
      // Five digits at most, so std::stoi cannot overflow; they are enough for a cycle, which is
      // stored in 16 bits.
      if (digits.empty() ||
          !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
          digits.size() > 5)
        throw std::runtime_error(path_.string() + ": bad cycle in " + quote(path));
      cycle = std::stoi(digits);
      name.resize(semi);
    }
    auto const it = dirs_.find(dirPath);
    RootKey const* best = nullptr;
    // Without a cycle the highest one of that name is chosen: of cycles 1 and 3, the key with 3.
    // With a cycle only an exact match counts.
    if (it != dirs_.end())
      for (auto const& k : it->second.keys)
        if (k.name == name && (cycle == 0 ? (!best || k.cycle > best->cycle) : k.cycle == cycle)) best = &k;
    if (!best) throw std::runtime_error(path_.string() + ": no key " + quote(path));
    return *best;
  }

  // Returns the object's bytes without the key header, decompressed if necessary. The key must
  // come from this file, since its offsets are used as they are.
  std::vector<std::uint8_t> RootFile::payload(RootKey const& key) const
  {
    // The path is found through the directory's offset and only serves the messages. If no
    // directory matches, the object is named as if it were in the top directory.
    std::string dirPath;
    for (auto const& [path, dir] : dirs_)
      if (dir.record.seekDir == key.seekPdir) dirPath = path;
    auto const what = key.className + " " + quote(joinPath(dirPath, key.name) + ";" + std::to_string(key.cycle)) +
                      " (record at offset " + std::to_string(key.seekKey) + ")";
    try {
      auto const stored = key.nbytes - static_cast<std::uint32_t>(key.keyLen);
      auto data = file_->read(key.seekKey + static_cast<std::uint64_t>(key.keyLen), stored, what);
      // Equal sizes are the sign of an object stored without compression; there is no separate
      // flag. With more bytes in the object than in the record, as 1000 against 400, the data
      // consists of compression blocks.
      if (key.objLen == stored) return data;
      if (key.objLen < stored)
        fail(what + ": ObjLen " + std::to_string(key.objLen) + " is less than the " + std::to_string(stored) +
             " bytes stored");
      return unzip(data, key.objLen, what);
    } catch (Problem const& p) {
      throw std::runtime_error(path_.string() + ": " + p.what());
    }
  }

  RootHistogram RootFile::histogram(std::string const& path) const
  {
    auto const& k = key(path);
    if (!isHistogramClass(k.className))
      throw std::runtime_error(path_.string() + ": " + quote(path) + " is a " + k.className +
                               ", not a TH1F, TH1D, TH1I, TH2F, TH2D or TH2I");
    // Outside the try block because payload() has already put the path in front of its errors.
    auto const data = payload(k);
    try {
      // Needed for the call but not looked at: load() has already decoded this histogram once and
      // compared its class versions with the StreamerInfo.
      ClassVersions used;
      return decodeHistogram(data, k.className, k.className + " " + quote(path), used);
    } catch (Problem const& p) {
      throw std::runtime_error(path_.string() + ": " + p.what());
    }
  }

} // namespace kelopyx::testing
