// Test producer that throws cet::exception("Thrower") with `message`, at the
// stage named by `when`: "construct", "beginJob", "event" (on event number
// `onEvent`, default 1) or "endJob".  The error raised is an art::Exception
// of category `artCategory` instead when that key is given.

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Utilities/Exception.h"
#include "cetlib/exception.h"

#include <string>

namespace arttest {

  class ModuleThrower : public art::EDProducer {
  public:
    explicit ModuleThrower(fhicl::ParameterSet const& pset)
      : art::EDProducer{pset}
      , when_{pset.get<std::string>("when")}
      , message_{pset.get<std::string>("message", "thrown on purpose")}
      , onEvent_{pset.get<unsigned>("onEvent", 1)}
      , artCategory_{pset.get<int>("artCategory", 0)}
    {
      if (when_ == "construct") raise();
    }

    void beginJob() override
    {
      if (when_ == "beginJob") raise();
    }
    void produce(art::Event& e) override
    {
      if (when_ == "event" && e.event() == onEvent_) raise();
    }
    void endJob() override
    {
      if (when_ == "endJob") raise();
    }

  private:
    void raise() const
    {
      if (artCategory_ != 0) throw art::Exception(static_cast<art::errors::Category>(artCategory_)) << message_;
      throw cet::exception("Thrower") << message_;
    }

    std::string when_;
    std::string message_;
    unsigned onEvent_;
    int artCategory_;
  };

}

DEFINE_ART_MODULE(arttest::ModuleThrower)
