#ifndef bench_SlicingMilliblocks_h
#define bench_SlicingMilliblocks_h
// The made-up milliblocks of the slicing benchmarks (bench_time_windows,
// bench_plane_gaps): `scale` x 5 ms of full-detector hits, about 90,000 a
// 5 ms (detector noise and clusters of 75 hits), in runs of one DCM each as
// the input source delivers them.

#include "PYXBaseDataProducts/HitList.h"
#include "testing/HitGenerator.h"

#include <cstddef>

namespace kelopyx::testing {

  inline HitList slicingMilliblock(int scale)
  {
    MilliblockSettings settings;
    auto const k = static_cast<std::size_t>(scale);
    settings.time_span = 320000 * k;
    settings.noise_hits = 45000 * k;
    settings.clusters = 600 * k;
    settings.cluster_hits = 75;
    settings.cluster_duration = 12;
    settings.seed = 90210 + k;
    settings.order = HitOrder::dcm_runs;
    return makeMilliblock(settings);
  }

} // namespace kelopyx::testing

#endif
