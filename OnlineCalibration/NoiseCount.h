#ifndef OnlineCalibration_NoiseCount_h
#define OnlineCalibration_NoiseCount_h
// The work of the calibration analyzer, callable without a job.
//
//   NoiseCount work;
//   work.collectTrackHits(trackHitLists);  // every hit of every track
//   work.makeFreeHits(hits);               // hit set of hits, minus the track hits
//   NoiseCount::Tally t = work.countInto(map.getWBuffer());
//
// Free hits equal in TDC val, plane and cell are counted once (HitSet).
// The track hits are kept as one time-ordered list (repeats included), not
// as a set: they only serve to take hits out of the free set, and the
// result of substract is the same either way.
// A free hit outside the map (plane 896 or more, cell 384 or more) is not
// counted; Tally::skipped says how many.  The object keeps its memory from
// event to event.
//
// recordEvent is one event's step on the shared map, in the order the
// locks need: addCounter(1) with no lock held (it may swap the buffers
// under the exclusive lock), then, under a sharable lock, the counting and,
// when the event is the first of a cycle (getCounter() == 1 afterwards),
// book(the buffer completed at the last swap).
//
// fillNoiseHisto sets the content of bin (plane + 1, cell + 1) of a
// 896 x 384 histogram to the map's count and returns the integral.

#include "OnlineCalibration/NoiseHitMap.h"
#include "OnlineCalibration/SharedData.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"

#include <cstdint>
#include <vector>

class TH2I;

namespace kelopyx::calib {

  // The track hit lists of an event: one HitList per track (the track
  // fit's slice list).
  using TrackHitLists = std::vector<HitList>;

  class NoiseCount {
  public:
    struct Tally {
      std::uint64_t counted{0}; // counts added to the map
      std::uint64_t skipped{0}; // free hits outside the map
    };

    // Replaces the track hits by the hits of every list of tracks, in time
    // order.
    HitList const& collectTrackHits(TrackHitLists const& tracks);
    // Replaces the free-hit set by the hit set of hits minus the track hits.
    HitSet const& makeFreeHits(HitList const& hits);

    HitList const& trackHits() const { return _trackHits; }
    HitSet const& freeHits() const { return _freeHits; }

    // Adds 1 per free hit, in time order, to its channel's count.
    Tally countInto(BASINHitMap& map) const;

  private:
    HitList _trackHits; // every track hit, in time order
    HitSet _freeHits;
  };

  struct EventStep {
    std::uint64_t counterBefore{0};
    NoiseCount::Tally tally;
    bool booked{false};
  };

  template <typename Book>
  EventStep recordEvent(BASINNoiseMap& map, NoiseCount const& work, Book&& book)
  {
    EventStep step;
    step.counterBefore = map.getCounter();
    map.addCounter(1); // no lock held here: a swap takes the exclusive lock
    auto const lock = map.sharable_lock();
    step.tally = work.countInto(map.getWBuffer());
    if (map.getCounter() == 1) {
      book(map.getRBuffer(0));
      step.booked = true;
    }
    return step;
  }

  // Fills h (896 x bins, 384 y bins) from map; returns h's integral.
  double fillNoiseHisto(BASINHitMap const& map, TH2I& h);

} // namespace kelopyx::calib

#endif
