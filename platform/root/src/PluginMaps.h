#ifndef KELO_ROOT_PLUGINMAPS_H
#define KELO_ROOT_PLUGINMAPS_H
// The plug-in maps behind TClass::GetClass: which dictionary library holds
// which class.  Plain functions, so that they can be tried on folders of
// one's own without touching the process-wide registry.

#include <map>
#include <string>
#include <vector>

namespace kelo::root {

  // The folders to scan: those of CET_PLUGIN_PATH, or of LD_LIBRARY_PATH
  // when CET_PLUGIN_PATH is unset (a null argument is an unset variable).
  // Empty entries are dropped.
  std::vector<std::string> pluginMapFolders(char const* cetPluginPath, char const* ldLibraryPath);

  // Class name -> dictionary library (folder/lib<stem>reflect.so), from
  // every lib<stem>index.so of the folders that exports SEAL_CAPABILITIES.
  // Earlier folders win, and within a folder the library whose name sorts
  // first.  Folders that do not exist, libraries that cannot be loaded and
  // libraries without the symbol are skipped.
  std::map<std::string, std::string> readPluginMaps(std::vector<std::string> const& folders);

}

#endif
