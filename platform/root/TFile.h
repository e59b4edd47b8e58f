// Stand-in for ROOT's TFile.  Two kinds of files:
//
//  * ROOT files of histograms, written in ROOT's own binary format, which
//    ROOT and JSROOT open: a file opened with "RECREATE", "NEW" or "CREATE"
//    whose first object is a histogram or a subdirectory (mkdir), or that
//    is closed with nothing in it.  Written only: this build does not read
//    them back.  See "ROOT files" below.
//
//  * Files of trees (TTree.h), in a simple columnar format of our own (see
//    "File format of trees" below), written and read: a file being written
//    whose first object is a tree.  Trees and histograms cannot share a
//    file: the first object decides, and the other kind is refused with an
//    error line "Error in <TFile::WriteTObject>: ..." (or <TFile::mkdir>)
//    naming the file.
//
//   TFile file("hist.root", "RECREATE");       // becomes the current directory
//   TDirectory* mod = file.mkdir("mod", "module mod");
//   mod->cd();
//   auto* h = new TH1F("h", "hits;x [cm];count", 10, 0., 1.);  // owned by mod
//   h->Fill(0.5);
//   file.Write();                              // every object in memory, as a key
//   file.Close();                              // completes the file, deletes h
//
//   TFile* f = TFile::Open("shape.root");      // nullptr when it cannot be read
//   TFile file("shape.root");                  // file.IsZombie() when it cannot be read
//   auto* tree = file.Get<TTree>("shape_lookup");  // nullptr when there is no such tree
//
// Options: "READ" (the default), "RECREATE" (a new file, replacing one of
// the same name), "NEW" or "CREATE" (a new file; fails if it exists); case
// does not matter.  A file that cannot be opened or read, or whose writing
// failed, becomes a zombie (IsZombie()); as in ROOT, the reason goes to
// standard error as one line "Error in <TFile::TFile>: ..." (or
// <TFile::WriteBuffer> for a write error, with the system's reason,
// <TFile::Close> ...), naming the file.  Nothing is written into a zombie.
//
// As in ROOT, a file that opens becomes the current directory (gDirectory,
// see TDirectory.h), and its directories own the objects in memory: Close()
// (or the destructor) deletes them.  A closed file leaves no directory
// current when one of its own was (there is no gROOT to fall back to).
//
// ---- ROOT files ---------------------------------------------------------
//
// Every record is a key header followed by its data; numbers big-endian.
// In the order they are written:
//
//   0     the header (100 bytes): written when the file becomes a ROOT
//         file, completed last, at Close;
//   100   the top directory: key (class TFile, the file's name as given,
//         its title), the name and title again, its 60-byte directory
//         record;
//   then, as they come:
//         mkdir: the subdirectory's key (class TDirectory; title as given,
//         or its name) and its 60-byte directory record;
//         WriteTObject / Write: the object's key and payload.  Every write
//         is a new key: its cycle is one more than the highest cycle of
//         that name in the directory.  The payload is compressed with zlib
//         under the file's setting where that makes it smaller;
//   at Close:
//         the keys list of every directory (subdirectories, newest first,
//         so each before its mother; then the top), the streamer
//         information of every class written (TList "StreamerInfo", in
//         first-use order, compressed like an object), the free segments
//         (one, from the end of the file to ROOT's end marker
//         2,000,000,000), then the directory records are completed in
//         place (keys list, modification date) and the header last.
//
// Until the header is complete it says that the file has neither streamer
// information nor free segments, and ends after the top directory: a file
// whose writing stopped (a crash, a write error) never claims to be
// complete (ROOT would offer to recover it).  Dates are local time in
// ROOT's packed form; the file and each directory get a random UUID.
//
// Large files: a key whose record starts beyond 2,000,000,000 bytes has
// 64-bit seeks (key version 1004); a directory record whose seeks go beyond
// has the 64-bit form (1005, same 60 bytes); the header takes its large form
// (fVersion + 1000000, 8-byte seeks) when the file ends beyond; the free
// segment's end marker grows by 1,000,000,000 steps past the end of the file
// and takes the 64-bit form (1001) beyond 2,000,000,000.
//
// Compression setting: 100 * algorithm + level (Compression.h), 101 by
// default; the header carries the setting at Close.  Only zlib exists
// here: another algorithm gives a warning line and zlib at the same level.
//
// Not supported: reading ROOT files back (a ROOT file opened for reading is
// a zombie: "... is a ROOT file of histograms; this build reads back only
// files of trees"), "UPDATE", objects other than TH1F, TH1D, TH1I, TH2F,
// TH2D and TH2I (refused with an error line naming the class), Write
// options (kOverwrite, kWriteDelete, ...: every write adds a cycle),
// deleting keys, mkdir of a path ("a/b": one level at a time), objects whose
// record would pass 2,147,483,647 bytes (refused with an error line, the
// file stays sound), compression algorithms other than zlib.  As in ROOT,
// an object written under another name keeps its own name inside the
// payload; only the key takes the new one.
//
// ---- Files of trees -----------------------------------------------------
//
// A tree is written with file.WriteTObject(&tree), or tree.Write() (into
// the directory SetDirectory gave it, else the current one): its columns go
// into the file at once, the directory that makes the file readable at
// Close.  Trees read from a file belong to the file and go away with
// Close() or its destruction.  A file being read is mapped into memory
// (mmap) and GetEntry copies values out of the mapping.
//
// ---- File format of trees, version 1 ------------------------------------
//
// All integers little-endian (only little-endian hosts are supported).
//
//   offset  size  field
//   0       8     magic "KELOTREE"
//   8       4     format version, 1
//   12      4     reserved, 0
//   16      8     offset of the directory from the start of the file
//   24      8     size of the directory in bytes
//   32      ...   column data
//   (end)         the directory; it ends the file
//
// The directory:
//
//   4       number of trees
//   per tree:
//     2+n   name: byte count n (u16), then the bytes (no terminator)
//     2+n   title, the same way
//     8     number of entries E
//     4     number of branches
//     per branch:
//       2+n   name, the same way
//       1     type: the leaf-list letter (B b S s I i L l F D O)
//       7     reserved, 0
//       8     offset of the branch's column from the start of the file
//       8     size of the column in bytes: E times the size of the type
//
// A column holds the branch's values for entries 0..E-1 back to back, with
// nothing between them; every column starts at a multiple of 64 bytes
// (zero bytes pad the gaps).  Bool_t (O) values take one byte, 0 or 1.
//
// Reading checks the magic, the version, that the directory ends the file,
// that every column lies inside the data area with the size its type and
// entry count give, and that names are not empty and not repeated; a file
// that fails any check is a zombie, and the error line gives the reason.  A
// file whose writing never finished has a zero directory offset.
#ifndef KELO_ROOT_TFILE_H
#define KELO_ROOT_TFILE_H

