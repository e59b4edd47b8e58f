#ifndef ExoticsTriggers_BurstMonitor_h
#define ExoticsTriggers_BurstMonitor_h
// The burst monitor's work on one event's slice list, without a job: which
// slices it examines, which of those it selects, and every histogram fill,
// handed to a sink `fill(Histo, double)` (the module's TH1Fs, or a test's
// recorder).
//
// Examined: every slice of the list except a trailing empty slice (the one
// that Multiplet always appends).  A real slice that happens to equal the
// last one is examined like any other, and so is a non-empty last slice.
//
// Selected: an examined slice whose consecutive hits are at most
// MaxPlaneSep planes and MaxTDCSep ticks apart and whose hit count n lies
// in [MinSliceSize, MaxSliceSize].  n is the number of hits: an empty
// slice has n = 0.
//
// Time differences: the histograms show |low 32 bits of the time - low 32
// bits of the previous time| as a signed 32-bit difference (in 64 bits, so
// that -2^31 shows as 2^31); the selection compares the true 64-bit
// distance, so that two hits 2^32 ticks apart are not taken for
// neighbours.  Plane differences are the plain distance between plane
// numbers (no 16-bit wrap when the planes go down).

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace kelopyx::burst {

  struct Cuts {
    std::int32_t maxPlaneSep{0};
    std::int32_t maxTDCSep{0};
    std::uint32_t minSliceSize{0};
    std::uint32_t maxSliceSize{0};
  };

  // The 13 histograms, in booking order.
  enum class Histo : unsigned {
    counter_precut,
    counter,
    adc_all_hits,
    adc_mean,
    adc_sum,
    n_hits_per_slice_precut,
    n_hits_per_slice,
    plane_all_hits,
    cell_all_hits,
    tdc_delta_precut,
    plane_delta_precut,
    tdc_delta,
    plane_delta,
  };
  inline constexpr std::size_t kHistoCount = 13;

  struct HistoBooking {
    std::string_view name;
    std::string_view title;
    unsigned bins;
    double low, high;
  };

  inline constexpr HistoBooking kAdcBin{{}, {}, 4096, 0., 4096.};
  inline constexpr HistoBooking kNBin{{}, {}, 101, 0., 100.};
  inline constexpr HistoBooking kPlaneBin{{}, {}, 1000, 0., 1000.};
  inline constexpr HistoBooking kCellBin{{}, {}, 400, 0., 400.};

  inline constexpr std::string_view kCounterTitle = "Counter (0 = Event, 1 = Slice, 2 = Hit)";

  // Indexed by Histo.
  inline constexpr std::array<HistoBooking, kHistoCount> kHistos{{
    {"counter_precut", kCounterTitle, 3, 0., 3.},
    {"counter", kCounterTitle, 3, 0., 3.},
    {"adc_all_hits", "ADC Distribution of All Hits", kAdcBin.bins, kAdcBin.low, kAdcBin.high},
    {"adc_mean", "Mean ADC per Slice", kAdcBin.bins, kAdcBin.low, kAdcBin.high},
    {"adc_sum", "Summed ADC per Slice", kAdcBin.bins, kAdcBin.low, kAdcBin.high},
    {"n_hits_per_slice_precut", "Number of Hits per Slice", kNBin.bins, kNBin.low, kNBin.high},
    {"n_hits_per_slice", "Number of Hits per Slice", kNBin.bins, kNBin.low, kNBin.high},
    {"plane_all_hits", "Plane of All Hits", kPlaneBin.bins, kPlaneBin.low, kPlaneBin.high},
    {"cell_all_hits", "Cell of All Hits", kCellBin.bins, kCellBin.low, kCellBin.high},
    {"tdc_delta_precut", "TDC Difference Between Hits", kNBin.bins, kNBin.low, kNBin.high},
    {"plane_delta_precut", "Plane Difference Between Hits", kNBin.bins, kNBin.low, kNBin.high},
    {"tdc_delta", "TDC Difference Between Hits", kNBin.bins, kNBin.low, kNBin.high},
    {"plane_delta", "Plane Difference Between Hits", kNBin.bins, kNBin.low, kNBin.high},
  }};

  inline constexpr HistoBooking const& booking(Histo h) { return kHistos[static_cast<std::size_t>(h)]; }

  // From one hit to the next in a slice.
  struct HitStep {
    std::int64_t tdcShown;   // |signed 32-bit difference of the low time words|, for the histograms
    std::uint64_t tdcTrue;   // the true distance in ticks, for the selection
    std::int32_t planeDelta; // |plane - previous plane|
  };

  HitStep stepBetween(DAQHit const& previous, DAQHit const& hit);

  // Whether `step` keeps a slice: planeDelta <= maxPlaneSep and tdcTrue <=
  // maxTDCSep (a negative limit keeps nothing).
  bool withinReach(Cuts const& cuts, HitStep const& step);

  // Whether slice `index` of `slices` is examined (not the trailing empty
  // slice).
  bool examined(std::vector<HitList> const& slices, std::size_t index);

  // The event fills, made before the slice list is used.
  template <class Fill>
  void countEvent(Fill&& fill)
  {
    fill(Histo::counter, 0.);
    fill(Histo::counter_precut, 0.);
  }

  // Examines, selects and fills for every slice of one event; returns the
  // number of selected slices.
  template <class Fill>
  std::size_t monitorSlices(Cuts const& cuts, std::vector<HitList> const& slices, Fill&& fill)
  {
    std::size_t selected = 0;
    for (std::size_t s = 0; s != slices.size(); ++s) {
      if (!examined(slices, s)) continue;
      HitList const& slice = slices[s];
      fill(Histo::counter_precut, 1.);
      double adcSum = 0.;
      bool keep = true;
      for (std::size_t i = 0; i != slice.size(); ++i) {
        DAQHit const& hit = slice[i];
        fill(Histo::adc_all_hits, static_cast<double>(hit.ADC().val));
        adcSum += hit.ADC().val;
        fill(Histo::counter_precut, 2.);
        fill(Histo::plane_all_hits, static_cast<double>(hit.Plane().val));
        fill(Histo::cell_all_hits, static_cast<double>(hit.Cell().val));
        if (i == 0) continue;
        HitStep const step = stepBetween(slice[i - 1], hit);
        fill(Histo::plane_delta_precut, static_cast<double>(step.planeDelta));
        fill(Histo::tdc_delta_precut, static_cast<double>(step.tdcShown));
        if (!withinReach(cuts, step)) keep = false;
      }
      std::uint64_t const n = slice.size();
      if (keep && cuts.minSliceSize <= n && n <= cuts.maxSliceSize) {
        ++selected;
        fill(Histo::counter, 1.);
        for (std::size_t i = 0; i != slice.size(); ++i) {
          fill(Histo::counter, 2.);
          if (i == 0) continue;
          HitStep const step = stepBetween(slice[i - 1], slice[i]);
          fill(Histo::plane_delta, static_cast<double>(step.planeDelta));
          fill(Histo::tdc_delta, static_cast<double>(step.tdcShown));
        }
        fill(Histo::n_hits_per_slice, static_cast<double>(n));
      }
      double const adcMean = n == 0 ? 0. : adcSum / static_cast<double>(n);
      fill(Histo::adc_mean, adcMean);
      fill(Histo::adc_sum, adcSum);
      fill(Histo::n_hits_per_slice_precut, static_cast<double>(n));
    }
    return selected;
  }

  template <class Fill>
  std::size_t monitorEvent(Cuts const& cuts, std::vector<HitList> const& slices, Fill&& fill)
  {
    countEvent(fill);
    return monitorSlices(cuts, slices, fill);
  }

} // namespace kelopyx::burst

#endif
