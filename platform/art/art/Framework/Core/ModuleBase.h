#ifndef art_Framework_Core_ModuleBase_h
#define art_Framework_Core_ModuleBase_h
// The common base of producers, filters and analyzers: product
// declarations and the hooks the framework calls.
//
// A module declares its products in its constructor:
//
//   produces<kelopyx::HitList>("TDCSortedHits");
//   produces<art::Assns<kelopyx::Track, kelopyx::HitList>>();
//
// One type declared twice under one instance name, or an association
// declared in both directions under one instance name, is refused with
// ProductRegistrationFailure ("RegistrationFailure").

#include "art/Framework/Core/ModuleContext.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Run.h"
#include "art/Persistency/Common/Assns.h"
#include "fhiclcpp/ParameterSet.h"

#include <string>
#include <typeindex>

namespace art {

  namespace detail {
    template <typename T>
    struct partner_of {
      using type = T;
    };
    template <typename L, typename R, typename D>
    struct partner_of<Assns<L, R, D>> {
      using type = Assns<R, L, D>;
    };
  }

  class ModuleBase {
  public:
    enum class Kind { producer, filter, analyzer };

    virtual ~ModuleBase() = default;
    ModuleBase(ModuleBase const&) = delete;
    ModuleBase& operator=(ModuleBase const&) = delete;

    virtual Kind kind() const noexcept = 0;
    virtual void beginJob() {}
    virtual void endJob() {}

    // Called by the framework.
    virtual bool doEvent(EventPrincipal& principal) = 0;
    virtual void doBeginRun(RunPrincipal const& principal) = 0;
    virtual void doEndRun(RunPrincipal const& principal) = 0;
    void setDescription(std::string const& label, std::string const& type)
    {
      context_.label = label;
      context_.type = type;
    }
    detail::ModuleContext const& context() const noexcept { return context_; }

  protected:
    ModuleBase() = default;

    template <typename T>
    void produces(std::string const& instance = {})
    {
      declare(typeid(T), typeid(typename detail::partner_of<T>::type), instance,
              detail::friendlyTypeName(typeid(T)));
    }

  public:
    // The identity that this module's product of type T will have once put.
    // Public so that helpers working for a module (util::CreateAssn) can
    // form references into its products before they are put.
    template <typename T>
    ProductID getProductID(Event const&, std::string const& instance = {}) const
    {
      auto const* decl = context_.declaration(typeid(T), instance);
      if (decl == nullptr)
        throw Exception(errors::ProductNotFound)
          << "getProductID: no product of type " << detail::friendlyTypeName(typeid(T))
          << " with instance name '" << instance << "' was declared by this module.";
      return decl->id;
    }

  private:
    void declare(std::type_info const& type,
                 std::type_index partner,
                 std::string const& instance,
                 std::string typeName);

    detail::ModuleContext context_;
  };

} // namespace art

#endif
