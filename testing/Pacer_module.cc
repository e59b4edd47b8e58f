// Pacer: an analyzer that takes its time, for the tests that interrupt a
// running job.  For every event it waits `eventDelayMs` milliseconds and
// then writes (and flushes)
//
//   pacer <label>: event <n>
//
// at the end of the job it waits `endJobDelayMs` milliseconds and writes
//
//   pacer <label>: endJob after <count> events
//
// With `histogram: true` it books, through the TFileService, a TH1F
// "events" (the event numbers 0-1000) and fills it once a event.
//
//   pace: { module_type: Pacer eventDelayMs: 20 endJobDelayMs: 0 histogram: true }

#include "PYXUtilities/ConfigKeys.h"
#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"

#include "TH1F.h"

#include <chrono>
#include <iostream>
#include <string>
#include <string_view>
#include <thread>

namespace kelotest {

  // Every key Pacer reads.
  constexpr std::string_view kPacerKeys[]{"eventDelayMs", "endJobDelayMs", "histogram"};

  class Pacer : public art::EDAnalyzer {
  public:
    explicit Pacer(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kPacerKeys)}
      , label_{pset.get<std::string>("module_label", "pacer")}
      , eventDelay_{pset.get<unsigned>("eventDelayMs", 0)}
      , endJobDelay_{pset.get<unsigned>("endJobDelayMs", 0)}
    {
      if (pset.get<bool>("histogram", false))
        events_ = art::ServiceHandle<art::TFileService>{}->make<TH1F>("events", "events seen", 1000, 0., 1000.);
    }

    void analyze(art::Event const& e) override
    {
      std::this_thread::sleep_for(eventDelay_);
      ++count_;
      if (events_ != nullptr) events_->Fill(static_cast<double>(e.event()));
      std::cout << "pacer " << label_ << ": event " << e.event() << std::endl;
    }

    void endJob() override
    {
      std::this_thread::sleep_for(endJobDelay_);
      std::cout << "pacer " << label_ << ": endJob after " << count_ << " events" << std::endl;
    }

  private:
    std::string label_;
    std::chrono::milliseconds eventDelay_;
    std::chrono::milliseconds endJobDelay_;
    TH1F* events_{nullptr};
    unsigned long count_{0};
  };

}

DEFINE_ART_MODULE(kelotest::Pacer)
