#ifndef art_Persistency_Provenance_ModuleDescription_h
#define art_Persistency_Provenance_ModuleDescription_h
// The label and the plug-in type of a module, as the module signals of the
// activity registry hand them to services.

#include <string>

namespace art {

  class ModuleDescription {
  public:
    ModuleDescription(std::string const& label, std::string const& type) : label_{label}, type_{type} {}
    std::string const& moduleLabel() const noexcept { return label_; }
    std::string const& moduleName() const noexcept { return type_; }

  private:
    std::string const& label_;
    std::string const& type_;
  };

} // namespace art

#endif
