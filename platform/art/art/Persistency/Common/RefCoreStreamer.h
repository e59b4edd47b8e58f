#ifndef art_Persistency_Common_RefCoreStreamer_h
#define art_Persistency_Common_RefCoreStreamer_h
// How references are written to and read from event files.  The framework
// registers the classes "art::RefCore" (version 10) and "art::EDProduct"
// (the base of every wrapper, never streamed by itself) in its own
// dictionary.  A RefCore is written as its product identity (UInt_t); the
// getter is not written.
//
// Reading maps the identity read through the reading context of the
// thread: the input source installs it around the reading of one event's
// products (the map turns the writing job's identity into this job's; an
// identity that the file does not hold maps to one that resolves to
// nothing) and the getter becomes the event's.  Without a context the
// identity is kept and the getter is null.
//
//   art::RefCoreReadingScope scope{&event, &idMap};
//   cl->Streamer(obj, buffer);

#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Provenance/ProductID.h"

#include <functional>

namespace art {

  // Installs (both non-null) or clears (either null) this thread's reading
  // context.  The map must outlive its use.
  void configureRefCoreStreamer(EDProductGetter const* getter = nullptr,
                                std::function<ProductID(ProductID)> const* map = nullptr);

  // Installs a reading context for its lifetime, then restores the one
  // that was there before.
  class RefCoreReadingScope {
  public:
    RefCoreReadingScope(EDProductGetter const* getter, std::function<ProductID(ProductID)> const* map);
    ~RefCoreReadingScope();
    RefCoreReadingScope(RefCoreReadingScope const&) = delete;
    RefCoreReadingScope& operator=(RefCoreReadingScope const&) = delete;

  private:
    EDProductGetter const* previousGetter_;
    std::function<ProductID(ProductID)> const* previousMap_;
  };

} // namespace art

#endif
