#ifndef art_Framework_Services_Registry_ServiceRegistry_h
#define art_Framework_Services_Registry_ServiceRegistry_h
// The services of the running job, found by type.

#include "art/Utilities/Exception.h"

#include <memory>
#include <string>
#include <typeindex>
#include <utility>
#include <vector>

namespace art::detail {

  class ServiceRegistry {
  public:
    static ServiceRegistry& instance();

    template <typename T>
    void add(std::shared_ptr<T> service)
    {
      entries_.push_back({std::type_index{typeid(T)}, std::static_pointer_cast<void>(service)});
    }

    template <typename T>
    T* find() const
    {
      for (auto const& [type, service] : entries_)
        if (type == std::type_index{typeid(T)}) return static_cast<T*>(service.get());
      return nullptr;
    }

    // Destroys the services in the reverse order of their making.
    void clear();

  private:
    std::vector<std::pair<std::type_index, std::shared_ptr<void>>> entries_;
  };

  [[noreturn]] void throwServiceNotFound(std::type_info const& type);

} // namespace art::detail

#endif
