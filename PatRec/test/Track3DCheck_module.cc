// Track3DCheck: compares the merger's four products with the records
// written in the job file, in every event; any difference stops the job
// with a cet::exception("Track3DCheck") that names it.
//
//   check: {
//     module_type: Track3DCheck
//     tag: "merge"                          # module label of the merger
//     slice_tag: "fit:TimeSpaceSlice"       # the slice list the records point to
//     assn_to_slice_instance: "TrackToSlice"
//     events: 2                             # optional: events seen, checked at the end of the job
//     records: [                            # in product order
//       { is3d: true view: 2 start: [ 10, 40, 0 ] end: [ 12, 30, 21 ] slice: 0
//         times: [ 1000, 1001, 2000 ] }     # the record's hit list, hit times in order
//     ]
//   }
//
// Checked: number of records and hit lists; each record's flag, view code,
// start and end (within 1e-6); hit list k's times; the hit-list
// association holds exactly (k, hit list k) for every k in order; the slice
// association holds exactly (k, slice) in order.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"

#include "art/Framework/Core/EDAnalyzer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Utilities/InputTag.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"

#include <cmath>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace kelotest {

  using kelopyx::HitList;
  using kelopyx::Track3D;

  class Track3DCheck : public art::EDAnalyzer {
  public:
    explicit Track3DCheck(fhicl::ParameterSet const& pset);
    void analyze(art::Event const& e) override;
    void endJob() override;

  private:
    struct Expected {
      bool is3d;
      int view;
      std::vector<double> start, end;
      std::size_t slice;
      std::vector<std::uint64_t> times;
    };

    [[noreturn]] void fail(art::Event const& e, std::string const& what) const
    {
      throw cet::exception("Track3DCheck") << "event " << e.event() << ": " << what << "\n";
    }

    std::string tag_;
    art::InputTag sliceTag_;
    std::string assnToSlice_;
    int events_;
    int seen_{0};
    std::vector<Expected> records_;
  };

  Track3DCheck::Track3DCheck(fhicl::ParameterSet const& pset)
    : art::EDAnalyzer{pset}
    , tag_{pset.get<std::string>("tag")}
    , sliceTag_{pset.get<std::string>("slice_tag")}
    , assnToSlice_{pset.get<std::string>("assn_to_slice_instance")}
    , events_{pset.get<int>("events", -1)}
  {
    for (auto const& r : pset.get<std::vector<fhicl::ParameterSet>>("records", {}))
      records_.push_back({r.get<bool>("is3d"), r.get<int>("view"), r.get<std::vector<double>>("start"),
                          r.get<std::vector<double>>("end"), r.get<std::size_t>("slice"),
                          r.get<std::vector<std::uint64_t>>("times", {})});
  }

  void Track3DCheck::analyze(art::Event const& e)
  {
    ++seen_;
    auto const records = e.getValidHandle<std::vector<Track3D>>(art::InputTag{tag_, ""});
    auto const hitLists = e.getValidHandle<std::vector<HitList>>(art::InputTag{tag_, ""});
    auto const recordHits = e.getValidHandle<art::Assns<Track3D, HitList>>(art::InputTag{tag_, ""});
    auto const recordSlice = e.getValidHandle<art::Assns<Track3D, HitList>>(art::InputTag{tag_, assnToSlice_});
    auto const slices = e.getValidHandle<std::vector<HitList>>(sliceTag_);

    std::size_t const n = records_.size();
    if (records->size() != n || hitLists->size() != n)
      fail(e, "records " + std::to_string(records->size()) + ", hit lists " + std::to_string(hitLists->size()) +
                ", expected " + std::to_string(n));
    if (recordHits->size() != n || recordSlice->size() != n)
      fail(e, "association entries " + std::to_string(recordHits->size()) + " (hit lists) and " +
                std::to_string(recordSlice->size()) + " (slices), expected " + std::to_string(n));

    for (std::size_t k = 0; k != n; ++k) {
      auto const& want = records_[k];
      auto const& got = (*records)[k];
      std::ostringstream desc;
      desc << "record " << k << ": is3d " << got.Is3D() << " view " << got.View() << " start ["
           << got.Start().X() << ", " << got.Start().Y() << ", " << got.Start().Z() << "] end [" << got.End().X()
           << ", " << got.End().Y() << ", " << got.End().Z() << "]";
      auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-6; };
      bool ok = got.Is3D() == want.is3d && got.View() == want.view && want.start.size() == 3 &&
                want.end.size() == 3 && near(got.Start().X(), want.start[0]) && near(got.Start().Y(), want.start[1]) &&
                near(got.Start().Z(), want.start[2]) && near(got.End().X(), want.end[0]) &&
                near(got.End().Y(), want.end[1]) && near(got.End().Z(), want.end[2]);
      if (!ok) fail(e, desc.str());

      std::vector<std::uint64_t> times;
      for (auto const& h : (*hitLists)[k])
        times.push_back(h.TDC().val);
      if (times != want.times) {
        std::ostringstream os;
        os << "hit list " << k << ": times [";
        for (std::size_t j = 0; j != times.size(); ++j)
          os << (j ? ", " : "") << times[j];
        os << "]";
        fail(e, os.str());
      }

      auto const& [hl, hr] = (*recordHits)[k];
      if (hl.key() != k || hr.key() != k || hr.get() != &(*hitLists)[k] || hl.get() != &got)
        fail(e, "hit-list association entry " + std::to_string(k) + " is (" + std::to_string(hl.key()) + ", " +
                  std::to_string(hr.key()) + ")");
      auto const& [sl, sr] = (*recordSlice)[k];
      if (sl.key() != k || sl.get() != &got || sr.key() != want.slice || sr.get() != &(*slices)[want.slice])
        fail(e, "slice association entry " + std::to_string(k) + " is (" + std::to_string(sl.key()) + ", " +
                  std::to_string(sr.key()) + "), expected slice " + std::to_string(want.slice));
    }
    std::cout << "Track3DCheck: event " << e.event() << " " << n << " records as expected" << std::endl;
  }

  void Track3DCheck::endJob()
  {
    if (events_ >= 0 && seen_ != events_)
      throw cet::exception("Track3DCheck") << "saw " << seen_ << " events, expected " << events_ << "\n";
  }

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::Track3DCheck)
