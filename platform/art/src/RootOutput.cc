// The RootOutput output module: writes the events it is given, with the
// products that its output commands keep, to one event file.
//
//   out1: { module_type: RootOutput
//           fileName: "selected.evts"                       # required
//           outputCommands: ["keep *", "drop *_calib_*_*"]  # default ["keep *"]
//           SelectEvents: [trigger]                         # handled by the schedule
//         }
//
// The file is created when the module is built (a file that cannot be
// created ends the job at its start).  At the start of the job every kept
// product's wrapper class must have a dictionary, registered or listed in
// a plug-in map; the dictionary itself is loaded when the first product is
// written.  The rules of outputCommands are in
// art/Framework/IO/Root/detail/EventIO.h.

#include "ConfigurationKeys.h"
#include "EventFile.h"
#include "art/Framework/Core/OutputModule.h"
#include "art/Framework/IO/Root/detail/EventIO.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include "TClass.h"

#include <memory>
#include <string>
#include <vector>

namespace {

  constexpr std::string_view kKeys[]{"fileName", "outputCommands", "SelectEvents", "module_type", "module_label"};

  std::string describe(fhicl::ParameterSet const& pset)
  {
    auto const label = pset.get<std::string>("module_label", "");
    return "output module RootOutput" + (label.empty() ? std::string{} : "/" + label);
  }

  fhicl::ParameterSet const& checked(fhicl::ParameterSet const& pset)
  {
    art::detail::checkConfigurationKeys(pset, kKeys, describe(pset));
    return pset;
  }

  class RootOutput : public art::OutputModule {
  public:
    explicit RootOutput(fhicl::ParameterSet const& pset)
      : art::OutputModule{checked(pset)}
      , where_{describe(pset)}
      , commands_{pset.get<std::vector<std::string>>("outputCommands", {"keep *"}), where_}
      , file_{pset.get<std::string>("fileName")}
      , writer_{file_, &commands_}
    {}

    void beginJob(std::vector<art::detail::ProductInfo> const& products) override
    {
      for (auto const& p : products) {
        if (p.type == nullptr || !commands_.keeps(*p.type, p.label, p.instance, p.process)) continue;
        auto const name = art::detail::wrapperClassName(*p.type);
        if (TClass::GetClass(name, kFALSE) == nullptr && TClass::GetClassSharedLibs(name.c_str()).empty())
          throw art::Exception(art::errors::Configuration)
            << "No dictionary found for " << name << ", the class of product " << p.label << ':' << p.instance
            << ':' << p.process << " that " << where_ << " would write.";
      }
    }

    void write(art::EventPrincipal const& e) override { writer_.write(e); }

    void endJob() override { file_.close(); }

  private:
    std::string where_;
    art::detail::OutputCommands commands_;
    art::detail::EventFileWriter file_;
    art::detail::ProductWriter writer_;
  };

}

namespace art::detail {
  std::unique_ptr<OutputModule> makeRootOutput(fhicl::ParameterSet const& pset)
  {
    return std::make_unique<RootOutput>(pset);
  }
}
