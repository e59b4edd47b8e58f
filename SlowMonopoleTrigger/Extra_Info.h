#ifndef SlowMonopoleTrigger_Extra_Info_h
#define SlowMonopoleTrigger_Extra_Info_h
// Bit positions of the extra information of a slow-monopole decision.  The
// search builds a std::bitset<BITSET_SIZE> and stores its unsigned value:
// a normal decision carries 1 (CHECK_BIT), one forced by the time limit 3
// (CHECK_BIT and TIMEOUT_BIT).  INVALID_OLD_DEFAULT_BIT is reserved and
// never set.

#include <cstddef>

namespace kelopyx::smt::Extra_Info {

  inline constexpr std::size_t BITSET_SIZE = 32;
  inline constexpr std::size_t CHECK_BIT = 0;
  inline constexpr std::size_t TIMEOUT_BIT = 1;
  inline constexpr std::size_t INVALID_OLD_DEFAULT_BIT = 5;

} // namespace kelopyx::smt::Extra_Info

#endif
