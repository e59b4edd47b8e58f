/*
 * Builds a synthetic list of far-detector hits: uniform noise first, then track-like clusters, the
 * whole put into the requested order at the end. One generator, seeded from the settings, feeds
 * noise, clusters and ordering in turn, so adding, removing or moving a draw changes everything
 * drawn after it for the same seed.
 */
#include "testing/HitGenerator.h"

#include "PYXBaseDataProducts/CompareDAQHit.h"

#include "loom/Loom.h"

#include <algorithm>
#include <random>
#include <stdexcept>
#include <tuple>
#include <vector>

namespace kelopyx::testing {

  HitOrder hitOrderFromName(std::string const& name)
  {
    if (name == "shuffled") return HitOrder::shuffled;
    if (name == "dcm_runs") return HitOrder::dcm_runs;
    if (name == "time") return HitOrder::time;
    throw std::invalid_argument("unknown hit order '" + name + "' (shuffled, dcm_runs or time)");
  }

  // The subtraction is unsigned: 1 becomes 0, and a value of 0 would wrap to the largest 32-bit
  // number.
  std::uint32_t globalDCM(DAQHit const& hit) { return hit.getDCM().val - 1u; }

  namespace {

    using Rng = std::mt19937_64;

    std::uint64_t uniform(Rng& rng, std::uint64_t lo, std::uint64_t hi) // [lo, hi]
    {
      return std::uniform_int_distribution<std::uint64_t>{lo, hi}(rng);
    }

    // A full-detector hit on plane p, cell c.
    DAQHit farHit(loom::Loom const& map, std::uint32_t p, std::uint32_t c, std::uint16_t adc, std::uint64_t t)
    {
      auto const where = map.locate(p, c);
      if (!where) throw std::logic_error("HitGenerator: no readout for a plane or cell of the detector");
      auto const channel = map.encodeDChan(loom::kFAR_DET, where->diblock, where->dcm, where->feb, where->pixel);
      return DAQHit{loom::kFAR_DET, channel, ADC{adc}, TDC{t}};
    }

    // A track-like run of hits: consecutive planes, cells along a line.
    void addCluster(HitList& out, loom::Loom const& map, Rng& rng, MilliblockSettings const& settings)
    {
      std::size_t const mean = settings.cluster_hits;
      // Integer quarters bound the size: a mean of 100 gives 75 to 125 hits, and a mean below 4
      // gives exactly the mean.
      std::size_t const n = static_cast<std::size_t>(uniform(rng, mean - mean / 4, mean + mean / 4));
      // Leaves room for the cluster's duration before the span ends. This needs makeMilliblock's
      // check that the span exceeds the duration; otherwise the bounds would be reversed.
      std::uint64_t const t0 = uniform(rng, settings.start_time, settings.start_time + settings.time_span - settings.cluster_duration);
      std::uint32_t const planes = loom::kFD_NUM_PLANES, cells = loom::kFD_NUM_CELLS;
      std::uint32_t const length = static_cast<std::uint32_t>(std::min<std::size_t>(n, planes));
      // The last plane used is p0 + length - 1, so this upper bound keeps it inside the detector.
      std::uint32_t const p0 = static_cast<std::uint32_t>(uniform(rng, 0, planes - length));
      double const c0 = static_cast<double>(uniform(rng, 0, cells - 1));
      double const slope = std::uniform_real_distribution<double>{-1.5, 1.5}(rng);
      for (std::size_t k = 0; k < n; ++k) {
        // A cluster with more hits than planes starts again at its first plane and follows the
        // same line. With no hits the loop is skipped, so length is never a zero divisor.
        std::uint32_t const step = static_cast<std::uint32_t>(k % length);
        double const along = c0 + slope * step + static_cast<double>(uniform(rng, 0, 2)) - 1.0;
        // Clamping comes before the cast because converting a negative double to unsigned is
        // undefined. With c0 10, slope 0.5, step 3 and a jitter draw of 2, along is 12.5 and the
        // cell is 12.
        std::uint32_t const c = static_cast<std::uint32_t>(std::clamp(along, 0.0, double(cells - 1)));
        auto const adc = static_cast<std::uint16_t>(uniform(rng, 100, 1500));
        out.push_back(farHit(map, p0 + step, c, adc, t0 + uniform(rng, 0, settings.cluster_duration)));
      }
    }

  } // namespace

  HitList makeMilliblock(MilliblockSettings const& settings)
  {
    // A zero span would put the upper bound of the noise times below the lower one.
    if (settings.time_span == 0) throw std::invalid_argument("makeMilliblock: time_span must be above 0");
    if (settings.clusters > 0 && settings.time_span <= settings.cluster_duration)
      throw std::invalid_argument("makeMilliblock: time_span must exceed cluster_duration");

    loom::Loom const& map = loom::Loom::getInstance(loom::kFAR_DET);
    Rng rng{settings.seed};
    HitList hits;
    // Reserves for the largest size each cluster can draw, so adding hits does not reallocate.
    hits.reserve(settings.noise_hits + settings.clusters * (settings.cluster_hits + settings.cluster_hits / 4));
    for (std::size_t i = 0; i < settings.noise_hits; ++i) {
      auto const p = static_cast<std::uint32_t>(uniform(rng, 0, loom::kFD_NUM_PLANES - 1));
      auto const c = static_cast<std::uint32_t>(uniform(rng, 0, loom::kFD_NUM_CELLS - 1));
      auto const adc = static_cast<std::uint16_t>(uniform(rng, 20, 200));
      hits.push_back(farHit(map, p, c, adc, uniform(rng, settings.start_time, settings.start_time + settings.time_span - 1)));
    }
    for (std::size_t i = 0; i < settings.clusters; ++i)
      addCluster(hits, map, rng, settings);

    switch (settings.order) {
    case HitOrder::shuffled:
      std::shuffle(hits.begin(), hits.end(), rng);
      break;
    case HitOrder::time:
      std::sort(hits.begin(), hits.end(), CompareDAQHit<TDC>{});
      break;
    case HitOrder::dcm_runs: {
      // (DCM, microslice, random draw) for each hit, then that order.
      std::vector<std::tuple<std::uint32_t, std::uint64_t, std::uint64_t, std::size_t>> keys;
      keys.reserve(hits.size());
      // The shift groups times by 64 ticks: 63 falls in group 0 and 130 in group 2. Hits within a
      // group are in random order, and the index both settles equal draws and leads back to the
      // hit.
      for (std::size_t i = 0; i < hits.size(); ++i)
        keys.emplace_back(globalDCM(hits[i]), hits[i].TDC().val >> 6, rng(), i);
      std::sort(keys.begin(), keys.end());
      HitList runs;
      runs.reserve(hits.size());
      for (auto const& k : keys)
        runs.push_back(hits[std::get<3>(k)]);
      hits.swap(runs);
      break;
    }
    }
    return hits;
  }

} // namespace kelopyx::testing
