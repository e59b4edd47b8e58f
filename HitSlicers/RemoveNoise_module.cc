// kelopyx::RemoveNoise: keeps the groups of a time-grouped hit list that
// hold at least MinHits hits (see NoiseCull.h) and puts them as
// "TDCSliceClean".
//
//   cull: {
//     module_type: RemoveNoise
//     gh_label:    "window"     # module label of the grouped hit list
//     instance:    "TDCSlice"   # its instance name
//     MinHits:     8            # fewest hits a group must hold to pass
//   }
//
// Always passes.

#include "HitSlicers/NoiseCull.h"
#include "HitSlicers/PluginConfig.h"
#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/GroupedHitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "fhiclcpp/ParameterSet.h"

#include <memory>

namespace kelopyx {

  class RemoveNoise : public art::EDFilter {
  public:
    explicit RemoveNoise(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

    // The grouped list of the groups that hold at least MinHits hits.
    GroupedHitList<TDC> CleanSlice(art::Handle<GroupedHitList<TDC>> const& groups) const;

  private:
    RemoveNoiseConfig const _config; // _ghlabel, _instance, fMinHits
  };

  RemoveNoise::RemoveNoise(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kRemoveNoiseKeys)}
    , _config{config::readRemoveNoiseConfig(pset)}
  {
    produces<GroupedHitList<TDC>>("TDCSliceClean");
  }

  GroupedHitList<TDC> RemoveNoise::CleanSlice(art::Handle<GroupedHitList<TDC>> const& groups) const
  {
    return kelopyx::CleanSlice(*groups, _config.cull);
  }

  bool RemoveNoise::filter(art::Event& e)
  {
    art::Handle<GroupedHitList<TDC>> groups;
    e.getByLabel(_config._ghlabel, _config._instance, groups);
    e.put(std::make_unique<GroupedHitList<TDC>>(CleanSlice(groups)), "TDCSliceClean");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::RemoveNoise)
