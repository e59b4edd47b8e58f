#include "PYXBaseDataProducts/Cluster.h"

namespace kelopyx {

  Cluster::Cluster()
    : _lowxc{0}
    , _lowyc{0}
    , _highxc{0}
    , _highyc{0}
    , _lowp{0}
    , _highp{0}
    , _lowt{0}
    , _hight{0}
    , _adcsum{0}
    , _widthx{0}
    , _widthy{0}
    , _extent{0}
  {}

  float Cluster::Volume() const
  {
    // The product is formed modulo 2^32 in unsigned arithmetic, which is
    // what signed 32-bit multiplication gives in two's complement, without
    // the undefined behaviour of a signed overflow.
    auto const product = static_cast<std::uint32_t>(_widthx) * static_cast<std::uint32_t>(_widthy) *
                         static_cast<std::uint32_t>(_extent);
    return static_cast<float>(static_cast<std::int32_t>(product));
  }

} // namespace kelopyx
