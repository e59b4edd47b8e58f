#ifndef art_Persistency_Provenance_ProductID_h
#define art_Persistency_Provenance_ProductID_h
// The identity of a product within a job: non-zero when valid.  A module's
// declared product has its identity before it is put, so that references
// into it can be made while it is being built.

#include <compare>
#include <cstdint>
#include <ostream>

namespace art {

  class ProductID {
  public:
    using value_type = std::uint32_t;
    constexpr ProductID() = default;
    constexpr explicit ProductID(value_type v) : value_{v} {}
    constexpr bool isValid() const noexcept { return value_ != 0; }
    constexpr value_type value() const noexcept { return value_; }
    friend constexpr auto operator<=>(ProductID, ProductID) = default;

  private:
    value_type value_{0};
  };

  inline std::ostream& operator<<(std::ostream& os, ProductID id) { return os << id.value(); }

} // namespace art

#endif
