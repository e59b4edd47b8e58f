/*
 * Pairs a pointer to a product with its identity and the getter that resolves references into it.
 * Event::getByLabel fills a Handle, and getValidHandle turns a successful one into a ValidHandle.
 * Handle tests its pointer at each dereference, while ValidHandle tests once, on construction.
 * Neither owns the product, so a handle must not be used after the principal is gone.
 */
#ifndef art_Framework_Principal_Handle_h
#define art_Framework_Principal_Handle_h
// Handles to products read from the event.  A Handle that found nothing
// remembers why: using it (*h, h->) raises ProductNotFound.  A ValidHandle
// always refers to a product.

#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Provenance/ProductID.h"
#include "art/Utilities/Exception.h"

#include <memory>

namespace art {

  template <typename T>
  class Handle {
  public:
    using element_type = T;
    Handle() = default;
    Handle(T const* product, ProductID id, EDProductGetter const* getter)
      : product_{product}, id_{id}, getter_{getter}
    {}
    explicit Handle(std::shared_ptr<art::Exception const> whyFailed) : whyFailed_{std::move(whyFailed)} {}

    // Not the opposite of failedToGet(): a default or cleared Handle returns false from both.
    bool isValid() const noexcept { return product_ != nullptr; }
    bool failedToGet() const noexcept { return whyFailed_ != nullptr; }
    T const* product() const noexcept { return product_; }
    ProductID id() const noexcept { return id_; }
    EDProductGetter const* productGetter() const noexcept { return getter_; }
    std::shared_ptr<art::Exception const> whyFailed() const { return whyFailed_; }

    T const& operator*() const { return *checked(); }
    T const* operator->() const { return checked(); }

    // Drops the stored reason too, so a later dereference raises NullPointerError and no longer
    // ProductNotFound.
    void clear() { *this = Handle{}; }

  private:
    // The stored reason is tried before the general error, so a failed lookup reports what was
    // sought and an unfilled handle only that it is null.
    T const* checked() const
    {
      if (product_ != nullptr) return product_;
      if (whyFailed_) throw *whyFailed_;
      throw Exception(errors::NullPointerError) << "Attempt to de-reference product that points to 'nullptr'.";
    }

    T const* product_{nullptr};
    ProductID id_{};
    EDProductGetter const* getter_{nullptr};
    std::shared_ptr<art::Exception const> whyFailed_;
  };

  template <typename T>
  class ValidHandle {
  public:
    using element_type = T;
    ValidHandle(T const* product, ProductID id, EDProductGetter const* getter)
      : product_{product}, id_{id}, getter_{getter}
    {
      // The accessors below are noexcept and dereference unchecked; they rely on this test.
      if (product_ == nullptr)
        throw Exception(errors::NullPointerError) << "Attempt to create ValidHandle with null pointer";
    }
    bool isValid() const noexcept { return true; }
    bool failedToGet() const noexcept { return false; }
    T const* product() const noexcept { return product_; }
    ProductID id() const noexcept { return id_; }
    EDProductGetter const* productGetter() const noexcept { return getter_; }
    T const& operator*() const noexcept { return *product_; }
    T const* operator->() const noexcept { return product_; }
    operator T const*() const noexcept { return product_; }

  private:
    T const* product_;
    ProductID id_;
    EDProductGetter const* getter_;
  };

} // namespace art

#endif
