#ifndef PYXBaseDataProducts_Cluster_h
#define PYXBaseDataProducts_Cluster_h
// kelopyx::Cluster: the extent of a hit cluster: cell ranges in both views,
// plane range, time range, ADC sum, widths and extent.  Clusters come from
// a producer outside this package, with their hit lists and a
// cluster-to-hit-list association; here they are only read.
//
// Within the trigger only the default constructor (for persistence) and the
// accessors are used.  Whoever fills clusters (the outside producer, our
// tests) does so through kelopyx::ClusterMaker: this header only names it a
// friend and does not define it, so the record keeps exactly its members
// and no filling interface of ours is imposed on the producer.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/PersistFields.h"

#include <cstdint>

namespace kelopyx {

  struct ClusterMaker;

  class Cluster {
  public:
    // Every bound, the ADC sum, both widths and the extent 0.
    Cluster();

    kelopyx::Cell const& LowCellX() const { return _lowxc; }
    kelopyx::Cell const& LowCellY() const { return _lowyc; }
    kelopyx::Cell const& HighCellX() const { return _highxc; }
    kelopyx::Cell const& HighCellY() const { return _highyc; }
    kelopyx::Plane const& LowPlane() const { return _lowp; }
    kelopyx::Plane const& HighPlane() const { return _highp; }
    kelopyx::TDC const& EarliestTDC() const { return _lowt; }
    kelopyx::TDC const& LatestTDC() const { return _hight; }
    std::uint32_t const& TotalADC() const { return _adcsum; }
    std::int32_t const& WidthX() const { return _widthx; }
    std::int32_t const& WidthY() const { return _widthy; }
    std::int32_t const& Extent() const { return _extent; }

    // WidthX * WidthY * Extent in signed 32-bit arithmetic (wrapping on
    // overflow rather than leaving it undefined), as a float.
    float Volume() const;

  private:
    friend struct ClusterMaker;
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    kelopyx::Cell _lowxc;
    kelopyx::Cell _lowyc;
    kelopyx::Cell _highxc;
    kelopyx::Cell _highyc;
    kelopyx::Plane _lowp;
    kelopyx::Plane _highp;
    kelopyx::TDC _lowt;
    kelopyx::TDC _hight;
    std::uint32_t _adcsum;
    std::int32_t _widthx;
    std::int32_t _widthy;
    std::int32_t _extent;
  };

} // namespace kelopyx

#endif
