#ifndef PYXUtilities_AssociationUtil_h
#define PYXUtilities_AssociationUtil_h
// util::CreateAssn: add entries to an association between an element of a
// collection that a module is making in this event and elements of another
// product, before any of them is put.
//
// The references are made from the product identity that the module's
// collection will have once put (the module's getProductID) and the event's
// product getter, so both collections must later be put by the same module
// in the same event, under the instance names given here, with the
// elements at the indices used.  Indices are not checked against the
// collections: one beyond what is put makes a reference that does not
// resolve.
//
//   tracks->push_back(xTrack);
//   hitLists->push_back(xHits);
//   util::CreateAssn(*this, e, *tracks, *hitLists, *trackHits,
//                    hitLists->size() - 1, hitLists->size(), util::kLastElement, "", "");
//   util::CreateAssn(*this, e, *tracks, slicePtr, *trackSlice, util::kLastElement, "");
//   ...
//   e.put(std::move(tracks));
//   e.put(std::move(hitLists));
//
// An index of 4294967295 (util::kLastElement) stands for the last element
// of a; pass it only once the element is in a (for an empty a it becomes
// 2^64 - 1, a null reference).
//
// A framework refusal (a cet::exception, e.g. a collection that the module
// did not declare under that instance name) is logged as a warning with the
// category "AssociationUtil" and makes the result false; the entries added
// before it stay in the association.  Exceptions of other types pass
// through.

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleBase.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "cetlib/exception.h"
#include "messagefacility/MessageLogger/MessageLogger.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace util {

  // The index that selects the last element of the collection being made.
  inline constexpr std::size_t kLastElement = std::numeric_limits<std::uint32_t>::max();

  namespace detail {

    inline void reportAssnFailure(cet::exception const& e)
    {
      mf::LogWarning("AssociationUtil") << "unable to create requested "
                                        << "art:Assns, exception thrown: " << e;
    }

    inline std::size_t resolveIndex(std::size_t indx, std::size_t size)
    {
      return indx == kLastElement ? size - 1 : indx;
    }

    // A reference to element indx of the std::vector<T> that `module` will
    // put under `instance` in this event.
    template <class T>
    art::Ptr<T> ptrToMade(art::ModuleBase const& module,
                          art::Event const& evt,
                          std::size_t indx,
                          std::string const& instance)
    {
      auto const pid = module.getProductID<std::vector<T>>(evt, instance);
      return art::Ptr<T>{pid, indx, evt.productGetter(pid)};
    }

    template <class T, class U>
    bool createAssn(art::ModuleBase const& module,
                    art::Event& evt,
                    std::vector<T> const& a,
                    art::Ptr<U> const& b,
                    art::Assns<T, U>& assn,
                    std::size_t indx,
                    std::string const& instance)
    {
      bool result = true;
      indx = resolveIndex(indx, a.size());
      try {
        assn.addSingle(ptrToMade<T>(module, evt, indx, instance), b);
      }
      catch (cet::exception const& e) {
        reportAssnFailure(e);
        result = false;
      }
      return result;
    }

    template <class T, class U>
    bool createAssn(art::ModuleBase const& module,
                    art::Event& evt,
                    std::vector<T> const& a,
                    art::Assns<T, U>& assn,
                    std::size_t startU,
                    std::size_t endU,
                    std::size_t indx,
                    std::string const& instancea,
                    std::string const& instanceb)
    {
      bool result = true;
      indx = resolveIndex(indx, a.size());
      try {
        auto const aptr = ptrToMade<T>(module, evt, indx, instancea);
        for (std::size_t i = startU; i < endU; ++i)
          assn.addSingle(aptr, ptrToMade<U>(module, evt, i, instanceb));
      }
      catch (cet::exception const& e) {
        reportAssnFailure(e);
        result = false;
      }
      return result;
    }

  } // namespace detail

  // Adds (element indx of a, b) to assn; a is the collection that `prod`
  // will put under `instance`.  Only a's size is read.
  template <class T, class U>
  bool CreateAssn(art::EDProducer const& prod,
                  art::Event& evt,
                  std::vector<T>& a,
                  art::Ptr<U> b,
                  art::Assns<T, U>& assn,
                  std::size_t indx,
                  std::string const& instance)
  {
    return detail::createAssn(prod, evt, a, b, assn, indx, instance);
  }

  template <class T, class U>
  bool CreateAssn(art::EDFilter const& filt,
                  art::Event& evt,
                  std::vector<T>& a,
                  art::Ptr<U> b,
                  art::Assns<T, U>& assn,
                  std::size_t indx,
                  std::string const& instance)
  {
    return detail::createAssn(filt, evt, a, b, assn, indx, instance);
  }

  // Adds (element indx of a, element i of b) for i from startU up to, not
  // including, endU, in that order; a and b are the collections that `prod`
  // will put under instancea and instanceb.  Only a's size is read.
  template <class T, class U>
  bool CreateAssn(art::EDProducer const& prod,
                  art::Event& evt,
                  std::vector<T>& a,
                  std::vector<U>& /* b */,
                  art::Assns<T, U>& assn,
                  std::size_t startU,
                  std::size_t endU,
                  std::size_t indx,
                  std::string const& instancea,
                  std::string const& instanceb)
  {
    return detail::createAssn(prod, evt, a, assn, startU, endU, indx, instancea, instanceb);
  }

  template <class T, class U>
  bool CreateAssn(art::EDFilter const& filt,
                  art::Event& evt,
                  std::vector<T>& a,
                  std::vector<U>& /* b */,
                  art::Assns<T, U>& assn,
                  std::size_t startU,
                  std::size_t endU,
                  std::size_t indx,
                  std::string const& instancea,
                  std::string const& instanceb)
  {
    return detail::createAssn(filt, evt, a, assn, startU, endU, indx, instancea, instanceb);
  }

} // namespace util

#endif
