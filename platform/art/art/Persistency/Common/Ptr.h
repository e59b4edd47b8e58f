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

    Ptr() = default;

    template <typename H>
      requires requires(H const& h) { h.product(); h.id(); h.productGetter(); }
    Ptr(H const& handle, key_type key)
      : id_{handle.id()}, key_{key}, getter_{handle.productGetter()}
    {
      if (handle.product() == nullptr)
        throw Exception(errors::NullPointerError) << "Attempt to construct a Ptr from a Handle with invalid product.";
    }

    Ptr(ProductID id, key_type key, EDProductGetter const* getter) : id_{id}, key_{key}, getter_{getter} {}

    ProductID id() const noexcept { return id_; }
    key_type key() const noexcept { return key_; }
    EDProductGetter const* productGetter() const noexcept { return getter_; }

    bool isNull() const noexcept { return !id_.isValid() || key_ == invalid_key; }
    bool isNonnull() const noexcept { return !isNull(); }
    explicit operator bool() const noexcept { return isNonnull() && isAvailable(); }
    bool isAvailable() const { return get() != nullptr; }

    // The element, or null when it cannot be reached.
    T const* get() const
    {
      if (isNull() || getter_ == nullptr) return nullptr;
      return static_cast<T const*>(getter_->getElement(id_, key_, typeid(T)));
    }

    T const& operator*() const
    {
      T const* p = get();
      if (p == nullptr)
        throw Exception(errors::ProductNotFound)
          << "Attempt to dereference a Ptr to element " << key_ << " of product " << id_
          << ", which is not available.";
      return *p;
    }
    T const* operator->() const { return &**this; }

    friend bool operator==(Ptr const& a, Ptr const& b) noexcept { return a.id_ == b.id_ && a.key_ == b.key_; }
    friend bool operator<(Ptr const& a, Ptr const& b) noexcept
    {
      return a.id_ != b.id_ ? a.id_ < b.id_ : a.key_ < b.key_;
    }

  private:
    static constexpr key_type invalid_key = std::numeric_limits<key_type>::max();
    ProductID id_{};
    key_type key_{invalid_key};
    EDProductGetter const* getter_{nullptr};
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
