// kelopyx::GHLTest: shows what the grouped hit list does with five fixed
// hits, once per event; the event itself is not read and nothing is put.
//
// The hits (TDC, ADC, plane) (42, 600, 27), (50, 300, 20), (90, 500, 22),
// (70, 400, 21), (63, 350, 12) are put in time order and cut into two
// groups, [0, 2) and [2, 5).  Every event prints:
//
//
//   All Hits.
//   TDC: 42, ADC: 600, Plane: 27
//   TDC: 50, ADC: 300, Plane: 20
//   TDC: 63, ADC: 350, Plane: 12
//   TDC: 70, ADC: 400, Plane: 21
//   TDC: 90, ADC: 500, Plane: 22
//
//   Sorted Groups.
//
//   Group 0 (size = 2):
//   TDC: 42, ADC: 600, Plane: 27
//   TDC: 50, ADC: 300, Plane: 20
//
//   Group 1 (size = 3):
//   TDC: 63, ADC: 350, Plane: 12
//   TDC: 70, ADC: 400, Plane: 21
//   TDC: 90, ADC: 500, Plane: 22
//
//   Whole Sorted List.
//   (the five sorted hits again)
//   First Element: 42
//    Last Element: 90
//
// No configuration keys: any key besides module_type is refused.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <vector>

namespace kelopyx {

  class GHLTest : public art::EDAnalyzer {
  public:
    explicit GHLTest(fhicl::ParameterSet const& pset);
    ~GHLTest() override = default;

    void analyze(art::Event const& e) override;
    void beginJob() override {}
    void endJob() override {}

  private:
    void print(DAQHit const& hit) const;
  };

  GHLTest::GHLTest(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{config::checkedModuleConfig(pset, config::Keys{})}
  {}

  void GHLTest::print(DAQHit const& hit) const
  {
    std::cout << "TDC: " << hit.TDC().val << ", ADC: " << hit.ADC().val << ", Plane: " << hit.Plane().val << '\n';
  }

  void GHLTest::analyze(art::Event const&)
  {
    HitList dhits{DAQHit{TDC{42}, ADC{600}, Plane{27}},
                  DAQHit{TDC{50}, ADC{300}, Plane{20}},
                  DAQHit{TDC{90}, ADC{500}, Plane{22}},
                  DAQHit{TDC{70}, ADC{400}, Plane{21}},
                  DAQHit{TDC{63}, ADC{350}, Plane{12}}};
    std::sort(dhits.begin(), dhits.end(), CompareDAQHit<TDC>{});

    std::vector<std::size_t> boundaries{0, 2, dhits.size()};
    GroupedHitList<TDC> const glist{dhits.begin(), dhits.end(), boundaries};

    std::cout << "\nAll Hits." << '\n';
    for (auto const& hit : dhits)
      print(hit);

    std::cout << "\nSorted Groups." << '\n';
    for (std::uint32_t g = 0; g < glist.n_groups(); ++g) {
      std::cout << "\nGroup " << g << " (size = " << glist.group_size(g) << "):" << '\n';
      HitList const group = glist.get(g);
      for (auto const& hit : group)
        print(hit);
    }

    std::cout << "\nWhole Sorted List." << '\n';
    HitList const whole = glist.get();
    for (auto const& hit : whole)
      print(hit);
    std::cout << "First Element: " << glist.first_value() << "\n Last Element: " << glist.last_value() << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::GHLTest)
