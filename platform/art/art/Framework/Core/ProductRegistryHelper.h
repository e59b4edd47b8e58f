#ifndef art_Framework_Core_ProductRegistryHelper_h
#define art_Framework_Core_ProductRegistryHelper_h
// How a source's reader declares the products it will put:
//
//   helper.reconstitutes<kelopyx::HitList, art::InEvent>("daq", "");
//
// and then puts them with art::put_product_in_principal.

#include "art/Framework/Core/ModuleContext.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Utilities/Exception.h"

#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace art {

  enum BranchType { InEvent, InSubRun, InRun };

  namespace detail {
    // Products that sources declared, by type, label and instance.  Prefer
    // the type_info form: only those declarations are known to output
    // modules (sourceProducts()).
    // `process`: the process that made the product (a source reading files
    // keeps the writing job's); empty for this job's.  One identity for each
    // type, label, instance and process.
    ProductID declareSourceProduct(std::type_info const& type,
                                   std::string const& label,
                                   std::string const& instance,
                                   std::string const& process = {});
    ProductID declareSourceProduct(std::type_index type, std::string const& label, std::string const& instance);
    ProductID findSourceProduct(std::type_info const& type, std::string const& label, std::string const& instance);
    void clearSourceProducts();

    // Every product the job can hold: the source's declarations (with the
    // process that made them), then each module's in the order given (with
    // this job's process name).
    std::vector<ProductInfo> sourceProducts();
    std::vector<ProductInfo> jobProducts(std::vector<ModuleContext const*> const& modules);
  }

  class ProductRegistryHelper {
  public:
    template <typename T, BranchType B = InEvent>
    ProductID reconstitutes(std::string const& moduleLabel, std::string const& instance = {})
    {
      static_assert(B == InEvent, "only event products are supported");
      return detail::declareSourceProduct(typeid(T), moduleLabel, instance);
    }
  };

  // Puts a product that the source declared into an event.
  template <typename T>
  void put_product_in_principal(std::unique_ptr<T>&& product,
                                EventPrincipal& principal,
                                std::string const& moduleLabel,
                                std::string const& instance = {})
  {
    if (!product)
      throw Exception(errors::NullPointerError)
        << "put_product_in_principal: a null unique_ptr was passed for module label '" << moduleLabel
        << "' and instance '" << instance << "'.";
    auto const id = detail::findSourceProduct(typeid(T), moduleLabel, instance);
    if (principal.contains(id, typeid(T)))
      throw Exception(errors::ProductPutFailure)
        << "put_product_in_principal: the product of type " << detail::friendlyTypeName(typeid(T))
        << " with module label '" << moduleLabel << "' and instance '" << instance
        << "' was already put in this event.";
    principal.put(std::move(product), moduleLabel, instance, id);
  }

} // namespace art

#endif
