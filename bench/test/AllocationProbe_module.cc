// kelotest::AllocationProbe: an analyzer that makes exactly `count`
// operator new calls per event (blocks it keeps until the next event), for
// the test of RoadTimer's allocation counts.
//
//   probe: { module_type: AllocationProbe count: 5 }

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstddef>
#include <memory>
#include <vector>

namespace kelotest {

  class AllocationProbe : public art::EDAnalyzer {
  public:
    explicit AllocationProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}, count_{pset.get<std::size_t>("count")}
    {
      blocks_.reserve(count_);
    }

    void analyze(art::Event const&) override
    {
      blocks_.clear(); // keeps its capacity: no call of its own
      for (std::size_t i = 0; i < count_; ++i)
        blocks_.push_back(std::make_unique<int>(int(i)));
    }

  private:
    std::size_t count_;
    std::vector<std::unique_ptr<int>> blocks_;
  };

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::AllocationProbe)
