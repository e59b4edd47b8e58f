#ifndef ClusterProducers_ClusterMaker_h
#define ClusterProducers_ClusterMaker_h
// kelopyx::ClusterMaker: the one definition of the friend that
// kelopyx::Cluster names, through which clusters get their values.  Our
// cluster producer (ClusterBuilder.h) and the tests use it; define no other.
//
//   auto c = kelopyx::ClusterMaker::make({.widthx = 3, .widthy = 4, .extent = 5});

#include "PYXBaseDataProducts/Cluster.h"

#include <cstdint>

namespace kelopyx {

  struct ClusterMaker {
    // The members in the record's order; everything not named is 0.
    struct Fields {
      std::uint16_t lowxc = 0;
      std::uint16_t lowyc = 0;
      std::uint16_t highxc = 0;
      std::uint16_t highyc = 0;
      std::uint16_t lowp = 0;
      std::uint16_t highp = 0;
      TDC lowt = 0;
      TDC hight = 0;
      std::uint32_t adcsum = 0;
      std::int32_t widthx = 0;
      std::int32_t widthy = 0;
      std::int32_t extent = 0;
    };

    static Cluster make(Fields const& f)
    {
      Cluster c;
      c._lowxc = Cell{f.lowxc};
      c._lowyc = Cell{f.lowyc};
      c._highxc = Cell{f.highxc};
      c._highyc = Cell{f.highyc};
      c._lowp = Plane{f.lowp};
      c._highp = Plane{f.highp};
      c._lowt = f.lowt;
      c._hight = f.hight;
      c._adcsum = f.adcsum;
      c._widthx = f.widthx;
      c._widthy = f.widthy;
      c._extent = f.extent;
      return c;
    }
  };

} // namespace kelopyx

#endif
