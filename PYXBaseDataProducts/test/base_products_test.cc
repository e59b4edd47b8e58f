// Tests of the hit's value types: wrapping arithmetic, comparisons that
// ignore the tick fraction, implicit conversions and the absence of other
// operators.

#include "PYXBaseDataProducts/BaseProducts.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <type_traits>

namespace {

  using kelopyx::Cell;
  using kelopyx::Plane;
  using kelopyx::TDC;
  using kelopyx::View;

  // 2^64 - 1, which is also what 0 - 1 gives in unsigned 64-bit arithmetic.
  constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

  TEST(TDCArithmetic, DifferenceAndProductWrapModulo2To64)
  {
    struct Case {
      std::uint64_t a, b, difference, product;
    };
    // The expected values are worked modulo 2^64: kMax64 stands for -1, so its square is 1, and 3
    // * 2^62 doubled is 2^64 + 2^63, of which 2^63 is left.
    Case const cases[] = {
      {9, 7, 2, 63},
      {7, 9, kMax64 - 1, 63}, // earlier minus later: 2^64 - 2
      {0, 1, kMax64, 0},
      {std::uint64_t{1} << 32, std::uint64_t{1} << 32, 0, 0}, // 2^64 wraps to 0
      {kMax64, kMax64, 0, 1},
      {std::uint64_t{3} << 62, 2, (std::uint64_t{3} << 62) - 2, std::uint64_t{1} << 63},
    };
    for (auto const& c : cases) {
      EXPECT_EQ(TDC{c.a} - TDC{c.b}, c.difference) << c.a << " - " << c.b;
      EXPECT_EQ(TDC{c.a} * TDC{c.b}, c.product) << c.a << " * " << c.b;
    }
    // The difference is a bare integer, not another TDC, so no tick fraction can travel on with
    // it.
    static_assert(std::is_same_v<decltype(TDC{1} - TDC{2}), std::uint64_t>);
  }

  TEST(TDCComparison, FractionPlaysNoPartAndOrderIsUnsigned)
  {
    // Equal ticks with fractions 0 and 50 must be equal and unordered both ways; if `<` looked at
    // the fraction while `==` did not, sorting and searching by time would contradict each other.
    TDC a{100};
    TDC b{100};
    a.frac = 0;
    b.frac = 50;
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a < b);
    EXPECT_FALSE(b < a);

