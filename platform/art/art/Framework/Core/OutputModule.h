#ifndef art_Framework_Core_OutputModule_h
#define art_Framework_Core_OutputModule_h
// The base of output modules: the modules of the `outputs` table, which
// stand in end paths and are given, one by one, the events they are to
// write.
//
//   outputs: {
//     out1: { module_type: RootOutput  fileName: "selected.evts"  SelectEvents: [trigger] }
//   }
//   physics: { ...  e1: [out1] }
//
// The schedule applies `SelectEvents` (an event is written when at least
// one of the named trigger paths passed; absent or empty: every event)
// before calling write().  At the start of the job, beginJob() receives
// every product the job can hold.  The parameter set holds the module's
// table and its `module_label`.
//
// A plug-in output module is a shared library of kind "module" exporting
//   extern "C" art::OutputModule* art_make_output(fhicl::ParameterSet const&);

#include "art/Framework/Principal/Principal.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <string>
#include <vector>

namespace art {

  class OutputModule {
  public:
    explicit OutputModule(fhicl::ParameterSet const& pset)
      : label_{pset.get<std::string>("module_label", {})}
      , type_{pset.get<std::string>("module_type", {})}
    {}
    virtual ~OutputModule() = default;
    OutputModule(OutputModule const&) = delete;
    OutputModule& operator=(OutputModule const&) = delete;

    virtual void beginJob(std::vector<detail::ProductInfo> const& /*products*/) {}
    virtual void write(EventPrincipal const& e) = 0;
    virtual void endJob() {}

    std::string const& moduleLabel() const noexcept { return label_; }
    std::string const& moduleType() const noexcept { return type_; }

  private:
    std::string label_;
    std::string type_;
  };

  namespace detail {
    // The framework's own output module.
    std::unique_ptr<OutputModule> makeRootOutput(fhicl::ParameterSet const& pset);
  }

} // namespace art

#endif
