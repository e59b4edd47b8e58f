// kelopyx::Merge2DTracks: pairs the X-view and other-view 2D tracks that
// the track fitter put for each slice into kelopyx::Track3D records (see
// TrackMerge.h for the pairing), and puts
//   * the records                                   (std::vector<Track3D>, "")
//   * their hit lists, X hits then other-view hits  (std::vector<HitList>, "")
//   * record k with hit list k                      (Assns<Track3D, HitList>, "")
//   * each record with its slice                    (Assns<Track3D, HitList>, TrackToSliceInstanceLabel)
//
//   merge: {
//     module_type:               Merge2DTracks
//     TrackModuleLabel:          "fit"              # the fitter: tracks and both associations
//     TrackInstanceLabel:        ""
//     SliceModuleLabel:          "space"
//     SliceInstanceLabel:        "TimeSpaceSlice"
//     TrackToSliceInstanceLabel: "TrackToSlice"     # read from the fitter, and put; not empty
//     SimpleTwoViewMode:         false
//     AlwaysMergeMin:            true
//     MatchingMetric:            "dZ"               # the only one
//     AmbiguityMetric:           "length"           # or "nhits"
//     MetricThreshold:           10.0
//     MinHits:                   4
//   }
//
// Always passes.

#include "PatRec/PluginConfig.h"
#include "PatRec/TrackMerge.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <iostream>
#include <memory>
#include <vector>

namespace kelopyx {

  class Merge2DTracks : public art::EDFilter {
  public:
    explicit Merge2DTracks(fhicl::ParameterSet const& pset);
    ~Merge2DTracks() override = default;

    bool filter(art::Event& e) override;
    void endJob() override;

  private:
    // Every key, read once: _trackModuleLabel, _trackInstanceLabel,
    // _sliceModuleLabel, _sliceInstanceLabel, _trackToSliceInstanceLabel,
    // _matchingMetric, _ambiguityMetric; _simpleTwoViewMode,
    // _alwaysMergeMin, _metricThreshold and _minhits in its merge settings.
    Merge2DTracksConfig const _config;
    // The pairing, with the counters of the job.
    trackmerge::TrackMerger _merger;
  };

  Merge2DTracks::Merge2DTracks(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kMerge2DTracksKeys)}
    , _config{config::readMerge2DTracksConfig(pset, std::cout)}
    , _merger{_config.merge}
  {
    produces<std::vector<Track3D>>();
    produces<std::vector<HitList>>();
    produces<art::Assns<Track3D, HitList>>();
    produces<art::Assns<Track3D, HitList>>(_config._trackToSliceInstanceLabel);
  }

  bool Merge2DTracks::filter(art::Event& e)
  {
    auto records = std::make_unique<std::vector<Track3D>>();
    auto hitLists = std::make_unique<std::vector<HitList>>();
    auto recordHits = std::make_unique<art::Assns<Track3D, HitList>>();
    auto recordSlice = std::make_unique<art::Assns<Track3D, HitList>>();

    auto const slices =
      e.getValidHandle<std::vector<HitList>>({_config._sliceModuleLabel, _config._sliceInstanceLabel});
    std::vector<art::Ptr<HitList>> sliceRefs;
    sliceRefs.reserve(slices->size());
    for (std::size_t i = 0; i != slices->size(); ++i)
      sliceRefs.emplace_back(slices, i);

    auto const tracks =
      e.getValidHandle<std::vector<Track>>({_config._trackModuleLabel, _config._trackInstanceLabel});
    art::FindOneP<HitList> const hitsOfTrack{tracks, e, art::InputTag{_config._trackModuleLabel}};
    _merger.beginEvent(*tracks, slices->size(), [&hitsOfTrack](std::size_t k) -> HitList const* {
      return hitsOfTrack.at(k).get(); // the framework's error when the association is missing
    });

    art::InputTag const trackToSlice{_config._trackModuleLabel, _config._trackToSliceInstanceLabel};
    art::FindManyP<Track> const tracksOfSlice{slices, e, trackToSlice};
    if (!tracksOfSlice.isValid())
      throw art::Exception(art::errors::ProductNotFound)
        << "Merge2DTracks: no track-to-slice association \"" << _config._trackModuleLabel << ":"
        << _config._trackToSliceInstanceLabel << "\" between the tracks and the slices \""
        << _config._sliceModuleLabel << ":" << _config._sliceInstanceLabel << "\" in this event.\n";

    std::vector<Track const*> sliceTracks;
    for (std::size_t i = 0; i != slices->size(); ++i) {
      auto const& refs = tracksOfSlice.at(i);
      sliceTracks.clear();
      for (auto const& r : refs)
        sliceTracks.push_back(r.get()); // nullptr when it does not resolve: never located
      std::size_t const first = records->size();
      _merger.mergeSlice((*slices)[i].size(), sliceTracks, *records, *hitLists);
      for (std::size_t k = first; k != records->size(); ++k) {
        util::CreateAssn(*this, e, *records, sliceRefs[i], *recordSlice, k, "");
        util::CreateAssn(*this, e, *records, *hitLists, *recordHits, k, k + 1, k, "", "");
      }
    }

    e.put(std::move(records));
    e.put(std::move(hitLists));
    e.put(std::move(recordHits));
    e.put(std::move(recordSlice), _config._trackToSliceInstanceLabel);
    return true;
  }

  void Merge2DTracks::endJob()
  {
    auto const& c = _merger.counters();
    std::cout << "--- kelopyx::Merge2DTracks endJob " << std::endl
              << "\tNumber of slices seen:          " << c.nSlices << std::endl
              << "\tNumber of tracks seen:          " << c.nTracks << std::endl
              << "\tNumber of merged tracks made:   " << c.nMergedTracks << std::endl
              << "\tNumber of merged 3D tracks:     " << c.nMergedTracks3D << std::endl
              << "\tNumber of merged 2D tracks:     " << c.nMergedTracks2D << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::Merge2DTracks)
