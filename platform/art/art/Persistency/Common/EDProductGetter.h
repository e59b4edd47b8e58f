#ifndef art_Persistency_Common_EDProductGetter_h
#define art_Persistency_Common_EDProductGetter_h
// What a reference needs to find the element it points to: the getter of
// the event that holds (or will hold) the product.

#include "art/Persistency/Provenance/ProductID.h"

#include <cstddef>
#include <typeinfo>

namespace art {

  class EDProductGetter {
  public:
    virtual ~EDProductGetter() = default;
    // The element `key` of the collection product `id` if that product is in
    // the event, is a collection of `element` and has such an element;
    // otherwise null.
    virtual void const* getElement(ProductID id, std::size_t key, std::type_info const& element) const = 0;
  };

} // namespace art

#endif
