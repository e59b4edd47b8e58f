#ifndef testing_RootFileReader_h
#define testing_RootFileReader_h
// Our own strict reader of ROOT histogram files, for the tests: it reads a
// file written by TFileService (or by hand) back, checks its whole
// structure the way ROOT and JSROOT would, and decodes the histograms.
//
//   kelopyx::testing::RootFile const file{dir / "hist.root"};
//   auto const h = file.histogram("mod/h");          // highest cycle
//   EXPECT_EQ(h.className, "TH1F");
//   EXPECT_EQ(h.content(1), 3.0);
//   EXPECT_EQ(file.keys("mod").size(), 1u);
//
// The constructor reads and checks everything reachable from the header:
// the top directory, every subdirectory and its keys list (each entry byte
// for byte equal to the header of the record it points at), every object
// record (compression blocks and, for histograms, the complete payload with
// every byte count and class version), the StreamerInfo list (every class
// of every object must have an entry of the version written in the object;
// the entries of the histogram classes and their bases must have ROOT's
// checksums and elements) and the free segments.  Records and free
// segments must share out the bytes from fBEGIN to fEND exactly: no
// overlap, no byte unaccounted for, one free segment from fEND on.
// Anything wrong throws std::runtime_error "<path>: <what is wrong>";
// nothing is assumed about the order of records beyond what the pointers
// say.  Both the small (32-bit seek) and the large (64-bit seek) forms of
// header, keys, directory records and free entries are accepted at any
// offset.
//
// Beyond what ROOT itself insists on, it also wants what ROOT writes:
// subdirectories with fSeekParent 100, zero padding in the header and the
// small directory records, key name and title equal to the histogram's,
// unused axes of 1 bin on [0, 1], empty fFunctions and no axis labels
// (which it does not decode).
//
// Written from the file format description alone: it shares no code with
// our writer (platform/root), so that it catches the writer's faults.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx::testing {

  // The file header (bytes 0..99).  `large`: fVersion >= 1000000.
  struct RootFileHeader {
    int version = 0; // as stored (large files: + 1000000)
    bool large = false;
    std::uint64_t begin = 0, end = 0, seekFree = 0;
    std::uint32_t nbytesFree = 0, nfree = 0, nbytesName = 0;
    int units = 0;
    int compress = 0;
    std::uint64_t seekInfo = 0;
    std::uint32_t nbytesInfo = 0;
  };

  // A record's key header.
  struct RootKey {
    std::uint32_t nbytes = 0;
    int version = 0; // 4, or 1004 with 64-bit seeks
    std::uint32_t objLen = 0;
    std::uint32_t datime = 0;
    int keyLen = 0;
    int cycle = 0;
    std::uint64_t seekKey = 0, seekPdir = 0;
    std::string className, name, title;
    bool compressed() const { return objLen > nbytes - static_cast<std::uint32_t>(keyLen); }
  };

  // A directory's 60-byte record.
  struct RootDirectoryRecord {
    int version = 0; // 5, or 1005 with 64-bit seeks
    std::uint32_t datimeC = 0, datimeM = 0;
    std::uint32_t nbytesKeys = 0, nbytesName = 0;
    std::uint64_t seekDir = 0, seekParent = 0, seekKeys = 0;
  };

  // One element (base class or member) of a TStreamerInfo.
  struct RootStreamerElement {
    std::string kind; // TStreamerBase, TStreamerBasicType, TStreamerString, ...
    std::string name, title;
    int type = 0, size = 0, arrayLength = 0, arrayDim = 0;
    int maxIndex[5] = {0, 0, 0, 0, 0}; // bases: [1] = the base class's checksum
    std::string typeName;
    int baseVersion = 0;               // TStreamerBase only
    int countVersion = 0;              // TStreamerBasicPointer only
    std::string countName, countClass; // TStreamerBasicPointer only
    std::uint32_t bits = 0;            // TObject fBits as stored
  };

  // One TStreamerInfo of the StreamerInfo list.
  struct RootStreamerInfo {
    std::string className;
    int classVersion = 0;
    std::uint32_t checksum = 0;
    std::vector<std::string> elements;        // element names in order
    std::vector<RootStreamerElement> details; // the same elements in full
  };

  // A TH1F/D/I or TH2F/D/I as stored.
  struct RootHistogram {
    std::string className, name, title; // "TH1F" ...; title without axis parts
    std::string xtitle, ytitle, ztitle;
    int dimension = 0; // 1 or 2
    int nx = 0, ny = 0, nz = 0;
    double xmin = 0, xmax = 0, ymin = 0, ymax = 0, zmin = 0, zmax = 0;
    std::vector<double> xedges, yedges, zedges; // empty for fixed bins
    int ncells = 0;
    double entries = 0, tsumw = 0, tsumw2 = 0, tsumwx = 0, tsumwx2 = 0;
    double tsumwy = 0, tsumwy2 = 0, tsumwxy = 0; // 2D only (0 for 1D)
    double maximum = 0, minimum = 0, normFactor = 0;
    double scaleFactor = 0;    // 2D only (0 for 1D)
    std::vector<double> cells; // fNcells values, flows included, ROOT's numbering
    std::vector<double> sumw2; // empty or fNcells values
    std::string option;
    std::uint32_t bits = 0; // TObject fBits as stored
    int barOffset = 0, barWidth = 0;
    int binStatErrOpt = 0, statOverflows = 0;
    // Line, fill and marker attributes as stored.
    int lineColor = 0, lineStyle = 0, lineWidth = 0;
    int fillColor = 0, fillStyle = 0;
    int markerColor = 0, markerStyle = 0;
    float markerSize = 0;

    // cells[binx + (nx+2)*biny]; std::out_of_range outside the cells.
    double content(int binx, int biny = 0) const;
  };

  class RootFile {
  public:
    // Reads and checks the whole structure; std::runtime_error
    // "<path>: <what is wrong>".
    explicit RootFile(std::filesystem::path const& path);
    ~RootFile();
    RootFile(RootFile&&) noexcept;
    RootFile& operator=(RootFile&&) noexcept;

    std::filesystem::path const& path() const { return path_; }
    RootFileHeader const& header() const { return header_; }
    std::uint64_t fileSize() const { return size_; }
    // The top directory's record (key class TFile): name and title.
    RootKey const& topKey() const { return topKey_; }

    // Every directory path: "" (top), "mod", "mod/sub", ... (sorted).
    std::vector<std::string> directories() const;
    // std::runtime_error naming the path when there is no such directory.
    RootDirectoryRecord const& directory(std::string const& path) const;
    // The directory's keys list, in order.
    std::vector<RootKey> const& keys(std::string const& path = "") const;
    // "mod/h" or "mod/h;2" (without a cycle: the highest); "h" in the top
    // directory.  std::runtime_error naming the path when absent.
    RootKey const& key(std::string const& path) const;

    // The record's data, uncompressed.
    std::vector<std::uint8_t> payload(RootKey const& key) const;
    // Decodes a TH1F/D/I or TH2F/D/I; std::runtime_error naming the path
    // for another class.
    RootHistogram histogram(std::string const& path) const;

    std::vector<RootStreamerInfo> const& streamerInfos() const { return infos_; }
    // The StreamerInfo record's key.
    RootKey const& streamerInfoKey() const { return infoKey_; }
    // The free segments (first, last), as stored.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> const& freeSegments() const { return free_; }
    RootKey const& freeSegmentsKey() const { return freeKey_; }

  private:
    struct Directory {
      RootKey key; // the directory's own record (top: the TFile record)
      RootDirectoryRecord record;
      RootKey keysListKey;
      std::vector<RootKey> keys;
    };
    class Bytes; // the open file

    void load();

    std::filesystem::path path_;
    std::unique_ptr<Bytes> file_;
    std::uint64_t size_ = 0;
    RootFileHeader header_;
    RootKey topKey_;
    std::map<std::string, Directory> dirs_;
    RootKey infoKey_;
    std::vector<RootStreamerInfo> infos_;
    RootKey freeKey_;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> free_;
  };

} // namespace kelopyx::testing

#endif
