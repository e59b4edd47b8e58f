#ifndef HitSlicers_ProximityMultiplets_h
#define HitSlicers_ProximityMultiplets_h
// Proximity multiplets: the algorithm of kelopyx::Multiplet, callable on
// its own.
//
// MultipletFinder::findSlices chains a hit set (time, plane, cell order)
// into fragments: a fragment starts with the earliest hit not yet taken;
// the hits after it are scanned in time order, and each hit at most
// fMaxTDCSep ticks and at most fMaxPlaneSep planes from the LAST hit taken
// joins (both measured from the last hit, so a fragment may drift).  The
// scan ends at the first hit more than fMaxTDCSep ticks from the last hit
// taken; a hit passed over for its plane stays for later fragments.  A
// fragment of fMinSliceSize to fMaxSliceSize hits is kept; any other is
// dropped whole, its hits lost.  One empty slice always ends the list.
//
// Separations are |a - b| reduced modulo 2^32 and read as signed 32-bit
// (multipletDistance): times further apart than 2^31 - 1 ticks (33 s, far
// beyond any event) read negative or small and chain as if close.
//
// MultipletFinder::process does a whole event: the hit set of the input
// list less the track hits into "Multiplets", the track hits into
// "MultipletsTrack", and the counts the module sums.
//
//   kelopyx::MultipletFinder finder{{.fMaxPlaneSep = 2, .fMaxTDCSep = 64,
//                                    .fMinSliceSize = 2, .fMaxSliceSize = 20}};
//   finder.addTrackLists(trackLists);           // per track hit-list collection
//   SliceList free, onTracks;
//   auto const counts = finder.process(hits, free, onTracks);

#include "HitSorters/TimeOrder.h"
#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/HitSet.h"

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <vector>

namespace kelopyx {

  using SliceList = std::vector<HitList>;

  // What Multiplet's keys set (MaxPlaneSep, MaxTDCSep, MinSliceSize, MaxSliceSize).
  struct MultipletSettings {
    std::int32_t fMaxPlaneSep{0};
    std::int32_t fMaxTDCSep{0};
    std::uint32_t fMinSliceSize{0};
    std::uint32_t fMaxSliceSize{0};
  };

  // |a - b| modulo 2^32, read as a signed 32-bit number.
  constexpr std::int32_t multipletDistance(std::uint64_t a, std::uint64_t b)
  {
    std::uint64_t const d = a > b ? a - b : b - a;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(d));
  }

  // What one event adds to the module's counters.
  struct MultipletCounts {
    std::size_t hitsTotal{0}; // distinct input hits
    std::size_t hitsIn{0};    // distinct input hits on no track
    std::size_t hitsOut{0};   // hits in the "Multiplets" slices
    std::size_t slicesOut{0}; // "Multiplets" slices, the trailing empty one included
  };

  // The module's end-of-job counters.  64-bit: at some 90,000 hits a
  // milliblock a signed 32-bit hit sum overflows after about 24,000
  // events, a couple of minutes of data taking.
  struct MultipletTotals {
    std::int64_t events{0};
    std::int64_t hitsTotal{0};
    std::int64_t hitsIn{0};
    std::int64_t hitsOut{0};
    std::int64_t slicesOut{0};

    void add(MultipletCounts const& c) noexcept
    {
      ++events;
      hitsTotal += static_cast<std::int64_t>(c.hitsTotal);
      hitsIn += static_cast<std::int64_t>(c.hitsIn);
      hitsOut += static_cast<std::int64_t>(c.hitsOut);
      slicesOut += static_cast<std::int64_t>(c.slicesOut);
    }
  };

  class MultipletFinder {
  public:
    explicit MultipletFinder(MultipletSettings const& settings) : _settings{settings} {}

    MultipletSettings const& settings() const noexcept { return _settings; }

    // Appends the kept fragments of `hits` and then one empty slice to
    // `out`.  With `trace` set, writes "findslices got ..." once and
    // "Sliced: ..." for every fragment, kept or not.
    void findSlices(HitSet const& hits, SliceList& out, std::ostream* trace = nullptr);

    // The track hits of the coming event: process empties it when done.
    HitSet& trackHits() noexcept { return _trackHits; }

    // Chains every set plane by plane whenever the settings allow it, not
    // only crowded ones (for tests: the fragments are the same either way).
    void chainByPlanesAlways(bool always) noexcept { _byPlanesAlways = always; }

    // Adds every list of `lists` to trackHits() in a single add: the same
    // set as adding them one at a time (of equal hits the first stays),
    // but one sort and merge instead of a merge of the whole set per list,
    // which is quadratic over the ~800 track lists of a milliblock.
    void addTrackLists(std::vector<HitList> const& lists);

    // One event: `multiplets` gets the slices of the input hits on no
    // track, `trackMultiplets` those of trackHits() (track hits missing
    // from the input list included).
    MultipletCounts process(HitList const& hits,
                            SliceList& multiplets,
                            SliceList& trackMultiplets,
                            std::ostream* trace = nullptr);

  private:
    // The two ways to the same fragments: the list walked in time order,
    // and plane by plane (for a narrow plane window and times less than
    // 2^31 ticks apart).  Each ends every fragment with endFragment.
    void chainInOrder(HitSet const& hits);
    void chainByPlanes(HitSet const& hits);
    void endFragment(HitSet const& hits, std::ostream* trace);

    MultipletSettings _settings;
    std::ostream* _traceTo{nullptr};      // findSlices' trace while it chains
    bool _byPlanesAlways{false};
    // Kept from event to event so that their memory is reused.
    HitSet _freeHits, _trackHits;
    HitList _gathered;                    // the track lists of one addTrackLists, end to end
    TimeOrderer _orderer;                 // puts them in time order, equal hits as gathered
    std::vector<std::uint32_t> _next;     // the working list: index of the next hit not taken
    std::vector<std::uint32_t> _fragment; // indices of the fragment's hits
    std::vector<std::uint64_t> _time;     // TDC val of each hit of the set chained
    std::vector<std::uint16_t> _plane;    // plane of each
    std::vector<std::uint32_t> _kept;     // the kept fragments' hit indices, end to end
    std::vector<std::size_t> _keptEnds;   // where each kept fragment ends in _kept
    // chainByPlanes: each plane's hits not yet taken (first, next), the
    // fragment's cursor into each plane's list and the hit before it, the
    // fragment that set the cursor, and whether each hit is taken.
    std::vector<std::uint32_t> _planeHead, _nextInPlane, _cursor, _cursorPrev, _stamp;
    std::vector<std::uint8_t> _taken;
  };

} // namespace kelopyx

#endif
