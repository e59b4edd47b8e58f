#include "ClusterProducers/ClusterBuilder.h"

#include "ClusterProducers/ClusterMaker.h"

#include <algorithm>
#include <limits>

namespace kelopyx {

  namespace {

    struct CellRange {
      std::uint16_t low{std::numeric_limits<std::uint16_t>::max()};
      std::uint16_t high{0};
      bool any{false};

      void add(std::uint16_t c)
      {
        low = std::min(low, c);
        high = std::max(high, c);
        any = true;
      }
      std::uint16_t lowOrZero() const { return any ? low : 0; }
      std::uint16_t highOrZero() const { return any ? high : 0; }
      std::int32_t width() const { return any ? std::int32_t{high} - std::int32_t{low} + 1 : 0; }
    };

  } // namespace

  Cluster ClusterFromHits(HitList const& hits)
  {
    if (hits.empty()) return Cluster{};
    CellRange x, y, planes;
    TDC lowt = hits.front().TDC();
    TDC hight = hits.front().TDC();
    std::uint64_t adc = 0;
    for (DAQHit const& h : hits) {
      (h.View().val == 1 ? x : y).add(h.Cell().val);
      planes.add(h.Plane().val);
      if (h.TDC().val < lowt.val) lowt = h.TDC();
      if (h.TDC().val > hight.val) hight = h.TDC();
      adc += h.ADC().val;
    }
    constexpr std::uint64_t kMaxSum = std::numeric_limits<std::uint32_t>::max();
    return ClusterMaker::make({.lowxc = x.lowOrZero(),
                               .lowyc = y.lowOrZero(),
                               .highxc = x.highOrZero(),
                               .highyc = y.highOrZero(),
                               .lowp = planes.low,
                               .highp = planes.high,
                               .lowt = lowt,
                               .hight = hight,
                               .adcsum = static_cast<std::uint32_t>(std::min(adc, kMaxSum)),
                               .widthx = x.width(),
                               .widthy = y.width(),
                               .extent = planes.width()});
  }

  bool IsPairedCluster(HitList const& hits)
  {
    auto const firstOther = std::find_if(hits.begin(), hits.end(), [](DAQHit const& h) { return h.View().val != 1; });
    if (firstOther == hits.begin() || firstOther == hits.end()) return false;
    return std::none_of(firstOther, hits.end(), [](DAQHit const& h) { return h.View().val == 1; });
  }

  BuiltClusters BuildClusters(std::vector<HitList> const& paired, std::size_t minHits)
  {
    BuiltClusters out;
    out.clusters.reserve(paired.size());
    out.hitLists.reserve(paired.size());
    for (HitList const& entry : paired) {
      if (!IsPairedCluster(entry)) {
        ++out.skippedMixed;
        continue;
      }
      if (entry.size() < minHits) {
        ++out.skippedSmall;
        continue;
      }
      out.clusters.push_back(ClusterFromHits(entry));
      out.hitLists.push_back(entry);
    }
    return out;
  }

} // namespace kelopyx
