// The EmptyEvent source: events that hold no products, numbered from
// `firstEvent` (default 1) in subrun `firstSubRun` (default 0) of run
// `firstRun` (default 1).  It never ends by itself; the job's maxEvents
// (default 1 for this source) or -n bounds it.  Any other key of its table
// is a Configuration error.

#include "art/Framework/Core/InputSource.h"
#include "ConfigurationKeys.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <ctime>
#include <memory>

namespace {

  // Its own keys and the framework's source keys.
  constexpr std::string_view kKeys[]{"firstRun", "firstSubRun", "firstEvent", "module_type",
                                     "fileNames", "maxEvents", "maxSubRuns"};

  fhicl::ParameterSet const& checked(fhicl::ParameterSet const& pset)
  {
    art::detail::checkConfigurationKeys(pset, kKeys, "the source (EmptyEvent)");
    return pset;
  }

  class EmptyEvent : public art::InputSource {
  public:
    explicit EmptyEvent(fhicl::ParameterSet const& pset)
      : run_{checked(pset).get<art::RunNumber_t>("firstRun", 1)}
      , subRun_{pset.get<art::SubRunNumber_t>("firstSubRun", 0)}
      , next_{pset.get<art::EventNumber_t>("firstEvent", 1)}
    {
      if (run_ == 0) throw art::Exception(art::errors::Configuration) << "EmptyEvent: firstRun must be above 0.";
      if (next_ == 0) throw art::Exception(art::errors::Configuration) << "EmptyEvent: firstEvent must be above 0.";
    }

    bool readNext(art::RunPrincipal const* currentRun,
                  art::SubRunPrincipal const* currentSubRun,
                  std::unique_ptr<art::RunPrincipal>& newRun,
                  std::unique_ptr<art::SubRunPrincipal>& newSubRun,
                  std::unique_ptr<art::EventPrincipal>& event) override
    {
      art::Timestamp const now{static_cast<std::uint64_t>(std::time(nullptr))};
      if (currentRun == nullptr) newRun = std::make_unique<art::RunPrincipal>(run_, now);
      if (currentSubRun == nullptr) newSubRun = std::make_unique<art::SubRunPrincipal>(run_, subRun_, now);
      event = std::make_unique<art::EventPrincipal>(art::EventID{run_, subRun_, next_++}, now);
      return true;
    }

  private:
    art::RunNumber_t run_;
    art::SubRunNumber_t subRun_;
    art::EventNumber_t next_;
  };

}

namespace art::detail {
  std::unique_ptr<InputSource> makeEmptyEvent(fhicl::ParameterSet const& pset)
  {
    return std::make_unique<EmptyEvent>(pset);
  }
}
