// kelopyx::SpaceSlice: cuts every group of a time-grouped hit list where
// consecutive planes lie more than MaxZGap apart, keeps the pieces with
// more than MinHits hits (see PlaneGaps.h) and puts them as the slice list
// "TimeSpaceSlice".
//
//   space: {
//     module_type: SpaceSlice
//     gh_label:    "cull"            # module label of the grouped hit list
//     instance:    "TDCSliceClean"   # its instance name
//     MaxZGap:     4                 # largest plane step inside a slice
//     MinHits:     7                 # a slice holds more than this many hits
//   }
//
// MinHits is kept as unsigned 32-bit (-1 keeps nothing), unlike
// RemoveNoise's, which asks for at least MinHits.  Always passes.

#include "HitSlicers/PlaneGaps.h"
#include "HitSlicers/PluginConfig.h"
#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>
#include <vector>

namespace kelopyx {

  class SpaceSlice : public art::EDFilter {
  public:
    explicit SpaceSlice(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    SpaceSliceConfig const _config; // _ghlabel, _instance, fMaxZGap, fMinHits
    PlaneGapSlicer _slicer;           // its working space serves every event
  };

  SpaceSlice::SpaceSlice(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kSpaceSliceKeys)}
    , _config{config::readSpaceSliceConfig(pset)}
  {
    produces<std::vector<HitList>>("TimeSpaceSlice");
  }

  bool SpaceSlice::filter(art::Event& e)
  {
    art::Handle<GroupedHitList<TDC>> groups;
    e.getByLabel(_config._ghlabel, _config._instance, groups);
    e.put(std::make_unique<std::vector<HitList>>(_slicer.slices(*groups, _config.gaps)), "TimeSpaceSlice");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::SpaceSlice)
