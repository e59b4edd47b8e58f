// kelopyx::Calibration: counts, in every event, the hits on no track into
// the shared noise map (segment "calibShmem", object "BASINNoiseHitMap",
// SharedData.h) and books one histogram per buffer cycle.  Puts nothing.
//
//   calib: {
//     module_type:     Calibration
//     EventsToCollect: 20                          # only printed
//     hits_id:         [ "sort", "TDCSortedHits" ] # the event's hit list
//     tracks_id:       [ "fit", "" ]               # the track hit lists
//   }
//
// Per event: "Counter=" with the map's counter, addCounter(1) (no lock
// held: it may swap), then under a sharable lock the free hits are counted
// into the write buffer; at the first event of each cycle (counter 1
// afterwards) a TH2I "h_<n>" / "Noise, event #<n>" (n this job's event
// number; 896 planes x 384 cells, bin (plane + 1, cell + 1)) is booked in
// the histogram file with the buffer completed at the last swap: the 20
// events of the previous cycle; at the first event of a fresh map, the
// zeroed other buffer.  Then "Made hist with total I=" and its integral, as
// a whole number.
//
// A free hit outside planes 0-895 or cells 0-383 is not counted; endJob
// prints how many there were:
//
//   Calibration: 0 hits outside planes 0-895 and cells 0-383 were not counted
//
// The destructor removes the segment name "calibShmem".
//
// Errors: a bad key, or a hits_id or tracks_id with fewer than two strings:
// Configuration, at construction; no track hit lists or no hit list:
// ProductNotFound (the track hit lists are read first).

#include "OnlineCalibration/NoiseCount.h"
#include "OnlineCalibration/PluginConfig.h"
#include "OnlineCalibration/SharedData.h"

#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Services/Optional/TFileService.h"
#include "art/Framework/Services/Registry/ServiceHandle.h"

#include "TH2I.h"

#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace kelopyx {

  class Calibration : public art::EDAnalyzer {
  public:
    explicit Calibration(fhicl::ParameterSet const& pset);

    void beginJob() override;
    void analyze(art::Event const& e) override;
    void endJob() override;

  private:
    // pset checked and read (c) before the shared map is opened
    Calibration(fhicl::ParameterSet const& pset, CalibrationConfig c);

    HitList const& fetchAllTrackHits(art::Event const& e);
    TH2I* MakeNoiseHisto(calib::BASINHitMap const& map);

    std::uint32_t _EventCounter{0};
    std::uint32_t _EventsToCollect;
    std::vector<std::string> _hits_id;
    std::vector<std::string> _tracks_id;
    SharedBASINNoiseMap _SharedNoiseMap;

    calib::NoiseCount _work;   // keeps its memory from event to event
    std::uint64_t _skipped{0}; // free hits outside the map
  };

  Calibration::Calibration(fhicl::ParameterSet const& pset)
    : Calibration{pset, config::readCalibrationConfig(config::checkedModuleConfig(pset, config::kCalibrationKeys))}
  {}

  Calibration::Calibration(fhicl::ParameterSet const& pset, CalibrationConfig c)
    : art::EDAnalyzer{pset}
    , _EventsToCollect{c.eventsToCollect}
    , _hits_id{std::move(c.hitsId)}
    , _tracks_id{std::move(c.tracksId)}
    , _SharedNoiseMap{"calibShmem", "BASINNoiseHitMap"}
  {}

  void Calibration::beginJob()
  {
    std::cout << "---- Calibration analyzer options -----\n"
              << "\tEventsToCollect = " << _EventsToCollect << '\n'
              << "\tInput hits label   = [" << _hits_id[0] << " : " << _hits_id[1] << "]\n"
              << "\tInput tracks label = [" << _tracks_id[0] << " : " << _tracks_id[1] << "]" << std::endl;
  }

  HitList const& Calibration::fetchAllTrackHits(art::Event const& e)
  {
    auto const tracks = e.getValidHandle<calib::TrackHitLists>(art::InputTag{_tracks_id[0], _tracks_id[1]});
    return _work.collectTrackHits(*tracks);
  }

  void Calibration::analyze(art::Event const& e)
  {
    ++_EventCounter;
    // The track hit lists are read before the hit list.
    fetchAllTrackHits(e);
    auto const hits = e.getValidHandle<HitList>(art::InputTag{_hits_id[0], _hits_id[1]});
    _work.makeFreeHits(*hits);

    auto& map = _SharedNoiseMap.getData();
    std::cout << "Counter=" << map.getCounter() << std::endl;
    auto const step = calib::recordEvent(map, _work, [this](calib::BASINHitMap const& completed) {
      MakeNoiseHisto(completed);
    });
    _skipped += step.tally.skipped;
  }

  TH2I* Calibration::MakeNoiseHisto(calib::BASINHitMap const& map)
  {
    std::string const n = std::to_string(_EventCounter);
    auto* h = art::ServiceHandle<art::TFileService>{}->make<TH2I>(
      ("h_" + n).c_str(), ("Noise, event #" + n).c_str(), 896, 0., 896., 384, 0., 384.);
    double const integral = calib::fillNoiseHisto(map, *h);
    // a sum of counts: whole, and printed whole however large
    std::cout << "Made hist with total I=" << static_cast<std::uint64_t>(integral) << std::endl;
    return h;
  }

  void Calibration::endJob()
  {
    std::cout << "Calibration: " << _skipped
              << " hits outside planes 0-895 and cells 0-383 were not counted" << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::Calibration)
