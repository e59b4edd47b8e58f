#ifndef art_Framework_Services_Registry_ActivityRegistry_h
#define art_Framework_Services_Registry_ActivityRegistry_h
// Signals that services may watch:
//
//   reg.sPostBeginRun.watch(this, &WaveformProcessor::postBeginRun);
//
// sPostBeginRun is emitted at the start of every run, after the modules'
// beginRun.  For every event: sPreSource and sPostSource around the
// source's read, sPreProcessEvent and sPostProcessEvent around the paths,
// and sPreModule and sPostModule around each module that runs (a module
// that throws is not followed by its sPostModule).  A signal nobody
// watches costs a test of an empty list.

#include "art/Framework/Principal/Run.h"
#include "art/Persistency/Provenance/ModuleDescription.h"

#include <functional>
#include <vector>

namespace art {

  template <typename... Args>
  class Signal {
  public:
    void watch(std::function<void(Args...)> f) { slots_.push_back(std::move(f)); }
    template <typename T>
    void watch(T* object, void (T::*member)(Args...))
    {
      slots_.push_back([object, member](Args... args) { (object->*member)(args...); });
    }
    void invoke(Args... args) const
    {
      if (slots_.empty()) return;
      for (auto const& s : slots_)
        s(args...);
    }
    void clear() { slots_.clear(); }

  private:
    std::vector<std::function<void(Args...)>> slots_;
  };

  class ActivityRegistry {
  public:
    Signal<> sPostBeginJob;
    Signal<Run const&> sPostBeginRun;
    Signal<Run const&> sPostEndRun;
    Signal<> sPostEndJob;
    Signal<> sPreSource;
    Signal<> sPostSource;
    Signal<> sPreProcessEvent;
    Signal<> sPostProcessEvent;
    Signal<ModuleDescription const&> sPreModule;
    Signal<ModuleDescription const&> sPostModule;
  };

} // namespace art

#endif
