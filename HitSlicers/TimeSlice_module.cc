// kelopyx::TimeSlice: cuts the time-ordered hits into consecutive groups by
// a sliding time window (see TimeWindows.h) and puts them as "TDCSlice".
//
//   window: {
//     module_type: TimeSlice
//     hits_label:  "sort"            # module label of the time-ordered hits
//     instance:    "TDCSortedHits"   # their instance name
//     TimeWindow:  16                # W, TDC ticks (64 MHz)
//     MinHits:     8                 # M, density threshold
//   }
//
// An event without hits gets an empty grouped list with no boundaries.
// A TimeWindow that the window steps cannot use (not a number, below 0,
// or 0 while MinHits >= 1) is refused at construction with a
// Configuration error (the settings are read in PluginConfig.h).  Always
// passes.

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/TimeWindows.h"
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
#include <utility>

namespace kelopyx {

  class TimeSlice : public art::EDFilter {
  public:
    explicit TimeSlice(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

    // The grouped list of a non-empty time-ordered hit list.
    GroupedHitList<TDC> MakeSlice(art::Handle<HitList> const& hits) const;

  private:
    TimeSliceConfig const _config; // _hitslabel, _instance, fTimeWindow, fMinHits
    TimeWindowSlicer _windows;       // sizes each event's boundary list by the last one's
  };

  TimeSlice::TimeSlice(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kTimeSliceKeys)}
    , _config{config::readTimeSliceConfig(pset)}
  {
    produces<GroupedHitList<TDC>>("TDCSlice");
  }

  GroupedHitList<TDC> TimeSlice::MakeSlice(art::Handle<HitList> const& hits) const
  {
    return kelopyx::MakeSlice(*hits, _config.windows);
  }

  bool TimeSlice::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_config._hitslabel, _config._instance, hits);
    auto slices = std::make_unique<GroupedHitList<TDC>>();
    if (!hits->empty()) *slices = _windows.slices(*hits, _config.windows);
    e.put(std::move(slices), "TDCSlice");
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::TimeSlice)
