// MultipletProbe: writes, for each slice list it is given, one line per
// event for whole-job tests to check:
//
//   MultipletProbe multiplet:Multiplets event 3 slices 41 hits 97 lastEmpty 1 empties 1 minSize 2 maxSize 5 maxDT 60 maxDP 2 inOrder 1
//
// (empties: empty slices anywhere in the list; minSize and maxSize over
// the non-empty slices, 0 without any; maxDT and maxDP the largest time
// and plane steps between consecutive hits of a slice; inOrder 1 when
// every slice is in time order), and, with `disjoint` naming two of them,
//
//   MultipletProbe shared event 3 hits 0
//
// with the number of hits (time, plane, cell) found in both lists.
//
//   probe: {
//     module_type: MultipletProbe
//     slices: [ "multiplet:Multiplets", "multiplet:MultipletsTrack" ]
//     disjoint: true
//   }

#include "PYXBaseDataProducts/CompareDAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  class MultipletProbe : public art::EDAnalyzer {
  public:
    explicit MultipletProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , tags_{pset.get<std::vector<std::string>>("slices")}
      , disjoint_{pset.get<bool>("disjoint")}
    {}

    void analyze(art::Event const& e) override
    {
      std::vector<HitSet> sets;
      for (std::string const& tag : tags_) {
        auto const slices = e.getValidHandle<std::vector<HitList>>(art::InputTag{tag});
        std::size_t hits = 0, empties = 0, minSize = 0, maxSize = 0;
        std::uint64_t maxDT = 0;
        int maxDP = 0;
        bool inOrder = true;
        HitSet& all = sets.emplace_back();
        for (HitList const& s : *slices) {
          hits += s.size();
          all.add(s);
          if (s.empty()) {
            ++empties;
            continue;
          }
          minSize = minSize == 0 ? s.size() : std::min(minSize, s.size());
          maxSize = std::max(maxSize, s.size());
          for (std::size_t i = 1; i < s.size(); ++i) {
            if (s[i].TDC().val < s[i - 1].TDC().val) {
              inOrder = false;
              continue;
            }
            maxDT = std::max(maxDT, s[i].TDC().val - s[i - 1].TDC().val);
            maxDP = std::max(maxDP, std::abs(int{s[i].Plane().val} - int{s[i - 1].Plane().val}));
          }
        }
        std::cout << "MultipletProbe " << tag << " event " << e.event() << " slices " << slices->size() << " hits "
                  << hits << " lastEmpty " << (!slices->empty() && slices->back().empty()) << " empties " << empties
                  << " minSize " << minSize << " maxSize " << maxSize << " maxDT " << maxDT << " maxDP " << maxDP
                  << " inOrder " << inOrder << '\n';
      }
      if (disjoint_ && sets.size() >= 2) {
        HitSet both = sets[0];
        both.substract(sets[1]);
        std::cout << "MultipletProbe shared event " << e.event() << " hits " << sets[0].size() - both.size() << '\n';
      }
      std::cout.flush();
    }

  private:
    std::vector<std::string> tags_;
    bool disjoint_;
  };

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::MultipletProbe)
