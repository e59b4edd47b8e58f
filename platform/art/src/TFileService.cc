#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Utilities/Exception.h"
#include "ConfigurationKeys.h"
#include "RootJson.h"

#include <algorithm>
#include "art/Framework/Core/ModuleContext.h"

namespace {

  constexpr std::string_view kKeys[]{"fileName", "service_type"};

  fhicl::ParameterSet const& checked(fhicl::ParameterSet const& pset)
  {
    art::detail::checkConfigurationKeys(pset, kKeys, "service \"TFileService\"");
    return pset;
  }

}

art::TFileService::TFileService(fhicl::ParameterSet const& pset, ActivityRegistry&)
  : fileName_{checked(pset).get<std::string>("fileName", "hist.root")}
{
  // A file that cannot be written is found out now, not after the last event.
  try {
    root::checkHistogramFileWritable(fileName_);
  }
  catch (std::exception const& e) {
    throw Exception(errors::FileOpenError)
      << "TFileService: unable to create the histogram file \"" << fileName_ << "\": " << e.what();
  }
}

std::string
art::TFileService::currentDirectory()
{
  return detail::currentModuleLabel();
}

void
art::TFileService::write() const
{
  root::HistogramDirectories directories;
  for (auto const& entry : objects_) {
    auto const& directory = entry.first;
    auto const& object = entry.second;
    auto it = std::find_if(directories.begin(), directories.end(),
                           [&](auto const& d) { return d.first == directory; });
    if (it == directories.end()) it = directories.insert(directories.end(), {directory, {}});
    it->second.push_back(object.get());
  }
  try {
    root::writeHistogramFile(fileName_, directories);
  }
  catch (std::exception const& e) {
    throw Exception(errors::FileOpenError)
      << "TFileService: unable to write the histogram file \"" << fileName_ << "\": " << e.what();
  }
}
