/*
 * Sets a record's four members as given, with no check that the view code agrees with the flag.
 */
#include "PYXBaseDataProducts/Track3D.h"

namespace kelopyx {

  Track3D::Track3D() : fIs3D{false}, fView{0}, fStart{0.0, 0.0, 0.0}, fEnd{0.0, 0.0, 0.0} {}

  Track3D::Track3D(bool const& is3D, std::int32_t const& view, TVector3 const& start, TVector3 const& end)
    : fIs3D{is3D}, fView{view}, fStart{start}, fEnd{end}
  {}

} // namespace kelopyx
