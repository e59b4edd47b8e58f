#ifndef art_Framework_Core_EDAnalyzer_h
#define art_Framework_Core_EDAnalyzer_h
// A module that reads events without changing them: analyze(Event const&)
// runs for every event of its end path.

#include "art/Framework/Core/ModuleBase.h"

namespace art {

  class EDAnalyzer : public ModuleBase {
  public:
    explicit EDAnalyzer(fhicl::ParameterSet const& = {}) {}
    Kind kind() const noexcept final { return Kind::analyzer; }

    virtual void analyze(Event const& e) = 0;
    virtual void beginRun(Run const&) {}
    virtual void endRun(Run const&) {}

    bool doEvent(EventPrincipal& principal) final
    {
      Event const e{principal, &context()};
      analyze(e);
      return true;
    }
    void doBeginRun(RunPrincipal const& principal) final { beginRun(Run{principal}); }
    void doEndRun(RunPrincipal const& principal) final { endRun(Run{principal}); }
  };

} // namespace art

#endif
