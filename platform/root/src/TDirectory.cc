/*
 * Implements the tree of directories in memory and the kind that writes its contents into a file.
 * A directory owns the objects in fObjects and deletes them in Close or on destruction. A
 * histogram also knows its directory, so Append and Remove go through SetDirectory to keep both
 * sides in step. TObject::Write hands an object to gDirectory, whose WriteTObject either refuses
 * it or, in a TDirectoryFile, passes it on to the TFile. Finish completes subdirectories before
 * their parent, and a finished directory accepts no more writes.
 */
#include "TDirectory.h"
#include "TDirectoryFile.h"
#include "TFile.h"
#include "TH1.h"

#include "RootFileLayout.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <iostream>
#include <string>
#include <string_view>

namespace {

  void error(std::string const& where, std::string const& text)
  {
    std::cerr << "Error in <" << where << ">: " << text << '\n';
  }

} // namespace

// ---------------------------------------------------------------- TObject

Int_t TObject::Write(const char* name, Int_t option, Int_t bufsize)
{
  // The cast selects the const overload; without it this function would call itself.
  return static_cast<TObject const*>(this)->Write(name, option, bufsize);
}

Int_t TObject::Write(const char* name, Int_t /*option*/, Int_t bufsize) const
{
  TDirectory* dir = gDirectory;
  if (dir == nullptr) {
    error("TObject::Write", std::string("no directory is current: ") + (name && *name ? name : GetName()) +
                              " was not written (open a file or cd() into one of its directories first)");
    return 0;
  }
  return dir->WriteTObject(this, name, "", bufsize);
}

// ---------------------------------------------------------------- TDirectory

TDirectory*& TDirectory::CurrentDirectory()
{
  // Each thread has its own pointer and starts with none. It is returned by reference so that
  // callers can assign to it.
  thread_local TDirectory* current = nullptr;
  return current;
}

TDirectory::TDirectory(const char* name, const char* title, TDirectory* mother)
  : TNamed(name, title), fMother(mother)
{
}

TDirectory::~TDirectory()
{
  // Otherwise gDirectory would go on pointing at a destroyed object.
  if (gDirectory == this) gDirectory = nullptr;
  DeleteObjects();
  // When the mother is the one deleting this directory, DeleteObjects has already emptied her
  // list, so Remove finds nothing there.
  if (fMother != nullptr) fMother->Remove(this);
}

void TDirectory::DeleteObjects()
{
  // Taken out of the list first: a histogram's destructor asks its
  // directory to forget it, and finds nothing to do.
  std::vector<TObject*> objects;
  objects.swap(fObjects);
  for (TObject* obj : objects)
    delete obj;
}

Bool_t TDirectory::cd()
{
  gDirectory = this;
  return kTRUE;
}

Bool_t TDirectory::cd(const char* path)
{
  TDirectory* dir = GetDirectory(path);
  if (dir == nullptr) {
    error("TDirectory::cd", std::string("unknown directory ") + (path ? path : "(null)") + " in " + GetPath());
    return kFALSE;
  }
  return dir->cd();
}

TDirectory* TDirectory::mkdir(const char* name, const char* /*title*/, Bool_t /*returnExistingDirectory*/)
{
  error("TDirectory::mkdir", std::string("cannot make ") + (name ? name : "(null)") + " in " + GetPath() +
                               ": the directory is not part of a file being written");
  return nullptr;
}

// Returns null if a part of the path does not exist; an empty path gives this directory itself.
TDirectory* TDirectory::GetDirectory(const char* path)
{
  if (path == nullptr) return nullptr;
  std::string_view rest = path;
  TDirectory* dir = this;
  auto const top = [this] {
    TDirectory* d = this;
    while (d->fMother != nullptr)
      d = d->fMother;
    return d;
  };
  // "file.root:/a/b" names the file's top directory first; "/a/b" too.
  if (auto const colon = rest.find(":/"); colon != std::string_view::npos) {
    dir = top();
    // For "f.root:/a" the text before the colon must be the top directory's name; the ":/" is then
    // cut off, which leaves "a" to walk.
    if (rest.substr(0, colon) != dir->GetName()) return nullptr;
    rest.remove_prefix(colon + 2);
  }
  else if (!rest.empty() && rest.front() == '/') {
    dir = top();
    rest.remove_prefix(1);
  }
  // Takes one part per round: "a//b/.." enters a, skips the empty part, enters b and comes back to
  // a.
  while (!rest.empty()) {
    auto const slash = rest.find('/');
    std::string_view const part = rest.substr(0, slash);
    rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      dir = dir->fMother;
      // Going up from the top directory is a failed look-up, not a stay at the top.
      if (dir == nullptr) return nullptr;
      continue;
    }
    TDirectory* next = nullptr;
    for (TObject* obj : dir->fObjects) {
      auto* sub = dynamic_cast<TDirectory*>(obj);
      if (sub != nullptr && part == sub->GetName()) {
        next = sub;
        break;
      }
    }
    if (next == nullptr) return nullptr;
    dir = next;
  }
  return dir;
}

