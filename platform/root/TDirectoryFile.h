// A directory of a ROOT file (stand-in for ROOT's TDirectoryFile).
//
// Write() writes every object in memory as a key of this directory and
// recurses into the subdirectories; Close() writes the directory's keys
// list and completes its record (its subdirectories' too) and deletes the
// objects in memory; nothing more can be written into it afterwards.  A
// subdirectory deleted while its file is being written does the same
// first.  The file does it for every directory left at its own Close.
// The file format is described in TFile.h.
#ifndef KELO_ROOT_TDIRECTORYFILE_H
#define KELO_ROOT_TDIRECTORYFILE_H

#include "TDirectory.h"

#include <cstdint>
#include <memory>
#include <string>

namespace root::io {
  struct DirectoryState;
} // namespace root::io

class TDirectoryFile : public TDirectory {
public:
  TDirectoryFile(TDirectoryFile const&) = delete;
  TDirectoryFile& operator=(TDirectoryFile const&) = delete;
  ~TDirectoryFile() override;

  const char* ClassName() const override { return "TDirectoryFile"; }

  TDirectory* mkdir(const char* name, const char* title = "", Bool_t returnExistingDirectory = kFALSE) override;
  TFile* GetFile() const override { return fFile; }

  // Writes every object in memory (a new cycle for each) and, recursively,
  // the subdirectories' objects; answers the bytes written.
  Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) override;
  Int_t Write(const char* name = nullptr, Int_t option = 0, Int_t bufsize = 0) const override;
  Int_t WriteTObject(TObject const* obj, const char* name = nullptr, Option_t* option = "",
                     Int_t bufsize = 0) override;

  void Close(Option_t* option = "") override;

protected:
  friend class TFile;
  // A subdirectory of `mother` (of the file `file`).
  TDirectoryFile(const char* name, const char* title, TDirectoryFile* mother, TFile* file);
  // The top directory of a file.
  TDirectoryFile(const char* name, const char* title);

  TFile* fFile = nullptr;
  // Where the directory lives in the file, its keys, and so on.
  std::unique_ptr<root::io::DirectoryState> fState;

private:
  // Writes the keys lists of this directory and its subdirectories and
  // completes their records (once); nothing is written into them after.
  void Finish();
  // Why nothing can be written here now ("" when it can): `what` + path +
  // the reason.
  std::string Refusal(const char* what) const;
};

#endif
