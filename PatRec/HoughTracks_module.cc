// kelopyx::HoughTracks: runs the Hough track finder (HoughTrackMaker.h)
// over every slice of a slice list and puts
//   * the tracks                         (std::vector<Track>, "")
//   * their hit lists                    (std::vector<HitList>, "")
//   * track k with hit list k            (Assns<Track, HitList>, "")
//   * each track with its slice          (Assns<Track, HitList>, assn_to_slice_instance)
//
//   hough: {
//     module_type:            HoughTracks
//     slice_label:            "space"
//     slice_instance:         "TimeSpaceSlice"
//     assn_to_slice_instance: "TrackToSlice"   # not empty
//     parallel:               true             # a TBB reduction over the slices; false: in order, in this thread
//     finder: { max_tdc_separation: ... }      # the finder's keys, all required
//   }
//
// Both ways give the same tracks in the same order (slice order).  A new
// finder serves each event.  Always passes.

#include "PatRec/HoughTrackMaker.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Persistency/Common/PtrVector.h"
#include "fhiclcpp/ParameterSet.h"

#include <tbb/parallel_reduce.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kelopyx {

  namespace {
    constexpr std::string_view kHoughTracksKeys[]{"slice_label", "slice_instance", "assn_to_slice_instance",
                                                  "parallel", "finder"};
  }

  class HoughTracks : public art::EDFilter {
  public:
    explicit HoughTracks(fhicl::ParameterSet const& pset);

    bool filter(art::Event& e) override;

  private:
    std::string const _sliceLabel;
    std::string const _sliceInstance;
    std::string const _assnToSliceInstance;
    bool const _parallel;
    fhicl::ParameterSet const _finder;
  };

  HoughTracks::HoughTracks(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, kHoughTracksKeys)}
    , _sliceLabel{pset.get<std::string>("slice_label")}
    , _sliceInstance{pset.get<std::string>("slice_instance")}
    , _assnToSliceInstance{pset.get<std::string>("assn_to_slice_instance")}
    , _parallel{pset.get<bool>("parallel")}
    , _finder{pset.get<fhicl::ParameterSet>("finder")}
  {
    // A missing or mistyped finder key stops the job here, not at the first event.
    [[maybe_unused]] auto const check = std::make_unique<HoughTrackMaker const>(_finder);
    produces<std::vector<Track>>();
    produces<std::vector<HitList>>();
    produces<art::Assns<Track, HitList>>();
    produces<art::Assns<Track, HitList>>(_assnToSliceInstance);
  }

  bool HoughTracks::filter(art::Event& e)
  {
    auto finder = std::make_unique<HoughTrackMaker>(_finder);
    auto const slices = e.getValidHandle<std::vector<HitList>>({_sliceLabel, _sliceInstance});
    if (_parallel) {
      std::vector<art::Ptr<HitList>> refs;
      refs.reserve(slices->size());
      for (std::size_t i = 0; i != slices->size(); ++i)
        refs.emplace_back(slices, i);
      tbb::parallel_reduce(br_t{refs.cbegin(), refs.cend()}, *finder);
    } else {
      art::PtrVector<HitList> refs;
      refs.reserve(slices->size());
      for (std::size_t i = 0; i != slices->size(); ++i)
        refs.push_back(art::Ptr<HitList>{slices, i});
      finder->do_serial(refs);
    }
    auto trackHits = std::make_unique<art::Assns<Track, HitList>>();
    auto trackSlice = std::make_unique<art::Assns<Track, HitList>>();
    finder->create_associations(*this, e, *trackHits, *trackSlice);
    finder->move_collections_into_event(e);
    e.put(std::move(trackHits));
    e.put(std::move(trackSlice), _assnToSliceInstance);
    return true;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::HoughTracks)
