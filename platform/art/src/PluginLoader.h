#ifndef art_src_PluginLoader_h
#define art_src_PluginLoader_h
// Plug-in look-up for the framework: cet::load_plugin_symbol, with its
// failures as Configuration errors of the framework.

#include "art/Utilities/Exception.h"
#include "cetlib/plugin_loader.h"

#include <string>

namespace art::detail {

  inline void* loadPluginSymbol(std::string const& name, std::string const& kind, std::string const& symbol)
  {
    try {
      return cet::load_plugin_symbol(name, kind, symbol);
    }
    catch (cet::exception const& e) {
      throw Exception(errors::Configuration, e.explain_self());
    }
  }

} // namespace art::detail

#endif
