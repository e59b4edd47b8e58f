/*
 * Compiles both groupings here, so including files need not instantiate them.
 */
#include "PYXBaseDataProducts/GroupedHitList.h"

namespace kelopyx {

  template class GroupedHitList<TDC>;
  template class GroupedHitList<DCM>;

} // namespace kelopyx
