/*
 * Turns the hits of one slice into a verdict and, for an accepted slice, into a trigger decision.
 * selectSlice drives the work: summarizeSlice fills a SliceSummary in a single pass, and
 * judgeSlice reads only that summary and the cuts. The prescale and the decision are separate
 * steps for the caller, which keeps the running count of accepted slices. Nothing here holds state
 * between slices.
 */
#include "ExoticsTriggers/FastMonopoleSelect.h"

#include "quill/TriggerIDs.h"

#include <algorithm>
#include <cassert>

namespace kelopyx::fastmm {

  namespace {

    // One margin of the edge test with its bounds worked out: a value below
    // `low` lies in region `rlo`, above `high` in region `rhi`.
    struct Margin {
      std::int64_t low, high;
      std::int32_t rlo, rhi;
      // The bounds in 64 bits: lo + d and hi - d cannot overflow.
      Margin(std::int32_t lo, std::int32_t hi, std::int32_t d, std::int32_t rlo, std::int32_t rhi)
        : low{std::int64_t{lo} + d}, high{std::int64_t{hi} - d}, rlo{rlo}, rhi{rhi}
      {}
    };

    // The edge test of one value once PassThrough is known to be false.
    inline void edgeStep(SliceSummary& s, std::int64_t v, Margin const& m) noexcept
    {
      // The first margin hit fixes entry_id for good. With bounds 0 and 383 and width 10, low is
      // 10 and high is 373: cell 5 records kLowX, a later cell 7 changes nothing, and cell 380
      // completes the pass-through.
      if (!s.Intrusion) {
        if (v < m.low) {
          s.entry_id = m.rlo;
          s.Intrusion = true;
        }
        else if (v > m.high) {
          s.entry_id = m.rhi;
          s.Intrusion = true;
        }
        return;
      }
      if (v < m.low) {
        if (s.entry_id != m.rlo) s.PassThrough = true;
      }
      else if (v > m.high && s.entry_id != m.rhi)
        s.PassThrough = true;
    }

  } // namespace

  void edgeTest(SliceSummary& s, std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t d,
                std::int32_t rlo, std::int32_t rhi) noexcept
  {
    if (!s.PassThrough) edgeStep(s, v, Margin{lo, hi, d, rlo, rhi});
  }

  SliceSummary summarizeSlice(Cuts const& cuts, HitList const& slice) noexcept
  {
    Margin const x{cuts.xMin, cuts.xMax, cuts.deltx, kLowX, kHighX};
    Margin const y{cuts.yMin, cuts.yMax, cuts.delty, kLowY, kHighY};
    Margin const z{cuts.zMin, cuts.zMax, cuts.deltz, kLowPlane, kHighPlane};
    SliceSummary s;
    s.nb_hits = static_cast<std::int64_t>(slice.size());
    for (DAQHit const& hit : slice) {
      std::int32_t const adc = hit.ADC().val;
      if (adc > cuts.ADCthr) ++s.nb_high;
      s.ADC_sum += adc;
      std::int32_t const plane = hit.Plane().val;
      std::int32_t const cell = hit.Cell().val;
      std::uint64_t const time = hit.TDC().val;
      bool const xView = hit.View().val == 1;
      if (xView) {
        ++s.nx;
        s.PX_max = std::max(s.PX_max, plane);
        s.PX_min = std::min(s.PX_min, plane);
        s.TX_max = std::max(s.TX_max, time);
        s.TX_min = std::min(s.TX_min, time);
      }
      else {
        ++s.ny;
        s.PY_max = std::max(s.PY_max, plane);
        s.PY_min = std::min(s.PY_min, plane);
        s.TY_max = std::max(s.TY_max, time);
        s.TY_min = std::min(s.TY_min, time);
      }
      // The cell's margin, then the plane's; a pass through ends both.
      if (s.PassThrough) continue;
      // The skip above stands after the counts, sums and ranges, because those need the whole
      // slice even once the edge test is settled.
      edgeStep(s, cell, xView ? x : y);
      if (!s.PassThrough) edgeStep(s, plane, z);
    }
    return s;
  }

  std::string_view verdictName(Verdict v) noexcept
  {
    switch (v) {
    case Verdict::empty: return "empty";
    case Verdict::views: return "views";
    case Verdict::through: return "through";
    case Verdict::planes: return "planes";
    case Verdict::times: return "times";
    case Verdict::adcSum: return "adcSum";
    case Verdict::highHits: return "highHits";
    case Verdict::accepted: return "accepted";
    }
    return "?";
  }

  Verdict judgeSlice(Cuts const& cuts, SliceSummary const& s) noexcept
  {
    if (s.nb_hits == 0) return Verdict::empty;
    // This also guarantees that the ranges compared below come from real hits and not from their
    // starting extremes.
    if (!(s.nx > 2 && s.ny > 2)) return Verdict::views;
    if (!s.PassThrough) return Verdict::through;
    // With X planes 100 to 300 and sigmaP 10, a Y range starting at 290 and reaching past 300
    // passes (300 >= 300); one starting at 291 fails.
    if (!(std::int64_t{std::min(s.PX_max, s.PY_max)} >= std::int64_t{std::max(s.PX_min, s.PY_min)} + cuts.sigmaP))
      return Verdict::planes;
    if (!(std::min(s.TX_max, s.TY_max) >= std::max(s.TX_min, s.TY_min))) return Verdict::times;
    // Multiplying avoids the rounding of an integer mean: for a cut of 600 and 4 hits, a sum of
    // 2401 passes, though 2401 / 4 would truncate to 600.
    if (!(s.ADC_sum > std::int64_t{cuts.meanADCthr} * s.nb_hits)) return Verdict::adcSum;
    if (!(s.nb_high > cuts.Nsh)) return Verdict::highHits;
    return Verdict::accepted;
  }

  Verdict selectSlice(Cuts const& cuts, HitList const& slice, SliceSummary* summary) noexcept
  {
    if (slice.empty()) {
      if (summary) *summary = SliceSummary{};
      return Verdict::empty;
    }
    SliceSummary const s = summarizeSlice(cuts, slice);
    // Stored before judging, so a rejected slice's values reach the caller too.
    if (summary) *summary = s;
    return judgeSlice(cuts, s);
  }

  bool passesPrescale(std::uint32_t count, std::uint32_t prescale) noexcept
  {
    // Builds with NDEBUG drop this check, and a modulo by 0 is undefined; readFastMMTriggerConfig
    // refuses 0 beforehand.
    assert(prescale >= 1);
    return count % prescale == prescale - 1;
  }

  TriggerDecision decisionFor(SliceSummary const& s, std::uint32_t prescale)
  {
    std::uint64_t const start = s.start();
    // Keeps the low 32 bits only: a span of 2^32 + 5 ticks becomes 5.
    std::uint32_t const dT = static_cast<std::uint32_t>(s.end() - start);
    return TriggerDecision{TDC{start}, TDC{std::uint64_t{dT}}, quill::TRIG_ID_DATA_FASTMONO, prescale, 0};
  }

} // namespace kelopyx::fastmm
