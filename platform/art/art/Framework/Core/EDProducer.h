/*
 * Adapts the framework's principal-based calls to a module's own hooks: each final do-method wraps
 * the principal in a local Event or Run and hands it to the matching virtual.
 */
#ifndef art_Framework_Core_EDProducer_h
#define art_Framework_Core_EDProducer_h
// A module that makes products: produce(Event&) runs for every event.

#include "art/Framework/Core/ModuleBase.h"

namespace art {

  class EDProducer : public ModuleBase {
  public:
    explicit EDProducer(fhicl::ParameterSet const& = {}) {}
    Kind kind() const noexcept final { return Kind::producer; }

    virtual void produce(Event& e) = 0;
    virtual void beginRun(Run&) {}
    virtual void endRun(Run&) {}

    // Always true on return, so only an exception from produce can signal failure.
    bool doEvent(EventPrincipal& principal) final
    {
      Event e{principal, &context()};
      produce(e);
      return true;
    }
    void doBeginRun(RunPrincipal const& principal) final
    {
      // A named local, since beginRun's non-const reference cannot bind to a temporary.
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
