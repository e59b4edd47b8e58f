/*
 * Keeps the label and type of the module being run, hands out product identities, and records what
 * a module declares it will produce. The two names are held per thread, while the identity counter
 * is shared by the process. A declaration is checked against the module's earlier ones before it
 * gets an identity.
 */
#include "art/Framework/Core/ModuleBase.h"

#include <atomic>

namespace {
  thread_local std::string t_current_module;
  thread_local std::string t_current_module_type;
}

std::string const&
art::detail::currentModuleLabel()
{
  return t_current_module;
}

void
art::detail::setCurrentModuleLabel(std::string label)
{
  t_current_module = std::move(label);
}

std::string const&
art::detail::currentModuleType()
{
  return t_current_module_type;
}

void
art::detail::setCurrentModuleType(std::string_view type)
{
  // Called around every module call: assign keeps the string's storage.
  t_current_module_type.assign(type);
}

art::ProductID
art::detail::nextProductID()
{
  // Atomic, so threads declaring at once get different numbers; the first identity is 1.
  static std::atomic<ProductID::value_type> next{0};
  return ProductID{++next};
}

void
art::ModuleBase::declare(std::type_info const& type,
                         std::type_index partner,
                         std::string const& instance,
                         std::string typeName)
{
  for (auto const& d : context_.declarations) {
    // Products with different instance names do not conflict, whatever their types.
    if (d.instance != instance) continue;
    if (d.type == std::type_index{type})
      throw Exception(errors::ProductRegistrationFailure)
        << "RegistrationFailure: the product of type " << typeName << " with instance name '" << instance
        << "' is declared twice.";
    // An association and its partner type are one product seen from two sides.
    if (d.type == partner)
      throw Exception(errors::ProductRegistrationFailure)
        << "RegistrationFailure: the association " << typeName << " and its other direction " << d.typeName
        << " are both declared with instance name '" << instance << "'.";
  }
  context_.declarations.push_back(
    {std::type_index{type}, partner, instance, std::move(typeName), detail::nextProductID(), &type});
}
