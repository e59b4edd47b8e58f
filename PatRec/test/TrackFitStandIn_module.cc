// TrackFitStandIn: puts, from its configuration, what the track fitter puts
// for the merger to read, plus the slice list the tracks belong to:
//
//   fit: {
//     module_type: TrackFitStandIn
//     slice_instance: "TimeSpaceSlice"         # instance of the slice list
//     assn_to_slice_instance: "TrackToSlice"
//     slice_hits: [ 6, 6, 1 ]                  # hits of each slice
//     tracks: [                                # in collection order; start/end are [ V, Z ]
//       { slice: 0 view: 1 start: [ 10, 0 ] end: [ 12, 20 ] hits: 3 },
//       { slice: 0 view: 2 start: [ 40, 1 ] end: [ 30, 21 ] hits: 2 }
//     ]
//     # optional faults:
//     without_hit_list: [ ]     # tracks with no track-to-hit-list entry
//     foreign: [ ]              # tracks whose slice entry points into the copy "Copies"
//     hit_assn: true            # false: no track-to-hit-list association is put
//     slice_assn: true          # false: no track-to-slice association is put
//   }
//
// Products (module label, instance):
//   std::vector<HitList>            slice_instance   slice i holds slice_hits[i] hits, times 100 i + j
//   std::vector<Track>              ""               the tracks
//   std::vector<Track>              "Copies"         a copy of the tracks
//   std::vector<HitList>            ""               hit list k of track k: `hits` hits, times 1000 (k + 1) + j
//   Assns<Track, HitList>           ""               track k with hit list k, in track order
//   Assns<Track, HitList>           assn_to_slice_instance  each track with its slice, in track order
// The same in every event.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXUtilities/AssociationUtil.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelotest {

  using kelopyx::HitList;
  using kelopyx::Track;

  class TrackFitStandIn : public art::EDProducer {
  public:
    explicit TrackFitStandIn(fhicl::ParameterSet const& pset);
    void produce(art::Event& e) override;

  private:
    struct TrackToMake {
      std::size_t slice;
      Track track;
      std::size_t hits;
    };
    static bool listed(std::vector<std::size_t> const& list, std::size_t k)
    {
      return std::find(list.begin(), list.end(), k) != list.end();
    }

    std::string sliceInstance_;
    std::string assnToSlice_;
    std::vector<std::size_t> sliceHits_;
    std::vector<TrackToMake> tracks_to_make_;
    std::vector<std::size_t> withoutHitList_;
    std::vector<std::size_t> foreign_;
    bool hitAssn_;
    bool sliceAssn_;
  };

  TrackFitStandIn::TrackFitStandIn(fhicl::ParameterSet const& pset)
    : art::EDProducer{pset}
    , sliceInstance_{pset.get<std::string>("slice_instance")}
    , assnToSlice_{pset.get<std::string>("assn_to_slice_instance")}
    , sliceHits_{pset.get<std::vector<std::size_t>>("slice_hits")}
    , withoutHitList_{pset.get<std::vector<std::size_t>>("without_hit_list", {})}
    , foreign_{pset.get<std::vector<std::size_t>>("foreign", {})}
    , hitAssn_{pset.get<bool>("hit_assn", true)}
    , sliceAssn_{pset.get<bool>("slice_assn", true)}
  {
    for (auto const& t : pset.get<std::vector<fhicl::ParameterSet>>("tracks", {})) {
      auto const start = t.get<std::vector<float>>("start");
      auto const end = t.get<std::vector<float>>("end");
      auto const slice = t.get<std::size_t>("slice");
      if (start.size() != 2 || end.size() != 2 || slice >= sliceHits_.size())
        throw art::Exception(art::errors::Configuration)
          << "TrackFitStandIn: a track needs start and end as [ V, Z ] and a slice below " << sliceHits_.size();
      tracks_to_make_.push_back({slice,
                        Track{static_cast<std::uint8_t>(t.get<int>("view")), 0.0F, start[0], start[1], 0, end[0], end[1], 0},
                        t.get<std::size_t>("hits", 0)});
    }
    produces<std::vector<HitList>>(sliceInstance_);
    produces<std::vector<Track>>();
    produces<std::vector<Track>>("Copies");
    produces<std::vector<HitList>>();
    produces<art::Assns<Track, HitList>>();
    produces<art::Assns<Track, HitList>>(assnToSlice_);
  }

  void TrackFitStandIn::produce(art::Event& e)
  {
    auto slices = std::make_unique<std::vector<HitList>>();
    for (std::size_t i = 0; i != sliceHits_.size(); ++i) {
      slices->emplace_back();
      for (std::size_t j = 0; j != sliceHits_[i]; ++j)
        slices->back().emplace_back(kelopyx::TDC{100 * i + j}, kelopyx::ADC{100}, kelopyx::Plane{0});
    }
    auto const sliceId = e.put(std::move(slices), sliceInstance_);

    auto tracks = std::make_unique<std::vector<Track>>();
    auto hitLists = std::make_unique<std::vector<HitList>>();
    auto trackHits = std::make_unique<art::Assns<Track, HitList>>();
    auto trackSlice = std::make_unique<art::Assns<Track, HitList>>();
    auto const copiesId = e.getProductID<std::vector<Track>>("Copies");
    for (std::size_t k = 0; k != tracks_to_make_.size(); ++k) {
      auto const& s = tracks_to_make_[k];
      tracks->push_back(s.track);
      hitLists->emplace_back();
      for (std::size_t j = 0; j != s.hits; ++j)
        hitLists->back().emplace_back(kelopyx::TDC{1000 * (k + 1) + j}, kelopyx::ADC{100},
                                      kelopyx::Plane{static_cast<std::uint16_t>(k)});
      if (!listed(withoutHitList_, k))
        util::CreateAssn(*this, e, *tracks, *hitLists, *trackHits, k, k + 1, util::kLastElement, "", "");
      art::Ptr<HitList> const slice{sliceId, s.slice, e.productGetter(sliceId)};
      if (listed(foreign_, k))
        trackSlice->addSingle(art::Ptr<Track>{copiesId, k, e.productGetter(copiesId)}, slice);
      else
        util::CreateAssn(*this, e, *tracks, slice, *trackSlice, util::kLastElement, "");
    }
    auto copies = std::make_unique<std::vector<Track>>(*tracks);
    e.put(std::move(tracks));
    e.put(std::move(copies), "Copies");
    e.put(std::move(hitLists));
    if (hitAssn_) e.put(std::move(trackHits));
    if (sliceAssn_) e.put(std::move(trackSlice), assnToSlice_);
  }

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::TrackFitStandIn)
