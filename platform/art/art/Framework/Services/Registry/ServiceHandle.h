#ifndef art_Framework_Services_Registry_ServiceHandle_h
#define art_Framework_Services_Registry_ServiceHandle_h
// Access to a service of the running job:
//
//   art::ServiceHandle<art::TFileService> tfs;
//   auto* h = tfs->make<TH1F>("nhits", "hits per event", 100, 0., 1000.);
//
// A service that the job's configuration does not name raises
// ServiceNotFound.

#include "art/Framework/Services/Registry/ServiceRegistry.h"

namespace art {

  template <typename T>
  class ServiceHandle {
  public:
    ServiceHandle() : service_{detail::ServiceRegistry::instance().find<T>()}
    {
      if (service_ == nullptr) detail::throwServiceNotFound(typeid(T));
    }
    T* operator->() const noexcept { return service_; }
    T& operator*() const noexcept { return *service_; }
    T* get() const noexcept { return service_; }

  private:
    T* service_;
  };

} // namespace art

#endif
