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
#include "PYXUtilities/AssnsGroups.h"
#include "PYXUtilities/AssociationUtil.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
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
    // The event's tracks by hit list and by slice, and one slice's tracks;
    // kept from event to event for their storage.
    util::AssnsGroups<HitList> _hitsOfTrack;
    util::AssnsGroups<Track> _tracksOfSlice;
    std::vector<Track const*> _sliceTracks;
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
    auto const slices =
      e.getValidHandle<std::vector<HitList>>({_config._sliceModuleLabel, _config._sliceInstanceLabel});
    auto const tracks =
      e.getValidHandle<std::vector<Track>>({_config._trackModuleLabel, _config._trackInstanceLabel});

    // Each record takes one track or two, and has one hit list and one slice.
    auto records = std::make_unique<std::vector<Track3D>>();
    auto hitLists = std::make_unique<std::vector<HitList>>();
    auto recordHits = std::make_unique<art::Assns<Track3D, HitList>>();
    auto recordSlice = std::make_unique<art::Assns<Track3D, HitList>>();
    records->reserve(tracks->size());
    hitLists->reserve(tracks->size());
    recordHits->reserve(tracks->size());
    recordSlice->reserve(tracks->size());

    // The hit list of each track: at most one; without the association
    // the first track whose hits are needed raises the error.
    art::Handle<art::Assns<Track, HitList>> trackHits;
    bool const haveTrackHits = e.getByLabel(art::InputTag{_config._trackModuleLabel}, trackHits);
    if (haveTrackHits) {
      _hitsOfTrack.fillByLeft(*trackHits, tracks.id(), tracks->size());
      for (std::size_t k = 0; k != tracks->size(); ++k)
        if (_hitsOfTrack[k].size() > 1)
          throw art::Exception(art::errors::LogicError)
            << "FindOneP: element " << k << " has " << _hitsOfTrack[k].size()
            << " associated objects, not at most one.";
    }
    _merger.beginEvent(*tracks, slices->size(), [this, haveTrackHits](std::size_t k) -> HitList const* {
      if (!haveTrackHits)
        throw art::Exception(art::errors::LogicError)
          << "Attempt to use a FindOneP where the underlying art::Assns product was not found.";
      auto const hits = _hitsOfTrack[k];
      return hits.empty() ? nullptr : hits.front().get();
    });

    art::InputTag const trackToSlice{_config._trackModuleLabel, _config._trackToSliceInstanceLabel};
    art::Handle<art::Assns<Track, HitList>> trackSlices;
    if (!e.getByLabel(trackToSlice, trackSlices))
      throw art::Exception(art::errors::ProductNotFound)
        << "Merge2DTracks: no track-to-slice association \"" << _config._trackModuleLabel << ":"
        << _config._trackToSliceInstanceLabel << "\" between the tracks and the slices \""
        << _config._sliceModuleLabel << ":" << _config._sliceInstanceLabel << "\" in this event.\n";
    _tracksOfSlice.fillByRight(*trackSlices, slices.id(), slices->size());

    for (std::size_t i = 0; i != slices->size(); ++i) {
      _sliceTracks.clear();
      for (auto const& r : _tracksOfSlice[i])
        _sliceTracks.push_back(r.get()); // nullptr when it does not resolve: never located
      std::size_t const first = records->size();
      _merger.mergeSlice((*slices)[i].size(), _sliceTracks, *records, *hitLists);
      for (std::size_t k = first; k != records->size(); ++k) {
        util::CreateAssn(*this, e, *records, art::Ptr<HitList>{slices, i}, *recordSlice, k, "");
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
