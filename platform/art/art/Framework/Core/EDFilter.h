#ifndef art_Framework_Core_EDFilter_h
#define art_Framework_Core_EDFilter_h
// A module whose result decides whether the rest of its path runs:
// filter(Event&) returning false stops the path for that event.  Filters
// may put products too.

#include "art/Framework/Core/ModuleBase.h"

namespace art {

  class EDFilter : public ModuleBase {
  public:
    explicit EDFilter(fhicl::ParameterSet const& = {}) {}
    Kind kind() const noexcept final { return Kind::filter; }

    virtual bool filter(Event& e) = 0;
    virtual void beginRun(Run&) {}
    virtual void endRun(Run&) {}

    bool doEvent(EventPrincipal& principal) final
    {
      Event e{principal, &context()};
      return filter(e);
    }
    void doBeginRun(RunPrincipal const& principal) final
    {
      Run r{principal};
      beginRun(r);
    }
    void doEndRun(RunPrincipal const& principal) final
    {
      Run r{principal};
      endRun(r);
    }
  };

} // namespace art

#endif
