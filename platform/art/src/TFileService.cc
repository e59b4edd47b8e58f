#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Core/ModuleContext.h"
#include "art/Utilities/Exception.h"
#include "ConfigurationKeys.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <iostream>

namespace {

  namespace fs = std::filesystem;

  constexpr std::string_view kKeys[]{"fileName", "service_type"};

  fhicl::ParameterSet const& checked(fhicl::ParameterSet const& pset)
  {
    art::detail::checkConfigurationKeys(pset, kKeys, "service \"TFileService\"");
    return pset;
  }

  // Why the file `name` could not be created: what the file system shows,
  // else the system's error `err`.
  std::string whyNotCreated(std::string const& name, int err)
  {
    std::error_code ec;
    fs::path const path{name};
    if (name.empty()) return "the name is empty";
    if (fs::is_directory(path, ec)) return "it is a folder";
    auto const folder = path.parent_path();
    if (!folder.empty()) {
      if (!fs::exists(folder, ec)) return "its folder \"" + folder.string() + "\" does not exist";
      if (!fs::is_directory(folder, ec)) return "\"" + folder.string() + "\" is not a folder";
    }
    if (err != 0) return std::strerror(err);
    return "ROOT could not create it";
  }

} // namespace

art::TFileService::TFileService(fhicl::ParameterSet const& pset, ActivityRegistry&)
  : TFileDirectory{nullptr, "", ""}, fileName_{checked(pset).get<std::string>("fileName", "hist.root")}
{
  errno = 0;
  {
    // Opening a file makes it ROOT's current directory; only what is booked
    // through make() belongs to the file, so a histogram a module makes
    // with a plain `new` stays its maker's.
    detail::RootDirectorySentry const sentry;
    owned_.reset(new TFile(fileName_.c_str(), "RECREATE"));
  }
  int const err = errno;
  if (owned_->IsZombie())
    throw Exception(errors::FileOpenError) << "TFileService: unable to create the histogram file \"" << fileName_
                                           << "\": " << whyNotCreated(fileName_, err) << ".";
  file_ = owned_.get();
}

art::TFileService::~TFileService()
{
  // A job that ends by an exception: what was booked is written all the same.
  if (!owned_ || !owned_->IsOpen()) return;
  try {
    owned_->Write();
    owned_->Close();
  }
  catch (std::exception const& e) {
    std::cerr << "TFileService: writing the histogram file \"" << fileName_ << "\" failed: " << e.what() << '\n';
  }
}

art::TFileDirectory::Location
art::TFileService::location() const
{
  auto const& label = detail::currentModuleLabel();
  if (label.empty()) return {};
  auto const& type = detail::currentModuleType();
  return {label, type.empty() ? label : label + " (" + type + ") folder"};
}

void
art::TFileService::write()
{
  if (!owned_->IsOpen()) return;
  owned_->Write();
  owned_->Close();
  if (owned_->IsZombie())
    throw Exception(errors::FileWriteError) << "TFileService: unable to write the histogram file \"" << fileName_
                                            << "\" (ROOT's error above says why).";
}
