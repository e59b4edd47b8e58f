#ifndef cetlib_plugin_loader_h
#define cetlib_plugin_loader_h
// Finding plug-in libraries by registered name.
//
// A plug-in named Foo of kind "module" lives in a library file
// lib<anything>_Foo_module.so in one of the directories of CET_PLUGIN_PATH
// or, when that variable is unset, LD_LIBRARY_PATH; earlier directories win.
// The library is loaded once and stays loaded for the life of the process.
// When no library fits, the error lists the folders searched or, when there
// are none, says to set CET_PLUGIN_PATH.

#include <string>

namespace cet {

  // The address of `symbol` in the library of plug-in `name` of `kind`.
  // Raises the "Configuration" cet::exception when no library fits, when
  // more than one fits in the first directory that has one, when it cannot
  // be loaded or lacks the symbol.
  void* load_plugin_symbol(std::string const& name, std::string const& kind, std::string const& symbol);

} // namespace cet

#endif