#include "Compression.h"
#include "Rtypes.h"
#include "TDirectoryFile.h"
#include "TTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace root::io {
  struct DirectoryState;
  struct FileState;
  struct KeyFields;
} // namespace root::io

class TFile : public TDirectoryFile {
public:
  TFile(const char* fname, Option_t* option = "",
        const char* ftitle = "",
        Int_t compress = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);
  ~TFile() override;
  TFile(TFile const&) = delete;
  TFile& operator=(TFile const&) = delete;

  // A new file object, or nullptr (after the error message) when it cannot
  // be opened.  The caller owns it.
  static TFile* Open(const char* name, Option_t* option = "", const char* ftitle = "",
                     Int_t compress = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);

  const char* ClassName() const override { return "TFile"; }
  TFile* GetFile() const override { return const_cast<TFile*>(this); }

  Bool_t IsZombie() const { return fZombie; }
  Bool_t IsOpen() const { return !fZombie && !fClosed; }
  Bool_t IsWritable() const { return fWritable && IsOpen(); }
  // Size of the file in bytes (for a file being written: so far).
  Long64_t GetSize() const { return fSize; }
  Long64_t GetEND() const { return fSize; }

  // 100 * algorithm + level (see Compression.h); changes apply to the
  // objects written afterwards.
  Int_t GetCompressionSettings() const { return fCompress; }
  Int_t GetCompressionAlgorithm() const { return fCompress / 100; }
  Int_t GetCompressionLevel() const { return fCompress % 100; }
  void SetCompressionSettings(Int_t settings = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault);
  void SetCompressionLevel(Int_t level = ROOT::RCompressionSetting::ELevel::kDefaultZLIB);

