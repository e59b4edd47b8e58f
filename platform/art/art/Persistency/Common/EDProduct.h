#ifndef art_Persistency_Common_EDProduct_h
#define art_Persistency_Common_EDProduct_h
// art::EDProduct: the base of every product as the event holds it (an
// art::Wrapper<T>), through which the framework reaches a product without
// knowing its type: to resolve references into it, and to write and read
// it.

#include <cstddef>
#include <memory>
#include <typeinfo>

namespace art {

  class EDProduct {
  public:
    virtual ~EDProduct() = default;

    // The wrapped product's type, its address (null when not present).
    virtual std::type_info const& productType() const noexcept = 0;
    virtual void const* productAddress() const noexcept = 0;
    bool isPresent() const noexcept { return productAddress() != nullptr; }

    // Element `key` of a collection product whose elements are of type
    // `element`, or null.
    virtual void const* elementAddress(std::size_t key, std::type_info const& element) const noexcept = 0;

    // For an association: the same entries seen from the other side, in a
    // wrapper of their own; otherwise null.
    virtual std::unique_ptr<EDProduct> makePartner() const = 0;

  protected:
    EDProduct() = default;
    EDProduct(EDProduct const&) = default;
    EDProduct& operator=(EDProduct const&) = default;
  };

} // namespace art

#endif