TFile* TDirectory::GetFile() const
{
  return fMother != nullptr ? fMother->GetFile() : nullptr;
}

const char* TDirectory::GetPath() const
{
  std::vector<TDirectory const*> chain;
  TDirectory const* d = this;
  for (; d->fMother != nullptr; d = d->fMother)
    chain.push_back(d);
  fPathBuffer = d->GetName();
  fPathBuffer += ":/";
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (it != chain.rbegin()) fPathBuffer += '/';
    fPathBuffer += (*it)->GetName();
  }
  return fPathBuffer.c_str();
}

void TDirectory::Append(TObject* obj, Bool_t replace)
{
  if (obj == nullptr) return;
  if (replace) {
    // Collected first, because Remove erases from fObjects and would invalidate a loop over it.
    std::vector<TObject*> same;
    for (TObject* o : fObjects)
      if (o != obj && std::strcmp(o->GetName(), obj->GetName()) == 0) same.push_back(o);
    for (TObject* o : same)
      Remove(o);
  }
  // A histogram knows its directory: moving it there takes it out of the
  // one it was in and comes back here.
  if (auto* h = dynamic_cast<TH1*>(obj); h != nullptr && h->GetDirectory() != this) {
    h->SetDirectory(this);
    return;
  }
  // An object listed twice would also be deleted twice by DeleteObjects.
  if (std::find(fObjects.begin(), fObjects.end(), obj) == fObjects.end()) fObjects.push_back(obj);
}

// Takes obj out of the list without deleting it, so the caller becomes responsible for it. Null
// means that it was not listed here.
TObject* TDirectory::Remove(TObject* obj)
{
  auto const it = std::find(fObjects.begin(), fObjects.end(), obj);
  if (it == fObjects.end()) return nullptr;
  // Erased before SetDirectory is called, so that a call back into Remove finds nothing and ends
  // there.
  fObjects.erase(it);
  if (auto* h = dynamic_cast<TH1*>(obj); h != nullptr && h->GetDirectory() == this) h->SetDirectory(nullptr);
  return obj;
}

TObject* TDirectory::FindObject(const char* name) const
{
  if (name == nullptr) return nullptr;
  for (TObject* obj : fObjects)
    if (std::strcmp(obj->GetName(), name) == 0) return obj;
  return nullptr;
}

Int_t TDirectory::WriteTObject(TObject const* obj, const char* name, Option_t* /*option*/, Int_t /*bufsize*/)
{
  error("TDirectory::WriteTObject",
        std::string("cannot write ") + (name && *name ? name : obj ? obj->GetName() : "(null)") + " into " +
          GetPath() + ": the directory is not part of a file being written");
  return 0;
}

void TDirectory::Close(Option_t* /*option*/)
{
  DeleteObjects();
}

// ---------------------------------------------------------------- TDirectoryFile

TDirectoryFile::TDirectoryFile(const char* name, const char* title)
  : TDirectory(name, title, nullptr), fState(std::make_unique<root::io::DirectoryState>())
{
}

TDirectoryFile::TDirectoryFile(const char* name, const char* title, TDirectoryFile* mother, TFile* file)
  : TDirectory(name, title, mother), fFile(file), fState(std::make_unique<root::io::DirectoryState>())
{
}

TDirectoryFile::~TDirectoryFile()
{
  // A subdirectory deleted while its file is being written completes its
  // part of the file first; the file itself does that in Close.
  if (fMother != nullptr && fFile != nullptr) {
    // This has to happen here, because the base class destructor, which runs next, deletes the
    // subdirectories that Finish walks through.
    Finish();
    // The file's list holds pointers to its directories, so this one must leave it before it is
    // gone.
    auto& all = fFile->fRoot->directories;
    all.erase(std::remove(all.begin(), all.end(), this), all.end());
  }
}

void TDirectoryFile::Finish()
{
  for (TObject* obj : fObjects)
    if (auto* sub = dynamic_cast<TDirectoryFile*>(obj)) sub->Finish();
  if (!fState->finished && fFile != nullptr && fFile->IsWritable()) fFile->FinishDirectory(*this);
  // Keeps FinishDirectory from being called again for this directory, and makes Refusal turn down
  // later writes.
  fState->finished = true;
}

// Gives the reason why nothing can be written here, or an empty string if writing is possible. The
// text in what is put straight before the path, so it has to end with a blank. The test for a null
// fFile comes first because the next one dereferences it.
std::string TDirectoryFile::Refusal(const char* what) const
{
  if (fFile == nullptr) return std::string(what) + GetPath() + ": the directory's file is gone";
  if (!fFile->IsWritable()) return std::string(what) + GetPath() + ": file " + fFile->GetName() + " is not open for writing";
  if (fState->finished) return std::string(what) + GetPath() + ": the directory is closed";
  return {};
}

