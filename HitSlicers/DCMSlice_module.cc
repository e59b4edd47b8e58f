// kelopyx::DCMSlice: groups a hit list by readout unit - every run of
// consecutive hits of one DCM becomes a group (ReadoutUnitGroups.h) - and
// puts the grouped list as "DCMSlice".  Always passes; prints nothing.
//
//   dcm: {
//     module_type: DCMSlice
//     hits_label:  "daq"   # module label of the hit list, as delivered
//     instance:    ""      # its instance name
//   }

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/ReadoutUnitGroups.h"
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

namespace kelopyx {

  class DCMSlice : public art::EDFilter {
  public:
    explicit DCMSlice(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

    // The hits of `hits`, in their order, grouped by runs of one DCM.
    GroupedHitList<DCM> MakeSlice(art::Handle<HitList> const& hits) const;

  private:
    DCMSliceConfig const _config; // _hitslabel, _instance
  };

  DCMSlice::DCMSlice(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kDCMSliceKeys)}
    , _config{config::readDCMSliceConfig(pset)}
  {
    produces<GroupedHitList<DCM>>("DCMSlice");
  }

  GroupedHitList<DCM> DCMSlice::MakeSlice(art::Handle<HitList> const& hits) const
  {
    return GroupByReadoutUnit(*hits);
  }

  bool DCMSlice::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_config._hitslabel, _config._instance, hits);
    e.put(std::make_unique<GroupedHitList<DCM>>(MakeSlice(hits)), "DCMSlice");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::DCMSlice)