    // A time with the top bit set is later, not "negative".
    EXPECT_TRUE(TDC{1} < TDC{std::uint64_t{1} << 63});
    // Read as signed, kMax64 would be -1 and come before 0, so this fails if the comparison ever
    // goes through a signed type.
    EXPECT_FALSE(TDC{kMax64} < TDC{0});
    EXPECT_FALSE(TDC{5} == TDC{6});
  }

  TEST(TDCConstruction, FromABareTimeClearsTheFractionAndIsImplicit)
  {
    TDC t{0};
    t.frac = 50;
    // The assignment first makes a temporary TDC from the bare time, with fraction 0, and then
    // copies both members over, which is why the 50 set above does not survive.
    t = std::uint64_t{77}; // implicit, and the fraction goes with the old value
    EXPECT_EQ(t.val, 77u);
    EXPECT_EQ(t.frac, 0u);
    static_assert(std::is_convertible_v<std::uint64_t, TDC>);
    static_assert(std::is_convertible_v<quill::trigID, kelopyx::TriggerMask>);
    EXPECT_EQ(kelopyx::TriggerMask{quill::TRIG_ID_DATA_SUN}.val, 30u);
  }

  TEST(PlaneArithmetic, DifferenceAndProductWrapModulo65536)
  {
    struct Case {
      std::uint16_t a, b, difference, product;
    };
    // 3 - 5 is -2, kept to 16 bits as 65534. 65535 * 65535 is 4294836225, more than a 32-bit int
    // holds, so multiplying the promoted operands directly would be undefined behaviour; the
    // product has to be formed unsigned and then cut to 16 bits, giving 1.
    Case const cases[] = {
      {5, 3, 2, 15},
      {3, 5, 65534, 15},
      {300, 300, 0, 24464}, // 90000 mod 65536
      {0, 65535, 1, 0},
      {65535, 65535, 0, 1}, // the product must not overflow a promoted int
      {256, 256, 0, 0},
    };
    for (auto const& c : cases) {
      EXPECT_EQ(Plane{c.a} - Plane{c.b}, c.difference) << c.a << " - " << c.b;
      EXPECT_EQ(Plane{c.a} * Plane{c.b}, c.product) << c.a << " * " << c.b;
    }
    // Built-in arithmetic on two 16-bit values gives an int, so without a conversion back in the
    // operators 3 - 5 would come out as -2 instead of 65534.
    static_assert(std::is_same_v<decltype(Plane{1} - Plane{2}), std::uint16_t>);
    static_assert(std::is_same_v<decltype(Plane{1} * Plane{2}), std::uint16_t>);
  }

  TEST(PlaneAndCellComparison, EqualityAndOrder)
  {
    EXPECT_TRUE(Plane{27} == Plane{27});
    EXPECT_FALSE(Plane{27} == Plane{28});
    EXPECT_TRUE(Plane{27} < Plane{28});
    EXPECT_FALSE(Plane{28} < Plane{27});
    // As a signed 16-bit number 65535 would be -1 and sort first; the order must be unsigned.
    EXPECT_TRUE(Plane{1} < Plane{65535});

    EXPECT_TRUE(Cell{383} == Cell{383});
    EXPECT_TRUE(Cell{0} < Cell{65535});
    EXPECT_FALSE(Cell{65535} < Cell{0});
    EXPECT_FALSE(Cell{4} < Cell{4});
  }

  TEST(ViewComparison, OnlyInequalityAndDefaultIsUnset)
  {
    EXPECT_EQ(View{}.val, 0u);
    EXPECT_FALSE(View{1} != View{1});
    EXPECT_TRUE(View{1} != View{2});
    EXPECT_TRUE(View{} != View{1});
  }

  // Types without a given operator must not acquire one by accident (a
  // conversion to an integer, say), or a comparison of the wrong things
  // would compile silently.
  template <typename T>
  concept EqualityComparable = requires(T a, T b) { a == b; };
  // A requires-expression whose body does not compile makes the concept false instead of stopping
  // the build, which lets the test below assert that an operator is absent.
  template <typename T>
  concept LessComparable = requires(T a, T b) { a < b; };
  template <typename T>
  concept Subtractable = requires(T a, T b) { a - b; };

  TEST(ValueTypeOperators, OnlyTheDefinedOnesExist)
  {
    static_assert(!EqualityComparable<kelopyx::ADC> && !LessComparable<kelopyx::ADC> &&
                  !Subtractable<kelopyx::ADC>);
    static_assert(!EqualityComparable<kelopyx::DCM> && !LessComparable<kelopyx::DCM> &&
                  !Subtractable<kelopyx::DCM>);
    static_assert(!EqualityComparable<kelopyx::TriggerMask> &&
                  !LessComparable<kelopyx::TriggerMask>);
    // View has `!=` alone. The language derives `!=` from `==` but not the reverse, so `==` stays
    // unavailable.
    static_assert(!EqualityComparable<View> && !LessComparable<View> && !Subtractable<View>);
    // Cell has equality and order, as tested above, so only subtraction is ruled out here.
    static_assert(!Subtractable<Cell>);
    // The checks above are made by the compiler; once the test builds, nothing is left to do at
    // run time.
    SUCCEED();
  }

  TEST(ValueTypeLayout, PlainDataCopiedByValue)
  {
    static_assert(std::is_trivially_copyable_v<TDC> && std::is_trivially_copyable_v<kelopyx::ADC> &&
                  std::is_trivially_copyable_v<Plane> && std::is_trivially_copyable_v<Cell> &&
                  std::is_trivially_copyable_v<View> && std::is_trivially_copyable_v<kelopyx::DCM> &&
                  std::is_trivially_copyable_v<kelopyx::TriggerMask>);
    // The widths carry meaning: a 16-bit ADC is what makes a negative sample difference appear as
    // a large value, and a 64-bit TDC holds a 32-bit high word above a 32-bit time stamp.
    static_assert(std::is_same_v<TDC::value_type, std::uint64_t> &&
                  std::is_same_v<TDC::fraction_type, std::uint8_t> &&
                  std::is_same_v<kelopyx::ADC::value_type, std::uint16_t> &&
                  std::is_same_v<Plane::value_type, std::uint16_t> &&
                  std::is_same_v<Cell::value_type, std::uint16_t> &&
                  std::is_same_v<View::value_type, std::uint8_t> &&
                  std::is_same_v<kelopyx::DCM::value_type, std::uint32_t> &&
                  std::is_same_v<kelopyx::TriggerMask::value_type, quill::trigID>);
    // The exact sizes leave no room for a second member or padding beside the value.
    static_assert(sizeof(Plane) == 2 && sizeof(View) == 1 && sizeof(kelopyx::DCM) == 4);
    SUCCEED();
  }

} // namespace