  // The tree of this name (ROOT's "name;cycle" is accepted, the cycle
  // ignored), or nullptr.  Reading files of trees only.
  TObject* Get(const char* namecycle);
  template <typename T>
  T* Get(const char* namecycle)
  {
    return dynamic_cast<T*>(Get(namecycle));
  }
  template <typename T>
  void GetObject(const char* namecycle, T*& ptr)
  {
    ptr = Get<T>(namecycle);
  }

  // A tree: writes its columns now (all its branches must have the same
  // number of values and the name must not be taken yet).  A histogram:
  // writes it as a key of the top directory.  Answers the bytes written,
  // 0 on failure.
  Int_t WriteTObject(TObject const* obj, const char* name = nullptr, Option_t* option = "",
                     Int_t bufsize = 0) override;

  // Reading: releases the trees and the mapping.  Writing: finishes the
  // file (see above), closes it and deletes the objects in memory.
  void Close(Option_t* option = "") override;

private:
  friend class TDirectoryFile;

  struct BranchRecord {
    std::string name;
    char code;
    std::uint64_t offset;
    std::uint64_t size;
  };
  struct TreeRecord {
    std::string name;
    std::string title;
    std::uint64_t entries;
    std::vector<BranchRecord> branches;
  };
  // What a file being written turns into with its first object.
  enum class Kind : unsigned char { kUndecided, kRootFile, kTreeFile };

  void OpenForReading();
  void OpenForWriting(std::string const& mode);
  bool ParseDirectory(std::string& why);
  bool WriteBytes(void const* data, std::size_t size, std::uint64_t at);
  // Two pieces back to back (a key header and its data).
  bool WriteBytes(void const* head, std::size_t headSize, void const* data, std::size_t dataSize, std::uint64_t at);
  void MakeZombie(const char* where, std::string const& text);
  // 100 * algorithm + level as this build can honour it (zlib only); a
  // warning line for what it cannot.
  Int_t CheckedCompression(Int_t settings, const char* where) const;

  // ---- files of trees
  Int_t WriteTree(TTree const& tree, const char* name);
  void FinishTreeFile();

  // ---- ROOT files (TFile.cc); `where` names the caller in error lines.
  // Turns a new file into a ROOT file (header area, top directory) unless
  // it is one already; false, after an error line, when it cannot be.
  bool MakeRootFile(std::string const& where);
  // The KeyLen of a record that would start at the end of the file now.
  std::size_t NextKeyLength(root::io::KeyFields const& key) const;
  // Appends a record (key header + `stored` bytes) at the end of the file;
  // when `listedIn` is given, the key joins that directory's keys list.
  // Answers the record's size, 0 after an error line (a write error also
  // makes the file a zombie).
  std::uint32_t AppendRecord(root::io::KeyFields const& key, std::uint8_t const* stored, std::size_t storedSize,
                             root::io::DirectoryState* listedIn, std::string const& where);
  // A subdirectory's key and record; false after an error line.
  bool WriteDirectoryKey(root::io::DirectoryState& parent, root::io::DirectoryState& dir, std::string const& name,
                         std::string const& title, std::string const& where);
  // An object's record in `dir`: answers its size, 0 after an error line.
  Int_t WriteObjectRecord(TDirectoryFile& dir, TObject const& obj, std::string const& name, std::string const& where);
  // The keys list of a directory and its completed record.
  bool FinishDirectory(TDirectoryFile& dir);
  // Keys lists, streamer information, free segments, header.
  void FinishRootFile();

  std::string fOption;
  Int_t fCompress = ROOT::RCompressionSetting::EDefaults::kUseCompiledDefault;
  bool fWritable = false;
  bool fZombie = false;
  bool fClosed = false;
  Kind fKind = Kind::kUndecided;
  Long64_t fSize = 0;

  int fFd = -1;
  void* fMap = nullptr; // reading: the whole file
  std::size_t fMapSize = 0;

  std::vector<TreeRecord> fRecords;
  std::vector<std::unique_ptr<TTree>> fTrees; // reading: made on first Get, by record

  std::unique_ptr<root::io::FileState> fRoot; // writing a ROOT file
};

#endif
