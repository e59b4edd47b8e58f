// Test filter: passes the events whose numbers are in `passEvents` (every
// event when the key is absent) and counts its calls.  At the end of the job
// it prints "EventListFilter <label>: calls=C passed=P" and, when
// `expectedCalls` is given, throws cet::exception("Check") if the number of
// calls differs (a module on several paths must run once per event).

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "cetlib/exception.h"

#include <algorithm>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace arttest {

  class EventListFilter : public art::EDFilter {
  public:
    explicit EventListFilter(fhicl::ParameterSet const& pset) : art::EDFilter{pset}
    {
      std::vector<unsigned> events;
      if (pset.get_if_present("passEvents", events)) passEvents_ = std::move(events);
      long long expected{};
      if (pset.get_if_present("expectedCalls", expected)) expectedCalls_ = expected;
    }

    bool filter(art::Event& e) override
    {
      ++calls_;
      bool const pass =
        !passEvents_ || std::find(passEvents_->begin(), passEvents_->end(), e.event()) != passEvents_->end();
      if (pass) ++passed_;
      return pass;
    }

    void endJob() override
    {
      std::cout << "EventListFilter " << context().label << ": calls=" << calls_ << " passed=" << passed_ << '\n';
      if (expectedCalls_ && *expectedCalls_ != calls_)
        throw cet::exception("Check") << "filter " << context().label << " was called " << calls_
                                      << " times, expected " << *expectedCalls_;
    }

  private:
    std::optional<std::vector<unsigned>> passEvents_;
    std::optional<long long> expectedCalls_;
    long long calls_{0};
    long long passed_{0};
  };

}

DEFINE_ART_MODULE(arttest::EventListFilter)
