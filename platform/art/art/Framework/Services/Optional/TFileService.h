#ifndef art_Framework_Services_Optional_TFileService_h
#define art_Framework_Services_Optional_TFileService_h
// The histogram file service: one ROOT file per job (TFile.h), with one
// directory per module.
//
//   art::ServiceHandle<art::TFileService> tfs;
//   TH1F* h = tfs->make<TH1F>("nhits", "hits per event", 100, 0., 1000.);
//   art::TFileDirectory sub = tfs->mkdir("views", "per view");
//   TH2I* map = sub.make<TH2I>("map", "hits", 896, 0., 896., 384, 0., 384.);
//
// The service is the directory of the module that is being constructed or
// run (TFileDirectory.h): make books into the directory named by the
// module's label, made on first use with the title "<label> (<module
// type>) folder"; mkdir makes subdirectories of it.  Outside any module
// (a service booking at its construction) it is the file's top directory.
// Booked objects belong to the file; a histogram made with a plain `new`
// elsewhere does not (the service leaves no directory current), and stays
// its maker's.
//
// Configuration: `fileName` (default "hist.root"; the job's -T option
// overrides it); any other key is a Configuration error.  The file is
// created ("RECREATE") when the service is built, before the first event;
// one that cannot be created (its folder missing, a folder of that name)
// is a FileOpenError then, after ROOT's own "Error in <TFile::TFile>" line.
//
// End of the job: write() writes every object of every directory and
// closes the file (which deletes the objects); the framework calls it
// after the summary of a job that ran to its end or was interrupted by a
// signal.  A write that fails is a FileWriteError.  A job that fails with
// an exception loses nothing booked either: the service's destructor, when
// the framework takes the job down, writes and closes a file still open
// (errors then only as ROOT's error lines, the job's status is already the
// failure's).  Only a job killed outright (a second signal) leaves an
// unfinished file.

#include "art/Framework/Services/Optional/TFileDirectory.h"
#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "fhiclcpp/ParameterSet.h"

#include "TFile.h"

#include <memory>
#include <string>

namespace art {

  class TFileService : public TFileDirectory {
  public:
    TFileService(fhicl::ParameterSet const& pset, ActivityRegistry& registry);
    ~TFileService() override;
    TFileService(TFileService const&) = delete;
    TFileService& operator=(TFileService const&) = delete;

    std::string const& fileName() const noexcept { return fileName_; }
    TFile& file() const { return *file_; }

    // Writes every object of the file's directories and closes the file.
    void write();

  private:
    Location location() const override;

    std::string fileName_;
    std::unique_ptr<TFile> owned_;
  };

} // namespace art

#endif
