// kelopyx::MoonShadow: trigger decisions for cosmic-ray tracks that arrive
// from within 5 degrees of the moon (mask TRIG_ID_DATA_MOON, 29) or of the
// sun (TRIG_ID_DATA_SUN, 30), thinned by a sky-rate prescale and an angular
// weight (the selection is in ShadowSelect.h).  Puts, in every event,
// possibly empty, the decisions (std::vector<TriggerDecision>, ""), and
// passes the event exactly when it made one.
//
//   shadow: {
//     module_type:         MoonShadow
//     prescale:            1        # copied into every decision, not applied
//     Track3DLabel:        "merge"  # 3D tracks and the track-to-hit-list association
//     InputHitLabel:       "daq"    # the event header
//     InputHitInstance:    ""
//     LengthCut:           200.0    # cm
//     BinCut:              10       # hits
//     AvgRate:             1.0      # target rate, in the rate table's unit
//     AngularSuppression:  2.0      # width of the angular weight, degrees
//   }
//
// Found on FW_SEARCH_PATH at construction:
//   MoonShadowTrigger/orrery/JPLEPH                       the ephemeris (shadow::SkyLocator)
//   MoonShadowTrigger/smart_prescale/PrescaleLookup.txt   the sky rates, 90 rows of 360
//
// endJob prints the counters:
//
//   === kelopyx::MoonShadow endJob  
//   	Number of events:             12
//   	Number of tracks:             140
//   	Number of sun triggers:       1
//   	Number of moon triggers:      2
//
// and, when there were any, a fifth line "\tTracks fired without hits:    n"
// for tracks that passed with an empty hit list (BinCut of 0 or less) and
// got no decision, having no time window.
//
// Errors:
//   * a bad key, a file missing from the search path, a rate table with
//     fewer than 32,400 readable numbers, or an ephemeris that cannot be
//     read: Configuration, at construction;
//   * no tracks, no hit-list association "Track3DLabel" or no event header:
//     ProductNotFound;
//   * a track without a hit list in the association: LogicError;
//   * an event time outside the ephemeris's span: OtherArt, naming the
//     event time and the file's span.
//
// The draws use the C library's rand(), seeded with the time at
// construction; anything else in the process that calls rand() or srand()
// changes the sequence.

#include "MoonShadowTrigger/PluginConfig.h"
#include "MoonShadowTrigger/ShadowSelect.h"

#include "PYXBaseDataProducts/EventHeader.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXBaseDataProducts/TriggerDecision.h"
#include "PYXUtilities/AssnsGroups.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/Exception.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"
#include "lunarkit/SkyLocator.h"

