#ifndef PYXBaseDataProducts_HitList_h
#define PYXBaseDataProducts_HitList_h
// The hit-list product.  A list of slices (one hit list per slice or per
// track) is a plain std::vector<kelopyx::HitList>.

#include "PYXBaseDataProducts/DAQHit.h"

#include <vector>

namespace kelopyx {

  using HitList = std::vector<DAQHit>;

} // namespace kelopyx

#endif
