#ifndef testing_TestStand_h
#define testing_TestStand_h
// Channel codes of the test stand (loom::kTEST_STAND) for tests that make
// hits by hand: the test stand's code holds plane, cell and view directly,
//
//   bits  0- 8  cell (0..511)    bits  9-19  plane (0..2047)
//   bits 20-21  view             bits 22-31  zero
//
// so any plane, cell and view (also planes and cells the full detector
// lacks, and a view that does not match the plane) can be put on a hit:
//
//   DAQHit const h{loom::kTEST_STAND, kelopyx::testing::testStandChannel(70, 100, 1), ADC{100}, TDC{5}};
//
// The test stand's map (Loom::getInstance(loom::kTEST_STAND)) decodes
// these codes; loom's own tests check that the two agree.

#include "loom/LoomTypes.h"

#include <cstdint>

namespace kelopyx::testing {

  // The test-stand channel code of a plane, cell and view, each kept to
  // the width of its field.
  constexpr loom::dchan testStandChannel(std::uint32_t plane, std::uint32_t cell, std::uint32_t view)
  {
    return ((view & 0x3u) << 20) | ((plane & 0x7FFu) << 9) | (cell & 0x1FFu);
  }

} // namespace kelopyx::testing

#endif
