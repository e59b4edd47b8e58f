#ifndef DAQUnpackUtils_CompressionAudit_h
#define DAQUnpackUtils_CompressionAudit_h
// The checks of compressionaudit: three decoders of the 8-bit ADC code
// (DataCompression.h) against the expected values of codes 0..254 and
// against each other, in five stages; the first failing stage of 1-4 ends
// the audit with its status:
//
//   1  expected value against decodeVal8Bit                   -1
//   2  expected value against the look-up table               -2
//   3  look-up table against decodeVal8Bit                    -3
//   4  look-up table against decodeVal(i, 5, 3)               -3
//   5  decodeVal(i, 5, 3) against decodeVal8Bit   prints "Error" only
//
// Every disagreement is printed (printf-style, to `out`), e.g.
//
//   Error in decoding: 64 maps to 66.5000 (should be 64.5000)
//   Error in decoding: 64 maps to 66.5000 (lookup table) 64.5000 (direct compute)
//   Error in decoding: 64 maps to 66.5000 (lookup table) 64.5000 (generalized direct compute)
//
// Two decoded values disagree when they differ by more than 1.0.

#include <array>
#include <cstdio>
#include <functional>

namespace compressionaudit {

  // What each code 0..254 should decode to (code 255 is only in the table).
  extern std::array<float, 255> const kExpectedValues;

  // |a - b| > 1.0, in float.
  bool disagree(float a, float b);

  // The decoders audited; runAudit's caller supplies DataCompression's.
  struct Decoders {
    std::function<float(unsigned)> direct;                 // decodeVal8Bit
    std::function<float(int)> table;                       // lookup
    std::function<float(unsigned, unsigned, int)> general; // decodeVal
  };

  // Runs the stages; 0 when stages 1-4 pass, else the first failure's status.
  int runAudit(Decoders const& d, std::FILE* out);

}

#endif
