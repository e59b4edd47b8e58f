#ifndef PYXBaseDataProducts_BaseProducts_h
#define PYXBaseDataProducts_BaseProducts_h
// The value types a hit is made of.  Each is a plain structure with one
// public member `val` (and TDC also `frac`) and a nested `value_type` naming
// the type of `val`; all are copied by value.
//
// Operators (and no others):
//   TDC    ==  <  -  *   on `val` only (`frac` plays no part); - and *
//                        give the unsigned 64-bit result, wrapping mod 2^64
//   Plane  ==  <  -  *   - and * give the unsigned 16-bit result, wrapping
//                        mod 65536 (plane 3 - plane 5 is 65534)
//   Cell   ==  <
//   View   !=
// A time difference means something only as later minus earlier; the
// other way round it wraps to a huge value.

#include "loom/LoomTypes.h"
#include "quill/TriggerIDs.h"

#include <cstdint>

namespace kelopyx {

  // Hit time in ticks of the 64 MHz clock (15.625 ns).  `frac` is the part
  // of a tick in hundredths; only the waveform service sets it (0 or 50).
  // A bare 64-bit time converts implicitly.
  struct TDC {
    using value_type = std::uint64_t;
    using fraction_type = std::uint8_t;

    value_type val;
    fraction_type frac;

    TDC() = default; // val and frac unset
    constexpr TDC(value_type v) : val{v}, frac{0} {}
  };

  // Pulse height in ADC counts.
  struct ADC {
    using value_type = std::uint16_t;
    value_type val;

    ADC() = default; // val unset
    constexpr explicit ADC(value_type v) : val{v} {}
  };

  struct Plane {
    using value_type = std::uint16_t;
    value_type val;

    Plane() = default; // val unset
    constexpr explicit Plane(value_type v) : val{v} {}
  };

  // Cell number within its plane.
  struct Cell {
    using value_type = std::uint16_t;
    value_type val;

    Cell() = default; // val unset
    constexpr explicit Cell(value_type v) : val{v} {}
  };

  // View in the channel map's numbering (loom::DetView_TYPE): 0 unset,
  // 1 X view, 2 Y view.
  struct View {
    using value_type = std::uint8_t;
    value_type val;

    constexpr View() : val{0} {}
    constexpr explicit View(value_type v) : val{v} {}
  };

  // Global DCM (readout module) number: (diblock - 1) * 12 + the DCM's
  // number within its diblock.
  struct DCM {
    using value_type = loom::dcm_id_t;
    value_type val;

    DCM() = default; // val unset
    constexpr explicit DCM(value_type v) : val{v} {}
  };

  // Trigger identifier; a bare quill::trigID converts implicitly.
  struct TriggerMask {
    using value_type = quill::trigID;
    value_type val;

    TriggerMask() = default; // val unset
    constexpr TriggerMask(value_type v) : val{v} {}
  };

  constexpr bool operator==(TDC a, TDC b) { return a.val == b.val; }
  constexpr bool operator<(TDC a, TDC b) { return a.val < b.val; }
  constexpr TDC::value_type operator-(TDC a, TDC b) { return a.val - b.val; }
  constexpr TDC::value_type operator*(TDC a, TDC b) { return a.val * b.val; }

  constexpr bool operator==(Plane a, Plane b) { return a.val == b.val; }
  constexpr bool operator<(Plane a, Plane b) { return a.val < b.val; }
  // Both in unsigned 32-bit first: 16-bit operands would be promoted to int,
  // where 65535 * 65535 overflows.
  constexpr Plane::value_type operator-(Plane a, Plane b)
  {
    return static_cast<Plane::value_type>(std::uint32_t{a.val} - std::uint32_t{b.val});
  }
  constexpr Plane::value_type operator*(Plane a, Plane b)
  {
    return static_cast<Plane::value_type>(std::uint32_t{a.val} * std::uint32_t{b.val});
  }

  constexpr bool operator==(Cell a, Cell b) { return a.val == b.val; }
  constexpr bool operator<(Cell a, Cell b) { return a.val < b.val; }

  constexpr bool operator!=(View a, View b) { return a.val != b.val; }

} // namespace kelopyx

#endif
