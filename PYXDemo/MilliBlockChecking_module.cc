// kelopyx::MilliBlockChecking: prints, for every event, the time of the
// first and of the last hit of one hit list, in the order of the list:
//
//   <TDC val of the first hit>     <TDC val of the last hit>
//
// (five blanks between).  Run on the source's raw hit list it shows the
// time span each milliblock covers as the reader delivered it; the hits are
// not sorted, so the first number may be the larger.  An empty list prints
// nothing.  Puts nothing.
//
//   check: {
//     module_type:   MilliBlockChecking
//     hits_label:    "daq"
//     hits_instance: ""
//   }
//
// Errors: a missing or mistyped key, or an unknown one: at construction;
// no hit list "hits_label:hits_instance" in the event: ProductNotFound.

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <iostream>
#include <string>
#include <string_view>

namespace kelopyx {

  namespace config {
    // Every key MilliBlockChecking reads, in the order it reads them.
    inline constexpr std::string_view kMilliBlockCheckingKeys[]{"hits_label", "hits_instance"};
  }

  class MilliBlockChecking : public art::EDAnalyzer {
  public:
    explicit MilliBlockChecking(fhicl::ParameterSet const& pset);
    ~MilliBlockChecking() override = default;

    void analyze(art::Event const& e) override;

  private:
    std::string _hitslabel;
    std::string _hitsinstance;
  };

  MilliBlockChecking::MilliBlockChecking(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, config::kMilliBlockCheckingKeys)}
    , _hitslabel{pset.get<std::string>("hits_label")}
    , _hitsinstance{pset.get<std::string>("hits_instance")}
  {}

  void MilliBlockChecking::analyze(art::Event const& e)
  {
    auto const hits = e.getValidHandle<HitList>(art::InputTag{_hitslabel, _hitsinstance});
    if (hits->empty()) return;
    std::cout << hits->front().TDC().val << "     " << hits->back().TDC().val << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::MilliBlockChecking)
