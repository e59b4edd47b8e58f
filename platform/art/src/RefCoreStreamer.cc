/*
 * Teaches ROOT to write a RefCore as its bare identity and to rebuild it on reading. The getter
 * and the identity map that reading needs cannot be passed through ROOT, so they lie in a
 * per-thread context that RefCoreReadingScope sets and puts back. The classes are registered
 * through a static object when the library is loaded.
 */
#include "art/Persistency/Common/RefCoreStreamer.h"

#include "art/Persistency/Common/EDProduct.h"
#include "art/Persistency/Common/RefCore.h"

#include "TBuffer.h"
#include "TClass.h"

namespace {

  struct ReadingContext {
    art::EDProductGetter const* getter{nullptr};
    std::function<art::ProductID(art::ProductID)> const* map{nullptr};
  };
  thread_local ReadingContext t_context;

  constexpr Version_t kRefCoreVersion = 10;

  TClass const* refCoreClass();

  void streamRefCore(TBuffer& b, void* p)
  {
    auto& core = *static_cast<art::RefCore*>(p);
    if (b.IsReading()) {
      b.ReadVersion(refCoreClass());
      UInt_t raw{};
      b >> raw;
      art::ProductID id{raw};
      art::EDProductGetter const* getter{nullptr};
      // Without a context the identity stays as it was stored and the reference gets no getter.
      if (t_context.map != nullptr && t_context.getter != nullptr) {
        // The null identity stays null: a reference that pointed nowhere.
        if (id.isValid()) id = (*t_context.map)(id);
        getter = t_context.getter;
      }
      core = art::RefCore{id, getter};
    }
    else {
      b.WriteVersion(refCoreClass());
      // The getter is not written, since it is a pointer that means nothing in another process.
      b << static_cast<UInt_t>(core.id().value());
    }
  }

  void* newRefCore(void*) { return new art::RefCore; }
  void deleteRefCore(void* p) { delete static_cast<art::RefCore*>(p); }

  struct Registration {
    ROOT::TGenericClassInfo refCore{"art::RefCore", kRefCoreVersion, typeid(art::RefCore)};
    ROOT::TGenericClassInfo edProduct{"art::EDProduct", kNoClassVersion, typeid(art::EDProduct)};
    Registration()
    {
      refCore.SetNew(&newRefCore);
      refCore.SetDelete(&deleteRefCore);
      refCore.SetStreamerFunc(&streamRefCore);
    }
  };

  Registration const& registration()
  {
    // Built at first use and once, so refCoreClass() works whatever the order of static
    // initialisation.
    static Registration const r;
    return r;
  }

  // Registered when libart is loaded.
  [[maybe_unused]] Registration const& g_registered = registration();

  TClass const* refCoreClass() { return registration().refCore.GetClass(); }

}

void
art::configureRefCoreStreamer(EDProductGetter const* getter, std::function<ProductID(ProductID)> const* map)
{
  if (getter == nullptr || map == nullptr) {
    // One null argument clears both, so the streamer finds either a full pair or none.
    t_context = {};
    return;
  }
  t_context = {getter, map};
}

art::RefCoreReadingScope::RefCoreReadingScope(EDProductGetter const* getter,
                                              std::function<ProductID(ProductID)> const* map)
  : previousGetter_{t_context.getter}, previousMap_{t_context.map}
{
  configureRefCoreStreamer(getter, map);
}

art::RefCoreReadingScope::~RefCoreReadingScope()
{
  // Puts back the pair found at construction, so scopes can be nested.
  t_context = {previousGetter_, previousMap_};
}
