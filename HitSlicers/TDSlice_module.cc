// kelopyx::TDSlice: splits every slice of a slice list into its X-view
// hits and its other hits (see ViewSplit.h) and puts the lists, X first,
// two a slice, under the empty instance name.
//
//   views: {
//     module_type:    TDSlice
//     slice_label:    "space"            # module label of the slice list
//     slice_instance: "TimeSpaceSlice"   # its instance name
//   }
//
// Always passes.

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/ViewSplit.h"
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

  class TDSlice : public art::EDFilter {
  public:
    explicit TDSlice(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    TDSliceConfig const _config; // _slicelabel, _sliceinstance
  };

  TDSlice::TDSlice(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kTDSliceKeys)}
    , _config{config::readTDSliceConfig(pset)}
  {
    produces<std::vector<HitList>>();
  }

  bool TDSlice::filter(art::Event& e)
  {
    art::Handle<std::vector<HitList>> slices;
    e.getByLabel(_config._slicelabel, _config._sliceinstance, slices);
    e.put(std::make_unique<std::vector<HitList>>(SplitByView(*slices)));
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::TDSlice)
