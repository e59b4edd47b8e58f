#ifndef art_Framework_Core_InputSourceMacros_h
#define art_Framework_Core_InputSourceMacros_h
// Registration of an input-source plug-in, at the end of its source file:
//
//   DEFINE_ART_INPUT_SOURCE(art::Source<KeloPYXStreamReader>)
//
// together with the name under which the framework finds it: the library
// file lib<anything>_KeloPYX_source.so.

#include "art/Framework/Core/InputSource.h"
#include "fhiclcpp/ParameterSet.h"

#define DEFINE_ART_INPUT_SOURCE(klass)                                                             \
  extern "C" {                                                                                     \
  art::InputSource* art_make_source(fhicl::ParameterSet const& pset,                              \
                                    art::InputSourceDescription& description)                      \
  {                                                                                                \
    return new klass(pset, description);                                                           \
  }                                                                                                \
  }

#endif
