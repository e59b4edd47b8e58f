#ifndef Tracking_ReproducibleExp_h
#define Tracking_ReproducibleExp_h
// kelopyx::reproducibleExp: e^x within one unit in the last place, made of
// IEEE additions, multiplications and bit moves only.  Its value is the
// same bit for bit wherever it is computed: in a plain loop or in one the
// compiler runs on four hits at once, on any x86-64 (the C library's exp
// picks a different routine on processors with fused multiply-add), so
// the annealed fit gives the same tracks on every machine and on both of
// its paths.  It is also cheap: no call, no table, no branch.
//
//   x <= -745.2 gives 0, x >= 709.8 gives +infinity, NaN gives NaN,
//   exp(0) is exactly 1.
//
// e^x = 2^k e^r with k the integer nearest x / ln 2 and r = x - k ln 2
// (ln 2 split in two parts, the first with enough trailing zeros that
// k ln2_hi is exact), |r| <= ln 2 / 2; e^r from its Taylor series to r^13
// (the rest is below 5e-18), 1 + r added with its rounding error kept; 2^k applied as two exact powers of two so
// that results near the ends of the range round once.

#include <bit>
#include <cstdint>

namespace kelopyx {

  inline double reproducibleExp(double x)
  {
    constexpr double kInvLn2 = 1.4426950408889634;
    constexpr double kLn2Hi = 6.93147180369123816490e-01; // 0x3fe62e42fee00000
    constexpr double kLn2Lo = 1.90821492927058770002e-10;
    constexpr double kShift = 6755399441055744.0; // 1.5 * 2^52: x + kShift rounds x to an integer
    constexpr double kLow = -750;                 // e^-750 is below half the least subnormal
    constexpr double kHigh = 710;                 // e^710 overflows

    // Comparisons that let NaN through.
    x = x < kLow ? kLow : x;
    x = x > kHigh ? kHigh : x;

    double const t = x * kInvLn2 + kShift;
    double const k = t - kShift;
    // The integer k sits in the low bits of t.  The integer work is done
    // modulo 2^64 (unsigned), which gives k's two's complement for any k
    // in range and no overflow for NaN, whose result is NaN anyway.
    std::uint64_t const ki = std::bit_cast<std::uint64_t>(t) - std::bit_cast<std::uint64_t>(kShift);
    double const r = (x - k * kLn2Hi) - k * kLn2Lo;

    // q = 1/2! + r/3! + ... + r^11/13!, taken in pairs of terms (a short
    // chain of dependent operations, so that many values are in flight).
    double const r2 = r * r;
    double const r4 = r2 * r2;
    double const r8 = r4 * r4;
    double const q01 = 1.0 / 2 + r * (1.0 / 6);
    double const q23 = 1.0 / 24 + r * (1.0 / 120);
    double const q45 = 1.0 / 720 + r * (1.0 / 5040);
    double const q67 = 1.0 / 40320 + r * (1.0 / 362880);
    double const q89 = 1.0 / 3628800 + r * (1.0 / 39916800);
    double const q1011 = 1.0 / 479001600 + r * (1.0 / 6227020800);
    double const q03 = q01 + r2 * q23;
    double const q47 = q45 + r2 * q67;
    double const q811 = q89 + r2 * q1011;
    double const q = (q03 + r4 * q47) + r8 * q811;
    // 1 + r + r^2 q, with the rounding error of 1 + r carried along
    // (exact, since |r| < 1) so that the result is rounded about once.
    double const hi = 1 + r;
    double const lo = (1 - hi) + r;
    double const p = hi + (lo + r2 * q);

    // 2^k as 2^k1 * 2^k2, each a normal number for |k| <= 1083 (k1 is
    // k / 2 rounded down, taken on a non-negative number: a logical shift,
    // which every vector unit has).
    constexpr std::uint64_t kOffset = 1100;
    std::uint64_t const k1 = ((ki + kOffset) >> 1) - kOffset / 2;
    std::uint64_t const k2 = ki - k1;
    double const s1 = std::bit_cast<double>((k1 + 1023) << 52);
    double const s2 = std::bit_cast<double>((k2 + 1023) << 52);
    return (p * s1) * s2;
  }

} // namespace kelopyx

#endif
