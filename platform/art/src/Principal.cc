/*
 * Stores the products of an event, run or subrun with their label, instance, process and identity,
 * and looks them up by name or by identity. putWrapped adds an entry, and before it a partner
 * entry with the same identity if the product has one. The look-ups return pointers into products
 * that the principal keeps owning.
 */
#include "art/Framework/Principal/Principal.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/detail/decode.h"

std::string
art::detail::friendlyTypeName(std::type_info const& type)
{
  std::string name = fhicl::detail::demangle(type.name());
  // Drop ", std::allocator<...> " arguments, innermost first.
  std::string const marker = ", std::allocator<";
  // In "std::vector<int, std::allocator<int> >" the count of angle brackets ends the argument
  // after its own '>', the blank behind it goes too, and "std::vector<int>" remains.
  for (auto pos = name.rfind(marker); pos != std::string::npos; pos = name.rfind(marker)) {
    std::size_t depth = 0;
    std::size_t end = pos + marker.size();
    for (depth = 1; end < name.size() && depth > 0; ++end) {
      if (name[end] == '<') ++depth;
      else if (name[end] == '>') --depth;
    }
    if (end < name.size() && name[end] == ' ') ++end;
    name.erase(pos, end - pos);
  }
  // "> >" becomes ">>"
  for (auto pos = name.find("> >"); pos != std::string::npos; pos = name.find("> >"))
    name.erase(pos + 1, 1);
  return name;
}

void const*
art::Principal::find(std::type_info const& type,
                     std::string const& label,
                     std::string const& instance,
                     ProductID* id,
                     std::string const& process) const
{
  Entry const* found = nullptr;
  for (auto const& e : entries_) {
    if (*e.info.type != type || e.info.label != label || e.info.instance != instance) continue;
    if (!process.empty()) {
      // With a process named, the last matching entry wins.
      if (e.info.process != process) continue;
    }
    else if (found != nullptr && found->info.process == detail::processName()) {
      // Without one, the last match wins as well, unless a product of this job has been found: it
      // stays even if entries of other processes follow.
      continue;  // this job's product stays the newest
    }
    found = &e;
  }
  if (found == nullptr) return nullptr;
  if (id) *id = found->info.id;
  return found->product->productAddress();
}

bool
art::Principal::contains(ProductID id, std::type_info const& type) const
{
  for (auto const& e : entries_)
    if (e.info.id == id && *e.info.type == type) return true;
  return false;
}

void
art::Principal::putWrapped(std::unique_ptr<EDProduct> product,
                           std::string label,
                           std::string instance,
                           std::string process,
                           ProductID id)
{
  if (!product)
    throw Exception(errors::NullPointerError)
      << "Principal::putWrapped: a null product was passed for module label '" << label << "' and instance '"
      << instance << "'.";
  if (auto partner = product->makePartner()) {
    std::type_info const& partnerType = partner->productType();
    // Label, instance and process are copied here, as the main entry below moves them away.
    entries_.push_back(Entry{{&partnerType, label, instance, process, id}, true, std::move(partner)});
  }
  std::type_info const& type = product->productType();
  entries_.push_back(
    Entry{{&type, std::move(label), std::move(instance), std::move(process), id}, false, std::move(product)});
}

void const*
art::Principal::getElement(ProductID id, std::size_t key, std::type_info const& element) const
{
  // The partner shares the identity, so it is skipped: elements are taken from the product as it
  // was put.
  for (auto const& e : entries_)
    if (e.info.id == id && !e.partner) return e.product->elementAddress(key, element);
  return nullptr;
}
