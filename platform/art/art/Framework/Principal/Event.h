/*
 * Joins one event's product store to the declarations of the module now looking at it. Reads ask
 * the principal by type and tag and come back as handles that point into the principal's own
 * product, without a copy. Writes first look up the module's declaration, then move the product
 * into the principal under the identity fixed by that declaration. The Event owns neither the
 * principal nor the module context, so both must outlive it.
 */
#ifndef art_Framework_Principal_Event_h
#define art_Framework_Principal_Event_h
// art::Event: a module's view of one event.
//
//   art::Handle<kelopyx::HitList> hits;
//   if (!e.getByLabel(label, instance, hits)) ...   // false when absent
//   auto const& h = *hits;                           // ProductNotFound if absent
//   auto sorted = std::make_unique<kelopyx::HitList>(h);
//   e.put(std::move(sorted), "TDCSortedHits");
//
// put hands the product to the event under the module's label; it must have
// been declared with produces<T>(instance), and each product is put once.

#include "art/Framework/Core/ModuleContext.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"

#include <memory>
#include <string>

namespace art {

  namespace detail {
    // The ProductNotFound error for a product that is not in the event.
    std::shared_ptr<art::Exception const> notFound(std::type_info const& type,
                                                   std::string const& label,
                                                   std::string const& instance,
                                                   std::string const& process);
    // Must not return: put() dereferences its declaration pointer straight after the null check
    // that calls this.
    [[noreturn]] void throwPutFailure(std::type_info const& type,
                                      std::string const& label,
                                      std::string const& instance,
                                      char const* why);
  }

  class Event {
  public:
    // A null module gives an event that can still be read, but put() and getProductID() then throw
    // because they find no declaration.
    Event(EventPrincipal& principal, detail::ModuleContext const* module)
      : principal_{principal}, module_{module}
    {}

    EventID id() const noexcept { return principal_.id(); }
    RunNumber_t run() const noexcept { return principal_.id().run(); }
    SubRunNumber_t subRun() const noexcept { return principal_.id().subRun(); }
    EventNumber_t event() const noexcept { return principal_.id().event(); }
    Timestamp time() const noexcept { return principal_.time(); }

    template <typename T>
    bool getByLabel(std::string const& label, std::string const& instance, Handle<T>& result) const
    {
      return getByLabel(InputTag{label, instance}, result);
    }

    // Overwrites the handle on both outcomes, so a handle reused from an earlier call never keeps
    // its old product. A missing product is not thrown here; the error is stored in the handle and
    // raised when it is dereferenced.
    template <typename T>
    bool getByLabel(InputTag const& tag, Handle<T>& result) const
    {
      ProductID id;
      // The lookup is by typeid(T), which is what makes the cast from void below valid. An empty
      // process in the tag selects this job's product first, else the last one taken in from the
      // input.
      void const* p = principal_.find(typeid(T), tag.label(), tag.instance(), &id, tag.process());
      if (p == nullptr) {
        result = Handle<T>{detail::notFound(typeid(T), tag.label(), tag.instance(), tag.process())};
        return false;
      }
      result = Handle<T>{static_cast<T const*>(p), id, &principal_};
      return true;
    }

    template <typename T>
    ValidHandle<T> getValidHandle(InputTag const& tag) const
    {
      Handle<T> h;
      // Throws a copy of the error that getByLabel stored, so absence surfaces here and not at
      // first use.
      if (!getByLabel(tag, h)) throw *h.whyFailed();
      return ValidHandle<T>{h.product(), h.id(), h.productGetter()};
    }

    // The principal's put leaves the checking to its caller, so all three checks come before it.
    // The product is moved only at the end; if a check throws, the caller's unique_ptr still holds
    // it. Type and instance must both match: after produces<T>("a"), a put of T with instance ""
    // is refused as undeclared.
    template <typename T>
    ProductID put(std::unique_ptr<T>&& product, std::string const& instance = {})
    {
      std::string const label = module_ ? module_->label : std::string{};
      auto const* decl = module_ ? module_->declaration(typeid(T), instance) : nullptr;
      if (decl == nullptr)
        detail::throwPutFailure(typeid(T), label, instance,
                                "was not declared in the module's constructor with produces<T>(instance)");
      if (!product)
        throw Exception(errors::NullPointerError)
          << "Event::put: A null unique_ptr was passed to 'put'.\n"
          << "The pointer is of type " << decl->typeName << ".\nThe specified productInstanceName was '"
          << instance << "'.\n";
      if (principal_.contains(decl->id, typeid(T)))
        detail::throwPutFailure(typeid(T), label, instance, "was already put in this event");
      principal_.put(std::move(product), label, instance, decl->id);
      // The same identity getProductID() gives before the put, so references formed earlier agree
      // with the stored product.
      return decl->id;
    }

    // The identity that the module's product of type T will have.
    template <typename T>
    ProductID getProductID(std::string const& instance = {}) const
    {
      auto const* decl = module_ ? module_->declaration(typeid(T), instance) : nullptr;
      if (decl == nullptr)
        throw Exception(errors::ProductNotFound)
          << "getProductID: no product of type " << detail::friendlyTypeName(typeid(T))
          << " with instance name '" << instance << "' was declared by module '"
          << (module_ ? module_->label : std::string{}) << "'.";
      return decl->id;
    }

    // The argument is ignored because one principal serves every product of the event.
    EDProductGetter const* productGetter(ProductID) const noexcept { return &principal_; }

  private:
    EventPrincipal& principal_;
    detail::ModuleContext const* module_;
  };

} // namespace art

#endif
