// Test producer: puts a std::vector<int> under a configured instance name.
//
//   make: { module_type: IntVectorMaker  instance: "a"  values: [1, 2, 3]
//           offsetByEvent: true }   # adds the event number to every value

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"

#include <memory>
#include <string>
#include <vector>

namespace arttest {

  class IntVectorMaker : public art::EDProducer {
  public:
    explicit IntVectorMaker(fhicl::ParameterSet const& pset)
      : art::EDProducer{pset}
      , instance_{pset.get<std::string>("instance", "")}
      , values_{pset.get<std::vector<int>>("values")}
      , offsetByEvent_{pset.get<bool>("offsetByEvent", false)}
    {
      produces<std::vector<int>>(instance_);
    }

    void produce(art::Event& e) override
    {
      auto out = std::make_unique<std::vector<int>>(values_);
      if (offsetByEvent_)
        for (auto& v : *out)
          v += static_cast<int>(e.event());
      e.put(std::move(out), instance_);
    }

  private:
    std::string instance_;
    std::vector<int> values_;
    bool offsetByEvent_;
  };

}

DEFINE_ART_MODULE(arttest::IntVectorMaker)
