#ifndef art_Framework_Services_Optional_TFileDirectory_h
#define art_Framework_Services_Optional_TFileDirectory_h
// A directory of the histogram file of art::TFileService, in which objects
// are booked:
//
//   art::ServiceHandle<art::TFileService> tfs;
//   art::TFileDirectory hits = tfs->mkdir("hits", "hit histograms");
//   TH1F* adc = hits.make<TH1F>("adc", "ADC;ADC counts;hits", 100, 0., 4096.);
//
// make<T>(args...) makes this directory ROOT's current directory
// (gDirectory), constructs `new T(args...)`, which joins it as every new
// histogram joins the current directory (TH1.h), and makes the previous
// current directory current again, also when the constructor throws.  The
// object belongs to the file from then on: it is written and deleted when
// the service closes the file at the end of the job.
//
// mkdir(name, descr) makes the subdirectory `name` (title `descr`, or the
// name when empty) of this directory in the file, or finds the one of that
// name, and answers it; a name "a/b" makes both levels ("a" titled "a").
// A directory that cannot be made (an empty name or part, a name taken by
// another object, a closed file) raises art::Exception(errors::LogicError)
// naming the directory and the file.

#include "TDirectory.h"

#include <string>
#include <utility>

class TFile;

namespace art {

  namespace detail {

    // Keeps ROOT's current directory: the one current when it was made is
    // current again when it goes.
    class RootDirectorySentry {
    public:
      RootDirectorySentry() : saved_{gDirectory} {}
      ~RootDirectorySentry() { gDirectory = saved_; }
      RootDirectorySentry(RootDirectorySentry const&) = delete;
      RootDirectorySentry& operator=(RootDirectorySentry const&) = delete;

    private:
      TDirectory* saved_;
    };

  } // namespace detail

  class TFileDirectory {
  public:
    TFileDirectory(TFileDirectory const&) = default;
    TFileDirectory& operator=(TFileDirectory const&) = default;
    virtual ~TFileDirectory() = default;

    template <typename T, typename... Args>
    T* make(Args&&... args) const
    {
      detail::RootDirectorySentry const sentry;
      cd();
      return new T(std::forward<Args>(args)...);
    }

    TFileDirectory mkdir(std::string const& name, std::string const& descr = "") const;

  protected:
    // The directory at `path` ("a/b"; "" is the top directory) of `file`;
    // `title` is the title it gets when it is made (empty: its name).
    TFileDirectory(TFile* file, std::string path, std::string title);

    // Where this directory is: its path in the file and the title it gets
    // when it is made.
    struct Location {
      std::string path;
      std::string title;
    };
    virtual Location location() const;

    // Makes the directory current, making it (and its parents) in the file
    // first when needed.
    void cd() const;

    TFile* file_;

  private:
    std::string path_;
    std::string title_;
  };

} // namespace art

#endif
