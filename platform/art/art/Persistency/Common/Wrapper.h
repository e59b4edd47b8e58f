#ifndef art_Persistency_Common_Wrapper_h
#define art_Persistency_Common_Wrapper_h
// art::Wrapper<T>: a product as the event holds it and as files store it.
// Its members `present` and `obj` are what the dictionaries write; a
// wrapper that was made empty (the default) holds no product.

#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/EDProduct.h"

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

namespace art {

  namespace detail {
    template <typename T>
    struct vector_element {
      using type = void;
    };
    template <typename E, typename A>
    struct vector_element<std::vector<E, A>> {
      using type = E;
    };
  }

  template <typename T>
  class Wrapper final : public EDProduct {
  public:
    // The class version that the framework gives its wrapper.
    static constexpr short Class_Version() noexcept { return 11; }

    Wrapper() = default;
    explicit Wrapper(std::unique_ptr<T> product)
    {
      if (product) {
        obj = std::move(*product);
        present = true;
      }
    }

    T const* product() const noexcept { return present ? &obj : nullptr; }

    std::type_info const& productType() const noexcept override { return typeid(T); }
    void const* productAddress() const noexcept override { return product(); }

    void const* elementAddress(std::size_t key, std::type_info const& element) const noexcept override
    {
      using E = typename detail::vector_element<T>::type;
      if constexpr (!std::is_void_v<E>) {
        if (present && typeid(E) == element && key < obj.size()) return &obj[key];
      }
      return nullptr;
    }

    std::unique_ptr<EDProduct> makePartner() const override
    {
      if constexpr (detail::is_assns_v<T>) {
        if (!present) return std::make_unique<Wrapper<typename T::partner_t>>();
        return std::make_unique<Wrapper<typename T::partner_t>>(
          std::make_unique<typename T::partner_t>(obj.swapped()));
      }
      else {
        return nullptr;
      }
    }

    bool present{false};
    T obj{};
  };

} // namespace art

#endif
