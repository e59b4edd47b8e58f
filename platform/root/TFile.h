// Stand-in for ROOT's TFile, for files of trees (TTree.h).  Real ROOT files
// cannot be read here; our files hold the same content (trees of flat
// branches of basic types) in a simple columnar format of our own, so that
// reading an entry is a plain copy out of the file's mapping.
//
//   TFile* f = TFile::Open("shape.root");      // nullptr when it cannot be read
//   TFile file("shape.root");                  // file.IsZombie() when it cannot be read
//   auto* tree = file.Get<TTree>("shape_lookup");  // nullptr when there is no such tree
//
// Options: "READ" (the default), "RECREATE" (a new file, replacing one of
// the same name), "NEW" or "CREATE" (a new file; fails if it exists); case
// does not matter.  A file being written takes trees through
// WriteTObject(tree) (or tree->SetDirectory(&file); tree->Write()), which
// writes their columns at once; Close() (or the destructor) writes the
// directory that makes the file readable.  A file that cannot be opened
// or read, or whose writing failed, becomes a zombie (IsZombie()); as in
// ROOT, the reason goes to standard error as one line
// "Error in <TFile::TFile>: ..." (or <TFile::WriteBuffer>, <TFile::Close>
// ...), naming the file.
//
// Trees read from a file belong to the file and go away with Close() or
// its destruction.  A file being read is mapped into memory (mmap) and
// GetEntry copies values out of the mapping.
//
// ---- File format, version 1 -------------------------------------------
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

#include "Rtypes.h"
#include "TNamed.h"
#include "TTree.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TFile : public TNamed {
public:
  explicit TFile(const char* fname, Option_t* option = "READ", const char* ftitle = "");
  ~TFile() override;
  TFile(TFile const&) = delete;
  TFile& operator=(TFile const&) = delete;

  // A new file object, or nullptr (after the error message) when it cannot
  // be opened.  The caller owns it.
  static TFile* Open(const char* name, Option_t* option = "READ");

  const char* ClassName() const override { return "TFile"; }

  Bool_t IsZombie() const { return fZombie; }
  Bool_t IsOpen() const { return !fZombie && !fClosed; }
  Bool_t IsWritable() const { return fWritable && IsOpen(); }
  // Size of the file in bytes (for a file being written: so far).
  Long64_t GetSize() const { return fSize; }

  // The tree of this name (ROOT's "name;cycle" is accepted, the cycle
  // ignored), or nullptr.  Reading only.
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
  // Writes a tree's columns now.  Only trees can be written; all their
  // branches must have the same number of values and the name must not be
  // taken yet.  Answers the bytes written, 0 on failure.
  Int_t WriteTObject(TObject const* obj, const char* name = nullptr, Option_t* option = "", Int_t bufsize = 0);

  // Reading: releases the trees and the mapping.  Writing: writes the
  // directory and the header and closes the file.
  void Close(Option_t* option = "");

private:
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

  void OpenForReading();
  void OpenForWriting(std::string const& mode);
  bool ParseDirectory(std::string& why);
  bool WriteBytes(void const* data, std::size_t size, std::uint64_t at);
  void MakeZombie(const char* where, std::string const& text);

  std::string fOption;
  bool fWritable = false;
  bool fZombie = false;
  bool fClosed = false;
  Long64_t fSize = 0;

  int fFd = -1;
  void* fMap = nullptr; // reading: the whole file
  std::size_t fMapSize = 0;

  std::vector<TreeRecord> fRecords;
  std::vector<std::unique_ptr<TTree>> fTrees; // reading: made on first Get, by record
};

#endif
