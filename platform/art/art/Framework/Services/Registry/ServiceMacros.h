#ifndef art_Framework_Services_Registry_ServiceMacros_h
#define art_Framework_Services_Registry_ServiceMacros_h
// Registration of a service plug-in.
//
// In the header:       DECLARE_ART_SERVICE(kelopyx::WaveformProcessor, LEGACY)
// In the source file:  DEFINE_ART_SERVICE(kelopyx::WaveformProcessor)
//
// A legacy service is built from its parameter set and the activity
// registry; the framework finds the library by the registered name
// (lib<anything>_WaveformProcessor_service.so).

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "art/Framework/Services/Registry/ServiceRegistry.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>

#define DECLARE_ART_SERVICE(klass, scope) static_assert(sizeof(klass) > 0, "service " #klass);

#define DEFINE_ART_SERVICE(klass)                                                                  \
  extern "C" {                                                                                     \
  void art_make_service(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)         \
  {                                                                                                \
    art::detail::ServiceRegistry::instance().add(std::make_shared<klass>(pset, registry));         \
  }                                                                                                \
  }

#endif
