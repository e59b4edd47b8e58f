#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Utilities/Exception.h"
#include "RootJson.h"

#include <algorithm>
#include "art/Framework/Core/ModuleContext.h"

art::TFileService::TFileService(fhicl::ParameterSet const& pset, ActivityRegistry&)
  : fileName_{pset.get<std::string>("fileName", "hist.root")}
{}

std::string
art::TFileService::currentDirectory()
{
  return detail::currentModuleLabel();
}

void
art::TFileService::write() const
{
  root::HistogramDirectories directories;
  for (auto const& [directory, object] : objects_) {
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
