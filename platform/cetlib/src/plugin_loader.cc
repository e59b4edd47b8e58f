/*
 * Finds the shared library that fits a plug-in name and kind, loads it if no earlier call has, and
 * returns the address of a symbol in it. The first folder with a match ends the search, and
 * failures throw cet::exception with category Configuration. A mutex held for the whole call
 * guards the table of handles.
 */
#include "cetlib/plugin_loader.h"
#include "cetlib/exception.h"
#include "cetlib/search_path.h"

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <map>
#include <mutex>
#include <vector>

namespace {
  std::vector<std::string> matching_files(std::string const& dir, std::string const& suffix)
  {
    std::vector<std::string> found;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return found;
    while (dirent* entry = ::readdir(d)) {
      std::string const name = entry->d_name;
      // At least one character must stand between "lib" and the suffix: for _Nope_module.so,
      // libpkg_Nope_module.so fits and lib_Nope_module.so does not.
      if (name.size() > suffix.size() + 3 && name.starts_with("lib") && name.ends_with(suffix))
        found.push_back(dir + (dir.ends_with('/') ? "" : "/") + name);
    }
    ::closedir(d);
    // readdir gives no fixed order; sorting keeps the list in the ambiguity message stable.
    std::sort(found.begin(), found.end());
    return found;
  }
}

void*
cet::load_plugin_symbol(std::string const& name, std::string const& kind, std::string const& symbol)
{
  static std::mutex mutex;
  static std::map<std::string, void*> handles;  // libraries stay loaded for the process
  std::lock_guard lock{mutex};

  // A CET_PLUGIN_PATH that is set but empty still wins over LD_LIBRARY_PATH.
  char const* const var = std::getenv("CET_PLUGIN_PATH") ? "CET_PLUGIN_PATH" : "LD_LIBRARY_PATH";
  char const* const value = std::getenv(var);
  auto const dirs = cet::split_path_list(value ? value : "");
  std::string const suffix = "_" + name + "_" + kind + ".so";

  std::vector<std::string> matches;
  for (auto const& dir : dirs) {
    matches = matching_files(dir, suffix);
    // Only matches within one folder are ambiguous; a match in a later folder is shadowed.
    if (!matches.empty()) break;
  }
  if (matches.empty()) {
    cet::exception e{"Configuration"};
    e << "Library specification \"" << name << "\" does not correspond to any library in " << var
      << " of type \"" << kind << "\"\n";
    if (dirs.empty())
      e << "No folder was searched: " << var << (value ? " is empty" : " is not set")
        << ". Set CET_PLUGIN_PATH to the folders that hold the plug-in libraries (lib*" << suffix << ").";
    else
      e << cet::describe_folders(dirs);
    throw e;
  }
  if (matches.size() > 1) {
    cet::exception e{"Configuration"};
    e << "Library specification \"" << name << "\" matches more than one library of type \"" << kind
      << "\" in " << var << ":";
    for (auto const& m : matches)
      e << "\n  " << m;
    throw e;
  }

  auto& handle = handles[matches.front()];
  // A failed dlopen leaves a null entry here, so the next call tries again.
  if (handle == nullptr) {
    handle = ::dlopen(matches.front().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr)
      throw cet::exception("Configuration")
        << "Unable to load the " << kind << " library " << matches.front() << " for \"" << name
        << "\": " << ::dlerror();
  }
  void* const address = ::dlsym(handle, symbol.c_str());
  if (address == nullptr)
    throw cet::exception("Configuration")
      << "The " << kind << " library " << matches.front() << " does not define " << symbol
      << "; is the registration macro missing?";
  return address;
}
