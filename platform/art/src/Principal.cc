#include "art/Framework/Principal/Principal.h"
#include "fhiclcpp/detail/decode.h"

std::string
art::detail::friendlyTypeName(std::type_info const& type)
{
  std::string name = fhicl::detail::demangle(type.name());
  // Drop ", std::allocator<...> " arguments, innermost first.
  std::string const marker = ", std::allocator<";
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
                     ProductID* id) const
{
  std::type_index const wanted{type};
  for (auto const& e : entries_) {
    if (e.type == wanted && e.label == label && e.instance == instance) {
      if (id) *id = e.id;
      return e.holder->product();
    }
  }
  return nullptr;
}

bool
art::Principal::contains(ProductID id, std::type_info const& type) const
{
  std::type_index const wanted{type};
  for (auto const& e : entries_)
    if (e.id == id && e.type == wanted) return true;
  return false;
}

void
art::Principal::add(std::type_info const& type,
                    std::string const& label,
                    std::string const& instance,
                    ProductID id,
                    std::unique_ptr<detail::ProductHolderBase> holder,
                    bool partner)
{
  entries_.push_back(Entry{std::type_index{type}, label, instance, id, partner, std::move(holder)});
}

void const*
art::Principal::getElement(ProductID id, std::size_t key, std::type_info const& element) const
{
  for (auto const& e : entries_)
    if (e.id == id && !e.partner) return e.holder->element(key, element);
  return nullptr;
}
