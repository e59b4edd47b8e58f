/*
 * Measures the step between neighbouring hits, judges it against the cuts and decides which slices
 * count; the functions keep no state.
 */
#include "ExoticsTriggers/BurstMonitor.h"

namespace kelopyx::burst {

  HitStep stepBetween(DAQHit const& previous, DAQHit const& hit)
  {
    std::uint64_t const t = hit.TDC().val;
    std::uint64_t const p = previous.TDC().val;
    // The low words' difference as a signed 32-bit number, its size taken
    // in 64 bits (|-2^31| does not fit 32).
    auto const low = static_cast<std::int32_t>(static_cast<std::uint32_t>(t) - static_cast<std::uint32_t>(p));
    // Times 2^32 + 5 and 3 show 2 here, while the true distance is 2^32 + 2.
    std::int64_t const shown = low < 0 ? -static_cast<std::int64_t>(low) : low;
    std::int32_t const dp = static_cast<std::int32_t>(hit.Plane().val) - static_cast<std::int32_t>(previous.Plane().val);
    return {shown, t > p ? t - p : p - t, dp < 0 ? -dp : dp};
  }

  bool withinReach(Cuts const& cuts, HitStep const& step)
  {
    if (step.planeDelta > cuts.maxPlaneSep) return false;
    // Must precede the cast below, which would turn a negative limit into a huge one.
    if (cuts.maxTDCSep < 0) return false;
    return step.tdcTrue <= static_cast<std::uint64_t>(cuts.maxTDCSep);
  }

  bool examined(std::vector<HitList> const& slices, std::size_t index)
  {
    return index + 1 != slices.size() || !slices[index].empty();
  }

} // namespace kelopyx::burst
