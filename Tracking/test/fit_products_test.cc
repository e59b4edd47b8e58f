// The TrackFit producer on an event: its four products must hold, slice by
// slice, exactly what fitSlice gives for each slice (tracks bit for bit,
// hit lists hit for hit), each track tied to its own hit list and to its
// slice, and nothing for a slice that gives no tracks.  The reference is
// assembled here from a second TrackFit's fitSlice, one slice at a time.

#include "Tracking/TrackFit.h"
#include "Tracking/test/FitTesting.h"

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/Track.h"
#include "art/Framework/Core/EDProducer.h"
#include "art/Framework/Principal/Event.h"
#include "art/Framework/Principal/Handle.h"
#include "art/Framework/Principal/Principal.h"
#include "art/Persistency/Common/Assns.h"
#include "fhiclcpp/ParameterSet.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

  using kelopyx::DAQHit;
  using kelopyx::HitList;
  using kelopyx::Track;
  using kelopyx::TrackFit;
  using kelopyx::testing::sameBits;
  using Slices = std::vector<HitList>;
  using TrackHits = art::Assns<Track, HitList>;

  // Puts the slices it is given as ("slicer", "TimeSpaceSlice").
  class SlicePutter final : public art::EDProducer {
  public:
    explicit SlicePutter(Slices slices) : slices_{std::move(slices)}
    {
      setDescription("slicer", "SlicePutter");
      produces<Slices>("TimeSpaceSlice");
    }
    void produce(art::Event& e) override { e.put(std::make_unique<Slices>(slices_), "TimeSpaceSlice"); }

  private:
    Slices slices_;
  };

  fhicl::ParameterSet fitConfig(bool sorted)
  {
    return fhicl::ParameterSet::make(std::string{"slice_label: \"slicer\" slice_instance: \"TimeSpaceSlice\" "
                                                 "DHitGood: 5 assn_to_slice_instance: \"TrackToSlice\" "
                                                 "SortOutputHits: "} +
                                     (sorted ? "true" : "false"));
  }

  void expectSameTrack(Track const& a, Track const& b, std::string const& what)
  {
    EXPECT_EQ(a.View(), b.View()) << what;
    EXPECT_TRUE(sameBits(a.InverseBeta(), b.InverseBeta())) << what;
    EXPECT_TRUE(sameBits(a.StartV(), b.StartV())) << what;
    EXPECT_TRUE(sameBits(a.StartZ(), b.StartZ())) << what;
    EXPECT_TRUE(sameBits(a.EndV(), b.EndV())) << what;
    EXPECT_TRUE(sameBits(a.EndZ(), b.EndZ())) << what;
    EXPECT_EQ(a.StartT().val, b.StartT().val) << what;
    EXPECT_EQ(a.EndT().val, b.EndT().val) << what;
  }

  void expectSameHits(HitList const& a, HitList const& b, std::string const& what)
  {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i) {
      DAQHit const& x = a[i];
      DAQHit const& y = b[i];
      EXPECT_TRUE(x.Chan() == y.Chan() && x.TDC().val == y.TDC().val && x.TDC().frac == y.TDC().frac &&
                  x.ADC().val == y.ADC().val && x.Plane().val == y.Plane().val && x.Cell().val == y.Cell().val &&
                  x.View().val == y.View().val)
        << what << " hit " << i;
    }
  }

  // The event's products against the reference, for the given slices; the
  // slice list is put first, then the fitter runs on the event.
  void expectProductsAsPerSlice(Slices const& slices, bool sorted)
  {
    art::EventPrincipal principal{art::EventID{1, 0, 1}, art::Timestamp{0}};
    SlicePutter putter{slices};
    putter.doEvent(principal);
    TrackFit fit{fitConfig(sorted)};
    fit.setDescription("fit", "TrackFit");
    fit.doEvent(principal);

    art::Event const e{principal, nullptr};
    art::Handle<Slices> in, lists;
    art::Handle<std::vector<Track>> tracks;
    art::Handle<TrackHits> trackHits, trackSlice;
    ASSERT_TRUE(e.getByLabel("slicer", "TimeSpaceSlice", in));
    ASSERT_TRUE(e.getByLabel("fit", "", tracks));
    ASSERT_TRUE(e.getByLabel("fit", "", lists));
    ASSERT_TRUE(e.getByLabel("fit", "", trackHits));
    ASSERT_TRUE(e.getByLabel("fit", "TrackToSlice", trackSlice));

    TrackFit reference{fitConfig(sorted)};
    std::size_t k = 0; // the next track
    std::size_t accepted = 0;
    for (std::size_t s = 0; s < slices.size(); ++s) {
      auto const made = reference.fitSlice(slices[s]);
      if (!made.accepted) continue;
      ++accepted;
      for (auto const& [track, hits] : {std::pair{&made.x, &made.xHits}, std::pair{&made.y, &made.yHits}}) {
        std::string const what = "slice " + std::to_string(s) + " track " + std::to_string(k);
        ASSERT_LT(k, tracks->size()) << what;
        ASSERT_LT(k, lists->size()) << what;
        ASSERT_LT(k, trackHits->size()) << what;
        ASSERT_LT(k, trackSlice->size()) << what;
        expectSameTrack((*tracks)[k], *track, what);
        expectSameHits((*lists)[k], *hits, what);
        auto const& [toTrack, toList] = (*trackHits)[k];
        EXPECT_TRUE(toTrack.id() == tracks.id() && toTrack.key() == k) << what;
        EXPECT_TRUE(toList.id() == lists.id() && toList.key() == k) << what;
        auto const& [fromTrack, toSlice] = (*trackSlice)[k];
        EXPECT_TRUE(fromTrack.id() == tracks.id() && fromTrack.key() == k) << what;
        EXPECT_TRUE(toSlice.id() == in.id() && toSlice.key() == s) << what;
        ++k;
        if (::testing::Test::HasFailure()) return;
      }
    }
    EXPECT_EQ(tracks->size(), k);
    EXPECT_EQ(lists->size(), k);
    EXPECT_EQ(trackHits->size(), k);
    EXPECT_EQ(trackSlice->size(), k);
    EXPECT_EQ(k, 2 * accepted);
  }

  kelopyx::DAQHit hit(std::uint32_t plane, std::uint32_t cell, std::uint32_t view, std::uint64_t time)
  {
    return kelopyx::DAQHit{loom::kTEST_STAND, kelopyx::testing::testStandChannel(plane, cell, view),
                           kelopyx::ADC{100}, kelopyx::TDC{time}};
  }

  // Several hundred slices of a simulated milliblock, most of them giving
  // tracks; hits in time order and in slice order.
  TEST(FitProducts, SimulatedMilliblockGivesEachSlicesFitInOrder)
  {
    Slices const slices = kelopyx::testing::simulatedSlices();
    ASSERT_GT(slices.size(), 100u);
    for (bool sorted : {true, false}) {
      SCOPED_TRACE(sorted ? "time order" : "slice order");
      expectProductsAsPerSlice(slices, sorted);
    }
  }

  // Slices without tracks (no hits; one hit per view, with a hit of no
  // view) between slices with tracks: the track indices run on, the slice
  // indices of the associations skip them.
  TEST(FitProducts, SlicesWithoutTracksLeaveNoGaps)
  {
    HitList track;
    for (std::uint32_t p = 0; p < 10; ++p)
      track.push_back(hit(100 + p, 50 + p, 1 + p % 2, 1000 + p));
    Slices const slices{HitList{},
                        track,
                        HitList{hit(10, 10, 1, 5), hit(11, 90, 2, 6)},
                        HitList{hit(10, 10, 1, 5), hit(11, 90, 2, 6), hit(12, 91, 0, 7)},
                        track,
                        HitList{}};
    expectProductsAsPerSlice(slices, true);
  }

  TEST(FitProducts, NoSlicesGiveEmptyProducts) { expectProductsAsPerSlice({}, true); }

} // namespace
