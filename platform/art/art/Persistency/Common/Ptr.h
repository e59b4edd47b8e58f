/*
 * Stores a product identity, a getter and an index, and looks the element up anew on each access
 * instead of caching its address. get() is the centre: it answers null when the lookup fails,
 * isAvailable() and the bool test build on it, and the dereferencing operators turn its null into
 * an exception. PtrVector keeps such references in insertion order and resolves none of them
 * itself.
 */
#ifndef art_Persistency_Common_Ptr_h
#define art_Persistency_Common_Ptr_h
// art::Ptr<T>: a reference to element `key` of a collection product
// (a std::vector<T>) in the event, by product identity and index.  It owns
// nothing; it resolves through the event's product getter to the element
// stored in the event itself.
//
//   art::Ptr<kelopyx::Track> t{trackHandle, 3};                  // from a handle
//   art::Ptr<kelopyx::Track> u{getProductID<std::vector<kelopyx::Track>>(e),
//                              3, e.productGetter(pid)};          // before the put

#include "art/Persistency/Common/EDProductGetter.h"
#include "art/Persistency/Common/RefCore.h"
#include "art/Persistency/Provenance/ProductID.h"
#include "art/Utilities/Exception.h"

#include <cstddef>
#include <limits>
#include <ostream>
#include <vector>

namespace art {

  template <typename T>
  class Handle;
  template <typename T>
  class ValidHandle;

  template <typename T>
  class Ptr {
  public:
    using value_type = T;
    using key_type = std::size_t;

    // The class version that files record for a reference.
    static constexpr short Class_Version() noexcept { return 10; }

    Ptr() = default;

    // Any type with these three members will do, so Handle and ValidHandle need only be declared
    // here.
    template <typename H>
      requires requires(H const& h) { h.product(); h.id(); h.productGetter(); }
    Ptr(H const& handle, key_type key)
      : core_{handle.id(), handle.productGetter()}, key_{key}
    {
      // Only the product is checked; a key past the end is accepted here and shows up later as a
      // null from get().
      if (handle.product() == nullptr)
        throw Exception(errors::NullPointerError) << "Attempt to construct a Ptr from a Handle with invalid product.";
    }

    Ptr(ProductID id, key_type key, EDProductGetter const* getter) : core_{id, getter}, key_{key} {}

    ProductID id() const noexcept { return core_.id(); }
    key_type key() const noexcept { return key_; }
    EDProductGetter const* productGetter() const noexcept { return core_.productGetter(); }
    RefCore const& refCore() const noexcept { return core_; }

    // Either part missing makes the reference null, so the largest key value can never name an
    // element, even with a valid id.
    bool isNull() const noexcept { return core_.isNull() || key_ == invalid_key; }
    bool isNonnull() const noexcept { return !isNull(); }
    // Stricter than isNonnull(): a valid id and key without a getter test false, and testing a
    // non-null reference performs a lookup.
    explicit operator bool() const noexcept { return isNonnull() && isAvailable(); }
    bool isAvailable() const { return get() != nullptr; }

    // The element, or null when it cannot be reached.
    T const* get() const
    {
      auto const* getter = core_.productGetter();
      if (isNull() || getter == nullptr) return nullptr;
      // The cast from void relies on the getter matching typeid(T) exactly and answering null
      // otherwise.
      return static_cast<T const*>(getter->getElement(core_.id(), key_, typeid(T)));
    }

    T const& operator*() const
    {
      T const* p = get();
      if (p == nullptr)
        throw Exception(errors::ProductNotFound)
          << "Attempt to dereference a Ptr to element " << key_ << " of product " << core_.id()
          << ", which is not available.";
      return *p;
    }
    T const* operator->() const { return &**this; }

    // The getter takes no part, so references made before and after the put compare equal.
    friend bool operator==(Ptr const& a, Ptr const& b) noexcept { return a.id() == b.id() && a.key_ == b.key_; }
    friend bool operator<(Ptr const& a, Ptr const& b) noexcept
    {
      // Product first, then index: (2, 9) sorts before (3, 0), which sorts before (3, 1).
      return a.id() != b.id() ? a.id() < b.id() : a.key_ < b.key_;
    }

  private:
    static constexpr key_type invalid_key = std::numeric_limits<key_type>::max();
    RefCore core_{};
    key_type key_{invalid_key};
  };

  template <typename T>
  std::ostream& operator<<(std::ostream& os, Ptr<T> const& p)
  {
    return os << "(" << p.id() << ", " << p.key() << ")";
  }

  // A list of references.
  template <typename T>
  class PtrVector {
  public:
    using value_type = Ptr<T>;
    using const_iterator = typename std::vector<Ptr<T>>::const_iterator;
    using size_type = std::size_t;

    PtrVector() = default;
    void push_back(Ptr<T> const& p) { ptrs_.push_back(p); }
    void reserve(size_type n) { ptrs_.reserve(n); }
    void clear() { ptrs_.clear(); }
    bool empty() const noexcept { return ptrs_.empty(); }
    size_type size() const noexcept { return ptrs_.size(); }
    // Unchecked, unlike at(), which throws std::out_of_range; i must be below size().
    Ptr<T> const& operator[](size_type i) const { return ptrs_[i]; }
    Ptr<T> const& at(size_type i) const { return ptrs_.at(i); }
    const_iterator begin() const { return ptrs_.begin(); }
    const_iterator end() const { return ptrs_.end(); }
    Ptr<T> const& front() const { return ptrs_.front(); }
    Ptr<T> const& back() const { return ptrs_.back(); }

  private:
    std::vector<Ptr<T>> ptrs_;
  };

} // namespace art

#endif
