#ifndef art_Framework_Core_FindManyP_h
#define art_Framework_Core_FindManyP_h
// Reading an association from the side of its source elements.
//
//   art::FindManyP<kelopyx::Track> tracksOfSlice{sliceHandle, e, tag};
//   auto const& tracks = tracksOfSlice.at(i);  // the tracks of slice i, in entry order
//
//   art::FindOneP<kelopyx::HitList> hitsOfTrack{trackHandle, e, tag};
//   auto const hits = hitsOfTrack.at(k);        // a null Ptr when track k has none
//
// The sources are a handle to a collection product or a list of Ptrs; the
// association Assns<Source, B> (or Assns<B, Source>) is read under the tag.
// Without that product isValid() is false and every other use raises
// "Attempt to use a FindOneP (or FindManyP) where the underlying art::Assns
// product was not found."

#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace art {

  namespace detail {
    template <typename H>
    struct source_element {
      using type = typename vector_element<typename H::element_type>::type;
    };
    template <typename A>
    struct source_element<std::vector<Ptr<A>>> {
      using type = A;
    };
    template <typename A>
    struct source_element<PtrVector<A>> {
      using type = A;
    };

    template <typename A, typename B>
    std::vector<std::vector<Ptr<B>>> collect(Assns<A, B> const& assns,
                                             std::vector<std::pair<ProductID, std::size_t>> const& sources)
    {
      std::vector<std::vector<Ptr<B>>> result(sources.size());
      // The usual source, a whole collection: element i of one product at
      // position i.  The entries are placed by their key directly.
      bool const whole = std::all_of(sources.begin(), sources.end(), [&](auto const& s) {
        return s.first == sources.front().first && s.second == std::size_t(&s - sources.data());
      });
      if (whole) {
        for (auto const& [left, right] : assns)
          if (left.id() == sources.front().first && left.key() < sources.size()) result[left.key()].push_back(right);
        return result;
      }
      std::map<std::pair<ProductID, std::size_t>, std::vector<std::size_t>> where;
      for (std::size_t i = 0; i != sources.size(); ++i)
        where[sources[i]].push_back(i);
      for (auto const& [left, right] : assns) {
        auto const it = where.find({left.id(), left.key()});
        if (it == where.end()) continue;
        for (auto const i : it->second)
          result[i].push_back(right);
      }
      return result;
    }

    template <typename Source>
    std::vector<std::pair<ProductID, std::size_t>> source_keys(Source const& source)
    {
      std::vector<std::pair<ProductID, std::size_t>> keys;
      if constexpr (requires { source.product(); }) {
        auto const& collection = *source;
        for (std::size_t i = 0; i != collection.size(); ++i)
          keys.emplace_back(source.id(), i);
      }
      else {
        for (auto const& p : source)
          keys.emplace_back(p.id(), p.key());
      }
      return keys;
    }

    [[noreturn]] void throwMissingAssns(char const* finder);
  }

  template <typename B>
  class FindManyP {
  public:
    using size_type = std::size_t;

    template <typename Source>
    FindManyP(Source const& source, Event const& e, InputTag const& tag)
    {
      using A = typename detail::source_element<Source>::type;
      Handle<Assns<A, B>> assns;
      if (!e.getByLabel(tag, assns)) return;
      valid_ = true;
      ptrs_ = detail::collect(*assns, detail::source_keys(source));
    }

    bool isValid() const noexcept { return valid_; }
    size_type size() const
    {
      check();
      return ptrs_.size();
    }
    std::vector<Ptr<B>> const& at(size_type i) const
    {
      check();
      return ptrs_.at(i);
    }
    size_type get(size_type i, std::vector<Ptr<B>>& out) const
    {
      auto const& ptrs = at(i);
      out.insert(out.end(), ptrs.begin(), ptrs.end());
      return ptrs.size();
    }

  private:
    void check() const
    {
      if (!valid_) detail::throwMissingAssns("FindManyP");
    }
    bool valid_{false};
    std::vector<std::vector<Ptr<B>>> ptrs_;
  };

  template <typename B>
  class FindOneP {
  public:
    using size_type = std::size_t;

    template <typename Source>
    FindOneP(Source const& source, Event const& e, InputTag const& tag)
    {
      using A = typename detail::source_element<Source>::type;
      Handle<Assns<A, B>> assns;
      if (!e.getByLabel(tag, assns)) return;
      valid_ = true;
      auto const many = detail::collect(*assns, detail::source_keys(source));
      ptrs_.reserve(many.size());
      for (std::size_t i = 0; i != many.size(); ++i) {
        if (many[i].size() > 1)
          throw Exception(errors::LogicError)
            << "FindOneP: element " << i << " has " << many[i].size() << " associated objects, not at most one.";
        ptrs_.push_back(many[i].empty() ? Ptr<B>{} : many[i].front());
      }
    }

    bool isValid() const noexcept { return valid_; }
    size_type size() const
    {
      check();
      return ptrs_.size();
    }
    Ptr<B> const& at(size_type i) const
    {
      check();
      return ptrs_.at(i);
    }

  private:
    void check() const
    {
      if (!valid_) detail::throwMissingAssns("FindOneP");
    }
    bool valid_{false};
    std::vector<Ptr<B>> ptrs_;
  };

} // namespace art

#endif