TDirectory* TDirectoryFile::mkdir(const char* name, const char* title, Bool_t returnExistingDirectory)
{
  std::string const where = std::string(ClassName()) + "::mkdir";
  std::string const dirName = name ? name : "";
  if (dirName.empty() || dirName.find('/') != std::string::npos) {
    error(where, "cannot make a directory named \"" + dirName + "\" in " + GetPath() +
                   ": a name is needed, without '/' (make one level at a time)");
    return nullptr;
  }
  // Taken: by a subdirectory (which may be the answer), by an object in
  // memory or by a key already written.
  if (TObject* obj = FindObject(dirName.c_str()); obj != nullptr) {
    auto* dir = dynamic_cast<TDirectory*>(obj);
    if (dir != nullptr && returnExistingDirectory) return dir;
    error(where, "An object with name " + dirName + " exists already in " + GetPath());
    return nullptr;
  }
  if (fState->cycles.count(dirName) != 0) {
    error(where, "An object with name " + dirName + " exists already in " + GetPath());
    return nullptr;
  }
  // Asked only after the name look-up, so an existing subdirectory can still be returned when the
  // file is not writable.
  if (std::string const why = Refusal("cannot make a directory in "); !why.empty()) {
    error(where, why);
    return nullptr;
  }
  std::string const dirTitle = title && *title ? title : dirName; // ROOT's default title
  std::unique_ptr<TDirectoryFile> dir{new TDirectoryFile(dirName.c_str(), dirTitle.c_str(), this, fFile)};
  if (!fFile->WriteDirectoryKey(*fState, *dir->fState, dirName, dirTitle, where)) {
    // With fFile null, the destructor skips both Finish and the file's list. The mother has
    // nothing to forget either, as Append has not run yet.
    dir->fFile = nullptr; // nothing of it is in the file
    return nullptr;
  }
  fFile->fRoot->directories.push_back(dir.get());
  // Ownership moves from the unique_ptr to this directory's object list, which Append fills and
  // DeleteObjects frees.
  TDirectoryFile* made = dir.release();
  Append(made);
  return made;
}

Int_t TDirectoryFile::Write(const char* /*name*/, Int_t /*option*/, Int_t /*bufsize*/)
{
  // Subdirectories change gDirectory in the same way and put it back, so after the loop only this
  // level has to be restored.
  TDirectory* const previous = gDirectory;
  cd();
  Long64_t total = 0;
  // A copy: nothing written changes the list, but nothing relies on it.
  std::vector<TObject*> const objects = fObjects;
  for (TObject* obj : objects) {
    if (auto* sub = dynamic_cast<TDirectoryFile*>(obj))
      total += sub->Write();
    else
      total += WriteTObject(obj);
  }
  gDirectory = previous;
  // Summed in 64 bits and capped, as the return type is narrower: a total of 3000000000 comes back
  // as 2147483647.
  return static_cast<Int_t>(std::min<Long64_t>(total, INT_MAX));
}

Int_t TDirectoryFile::Write(const char* name, Int_t option, Int_t bufsize) const
{
  // The inherited const Write would pass this directory to gDirectory as a single object; this one
  // writes its contents instead.
  return const_cast<TDirectoryFile*>(this)->Write(name, option, bufsize);
}

Int_t TDirectoryFile::WriteTObject(TObject const* obj, const char* name, Option_t* /*option*/, Int_t /*bufsize*/)
{
  std::string const where = std::string(ClassName()) + "::WriteTObject";
  if (obj == nullptr) {
    error(where, std::string("no object to write into ") + GetPath());
    return 0;
  }
  std::string const objName = name && *name ? name : obj->GetName();
  // This also makes sure that fFile is set, which the message and the call further down rely on.
  if (std::string const why = Refusal(("cannot write " + objName + " into ").c_str()); !why.empty()) {
    error(where, why);
    return 0;
  }
  // Tested ahead of canStream, so that a tree gets an explanation of its own.
  if (dynamic_cast<TTree const*>(obj) != nullptr) {
    error(where, "cannot write tree " + objName + " into " + GetPath() +
                   ": trees go into the top directory of a file of their own");
    return 0;
  }
  if (!root::io::canStream(*obj)) {
    error(where, "cannot write " + objName + " into file " + fFile->GetName() + ": objects of class " +
                   obj->ClassName() + " cannot be written (only TH1F, TH1D, TH1I, TH2F, TH2D and TH2I)");
    return 0;
  }
  if (objName.empty()) {
    error(where, "cannot write an object without a name into " + std::string(GetPath()));
    return 0;
  }
  return fFile->WriteObjectRecord(*this, *obj, objName, where);
}

void TDirectoryFile::Close(Option_t* /*option*/)
{
  // Finish needs the subdirectories in fObjects, so it must run before DeleteObjects empties the
  // list.
  Finish();
  // The current directory becomes the mother, or none for a top directory, since this one takes no
  // more writes.
  if (gDirectory == this) gDirectory = fMother;
  DeleteObjects();
}
