// Track3DProbe: what the tracking made of every event, on standard output:
// a line with the number of slices, 2D tracks and track records, then (with
// each: true) one line per record, its 3D flag, view code and end points
// (x, y in cells, z in planes).
//
//   probe: {
//     module_type: Track3DProbe
//     slices:  "space:TimeSpaceSlice"   # the slice list
//     tracks:  "fit"                    # the 2D tracks
//     records: "merge"                  # the kelopyx::Track3D records
//     each:    true                     # a line per record (optional, default true)
//   }
//
//   tracks: event 2 slices 14 tracks2d 28 tracks3d 13 records 15
//   track3d: event 2 is3d 1 view 2 start 100.5 20.25 311 end 120 40.5 402
//
// tracks3d counts the records with the 3D flag set.  A missing product is
// the framework's ProductNotFound error.

#include "PYXUtilities/ConfigKeys.h"

#include <string_view>
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "PYXBaseDataProducts/Track3D.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Utilities/InputTag.h"
#include "fhiclcpp/ParameterSet.h"

#include <algorithm>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

namespace kelopyx::testing {

  // Every key Track3DProbe reads.
  constexpr std::string_view kTrack3DProbeKeys[]{"slices", "tracks", "records", "each"};

  class Track3DProbe : public art::EDAnalyzer {
  public:
    explicit Track3DProbe(fhicl::ParameterSet const& pset)
      : art::EDAnalyzer{kelopyx::config::checkedModuleConfig(pset, kTrack3DProbeKeys)}
      , slices_{pset.get<art::InputTag>("slices")}
      , tracks_{pset.get<art::InputTag>("tracks")}
      , records_{pset.get<art::InputTag>("records")}
      , each_{pset.get<bool>("each", true)}
    {}

    void analyze(art::Event const& e) override
    {
      auto const& slices = *e.getValidHandle<std::vector<HitList>>(slices_);
      auto const& tracks = *e.getValidHandle<std::vector<Track>>(tracks_);
      auto const& records = *e.getValidHandle<std::vector<Track3D>>(records_);
      auto const n3d = std::count_if(records.begin(), records.end(), [](Track3D const& t) { return t.Is3D(); });
      std::ostringstream out;
      out << std::setprecision(9);
      out << "tracks: event " << e.event() << " slices " << slices.size() << " tracks2d " << tracks.size()
          << " tracks3d " << n3d << " records " << records.size() << '\n';
      if (each_)
        for (auto const& t : records)
          out << "track3d: event " << e.event() << " is3d " << (t.Is3D() ? 1 : 0) << " view " << t.View() << " start "
              << t.Start().X() << ' ' << t.Start().Y() << ' ' << t.Start().Z() << " end " << t.End().X() << ' '
              << t.End().Y() << ' ' << t.End().Z() << '\n';
      std::cout << out.str() << std::flush;
    }

  private:
    art::InputTag slices_, tracks_, records_;
    bool each_;
  };

} // namespace kelopyx::testing

DEFINE_ART_MODULE(kelopyx::testing::Track3DProbe)
