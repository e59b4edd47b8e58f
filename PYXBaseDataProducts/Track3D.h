#ifndef PYXBaseDataProducts_Track3D_h
#define PYXBaseDataProducts_Track3D_h
// kelopyx::Track3D: a track in space from its start to its end point, with
// x and y in cells and z in planes.
//
// The view code is set by the track merger: 2 for a record made from an
// X-view and an other-view track (Is3D true), 1 for a single X-view track
// and 0 for a single track of any other view (Is3D false).

#include "PYXBaseDataProducts/PersistFields.h"
#include "TVector3.h"

#include <cstdint>

namespace kelopyx {

  class Track3D {
  public:
    // Not 3D, view 0, start and end (0, 0, 0).
    Track3D();
    Track3D(bool const& is3D, std::int32_t const& view, TVector3 const& start, TVector3 const& end);

    bool const& Is3D() const { return fIs3D; }
    std::int32_t const& View() const { return fView; }
    TVector3 const& Start() const { return fStart; }
    TVector3 const& End() const { return fEnd; }

  private:
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    bool fIs3D;
    std::int32_t fView;
    TVector3 fStart;
    TVector3 fEnd;
  };

} // namespace kelopyx

#endif
