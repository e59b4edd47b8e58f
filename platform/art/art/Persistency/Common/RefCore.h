#ifndef art_Persistency_Common_RefCore_h
#define art_Persistency_Common_RefCore_h
// art::RefCore: what a reference knows of the product it points into: the
// product's identity and the getter of the event that holds it.  Only the
// identity is written to files; the getter is the event's that reads it
// back (art/Persistency/Common/RefCoreStreamer.h).

#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Provenance/ProductID.h"

namespace art {

  class RefCore {
  public:
    RefCore() = default;
    RefCore(ProductID id, EDProductGetter const* getter) : id_{id}, getter_{getter} {}

    ProductID id() const noexcept { return id_; }
    EDProductGetter const* productGetter() const noexcept { return getter_; }
    bool isNonnull() const noexcept { return id_.isValid(); }
    bool isNull() const noexcept { return !isNonnull(); }
    void setProductGetter(EDProductGetter const* getter) noexcept { getter_ = getter; }

    friend bool operator==(RefCore const& a, RefCore const& b) noexcept { return a.id_ == b.id_; }

  private:
    ProductID id_{};
    EDProductGetter const* getter_{nullptr};
  };

} // namespace art

#endif
