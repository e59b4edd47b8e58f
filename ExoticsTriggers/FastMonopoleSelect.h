#ifndef ExoticsTriggers_FastMonopoleSelect_h
#define ExoticsTriggers_FastMonopoleSelect_h
// The fast-monopole selection behind kelopyx::FastMMTrigger, callable
// without a framework job.
//
// A fast magnetic monopole crosses the whole detector in a straight line and
// ionises far more than a muon.  Each slice is judged by itself from cheap
// whole-slice statistics gathered in one pass over its hits (summarizeSlice):
//
//   nx, ny          hits of the X view (view 1) and of any other view
//   PX_*, PY_*      the plane range of each view
//   TX_*, TY_*      the time range (TDC ticks) of each view, from that
//                   view's own hits
//   ADC_sum         the sum of the pulse heights
//   nb_high         hits with a pulse height strictly above ADC_thr
//   PassThrough     the hits touch the outer margins of two regions
//
// The outer margins (edge test): a value v (cell or plane) lies in the low
// margin when v < lo + d and in the high one when v > hi - d; a value at
// exactly lo + d or hi - d lies in neither.  The first hit in any margin
// records its region (1/2 low/high X cells, 3/4 low/high Y cells, 5/6
// low/high planes) as entry_id; a later test that finds a margin of another
// region makes the slice a pass-through.  A hit is tested on its cell (X or
// Y regions) and then on its plane, so one hit in a cell margin and a plane
// margin is a pass-through by itself.
//
// judgeSlice then tests, in this order, and names the first test that fails:
//   views      nx > 2 and ny > 2
//   through    PassThrough
//   planes     min(PX_max, PY_max) >= max(PX_min, PY_min) + sigma_P
//   times      min(TX_max, TY_max) >= max(TX_min, TY_min)
//   adcSum     ADC_sum > mean_ADCthr * nb_hits
//   highHits   nb_high > N_sh
// A value equal to its cut fails the strict tests (adcSum, highHits) and
// passes the others.  The sums, products and edge bounds are computed in
// 64 bits, so no configuration or slice can overflow them; for values that
// fit in 32 bits the comparisons are the same.
//
// An accepted slice spans min(TX_min, TY_min) to max(TX_max, TY_max); its
// decision (decisionFor) starts at the earlier, lasts the low 32 bits of
// the difference, mask TRIG_ID_DATA_FASTMONO, extra information 0.
//
// The time ranges are each view's own: the slices usually stand in plane
// order, and a range seeded from the slice's first and last hit whatever
// their view would let one view's times widen the other's.

#include "PYXBaseDataProducts/HitList.h"
#include "PYXBaseDataProducts/TriggerDecision.h"

#include <cstdint>
#include <string_view>

namespace kelopyx::fastmm {

  struct Cuts {
    std::int32_t ADCthr{0};     // ADC_thr: a hit above this is a high hit
    std::int32_t meanADCthr{0}; // mean_ADCthr: ADC_sum must exceed this times the hit count
    std::int32_t xMin{0}, xMax{0};
    std::int32_t yMin{0}, yMax{0};
    std::int32_t zMin{0}, zMax{0};
    std::int32_t deltx{0}, delty{0}, deltz{0}; // widths of the outer margins
    std::int32_t Nsh{0};                       // N_sh: strictly more high hits than this
    std::int32_t sigmaP{0};                    // sigma_P: planes the views must share
  };

  // Plane extremes of a view before its first hit.
  inline constexpr std::int32_t kNoPlaneMax = 0;
  inline constexpr std::int32_t kNoPlaneMin = 99999;

  // Outer regions of the edge test; none before the first margin hit.
  enum Region : std::int32_t { kNoRegion = 0, kLowX = 1, kHighX = 2, kLowY = 3, kHighY = 4, kLowPlane = 5, kHighPlane = 6 };

  // What one pass over a slice gathers.  A view without hits keeps plane
  // extremes kNoPlaneMax / kNoPlaneMin and time extremes max 0, min the
  // largest 64-bit value.
  struct SliceSummary {
    std::int64_t nb_hits{0};
    std::int64_t nx{0}, ny{0};
    std::int64_t nb_high{0};
    std::int64_t ADC_sum{0};
    std::int32_t PX_max{kNoPlaneMax}, PY_max{kNoPlaneMax};
    std::int32_t PX_min{kNoPlaneMin}, PY_min{kNoPlaneMin};
    std::uint64_t TX_max{0}, TY_max{0};
    std::uint64_t TX_min{UINT64_MAX}, TY_min{UINT64_MAX};
    std::int32_t entry_id{kNoRegion};
    bool Intrusion{false};
    bool PassThrough{false};

    std::uint64_t start() const noexcept { return TX_min < TY_min ? TX_min : TY_min; }
    std::uint64_t end() const noexcept { return TX_max > TY_max ? TX_max : TY_max; }
  };

  // The edge test of one value: updates entry_id, Intrusion and PassThrough.
  void edgeTest(SliceSummary& s, std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t d,
                std::int32_t rlo, std::int32_t rhi) noexcept;

  // One pass over the slice's hits, in their order.
  SliceSummary summarizeSlice(Cuts const& cuts, HitList const& slice) noexcept;

  // The tests in their order; a slice's verdict is the first it fails, or
  // accepted.  An empty slice is `empty` and fails before any test.
  enum class Verdict : std::uint8_t { empty, views, through, planes, times, adcSum, highHits, accepted };
  std::string_view verdictName(Verdict v) noexcept;

  Verdict judgeSlice(Cuts const& cuts, SliceSummary const& s) noexcept;

  // summarizeSlice then judgeSlice; `summary` (when given) receives the
  // pass's values.
  Verdict selectSlice(Cuts const& cuts, HitList const& slice, SliceSummary* summary = nullptr) noexcept;

  // Whether accepted slice number `count` of the job (counting from 1,
  // wrapping at 2^32) gives a decision: count % prescale == prescale - 1,
  // the 2nd, 5th, 8th, ... for 3 and every one for 1.  prescale must be at
  // least 1.
  bool passesPrescale(std::uint32_t count, std::uint32_t prescale) noexcept;

  // The decision of an accepted slice.
  TriggerDecision decisionFor(SliceSummary const& s, std::uint32_t prescale);

} // namespace kelopyx::fastmm

#endif
