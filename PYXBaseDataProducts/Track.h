#ifndef PYXBaseDataProducts_Track_h
#define PYXBaseDataProducts_Track_h
// kelopyx::Track: a straight track in one view, from its start to its end.
// V is the transverse coordinate in cells, Z the plane coordinate in
// planes; the view is 1 for X and 2 for Y.  Tracks are put as
// std::vector<kelopyx::Track>, with their hit lists and associations.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "PYXBaseDataProducts/PersistFields.h"

#include <cstdint>

namespace kelopyx {

  class Track {
  public:
    // View 0, inverse speed and coordinates 0.0, both times TDC 0.
    Track();
    Track(std::uint8_t const& view,
          float const& inverseBeta,
          float const& startV,
          float const& startZ,
          kelopyx::TDC const& startT,
          float const& endV,
          float const& endZ,
          kelopyx::TDC const& endT);

    std::uint8_t const& View() const { return fView; }
    // Inverse speed in units of the speed of light.
    float const& InverseBeta() const { return fInverseBeta; }
    float const& StartV() const { return fStartV; }
    float const& StartZ() const { return fStartZ; }
    kelopyx::TDC const& StartT() const { return fStartT; }
    float const& EndV() const { return fEndV; }
    float const& EndZ() const { return fEndZ; }
    kelopyx::TDC const& EndT() const { return fEndT; }

  private:
    // The product dictionary writes and reads every member.
    friend struct persist::Fields;

    std::uint8_t fView;
    float fInverseBeta;
    float fStartV;
    float fStartZ;
    kelopyx::TDC fStartT;
    float fEndV;
    float fEndZ;
    kelopyx::TDC fEndT;
  };

} // namespace kelopyx

#endif
