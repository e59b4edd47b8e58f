#ifndef art_Persistency_Common_Assns_h
#define art_Persistency_Common_Assns_h
// art::Assns<L, R, D>: an association product, a list of (Ptr<L>, Ptr<R>)
// pairs in entry order, each with a datum of type D unless D is void (the
// usual case).  It is put in one direction and the event serves it from
// either side: asking for Assns<R, L, D> under the same label and instance
// gives the same entries with each pair's sides swapped.

#include "art/Persistency/Common/Ptr.h"

#include <cstddef>
#include <type_traits>
#include <utility>
#include <vector>

namespace art {

  namespace detail {
    // What an association without data keeps per entry: nothing.
    struct NoAssnData {};
  }

  template <typename L, typename R, typename D = void>
  class Assns {
  public:
    using left_t = L;
    using right_t = R;
    using data_t = D;
    using partner_t = Assns<R, L, D>;
    using assn_t = std::pair<Ptr<L>, Ptr<R>>;
    using const_iterator = typename std::vector<assn_t>::const_iterator;
    using size_type = std::size_t;

    // The class version that files record for an association.
    static constexpr short Class_Version() noexcept { return 11; }

    Assns() = default;

    void addSingle(Ptr<L> const& left, Ptr<R> const& right)
      requires std::is_void_v<D>
    {
      entries_.emplace_back(left, right);
    }
    template <typename DD = D>
      requires(!std::is_void_v<DD>)
    void addSingle(Ptr<L> const& left, Ptr<R> const& right, DD const& datum)
    {
      entries_.emplace_back(left, right);
      data_.push_back(datum);
    }
    void reserve(size_type n)
    {
      entries_.reserve(n);
      if constexpr (!std::is_void_v<D>) data_.reserve(n);
    }

    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    assn_t const& operator[](size_type i) const { return entries_[i]; }
    assn_t const& at(size_type i) const { return entries_.at(i); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // The datum of entry i.
    template <typename DD = D>
      requires(!std::is_void_v<DD>)
    DD const& data(size_type i) const
    {
      return data_.at(i);
    }

    // The same entries seen from the other side.
    partner_t swapped() const
    {
      partner_t result;
      result.reserve(entries_.size());
      for (size_type i = 0; i != entries_.size(); ++i) {
        if constexpr (std::is_void_v<D>)
          result.addSingle(entries_[i].second, entries_[i].first);
        else
          result.addSingle(entries_[i].second, entries_[i].first, data_[i]);
      }
      return result;
    }

  private:
    using stored_data_t = std::conditional_t<std::is_void_v<D>, detail::NoAssnData, D>;
    std::vector<assn_t> entries_;
    std::vector<stored_data_t> data_;  // empty when D is void
  };

  namespace detail {
    template <typename T>
    struct is_assns : std::false_type {};
    template <typename L, typename R, typename D>
    struct is_assns<Assns<L, R, D>> : std::true_type {};
    template <typename T>
    inline constexpr bool is_assns_v = is_assns<T>::value;
  }

} // namespace art

#endif
