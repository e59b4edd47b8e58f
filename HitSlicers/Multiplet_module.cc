// kelopyx::Multiplet: chains the event's hits that lie on no track, and
// apart from them the track hits, into multiplets: small groups of hits
// close in time and plane (see ProximityMultiplets.h).  Puts two slice
// lists, "Multiplets" (hits on no track) and "MultipletsTrack" (track
// hits), each ending with one empty slice.  Always passes.
//
//   multiplet: {
//     module_type:   Multiplet
//     InputLabel:    "sort"               # the event's hit list
//     InputInstance: "TDCSortedHits"
//     TracksLabels:  [ "fit", "merge" ]   # track hit-list collections
//     MaxPlaneSep:   2                    # planes from the last hit taken
//     MaxTDCSep:     64                   # ticks from the last hit taken
//     MinSliceSize:  2                    # kept fragments: 2 to 20 hits
//     MaxSliceSize:  20
//     Verbose:       false                # trace on standard output
//   }
//
// A track entry naming no product: "No hits for "<entry>"" on standard
// error, and the event goes on without it.  A missing hit list: the
// framework's ProductNotFound.
//
// The end-of-job counters are 64-bit (MultipletTotals): a signed 32-bit hit
// sum overflows within minutes of data taking.

#include "HitSlicers/PluginConfig.h"
#include "HitSlicers/ProximityMultiplets.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXUtilities/ConfigKeys.h"

#include "art/Framework/Core/EDFilter.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx {

  class Multiplet : public art::EDFilter {
  public:
    explicit Multiplet(fhicl::ParameterSet const& pset);
    ~Multiplet() override = default;

    Multiplet(Multiplet const&) = delete;
    Multiplet& operator=(Multiplet const&) = delete;

    bool filter(art::Event& e) override;
    void beginJob() override {}
    void endJob() override;

  private:
    void fetchAllTrackHits(art::Event const& e);

    MultipletConfig const _config;
    std::vector<art::InputTag> _trackTags;
    MultipletFinder _finder;

    MultipletTotals _totals; // events, hits total, in and out, slices out
  };

  Multiplet::Multiplet(fhicl::ParameterSet const& pset)
    : art::EDFilter{config::checkedModuleConfig(pset, config::kMultipletKeys)}
    , _config{config::readMultipletConfig(pset)}
    , _trackTags(_config.fTracksLabels.begin(), _config.fTracksLabels.end())
    , _finder{_config.chaining}
  {
    std::cout << "--- kelopyx::Multiplet begin\n"
              << "\t Input hitlists label:    " << _config.fInputLabel << '\n'
              << "\t Input hitlists instance: " << _config.fInputInstance << '\n'
              << "\t input tracks labels: [";
    for (std::string const& label : _config.fTracksLabels)
      std::cout << label << ' ';
    std::cout << "]\n"
              << "\t Max Z separation:        " << _config.chaining.fMaxPlaneSep << '\n'
              << "\t Max time separation:     " << _config.chaining.fMaxTDCSep << '\n'
              << "\t Min slice size:          " << _config.chaining.fMinSliceSize << '\n'
              << "\t Max slice size:          " << _config.chaining.fMaxSliceSize << '\n'
              << "\t Verbose:                 " << (_config.fVerbose ? 1 : 0) << std::endl;

    produces<std::vector<HitList>>("Multiplets");
    produces<std::vector<HitList>>("MultipletsTrack");
  }

  void Multiplet::fetchAllTrackHits(art::Event const& e)
  {
    HitSet& trackHits = _finder.trackHits();
    trackHits.clear();
    for (std::size_t i = 0; i < _trackTags.size(); ++i) {
      art::Handle<std::vector<HitList>> lists;
      if (!e.getByLabel(_trackTags[i], lists)) {
        std::cerr << "No hits for \"" << _config.fTracksLabels[i] << "\"" << std::endl;
        continue;
      }
      _finder.addTrackLists(*lists);
    }
  }

  bool Multiplet::filter(art::Event& e)
  {
    art::Handle<HitList> hits;
    e.getByLabel(_config.fInputLabel, _config.fInputInstance, hits);
    HitList const& input = *hits; // ProductNotFound when absent

    fetchAllTrackHits(e);
    auto multiplets = std::make_unique<std::vector<HitList>>();
    auto trackMultiplets = std::make_unique<std::vector<HitList>>();
    MultipletCounts const counts =
      _finder.process(input, *multiplets, *trackMultiplets, _config.fVerbose ? &std::cout : nullptr);
    if (_config.fVerbose) std::cout.flush();

    _totals.add(counts);

    e.put(std::move(multiplets), "Multiplets");
    e.put(std::move(trackMultiplets), "MultipletsTrack");
    return true;
  }

  void Multiplet::endJob()
  {
    std::cout << "--- kelopyx::Multiplet end \n"
              << "\t# of events:        " << _totals.events << '\n'
              << "\t# of hits total:    " << _totals.hitsTotal << '\n'
              << "\t# of hits input:    " << _totals.hitsIn << '\n'
              << "\t# of hits output:   " << _totals.hitsOut << '\n'
              << "\t# of slices output: " << _totals.slicesOut << std::endl;
  }

} // namespace kelopyx

DEFINE_ART_MODULE(kelopyx::Multiplet)
