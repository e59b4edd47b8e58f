#include "ExoticsTriggers/FastMonopoleSelect.h"

#include "quill/TriggerIDs.h"

#include <algorithm>
#include <cassert>

namespace kelopyx::fastmm {

  void edgeTest(SliceSummary& s, std::int32_t v, std::int32_t lo, std::int32_t hi, std::int32_t d,
                std::int32_t rlo, std::int32_t rhi) noexcept
  {
    if (s.PassThrough) return;
    // The bounds in 64 bits: lo + d and hi - d cannot overflow.
    std::int64_t const low = std::int64_t{lo} + d;
    std::int64_t const high = std::int64_t{hi} - d;
    if (!s.Intrusion) {
      if (v < low) {
        s.entry_id = rlo;
        s.Intrusion = true;
      }
      else if (v > high) {
        s.entry_id = rhi;
        s.Intrusion = true;
      }
      return;
    }
    if (v < low) {
      if (s.entry_id != rlo) s.PassThrough = true;
    }
    else if (v > high && s.entry_id != rhi)
      s.PassThrough = true;
  }

  SliceSummary summarizeSlice(Cuts const& cuts, HitList const& slice) noexcept
  {
    SliceSummary s;
    s.nb_hits = static_cast<std::int64_t>(slice.size());
    for (DAQHit const& hit : slice) {
      std::int32_t const adc = hit.ADC().val;
      if (adc > cuts.ADCthr) ++s.nb_high;
      s.ADC_sum += adc;
      std::int32_t const plane = hit.Plane().val;
      std::int32_t const cell = hit.Cell().val;
      std::uint64_t const time = hit.TDC().val;
      if (hit.View().val == 1) {
        ++s.nx;
        s.PX_max = std::max(s.PX_max, plane);
        s.PX_min = std::min(s.PX_min, plane);
        s.TX_max = std::max(s.TX_max, time);
        s.TX_min = std::min(s.TX_min, time);
        edgeTest(s, cell, cuts.xMin, cuts.xMax, cuts.deltx, kLowX, kHighX);
      }
      else {
        ++s.ny;
        s.PY_max = std::max(s.PY_max, plane);
        s.PY_min = std::min(s.PY_min, plane);
        s.TY_max = std::max(s.TY_max, time);
        s.TY_min = std::min(s.TY_min, time);
        edgeTest(s, cell, cuts.yMin, cuts.yMax, cuts.delty, kLowY, kHighY);
      }
      edgeTest(s, plane, cuts.zMin, cuts.zMax, cuts.deltz, kLowPlane, kHighPlane);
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
    if (!(s.nx > 2 && s.ny > 2)) return Verdict::views;
    if (!s.PassThrough) return Verdict::through;
    if (!(std::int64_t{std::min(s.PX_max, s.PY_max)} >= std::int64_t{std::max(s.PX_min, s.PY_min)} + cuts.sigmaP))
      return Verdict::planes;
    if (!(std::min(s.TX_max, s.TY_max) >= std::max(s.TX_min, s.TY_min))) return Verdict::times;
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
    if (summary) *summary = s;
    return judgeSlice(cuts, s);
  }

  bool passesPrescale(std::uint32_t count, std::uint32_t prescale) noexcept
  {
    assert(prescale >= 1);
    return count % prescale == prescale - 1;
  }

  TriggerDecision decisionFor(SliceSummary const& s, std::uint32_t prescale)
  {
    std::uint64_t const start = s.start();
    std::uint32_t const dT = static_cast<std::uint32_t>(s.end() - start);
    return TriggerDecision{TDC{start}, TDC{std::uint64_t{dT}}, quill::TRIG_ID_DATA_FASTMONO, prescale, 0};
  }

} // namespace kelopyx::fastmm
