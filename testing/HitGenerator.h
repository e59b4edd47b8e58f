#ifndef testing_HitGenerator_h
#define testing_HitGenerator_h
// Made-up milliblocks of full-detector hits for tests, demonstrations and
// benchmarks: uniform noise over the whole detector plus clusters of
// activity (short track-like runs of hits over consecutive planes, all
// within a few ticks), delivered in one of three orders:
//
//   shuffled  every hit anywhere (no time order at all)
//   dcm_runs  as the DAQ delivers a milliblock: one run of hits per DCM,
//             the runs one after another in DCM order, each run ordered by
//             microslice (64 ticks) with the hits of a microslice in no
//             particular order
//   time      in time order (CompareDAQHit<TDC>)
//
// Hits are made through the full detector's channel map (loom::kFAR_DET),
// so plane, cell, view and DCM are consistent.  The same settings and seed
// give the same hits.

#include "PYXBaseDataProducts/HitList.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelopyx::testing {

  enum class HitOrder { shuffled, dcm_runs, time };

  // "shuffled", "dcm_runs" or "time"; std::invalid_argument otherwise.
  HitOrder hitOrderFromName(std::string const& name);

  struct MilliblockSettings {
    std::uint64_t start_time{0};
    std::uint64_t time_span{320000}; // ticks; 5 ms of the 64 MHz clock
    std::size_t noise_hits{3000};
    std::size_t clusters{10};
    std::size_t cluster_hits{80};       // mean hits of a cluster (+-25%)
    std::uint64_t cluster_duration{12}; // ticks over which a cluster's hits spread
    std::uint64_t seed{1};
    HitOrder order{HitOrder::shuffled};
  };

  // About noise_hits + clusters * cluster_hits hits with times in
  // [start_time, start_time + time_span).  std::invalid_argument when
  // time_span is 0 or shorter than cluster_duration while clusters > 0.
  HitList makeMilliblock(MilliblockSettings const& settings);

  // The global DCM number (0-179) that reads a full-detector hit.
  std::uint32_t globalDCM(DAQHit const& hit);

} // namespace kelopyx::testing

#endif
