/*
 * Gives the process its one service registry, empties it from the back, and words the error for a
 * service that is not there.
 */
#include "art/Framework/Services/Registry/ServiceRegistry.h"
#include "art/Framework/Principal/Principal.h"

art::detail::ServiceRegistry&
art::detail::ServiceRegistry::instance()
{
  static ServiceRegistry registry;
  return registry;
}

void
art::detail::ServiceRegistry::clear()
{
  // Removing from the back destroys the later entries before the earlier ones.
  while (!entries_.empty())
    entries_.pop_back();
}

void
art::detail::throwServiceNotFound(std::type_info const& type)
{
  throw Exception(errors::ServiceNotFound)
    << "Unable to create ServiceHandle.\n"
    << "Perhaps the FHiCL configuration does not specify the necessary service?\n"
    << "The class of the service is noted below...\n"
    << friendlyTypeName(type);
}
