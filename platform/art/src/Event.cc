#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/Principal/Event.h"

#include <map>
#include <mutex>
#include <tuple>

namespace {
  std::string g_process_name;

  struct SourceProducts {
    std::mutex mutex;
    std::map<std::tuple<std::type_index, std::string, std::string>, art::ProductID> ids;
  };
  SourceProducts& source_products()
  {
    static SourceProducts products;
    return products;
  }
}

std::string const&
art::detail::processName()
{
  return g_process_name;
}

void
art::detail::setProcessName(std::string name)
{
  g_process_name = std::move(name);
}

std::shared_ptr<art::Exception const>
art::detail::notFound(std::type_info const& type,
                      std::string const& label,
                      std::string const& instance,
                      std::string const& process)
{
  auto e = std::make_shared<art::Exception>(errors::ProductNotFound);
  *e << "getByLabel: Found zero products matching all selection criteria\n"
     << "  C++ type: " << friendlyTypeName(type) << "\n"
     << "  Module label: " << label << "\n"
     << "  Product instance name: '" << instance << "'\n"
     << "  Process name: '" << process << "'";
  return e;
}

void
art::detail::throwPutFailure(std::type_info const& type,
                             std::string const& label,
                             std::string const& instance,
                             char const* why)
{
  throw Exception(errors::ProductPutFailure)
    << "Event::put: the product of type " << friendlyTypeName(type) << " with module label '" << label
    << "' and instance name '" << instance << "' " << why << ".";
}

void
art::detail::throwMissingAssns(char const* finder)
{
  throw Exception(errors::LogicError)
    << "Attempt to use a " << finder << " where the underlying art::Assns product was not found.";
}

art::ProductID
art::detail::declareSourceProduct(std::type_index type, std::string const& label, std::string const& instance)
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  auto& id = products.ids[{type, label, instance}];
  if (!id.isValid()) id = nextProductID();
  return id;
}

art::ProductID
art::detail::findSourceProduct(std::type_info const& type, std::string const& label, std::string const& instance)
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  auto const it = products.ids.find({std::type_index{type}, label, instance});
  if (it == products.ids.end())
    throw Exception(errors::ProductPutFailure)
      << "put_product_in_principal: the product of type " << friendlyTypeName(type) << " with module label '"
      << label << "' and instance '" << instance << "' was not declared by the source.";
  return it->second;
}

void
art::detail::clearSourceProducts()
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  products.ids.clear();
}
