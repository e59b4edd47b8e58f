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
// elements at the indices used.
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
// of a; pass it only once the element is in a.
//
// An index past the end of its collection (indx >= a.size(), the marker on
// an empty a, or in the range form endU > b.size() for a non-empty range)
// would make a reference that never resolves: it is refused before anything
// is added, like a framework refusal.
//
// A refusal (a cet::exception, e.g. a collection that the module did not
// declare under that instance name, or an index past the end) is logged as
// a warning with the category "AssociationUtil" and makes the result false;
// the entries added before it stay in the association.  Exceptions of other
// types pass through.

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleBase.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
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

    // Throws the refusal of an index that names no element of a collection
    // of `size` elements.
    [[noreturn]] inline void refuseIndex(std::size_t indx, std::size_t size, char const* which)
    {
      throw art::Exception(art::errors::InvalidReference)
        << "CreateAssn: index " << indx << " is past the end of the " << which << " (" << size << " elements)";
    }

    // The element of a that indx names (kLastElement: the last one); throws
    // when there is none.
    inline std::size_t elementOfMade(std::size_t indx, std::size_t size)
    {
      if (indx == kLastElement) {
        if (size == 0)
          throw art::Exception(art::errors::InvalidReference)
            << "CreateAssn: the last element of the collection being made was asked for, but it is empty";
        return size - 1;
      }
      if (indx >= size) refuseIndex(indx, size, "collection being made");
      return indx;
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
      try {
        indx = elementOfMade(indx, a.size());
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
                    std::vector<U> const& b,
                    art::Assns<T, U>& assn,
                    std::size_t startU,
                    std::size_t endU,
                    std::size_t indx,
                    std::string const& instancea,
                    std::string const& instanceb)
    {
      bool result = true;
      try {
        indx = elementOfMade(indx, a.size());
        if (startU < endU && endU > b.size()) refuseIndex(endU - 1, b.size(), "other collection");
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
  // will put under `instance`.  Only a's size is read; indx must name an
  // element of a.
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
  // will put under instancea and instanceb.  Only their sizes are read;
  // indx must name an element of a and, for a non-empty range, endU - 1 an
  // element of b.
  template <class T, class U>
  bool CreateAssn(art::EDProducer const& prod,
                  art::Event& evt,
                  std::vector<T>& a,
                  std::vector<U>& b,
                  art::Assns<T, U>& assn,
                  std::size_t startU,
                  std::size_t endU,
                  std::size_t indx,
                  std::string const& instancea,
                  std::string const& instanceb)
  {
    return detail::createAssn(prod, evt, a, b, assn, startU, endU, indx, instancea, instanceb);
  }

  template <class T, class U>
  bool CreateAssn(art::EDFilter const& filt,
                  art::Event& evt,
                  std::vector<T>& a,
                  std::vector<U>& b,
                  art::Assns<T, U>& assn,
                  std::size_t startU,
                  std::size_t endU,
                  std::size_t indx,
                  std::string const& instancea,
                  std::string const& instanceb)
  {
    return detail::createAssn(filt, evt, a, b, assn, startU, endU, indx, instancea, instanceb);
  }

} // namespace util

#endif
