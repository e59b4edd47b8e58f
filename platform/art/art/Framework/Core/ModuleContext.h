#ifndef art_Framework_Core_ModuleContext_h
#define art_Framework_Core_ModuleContext_h
// What the framework knows of a module: its label and type, and the
// products it declared with their identities.

#include "art/Persistency/Provenance/ProductID.h"

#include <string>
#include <string_view>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace art::detail {

  struct ProductDeclaration {
    std::type_index type;
    std::type_index partner;  // the other side of an association; same as type otherwise
    std::string instance;
    std::string typeName;
    ProductID id;
    std::type_info const* typeInfo{nullptr};  // the product's type, as `type`
  };

  struct ModuleContext {
    std::string label;
    std::string type;
    std::vector<ProductDeclaration> declarations;

    ProductDeclaration const* declaration(std::type_index type, std::string const& instance) const
    {
      for (auto const& d : declarations)
        if (d.type == type && d.instance == instance) return &d;
      return nullptr;
    }
  };

  // The label of the module that the framework is constructing or running
  // (empty between modules).
  std::string const& currentModuleLabel();
  void setCurrentModuleLabel(std::string label);
  // Its type (the plug-in's class name), empty between modules.
  std::string const& currentModuleType();
  void setCurrentModuleType(std::string_view type);

  // A fresh identity for every declared product of the process.
  ProductID nextProductID();

} // namespace art::detail

#endif
