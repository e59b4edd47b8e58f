#ifndef NuETriggers_test_NueFixtures_h
#define NuETriggers_test_NueFixtures_h
// Hits of one cluster written as (plane, cell, view) triples, on the test
// stand's channel map.

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/HitList.h"
#include "loom/Loom.h"
#include "testing/TestStand.h"

#include <cstdint>
#include <initializer_list>

namespace kelopyx::nuetest {

  struct PCV {
    std::uint32_t plane, cell, view;
  };

  inline HitList hitsOf(std::initializer_list<PCV> pcvs)
  {
    HitList hits;
    for (PCV const& p : pcvs)
      hits.emplace_back(loom::kTEST_STAND, kelopyx::testing::testStandChannel(p.plane, p.cell, p.view), ADC{100},
                        TDC{0});
    return hits;
  }

  // The worked example: X hits (cell, plane) (10, 0), (11, 1), (12, 5).
  inline HitList workedExample() { return hitsOf({{0, 10, 1}, {1, 11, 1}, {5, 12, 1}}); }

} // namespace kelopyx::nuetest

#endif
