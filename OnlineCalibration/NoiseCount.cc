#include "OnlineCalibration/NoiseCount.h"

#include "HitSorters/TimeOrder.h"

#include "TH2I.h"

namespace kelopyx::calib {

  HitList const& NoiseCount::collectTrackHits(TrackHitLists const& tracks)
  {
    _trackHits.clear();
    for (HitList const& track : tracks)
      _trackHits.insert(_trackHits.end(), track.begin(), track.end());
    // In time order (a radix sort), so that substract walks the free set
    // forward in small steps instead of jumping from track to track.
    sortByTime(_trackHits);
    return _trackHits;
  }

  HitSet const& NoiseCount::makeFreeHits(HitList const& hits)
  {
    _freeHits.clear();
    _freeHits.add(hits);
    _freeHits.substract(_trackHits);
    return _freeHits;
  }

  NoiseCount::Tally NoiseCount::countInto(BASINHitMap& map) const
  {
    Tally t;
    for (DAQHit const& hit : _freeHits) {
      if (!BASINHitMap::contains(hit)) {
        ++t.skipped;
        continue;
      }
      ++map[hit];
      ++t.counted;
    }
    return t;
  }

  double fillNoiseHisto(BASINHitMap const& map, TH2I& h)
  {
    for (std::uint64_t c = 0; c < BASINHitMap::Ncells; ++c)
      for (std::uint64_t p = 0; p < BASINHitMap::Nplanes; ++p)
        h.SetBinContent(static_cast<int>(p + 1), static_cast<int>(c + 1),
                        map.at(Plane{static_cast<std::uint16_t>(p)}, Cell{static_cast<std::uint16_t>(c)}));
    return h.Integral();
  }

} // namespace kelopyx::calib
