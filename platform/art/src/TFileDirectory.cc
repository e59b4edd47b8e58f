/*
 * Finds or makes directories inside the ROOT histogram file. A TFileDirectory holds a file it does
 * not own, a path and a title, and touches the file when cd() or mkdir() walks the path through
 * reach(). Both ask location() where to start; TFileService has its own, which names the directory
 * of the running module.
 */
#include "art/Framework/Services/Optional/TFileDirectory.h"
#include "art/Utilities/Exception.h"

#include "TFile.h"

#include <string_view>

namespace {

  [[noreturn]] void cannotMake(TFile const* file, std::string_view path, std::string_view why)
  {
    throw art::Exception(art::errors::LogicError)
      << "TFileService: cannot make the directory \"" << path << "\" in the histogram file \""
      << (file != nullptr ? file->GetName() : "") << "\": " << why << ".";
  }

  // A path of directory names "a/b/c": no empty part.
  bool wellFormed(std::string_view path)
  {
    if (path.empty() || path.front() == '/' || path.back() == '/') return false;
    return path.find("//") == std::string_view::npos;
  }

  // The directory at `path` ("" is the top) of the file, made where it is
  // missing; the last part gets `title` (when not empty), every other part
  // its name as its title.
  TDirectory* reach(TFile* file, std::string const& path, std::string const& title)
  {
    if (file == nullptr || !file->IsOpen()) cannotMake(file, path, "the file is closed");
    TDirectory* dir = file;
    std::size_t start = 0;
    // "a/b" takes two rounds: "a", then "b" from position 2 with last set. An empty path skips the
    // loop and gives the file itself.
    while (start < path.size()) {
      auto const end = path.find('/', start);
      bool const last = end == std::string::npos;
      std::string const part = path.substr(start, last ? std::string::npos : end - start);
      TDirectory* next = dir->GetDirectory(part.c_str());
      // The title counts only when the directory is made here; one that exists keeps its own.
      if (next == nullptr) next = dir->mkdir(part.c_str(), last && !title.empty() ? title.c_str() : part.c_str());
      if (next == nullptr)
        cannotMake(file, path.substr(0, last ? std::string::npos : end), "the name is taken by another object");
      dir = next;
      if (last) break;
      start = end + 1;
    }
    return dir;
  }

} // namespace

art::TFileDirectory::TFileDirectory(TFile* file, std::string path, std::string title)
  : file_{file}, path_{std::move(path)}, title_{std::move(title)}
{
}

art::TFileDirectory::Location
art::TFileDirectory::location() const
{
  return {path_, title_};
}

void
art::TFileDirectory::cd() const
{
  auto const where = location();
  reach(file_, where.path, where.title)->cd();
}

art::TFileDirectory
art::TFileDirectory::mkdir(std::string const& name, std::string const& descr) const
{
  auto const where = location();
  std::string const path = where.path.empty() ? name : where.path + "/" + name;
  if (!wellFormed(name)) cannotMake(file_, path, "the name is empty or has an empty part");
  // Makes the parent first with its own title; the second walk alone would title a missing parent
  // by its name.
  reach(file_, where.path, where.title);
  reach(file_, path, descr);
  return TFileDirectory{file_, path, descr};
}
