// kelopyx::DBSlicer: clusters a time-ordered hit list by density within
// each view and pairs the X clusters with the Y clusters (see
// DensityClusters.h).  Puts three slice lists: "DBSCANSlicesComb" (the
// paired clusters, X hits then Y hits), "DBSCANSlicesX" and "DBSCANSlicesY"
// (every cluster of the view; the noise entry goes to the list of its
// first hit's view).  Fails, putting nothing, on an empty hit list.
//
//   dbscan: {
//     module_type:       DBSlicer
//     hits_label:        "sort"
//     instance:          "TDCSortedHits"
//     Distance_Penalty:  31      # plane scale: this / 6.2 planes
//     Timing_Penalty:    200     # time scale: Timing_Penalty / Timing_Resolution ns
//     Timing_Resolution: 2
//     Epsilon:           2.5     # largest score of two neighbours
//     MinPts:            4       # neighbours (itself counted) of a core hit
//     TimeGap:           16      # ticks scanned after a hit; negative: no bound
//     ViewMergeKnob:     10      # a pairing score below this pairs
//   }

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/DensityClusters.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <utility>
#include <vector>

namespace kelopyx {

  class DBSlicer : public art::EDFilter {
  public:
    explicit DBSlicer(fhicl::ParameterSet const& pset);
    ~DBSlicer() override = default;

    bool filter(art::Event& e) override;

  private:
    DBSlicerConfig const _config;
    DensityClusterer _clusterer; // keeps the neighbour lists' memory between events
  };

  DBSlicer::DBSlicer(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kDBSlicerKeys)}
    , _config{config::readDBSlicerConfig(pset)}
    , _clusterer{_config.density}
  {
    produces<std::vector<HitList>>("DBSCANSlicesComb");
    produces<std::vector<HitList>>("DBSCANSlicesX");
    produces<std::vector<HitList>>("DBSCANSlicesY");
  }

  bool DBSlicer::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_config.fHLabel, _config.fInstance, hits);
    if (hits->empty()) return false;
    DensitySlices out = _clusterer.Cluster(*hits);
    e.put(std::make_unique<std::vector<HitList>>(std::move(out.comb)), "DBSCANSlicesComb");
    e.put(std::make_unique<std::vector<HitList>>(std::move(out.x)), "DBSCANSlicesX");
    e.put(std::make_unique<std::vector<HitList>>(std::move(out.y)), "DBSCANSlicesY");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::DBSlicer)
