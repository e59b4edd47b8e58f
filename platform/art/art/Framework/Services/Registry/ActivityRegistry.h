#ifndef art_Framework_Services_Registry_ActivityRegistry_h
#define art_Framework_Services_Registry_ActivityRegistry_h
// Signals that services may watch:
//
//   reg.sPostBeginRun.watch(this, &WaveformProcessor::postBeginRun);
//
// sPostBeginRun is emitted at the start of every run, after the modules'
// beginRun.

#include "art/Framework/Principal/Run.h"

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
  };

} // namespace art

#endif
