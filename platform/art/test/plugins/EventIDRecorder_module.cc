// Test output module: writes "run subRun event" of every event it is given,
// one line each, to `fileName`; with `throwAtEvent: N` it throws
// cet::exception("Recorder") when given event N.  A file that cannot be
// created is an art FileOpenError at construction.  At the end of the job it
// prints "EventIDRecorder <label>: written=N".
//
//   rec: { module_type: EventIDRecorder  fileName: "ids.txt"  SelectEvents: [p1] }

#include "art/Framework/Core/OutputModule.h"
#include "art/Utilities/Exception.h"
#include "cetlib/exception.h"

#include <fstream>
#include <iostream>
#include <optional>
#include <string>

namespace arttest {

  class EventIDRecorder : public art::OutputModule {
  public:
    explicit EventIDRecorder(fhicl::ParameterSet const& pset)
      : art::OutputModule{pset}, fileName_{pset.get<std::string>("fileName")}, out_{fileName_}
    {
      if (!out_)
        throw art::Exception(art::errors::FileOpenError)
          << "EventIDRecorder: cannot create \"" << fileName_ << "\".";
      unsigned n{};
      if (pset.get_if_present("throwAtEvent", n)) throwAt_ = n;
    }

    void write(art::EventPrincipal const& e) override
    {
      if (throwAt_ && e.id().event() == *throwAt_)
        throw cet::exception("Recorder") << "refusing to write event " << *throwAt_;
      out_ << e.id().run() << ' ' << e.id().subRun() << ' ' << e.id().event() << '\n';
      ++written_;
    }

    void endJob() override
    {
      out_.close();
      std::cout << "EventIDRecorder " << moduleLabel() << ": written=" << written_ << '\n';
    }

  private:
    std::string fileName_;
    std::ofstream out_;
    std::optional<unsigned> throwAt_;
    unsigned long written_{0};
  };

}

extern "C" art::OutputModule*
art_make_output(fhicl::ParameterSet const& pset)
{
  return new arttest::EventIDRecorder(pset);
}
