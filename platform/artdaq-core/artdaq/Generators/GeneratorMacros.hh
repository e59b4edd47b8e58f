#ifndef artdaq_Generators_GeneratorMacros_hh
#define artdaq_Generators_GeneratorMacros_hh
// Registration of a fragment generator, at the end of its source file:
//
//   DEFINE_ARTDAQ_GENERATOR(kelopyx::KeloFragmentFileReader)
//
// with the library named lib<anything>_KeloFragmentFileReader_generator.so.

#include "artdaq/Generators/FragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"

#define DEFINE_ARTDAQ_GENERATOR(klass)                                                             \
  extern "C" {                                                                                     \
  artdaq::FragmentGenerator* artdaq_make_generator(fhicl::ParameterSet const& pset)               \
  {                                                                                                \
    return new klass(pset);                                                                        \
  }                                                                                                \
  }

#endif
