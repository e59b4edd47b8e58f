#ifndef DAQUnpackUtils_DataCompression_h
#define DAQUnpackUtils_DataCompression_h
// DataCompression: decodes the 8-bit ADC code of the waveform service into
// the value at the centre of the code's range, the inverse of its encoder.
//
// Codes 0..63 stand for themselves; a code c of 64..255 carries a 5-bit
// mantissa (c AND 31) and an exponent (c / 32) and decodes to
//
//   ((c AND 31) + 32.5) * 2^(c / 32 - 1) - 0.5
//
// so 63 -> 63, 64 -> 64.5, 254 -> 3999.5, 255 -> 4063.5.
//
//   DataCompression const dc;
//   float v = dc.lookup(code);                        // from the table
//   float w = DataCompression::decodeVal8Bit(code);   // computed
//   float u = DataCompression::decodeVal(code, 5, 3); // general mantissa width
//
// lookup does no range check: the caller keeps the code within 0..255.
// Uses only the standard and math libraries.

#include <array>

class DataCompression {
public:
  // Fills the table with decodeVal8Bit of every code 0..255.
  DataCompression();

  float lookup(int val) const { return decodeMatrix[static_cast<unsigned>(val)]; }

  // The n low bits set: all ones shifted left by (32 - n) mod 32 and back
  // right by the same, so n = 0 (like n = 32) gives all ones.
  static unsigned nbitMask(unsigned n);

  // A code with inputBitsMantisa mantissa bits: below 2^(m + 1) the value
  // itself, otherwise (2^m + mantissa + 0.5) * 2^(exponent - 1) - 0.5 with
  // exponent = input >> m.  inputBitsExp takes no part.
  static float decodeVal(unsigned input, unsigned inputBitsMantisa, int inputBitsExp);

  // The 8-bit code (decodeVal with a 5-bit mantissa).
  static float decodeVal8Bit(unsigned input);

private:
  std::array<float, 256> decodeMatrix;
};

#endif
