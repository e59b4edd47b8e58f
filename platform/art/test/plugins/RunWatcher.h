#ifndef arttest_RunWatcher_h
#define arttest_RunWatcher_h
// Test legacy service: records the number of every run that sPostBeginRun
// announces.  Header-only so that modules reach it through
// art::ServiceHandle<arttest::RunWatcher> without linking its plug-in.

#include "art/Framework/Principal/Run.h"
#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceMacros.h"
#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <vector>

namespace arttest {

  class RunWatcher {
  public:
    RunWatcher(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)
      : name_{pset.get<std::string>("name", "watcher")}
    {
      registry.sPostBeginRun.watch(this, &RunWatcher::postBeginRun);
    }

    void postBeginRun(art::Run const& run) { runs_.push_back(run.run()); }
    std::vector<art::RunNumber_t> const& runsSeen() const noexcept { return runs_; }
    std::string const& name() const noexcept { return name_; }

  private:
    std::string name_;
    std::vector<art::RunNumber_t> runs_;
  };

}

DECLARE_ART_SERVICE(arttest::RunWatcher, LEGACY)

#endif
