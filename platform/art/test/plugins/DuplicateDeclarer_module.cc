// Test producer whose constructor declares products that the framework must
// refuse:
//   mode: "sameType"       std::vector<int> twice under one instance name
//   mode: "bothDirections" Assns<int, double> and Assns<double, int> under one instance name
//   mode: "distinct"       the same types under different instance names (allowed)

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Persistency/Common/Assns.h"
#include "cetlib/exception.h"

#include <memory>
#include <string>
#include <vector>

namespace arttest {

  class DuplicateDeclarer : public art::EDProducer {
  public:
    explicit DuplicateDeclarer(fhicl::ParameterSet const& pset) : art::EDProducer{pset}
    {
      auto const mode = pset.get<std::string>("mode");
      if (mode == "sameType") {
        produces<std::vector<int>>("twice");
        produces<std::vector<int>>("twice");
      }
      else if (mode == "bothDirections") {
        produces<art::Assns<int, double>>("both");
        produces<art::Assns<double, int>>("both");
      }
      else if (mode == "distinct") {
        produces<std::vector<int>>("one");
        produces<std::vector<int>>("two");
        produces<art::Assns<int, double>>("one");
        produces<art::Assns<double, int>>("two");
      }
      else
        throw cet::exception("Configuration") << "DuplicateDeclarer: unknown mode \"" << mode << "\"";
      mode_ = mode;
    }

    void produce(art::Event& e) override
    {
      if (mode_ != "distinct") return;
      e.put(std::make_unique<std::vector<int>>(1, 1), "one");
      e.put(std::make_unique<std::vector<int>>(2, 2), "two");
      e.put(std::make_unique<art::Assns<int, double>>(), "one");
      e.put(std::make_unique<art::Assns<double, int>>(), "two");
    }

  private:
    std::string mode_;
  };

}

DEFINE_ART_MODULE(arttest::DuplicateDeclarer)
