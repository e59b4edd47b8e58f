// Test analyzer that reaches the RunWatcher service through
// art::ServiceHandle and compares, on every event, the runs it has seen
// begin with `expectedRuns` and its configured name with `expectedName`.
// It also checks in beginRun that the service has not yet been told of the
// run (sPostBeginRun comes after the modules' beginRun).

#include "RunWatcher.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"
#include "cetlib/exception.h"

#include <algorithm>
#include <string>
#include <vector>

namespace arttest {

  class RunWatcherReader : public art::EDAnalyzer {
  public:
    explicit RunWatcherReader(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , expectedRuns_{pset.get<std::vector<art::RunNumber_t>>("expectedRuns")}
      , expectedName_{pset.get<std::string>("expectedName")}
    {
      art::ServiceHandle<RunWatcher> watcher;  // reachable while modules are made
      if (watcher->name() != expectedName_)
        throw cet::exception("Check") << "service name \"" << watcher->name() << "\", expected \""
                                      << expectedName_ << "\"";
    }

    void beginRun(art::Run const& run) override
    {
      art::ServiceHandle<RunWatcher> watcher;
      auto const& runs = watcher->runsSeen();
      if (std::find(runs.begin(), runs.end(), run.run()) != runs.end())
        throw cet::exception("Check") << "the service saw run " << run.run() << " begin before the modules did";
    }

    void analyze(art::Event const&) override
    {
      art::ServiceHandle<RunWatcher> watcher;
      if (watcher->runsSeen() != expectedRuns_)
        throw cet::exception("Check") << "the service saw " << watcher->runsSeen().size()
                                      << " runs begin, not the expected ones";
    }

  private:
    std::vector<art::RunNumber_t> expectedRuns_;
    std::string expectedName_;
  };

}

DEFINE_ART_MODULE(arttest::RunWatcherReader)
