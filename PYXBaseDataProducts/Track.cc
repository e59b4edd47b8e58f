/*
 * Fills a track's members with zeros or with copies of the values given; nothing is checked,
 * ordered or converted, so a start later than the end, or a view other than 1 or 2, is kept as
 * passed.
 */
#include "PYXBaseDataProducts/Track.h"

namespace kelopyx {

  Track::Track()
    : fView{0}
    , fInverseBeta{0.0f}
    , fStartV{0.0f}
    , fStartZ{0.0f}
    , fStartT{0}
    , fEndV{0.0f}
    , fEndZ{0.0f}
    , fEndT{0}
  {}

  Track::Track(std::uint8_t const& view,
               float const& inverseBeta,
               float const& startV,
               float const& startZ,
               kelopyx::TDC const& startT,
               float const& endV,
               float const& endZ,
               kelopyx::TDC const& endT)
    : fView{view}
    , fInverseBeta{inverseBeta}
    , fStartV{startV}
    , fStartZ{startZ}
    , fStartT{startT}
    , fEndV{endV}
    , fEndZ{endZ}
    , fEndT{endT}
  {}

} // namespace kelopyx
