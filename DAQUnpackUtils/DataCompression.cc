/*
 * Offers a fixed 8-bit formula and one with a variable mantissa width; the constructor tabulates
 * the fixed one, so lookups need no arithmetic.
 */
#include "DAQUnpackUtils/DataCompression.h"

#include <cmath>

DataCompression::DataCompression()
{
  for (unsigned i = 0; i != decodeMatrix.size(); ++i)
    decodeMatrix[i] = decodeVal8Bit(i);
}

unsigned DataCompression::nbitMask(unsigned n)
{
  // Without the modulo, n = 0 would shift by the full 32 bits, which is undefined.
  unsigned const shift = (32u - n) % 32u;
  return (~0u << shift) >> shift;
}

float DataCompression::decodeVal(unsigned input, unsigned inputBitsMantisa, int /*inputBitsExp*/)
{
  double const m = inputBitsMantisa;
  if (static_cast<double>(input) < std::pow(2.0, m + 1.0)) return static_cast<float>(input);
  // Code 100 with 5 bits: exponent 3, mantissa 4, so 36.5 * 4 - 0.5 = 145.5.
  unsigned const exponent = input >> inputBitsMantisa;
  unsigned const mantissa = input & nbitMask(inputBitsMantisa);
  double const value = (std::pow(2.0, m) + mantissa + 0.5) * std::pow(2.0, static_cast<double>(exponent) - 1.0) - 0.5;
  return static_cast<float>(value);
}

float DataCompression::decodeVal8Bit(unsigned input)
{
  if (input > 63) {
    double const value = ((input & 0x1Fu) + 32.5) * static_cast<double>(1u << (input / 32 - 1)) - 0.5;
    return static_cast<float>(value);
  }
  return static_cast<float>(input);
}
