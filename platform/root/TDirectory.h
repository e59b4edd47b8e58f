// Directories of objects (stand-in for ROOT's TDirectory).
//
// A directory holds objects in memory and owns them: histograms made while
// it is the current directory (gDirectory) are appended to it and deleted
// with it, as in ROOT, unless TH1::AddDirectory(kFALSE) was called.  A
// directory also owns its subdirectories, which are objects of its list.
//
//   TFile file("hist.root", "RECREATE");
//   TDirectory* dir = file.mkdir("mod");
//   dir->cd();
//   auto* h = new TH1F("h", "title;x;y", 10, 0., 1.);  // belongs to dir
//   file.Write();   // writes every object in memory, subdirectories too
//   file.Close();   // finishes the file and deletes the objects
//
// gDirectory is the current directory of the calling thread.  Unlike ROOT
// there is no in-memory top directory (gROOT): when no file is current,
// gDirectory is nullptr and new histograms belong to no directory (their
// creator owns them).  A directory that is deleted while current leaves no
// directory current; closing a subdirectory makes its mother current.
//
// A histogram always knows its directory (TH1::GetDirectory): Append and
// Remove move it as TH1::SetDirectory does, and a histogram deleted by
// someone else leaves its directory first.  Other objects handed to Append
// are deleted with the directory; whoever deletes one earlier must Remove
// it first.
#ifndef KELO_ROOT_TDIRECTORY_H
#define KELO_ROOT_TDIRECTORY_H

#include "Rtypes.h"
#include "TNamed.h"

#include <string>
#include <vector>

class TFile;

class TDirectory : public TNamed {
public:
  TDirectory(TDirectory const&) = delete;
  TDirectory& operator=(TDirectory const&) = delete;
  // Deletes the objects in memory (and the subdirectories).
  ~TDirectory() override;

  const char* ClassName() const override { return "TDirectory"; }

  // The calling thread's current directory (nullptr: none).
  static TDirectory*& CurrentDirectory();

  // Makes this directory current.
  virtual Bool_t cd();
  // Makes the directory at `path` (see GetDirectory) current; false, with
  // an error line, when there is none.
  virtual Bool_t cd(const char* path);

  // A new subdirectory (name without '/'; title: the name unless given);
  // nullptr, with an error line, when the name is empty or taken (by a
  // subdirectory, an object in memory or a key already written), unless
  // returnExistingDirectory asks for the existing subdirectory.  Only
  // directories of files being written can make subdirectories.
  virtual TDirectory* mkdir(const char* name, const char* title = "", Bool_t returnExistingDirectory = kFALSE);
  // The directory at `path`, or nullptr: "a/b" relative to this one ("."
  // and ".." as usual), "/a/b" or "file.root:/a/b" from the file's top.
  virtual TDirectory* GetDirectory(const char* path);

  TDirectory* GetMotherDir() const { return fMother; }
  // The file this directory belongs to.
  virtual TFile* GetFile() const;
  // "file.root:/a/b".
  const char* GetPath() const;

  // Objects in memory.  Append takes ownership; with `replace`, an object
  // of the same name is first removed (not deleted).  Remove gives
  // ownership back and answers the object, or nullptr when it is not here.
  virtual void Append(TObject* obj, Bool_t replace = kFALSE);
  void Add(TObject* obj, Bool_t replace = kFALSE) { Append(obj, replace); }
  virtual TObject* Remove(TObject* obj);
  // The object in memory of this name (directories included), or nullptr.
  virtual TObject* FindObject(const char* name) const;
  // The objects in memory, in the order they were appended.
  std::vector<TObject*> const& GetObjects() const { return fObjects; }

  // Writes one object into this directory as a new key (a new cycle when
  // the name is taken); answers the bytes written, 0 on failure.  A
  // directory that is not part of a file being written writes nothing.
  virtual Int_t WriteTObject(TObject const* obj, const char* name = nullptr, Option_t* option = "",
                             Int_t bufsize = 0);

  // Deletes the objects in memory; a file directory first finishes its
  // part of the file.
  virtual void Close(Option_t* option = "");

protected:
  TDirectory(const char* name, const char* title, TDirectory* mother);

  // Deletes every object in memory, subdirectories included.
  void DeleteObjects();

  TDirectory* fMother = nullptr;
  std::vector<TObject*> fObjects; // owned
  mutable std::string fPathBuffer;
};

#define gDirectory (TDirectory::CurrentDirectory())

#endif
