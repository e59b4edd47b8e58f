// MergeStandIn: puts, from its configuration, what the track merger puts
// for the triggers to read, plus the slice list its records belong to:
//
//   merge: {
//     module_type: MergeStandIn
//     slice_instance: "TimeSpaceSlice"          # instance of the slice list; not empty
//     assn_to_slice_instance: "TrackToSlice"    # not empty
//     slices: [                                 # each slice: its hits as [ time, plane, cell, view ]
//       [ [ 1000, 100, 100, 1 ], [ 1200, 101, 150, 2 ] ],
//       [ ]
//     ]
//     tracks: [                                 # in collection order; start/end are [ x, y, z ]
//       { slice: 0 is3d: true start: [ 100, 150, 100 ] end: [ 100, 150, 300 ] hits: [ 0, 1 ] }
//     ]                                         # hits: positions in the slice's hit list
//                                               # view: optional, 2 for a 3D record and 1 otherwise
//     # optional faults:
//     without_hit_list: [ ]    # records with no track-to-hit-list entry
//     hit_assn: true           # false: no track-to-hit-list association is put
//     slice_assn: true         # false: no track-to-slice association is put
//   }
//
// Products (module label, instance):
//   std::vector<HitList>       slice_instance          the slices; hits on the test stand's channel map
//   std::vector<Track3D>       ""                      the records
//   std::vector<HitList>       ""                      hit list k of record k
//   Assns<Track3D, HitList>    ""                      record k with hit list k, in record order
//   Assns<Track3D, HitList>    assn_to_slice_instance  each record with its slice, in record order
// The same in every event.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track3D.h"
#include "PYXUtilities/AssociationUtil.h"

#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Core/ModuleMacros.h"
#include "art/Framework/Principal/Event.h"
#include "art/Persistency/Common/Assns.h"
#include "art/Persistency/Common/Ptr.h"
#include "art/Utilities/Exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include "TVector3.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelotest {

  using kelopyx::HitList;
  using kelopyx::Track3D;

  class MergeStandIn : public art::EDProducer {
  public:
    explicit MergeStandIn(fhicl::ParameterSet const& pset);
    void produce(art::Event& e) override;

  private:
    struct Record {
      std::size_t slice;
      Track3D track;
      HitList hits;
    };
    [[noreturn]] static void refuse(std::string const& what)
    {
      throw art::Exception(art::errors::Configuration) << "MergeStandIn: " << what;
    }
    static HitList sliceHits(std::vector<std::vector<std::uint64_t>> const& rows, std::size_t slice);
    static TVector3 point(fhicl::ParameterSet const& t, char const* key);

    std::string sliceInstance_;
    std::string assnToSlice_;
    std::vector<HitList> slices_;
    std::vector<Record> records_;
    std::vector<std::size_t> withoutHitList_;
    bool hitAssn_;
    bool sliceAssn_;
  };

  MergeStandIn::MergeStandIn(fhicl::ParameterSet const& pset)
    : art::EDProducer{pset}
    , sliceInstance_{pset.get<std::string>("slice_instance")}
    , assnToSlice_{pset.get<std::string>("assn_to_slice_instance")}
    , withoutHitList_{pset.get<std::vector<std::size_t>>("without_hit_list", {})}
    , hitAssn_{pset.get<bool>("hit_assn", true)}
    , sliceAssn_{pset.get<bool>("slice_assn", true)}
  {
    if (sliceInstance_.empty() || assnToSlice_.empty())
      refuse("slice_instance and assn_to_slice_instance must not be empty.");
    auto const rows = pset.get<std::vector<std::vector<std::vector<std::uint64_t>>>>("slices");
    for (std::size_t i = 0; i != rows.size(); ++i)
      slices_.push_back(sliceHits(rows[i], i));

    for (auto const& t : pset.get<std::vector<fhicl::ParameterSet>>("tracks", {})) {
      auto const slice = t.get<std::size_t>("slice");
      if (slice >= slices_.size())
        refuse("a record's slice must be below " + std::to_string(slices_.size()) + ".");
      bool const is3d = t.get<bool>("is3d");
      Track3D const track{is3d, t.get<std::int32_t>("view", is3d ? 2 : 1), point(t, "start"), point(t, "end")};
      HitList hits;
      for (auto const j : t.get<std::vector<std::size_t>>("hits", {})) {
        if (j >= slices_[slice].size())
          refuse("hit " + std::to_string(j) + " of a record is not in slice " + std::to_string(slice) + ".");
        hits.push_back(slices_[slice][j]);
      }
      records_.push_back({slice, track, std::move(hits)});
    }

    produces<std::vector<HitList>>(sliceInstance_);
    produces<std::vector<Track3D>>();
    produces<std::vector<HitList>>();
    produces<art::Assns<Track3D, HitList>>();
    produces<art::Assns<Track3D, HitList>>(assnToSlice_);
  }

  HitList MergeStandIn::sliceHits(std::vector<std::vector<std::uint64_t>> const& rows, std::size_t slice)
  {
    HitList hits;
    for (auto const& r : rows) {
      if (r.size() != 4 || r[1] > 2047 || r[2] > 511 || r[3] > 2)
        refuse("a hit of slice " + std::to_string(slice) +
               " must be [ time, plane (0-2047), cell (0-511), view (0-2) ].");
      auto const channel = kelopyx::testing::testStandChannel(static_cast<std::uint32_t>(r[1]), static_cast<std::uint32_t>(r[2]),
                                                  static_cast<std::uint32_t>(r[3]));
      hits.emplace_back(loom::kTEST_STAND, channel, kelopyx::ADC{100}, kelopyx::TDC{r[0]});
    }
    return hits;
  }

  TVector3 MergeStandIn::point(fhicl::ParameterSet const& t, char const* key)
  {
    auto const xyz = t.get<std::vector<double>>(key);
    if (xyz.size() != 3) refuse(std::string{key} + " of a record must be [ x, y, z ].");
    return {xyz[0], xyz[1], xyz[2]};
  }

  void MergeStandIn::produce(art::Event& e)
  {
    auto const sliceId = e.put(std::make_unique<std::vector<HitList>>(slices_), sliceInstance_);

    auto tracks = std::make_unique<std::vector<Track3D>>();
    auto hitLists = std::make_unique<std::vector<HitList>>();
    auto trackHits = std::make_unique<art::Assns<Track3D, HitList>>();
    auto trackSlice = std::make_unique<art::Assns<Track3D, HitList>>();
    for (std::size_t k = 0; k != records_.size(); ++k) {
      tracks->push_back(records_[k].track);
      hitLists->push_back(records_[k].hits);
      if (std::find(withoutHitList_.begin(), withoutHitList_.end(), k) == withoutHitList_.end())
        util::CreateAssn(*this, e, *tracks, *hitLists, *trackHits, k, k + 1, util::kLastElement, "", "");
      art::Ptr<HitList> const slice{sliceId, records_[k].slice, e.productGetter(sliceId)};
      util::CreateAssn(*this, e, *tracks, slice, *trackSlice, util::kLastElement, "");
    }
    e.put(std::move(tracks));
    e.put(std::move(hitLists));
    if (hitAssn_) e.put(std::move(trackHits));
    if (sliceAssn_) e.put(std::move(trackSlice), assnToSlice_);
  }

} // namespace kelotest

DEFINE_ART_MODULE(kelotest::MergeStandIn)
