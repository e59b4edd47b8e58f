#ifndef art_Framework_Core_ModuleMacros_h
#define art_Framework_Core_ModuleMacros_h
// Registration of a module plug-in, at the end of its source file:
//
//   DEFINE_ART_MODULE(kelopyx::SortByTDC)
//
// The framework finds the library by the module's registered name
// (lib<anything>_SortByTDC_module.so on the plug-in path) and builds the
// module through the maker exported here.

#include "art/Framework/Core/ModuleBase.h"
#include "fhiclcpp/ParameterSet.h"

#define DEFINE_ART_MODULE(klass)                                                                   \
  extern "C" {                                                                                     \
  art::ModuleBase* art_make_module(fhicl::ParameterSet const& pset) { return new klass(pset); }    \
  }

#endif
