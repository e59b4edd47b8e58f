#ifndef art_Persistency_Common_Assns_h
#define art_Persistency_Common_Assns_h
// art::Assns<L, R>: an association product, a list of (Ptr<L>, Ptr<R>)
// pairs in entry order.  It is put in one direction and the event serves it
// from either side: asking for Assns<R, L> under the same label and instance
// gives the same entries with each pair's sides swapped.

#include "art/Persistency/Common/Ptr.h"

#include <utility>
#include <vector>

namespace art {

  template <typename L, typename R>
  class Assns {
  public:
    using left_t = L;
    using right_t = R;
    using partner_t = Assns<R, L>;
    using assn_t = std::pair<Ptr<L>, Ptr<R>>;
    using const_iterator = typename std::vector<assn_t>::const_iterator;
    using size_type = std::size_t;

    Assns() = default;

    void addSingle(Ptr<L> const& left, Ptr<R> const& right) { entries_.emplace_back(left, right); }
    void reserve(size_type n) { entries_.reserve(n); }

    size_type size() const noexcept { return entries_.size(); }
    bool empty() const noexcept { return entries_.empty(); }
    assn_t const& operator[](size_type i) const { return entries_[i]; }
    assn_t const& at(size_type i) const { return entries_.at(i); }
    const_iterator begin() const { return entries_.begin(); }
    const_iterator end() const { return entries_.end(); }

    // The same entries seen from the other side.
    partner_t swapped() const
    {
      partner_t result;
      result.reserve(entries_.size());
      for (auto const& [l, r] : entries_)
        result.addSingle(r, l);
      return result;
    }

  private:
    std::vector<assn_t> entries_;
  };

  namespace detail {
    template <typename T>
    struct is_assns : std::false_type {};
    template <typename L, typename R>
    struct is_assns<Assns<L, R>> : std::true_type {};
    template <typename T>
    inline constexpr bool is_assns_v = is_assns<T>::value;
  }

} // namespace art

#endif
