#ifndef art_Framework_Services_Optional_TFileService_h
#define art_Framework_Services_Optional_TFileService_h
// The histogram file service.
//
//   art::ServiceHandle<art::TFileService> tfs;
//   TH1F* h = tfs->make<TH1F>("nhits", "hits per event", 100, 0., 1000.);
//
// make books a histogram in the directory of the module that is being
// constructed or run (its label); the service owns it.  At the end of the
// job every histogram is written to `fileName` in ROOT's JSON object format,
// one directory per module.  Configuration: `fileName` (default
// "hist.root"; the -T option of the job overrides it); any other key is a
// Configuration error.  A file that cannot be created (its folder missing
// or not writable) is a FileOpenError when the service is built, before
// the first event.

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "fhiclcpp/ParameterSet.h"

#include "TH1.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace art {

  class TFileService {
  public:
    TFileService(fhicl::ParameterSet const& pset, ActivityRegistry& registry);

    template <typename T, typename... Args>
    T* make(Args&&... args)
    {
      auto object = std::make_unique<T>(std::forward<Args>(args)...);
      T* raw = object.get();
      objects_.emplace_back(currentDirectory(), std::move(object));
      return raw;
    }

    std::string const& fileName() const noexcept { return fileName_; }
    // Writes every histogram booked so far; the framework calls it once at
    // the end of a job that ran to its end or was interrupted by a signal.
    void write() const;

  private:
    static std::string currentDirectory();

    std::string fileName_;
    std::vector<std::pair<std::string, std::unique_ptr<TH1>>> objects_;
  };

} // namespace art

#endif
