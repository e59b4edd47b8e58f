/*
 * Keeps the process name and a process-wide registry of the products that the input source
 * declares, and builds the exceptions for failed gets and puts. A declaration gives each key of
 * type, label, instance and process one product ID, which later lookups return; the product lists
 * are made from the same registry, joined with the modules' own declarations. One mutex guards the
 * registry. The process name has to be set before products are declared, because keys are formed
 * by comparing with it.
 */
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/ProductRegistryHelper.h"
#include "art/Framework/Principal/Event.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <tuple>

namespace {
  std::string g_process_name;

  struct SourceProduct {
    art::ProductID id;
    std::type_info const* type{nullptr};  // null when declared by type_index only
    std::size_t order{0};
  };
  // Type, module label, instance name and process ("" for this job's).
  struct SourceProducts {
    std::mutex mutex;
    std::map<std::tuple<std::type_index, std::string, std::string, std::string>, SourceProduct> ids;
  };
  // Built on first use, so it is ready even for a declaration made while other static objects are
  // being initialised.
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
  // Returned rather than thrown, so the caller decides whether and when the failure is raised.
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

namespace {
  art::ProductID
  declare_source_product(std::type_index type,
                         std::type_info const* info,
                         std::string const& label,
                         std::string const& instance,
                         std::string const& process)
  {
    auto& products = source_products();
    std::lock_guard lock{products.mutex};
    // Taken before operator[] can add the entry, so the first product gets 0, the second 1; a
    // repeated declaration leaves its order alone.
    auto const order = products.ids.size();
    // This job's own name is stored as an empty string, so declaring with "" or with the current
    // name reaches the same entry, the one findSourceProduct looks up.
    auto& entry = products.ids[{type, label, instance, process == art::detail::processName() ? std::string{} : process}];
    if (!entry.id.isValid()) {
      entry.id = art::detail::nextProductID();
      entry.order = order;
    }
    // A later declaration with full type information completes an entry first made from a
    // type_index; one without it never erases what is known.
    if (info != nullptr) entry.type = info;
    return entry.id;
  }
}

art::ProductID
art::detail::declareSourceProduct(std::type_info const& type,
                                  std::string const& label,
                                  std::string const& instance,
                                  std::string const& process)
{
  return declare_source_product(std::type_index{type}, &type, label, instance, process);
}

art::ProductID
art::detail::declareSourceProduct(std::type_index type, std::string const& label, std::string const& instance)
{
  return declare_source_product(type, nullptr, label, instance, {});
}

art::ProductID
art::detail::findSourceProduct(std::type_info const& type, std::string const& label, std::string const& instance)
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  // The empty process limits the search to this job's products; one declared under another process
  // name is not found here.
  auto const it = products.ids.find({std::type_index{type}, label, instance, std::string{}});
  if (it == products.ids.end())
    throw Exception(errors::ProductPutFailure)
      << "put_product_in_principal: the product of type " << friendlyTypeName(type) << " with module label '"
      << label << "' and instance '" << instance << "' was not declared by the source.";
  return it->second.id;
}

void
art::detail::clearSourceProducts()
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  products.ids.clear();
}

std::vector<art::detail::ProductInfo>
art::detail::sourceProducts()
{
  auto& products = source_products();
  std::lock_guard lock{products.mutex};
  std::vector<std::pair<std::size_t, ProductInfo>> ordered;
  for (auto const& [key, entry] : products.ids) {
    if (entry.type == nullptr) continue;  // type unknown: cannot be written
    auto const& process = std::get<3>(key);
    ordered.emplace_back(entry.order,
                         ProductInfo{entry.type, std::get<1>(key), std::get<2>(key),
                                     process.empty() ? processName() : process, entry.id});
  }
  // The map is sorted by its key, so the order of declaration has to be restored.
  std::sort(ordered.begin(), ordered.end(), [](auto const& a, auto const& b) { return a.first < b.first; });
  std::vector<ProductInfo> result;
  result.reserve(ordered.size());
  for (auto& [order, info] : ordered)
    result.push_back(std::move(info));
  return result;
}

std::vector<art::detail::ProductInfo>
art::detail::jobProducts(std::vector<ModuleContext const*> const& modules)
{
  // Source products come first, then each module's declarations in the order of `modules`; null
  // entries are passed over.
  auto result = sourceProducts();
  for (auto const* module : modules) {
    if (module == nullptr) continue;
    for (auto const& d : module->declarations)
      result.push_back(ProductInfo{d.typeInfo, module->label, d.instance, processName(), d.id});
  }
  return result;
}
