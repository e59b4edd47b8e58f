#ifndef artdaq_Generators_makeFragmentGenerator_hh
#define artdaq_Generators_makeFragmentGenerator_hh
// Makes a fragment generator by its registered name: the plug-in library
// lib<anything>_<name>_generator.so on CET_PLUGIN_PATH (or LD_LIBRARY_PATH).
// An unknown name, or a failure in the generator's construction, raises a
// cet::exception.

#include "artdaq/Generators/FragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <string>

namespace artdaq {

  std::unique_ptr<FragmentGenerator> makeFragmentGenerator(std::string const& name,
                                                           fhicl::ParameterSet const& pset);

} // namespace artdaq

#endif