#include "TH2.h"

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx {

  class MoonShadow : public art::EDFilter {
  public:
    explicit MoonShadow(fhicl::ParameterSet const& pset);
    ~MoonShadow() override = default;

    void beginJob() override {}
    bool filter(art::Event& e) override;
    void endJob() override;

  private:
    MoonShadow(fhicl::ParameterSet const& pset, MoonShadowConfig const& c);

    long GetTime(EventHeader const& header) const { return shadowsel::eventUnixTime(header.timeStart); }
    double GetDot(double zen1, double azi1, double zen2, double azi2) const
    {
      return shadowsel::cosAngle({zen1, azi1}, {zen2, azi2});
    }
    double GetPhysLength(TVector3 const& d) const { return shadowsel::physLength(d); }
    double GetRate(double zenith, double azimuth) const
    {
      return shadowsel::skyRate(*rate_collected_angular, {zenith, azimuth}, bin_size);
    }
    double GetSmartPrescale(shadowsel::SkyDirection moon, shadowsel::SkyDirection sun) const
    {
      return shadowsel::smartPrescale(GetRate(moon.zenith, moon.azimuth), GetRate(sun.zenith, sun.azimuth), max_rate);
    }
    std::string FindEphemerisFile() const { return shadowsel::findDataFile(shadowsel::kEphemerisFile, "ephemeris file"); }
    std::string FindSmartPrescaleLookup() const
    {
      return shadowsel::findDataFile(shadowsel::kRateTableFile, "sky-rate table");
    }
    static shadow::SkyLocator makeLocator(std::string const& path);
    void InitLookupTable();
    void GetHisto() { shadowsel::fillRateTable(*rate_collected_angular, fLookupFile); }
    shadowsel::Cuts cuts() const;

    int fPrescale;
    std::string fTrack3DLabel;
    std::string fInputHitLabel;
    std::string fInputHitInstance;
    double fDotCut;
    double fLengthCut;
    int fBinCut;
    shadow::SkyLocator fLocate;
    int fNEvents{0};
    int fNTracks{0};
    int fNSunTrigs{0};
    int fNMoonTrigs{0};
    std::unique_ptr<TH2D> rate_collected_angular;
    int bin_size{1};
    double max_rate;
    double angular_stdev;
    std::string fLookupFile;
    // Tracks that fired with an empty hit list: no window, no decision.
    int fNNoWindow{0};
    // The event's tracks beside their hit lists, kept from event to event
    // for its memory.
    std::vector<shadowsel::TrackHits> fWithHits;
    // The hit list of each of the event's tracks, kept for its storage.
    util::AssnsGroups<HitList> fHitsOfTrack;
  };

  MoonShadow::MoonShadow(fhicl::ParameterSet const& pset)
    : MoonShadow{pset, config::readMoonShadowConfig(config::checkedModuleConfig(pset, config::kMoonShadowKeys))}
  {}

  MoonShadow::MoonShadow(fhicl::ParameterSet const& pset, MoonShadowConfig const& c)
    : art::EDFilter{pset}
    , fPrescale{c.cuts.prescale}
    , fTrack3DLabel{c.track3DLabel}
    , fInputHitLabel{c.inputHitLabel}
    , fInputHitInstance{c.inputHitInstance}
    , fDotCut{shadowsel::kDotCut}
    , fLengthCut{c.cuts.lengthCut}
    , fBinCut{c.cuts.binCut}
    , fLocate{makeLocator(FindEphemerisFile())}
    , max_rate{c.cuts.maxRate}
    , angular_stdev{c.cuts.angularStdev}
  {
    fLookupFile = FindSmartPrescaleLookup();
    produces<std::vector<TriggerDecision>>();
    InitLookupTable();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    bin_size = 1;
  }

  shadow::SkyLocator MoonShadow::makeLocator(std::string const& path)
  {
    try {
      return shadow::SkyLocator{path};
    }
    catch (std::exception const& x) {
      throw art::Exception(art::errors::Configuration)
        << "MoonShadow: cannot use the ephemeris file \"" << path << "\": " << x.what() << "\n";
    }
  }

  void MoonShadow::InitLookupTable()
  {
    rate_collected_angular = shadowsel::newRateTable();
    GetHisto();
  }

  shadowsel::Cuts MoonShadow::cuts() const
  {
    shadowsel::Cuts c;
    c.prescale = fPrescale;
    c.dotCut = fDotCut;
    c.lengthCut = fLengthCut;
    c.binCut = fBinCut;
    c.maxRate = max_rate;
    c.angularStdev = angular_stdev;
    c.binSize = bin_size;
    return c;
  }

  bool MoonShadow::filter(art::Event& e)
  {
    ++fNEvents;
    auto const tracks = e.getValidHandle<std::vector<Track3D>>(art::InputTag{fTrack3DLabel});
    art::InputTag const trackToHits{fTrack3DLabel};
    art::Handle<art::Assns<Track3D, HitList>> trackHits;
    if (!e.getByLabel(trackToHits, trackHits))
      throw art::Exception(art::errors::ProductNotFound)
        << "MoonShadow: no 3D-track-to-hit-list association \"" << trackToHits.encode() << "\" for the "
        << tracks->size() << " 3D tracks in this event.\n";
    fHitsOfTrack.fillByLeft(*trackHits, tracks.id(), tracks->size());
    for (std::size_t k = 0; k != tracks->size(); ++k)
      if (fHitsOfTrack[k].size() > 1)
        throw art::Exception(art::errors::LogicError)
          << "FindOneP: element " << k << " has " << fHitsOfTrack[k].size() << " associated objects, not at most one.";
    auto const header = e.getValidHandle<EventHeader>(art::InputTag{fInputHitLabel, fInputHitInstance});

    long const t = GetTime(*header);
    shadowsel::SkyDirection moon{}, sun{};
    try {
      fLocate.GetMoonPosition(t, moon.zenith, moon.azimuth);
      fLocate.GetSunPosition(t, sun.zenith, sun.azimuth);
    }
    catch (std::exception const& x) {
      throw art::Exception(art::errors::OtherArt)
        << "MoonShadow: no moon and sun positions for the event time " << t << " (Unix seconds; timeStart "
        << header->timeStart << "): " << x.what() << "\n";
    }
    double const smart = GetSmartPrescale(moon, sun);

    fWithHits.reserve(tracks->size());
    for (std::size_t k = 0; k != tracks->size(); ++k) {
      auto const hits = fHitsOfTrack[k];
      if (hits.empty() || hits.front().isNull())
        throw art::Exception(art::errors::LogicError)
          << "MoonShadow: 3D track " << k << " has no hit list in the association \"" << trackToHits.encode()
          << "\".\n";
      fWithHits.push_back({&(*tracks)[k], hits.front().get()});
    }

    auto result = shadowsel::selectTracks(cuts(), moon, sun, smart, fWithHits);
    fWithHits.clear(); // it points into this event's products
    fNTracks += result.nTracks;
    fNMoonTrigs += result.nMoonTrigs;
    fNSunTrigs += result.nSunTrigs;
    fNNoWindow += result.noWindow;

    bool const fired = !result.decisions.empty();
    e.put(std::make_unique<std::vector<TriggerDecision>>(std::move(result.decisions)));
    return fired;
  }

  void MoonShadow::endJob()
  {
    rate_collected_angular.reset();
    std::cout << "=== kelopyx::MoonShadow endJob  " << std::endl
              << "\tNumber of events:             " << fNEvents << std::endl
              << "\tNumber of tracks:             " << fNTracks << std::endl
              << "\tNumber of sun triggers:       " << fNSunTrigs << std::endl
              << "\tNumber of moon triggers:      " << fNMoonTrigs << std::endl;
    if (fNNoWindow != 0) std::cout << "\tTracks fired without hits:    " << fNNoWindow << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::MoonShadow)
