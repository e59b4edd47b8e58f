// The RootInput source: the events of one or more event files, one file
// after the other, each event with the products it was written with (their
// module label, instance name and process kept).
//
//   source: { module_type: RootInput
//             fileNames: ["a.evts", "b.evts"]  # required, not empty
//             skipEvents: 2                    # events of the input skipped first (default 0)
//             maxEvents: 10 }                  # the framework's bound
//
// Every file is opened and checked when the source is built, so that a
// missing or damaged file, or a class this build cannot read, ends the job
// at its start.  A new run or subrun begins whenever the event's run or
// subrun number changes.

#include "ConfigurationKeys.h"
#include "EventFile.h"
#include "art/Framework/Core/InputSource.h"
#include "art/Framework/IO/Root/detail/EventIO.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <string>
#include <vector>

namespace {

  constexpr std::string_view kKeys[]{"fileNames", "maxEvents", "maxSubRuns", "skipEvents", "module_type",
                                     "module_label"};

  fhicl::ParameterSet const& checked(fhicl::ParameterSet const& pset)
  {
    art::detail::checkConfigurationKeys(pset, kKeys, "the source (RootInput)");
    return pset;
  }

  class RootInput : public art::InputSource {
  public:
    explicit RootInput(fhicl::ParameterSet const& pset)
    {
      auto const names = checked(pset).get<std::vector<std::string>>("fileNames");
      if (names.empty())
        throw art::Exception(art::errors::Configuration) << "RootInput: fileNames must name at least one file.";
      auto const skip = pset.get<long long>("skipEvents", 0);
      if (skip < 0)
        throw art::Exception(art::errors::Configuration)
          << "RootInput: skipEvents must be 0 or more, not " << skip << ".";
      toSkip_ = static_cast<unsigned long long>(skip);
      for (auto const& name : names) {
        auto& f = files_.emplace_back();
        f.file = std::make_unique<art::detail::EventFileReader>(name);
        f.reader = std::make_unique<art::detail::ProductReader>(*f.file);
      }
    }

    bool readNext(art::RunPrincipal const* currentRun,
                  art::SubRunPrincipal const* currentSubRun,
                  std::unique_ptr<art::RunPrincipal>& newRun,
                  std::unique_ptr<art::SubRunPrincipal>& newSubRun,
                  std::unique_ptr<art::EventPrincipal>& event) override
    {
      while (current_ < files_.size()) {
        auto& f = files_[current_];
        if (toSkip_ > 0) {
          auto const left = f.reader->size() - next_;
          auto const n = toSkip_ < left ? toSkip_ : left;
          next_ += n;
          toSkip_ -= n;
        }
        if (next_ < f.reader->size()) break;
        ++current_;
        next_ = 0;
      }
      if (current_ == files_.size()) return false;

      event = files_[current_].reader->read(next_++);
      auto const& id = event->id();
      bool const runChanges = currentRun == nullptr || currentRun->run() != id.run();
      if (runChanges) newRun = std::make_unique<art::RunPrincipal>(id.run(), event->time());
      if (runChanges || currentSubRun == nullptr || currentSubRun->subRun() != id.subRun())
        newSubRun = std::make_unique<art::SubRunPrincipal>(id.run(), id.subRun(), event->time());
      return true;
    }

  private:
    struct File {
      std::unique_ptr<art::detail::EventFileReader> file;
      std::unique_ptr<art::detail::ProductReader> reader;
    };
    std::vector<File> files_;
    std::size_t current_{0};
    std::size_t next_{0};
    unsigned long long toSkip_{0};
  };

}

namespace art::detail {
  std::unique_ptr<InputSource> makeRootInput(fhicl::ParameterSet const& pset)
  {
    return std::make_unique<RootInput>(pset);
  }
}
