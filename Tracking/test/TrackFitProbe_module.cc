// TrackFitProbe: writes what a track fitter put in an event to standard
// output, one line per item, for whole-job tests to compare:
//
//   event 1 tracks 2 hitlists 2 trackhits 2 trackslice 2
//   track 0 view 1 start 10.00,4.00 end 14.00,8.00 hits 10/4/5 12/6/6 14/8/7
//   trackhits 0 -> 0
//   trackslice 0 -> 1
//   slice 1 tracks 0 1
//
// ("hits" lists plane/cell/time of the track's hit list; "trackhits k -> j"
// is an entry of the track-to-hit-list association, "trackslice k -> s" of
// the track-to-slice association, with s the slice's index, or "foreign"
// when the reference does not point into the slice list; "slice s tracks"
// lists the tracks of slice s read from the slice side.)
//
//   probe: {
//     module_type: TrackFitProbe
//     fit_label: "fit"
//     assn_instance: "TrackToSlice"
//     slice_tag: "slices:TimeSpaceSlice"
//   }

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/FindManyP.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "fhiclcpp/ParameterSet.h"

#include <iomanip>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelopyx::testing {

  class TrackFitProbe : public art::EDAnalyzer {
  public:
    explicit TrackFitProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{pset}
      , fitLabel_{pset.get<std::string>("fit_label")}
      , assnInstance_{pset.get<std::string>("assn_instance")}
      , sliceTag_{pset.get<std::string>("slice_tag")}
    {}

    void analyze(art::Event const& e) override
    {
      using TrackAssns = art::Assns<Track, HitList>;
      auto const tracks = e.getValidHandle<std::vector<Track>>(art::InputTag{fitLabel_, ""});
      auto const lists = e.getValidHandle<std::vector<HitList>>(art::InputTag{fitLabel_, ""});
      auto const trackHits = e.getValidHandle<TrackAssns>(art::InputTag{fitLabel_, ""});
      auto const trackSlice = e.getValidHandle<TrackAssns>(art::InputTag{fitLabel_, assnInstance_});
      auto const slices = e.getValidHandle<std::vector<HitList>>(art::InputTag{sliceTag_});

      std::ostringstream os;
      os << "event " << e.event() << " tracks " << tracks->size() << " hitlists " << lists->size() << " trackhits "
         << trackHits->size() << " trackslice " << trackSlice->size() << "\n";
      for (std::size_t k = 0; k < tracks->size(); ++k) {
        Track const& t = (*tracks)[k];
        os << "track " << k << " view " << int(t.View()) << std::fixed << std::setprecision(2) << " start "
           << t.StartZ() << "," << t.StartV() << " end " << t.EndZ() << "," << t.EndV() << " hits";
        if (k < lists->size())
          for (DAQHit const& h : (*lists)[k])
            os << " " << h.Plane().val << "/" << h.Cell().val << "/" << h.TDC().val;
        os << "\n";
      }
      for (auto const& [track, list] : *trackHits)
        os << "trackhits " << track.key() << " -> " << list.key()
           << (track.id() == tracks.id() && list.id() == lists.id() ? "" : " foreign") << "\n";
      for (auto const& [track, slice] : *trackSlice) {
        os << "trackslice " << track.key() << " -> ";
        if (slice.id() == slices.id())
          os << slice.key();
        else
          os << "foreign";
        os << "\n";
      }
      art::FindManyP<Track> tracksOfSlice{slices, e, art::InputTag{fitLabel_, assnInstance_}};
      for (std::size_t s = 0; s < slices->size(); ++s) {
        os << "slice " << s << " tracks";
        for (auto const& t : tracksOfSlice.at(s))
          os << " " << t.key();
        os << "\n";
      }
      std::cout << os.str() << std::flush;
    }

  private:
    std::string fitLabel_;
    std::string assnInstance_;
    std::string sliceTag_;
  };

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::TrackFitProbe)
