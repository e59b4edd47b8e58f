/*
 * Checks three decoders, handed in by the caller as functions, against a constant table and then
 * against one another. A checking pass goes through all the codes and prints each disagreement it
 * meets; only then does a non-zero status end the run, so a later pass can count on what the
 * earlier ones established. No state is kept between calls.
 */
#include "DAQUnpackUtils/CompressionAudit.h"

#include <cmath>

namespace compressionaudit {

  // c for c < 64, then ((c AND 31) + 32.5) * 2^(c / 32 - 1) - 0.5.
  std::array<float, 255> const kExpectedValues{
    0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f,
    8.0f, 9.0f, 10.0f, 11.0f, 12.0f, 13.0f, 14.0f, 15.0f,
    16.0f, 17.0f, 18.0f, 19.0f, 20.0f, 21.0f, 22.0f, 23.0f,
    24.0f, 25.0f, 26.0f, 27.0f, 28.0f, 29.0f, 30.0f, 31.0f,
    32.0f, 33.0f, 34.0f, 35.0f, 36.0f, 37.0f, 38.0f, 39.0f,
    40.0f, 41.0f, 42.0f, 43.0f, 44.0f, 45.0f, 46.0f, 47.0f,
    48.0f, 49.0f, 50.0f, 51.0f, 52.0f, 53.0f, 54.0f, 55.0f,
    56.0f, 57.0f, 58.0f, 59.0f, 60.0f, 61.0f, 62.0f, 63.0f,
    64.5f, 66.5f, 68.5f, 70.5f, 72.5f, 74.5f, 76.5f, 78.5f,
    80.5f, 82.5f, 84.5f, 86.5f, 88.5f, 90.5f, 92.5f, 94.5f,
    96.5f, 98.5f, 100.5f, 102.5f, 104.5f, 106.5f, 108.5f, 110.5f,
    112.5f, 114.5f, 116.5f, 118.5f, 120.5f, 122.5f, 124.5f, 126.5f,
    129.5f, 133.5f, 137.5f, 141.5f, 145.5f, 149.5f, 153.5f, 157.5f,
    161.5f, 165.5f, 169.5f, 173.5f, 177.5f, 181.5f, 185.5f, 189.5f,
    193.5f, 197.5f, 201.5f, 205.5f, 209.5f, 213.5f, 217.5f, 221.5f,
    225.5f, 229.5f, 233.5f, 237.5f, 241.5f, 245.5f, 249.5f, 253.5f,
    259.5f, 267.5f, 275.5f, 283.5f, 291.5f, 299.5f, 307.5f, 315.5f,
    323.5f, 331.5f, 339.5f, 347.5f, 355.5f, 363.5f, 371.5f, 379.5f,
    387.5f, 395.5f, 403.5f, 411.5f, 419.5f, 427.5f, 435.5f, 443.5f,
    451.5f, 459.5f, 467.5f, 475.5f, 483.5f, 491.5f, 499.5f, 507.5f,
    519.5f, 535.5f, 551.5f, 567.5f, 583.5f, 599.5f, 615.5f, 631.5f,
    647.5f, 663.5f, 679.5f, 695.5f, 711.5f, 727.5f, 743.5f, 759.5f,
    775.5f, 791.5f, 807.5f, 823.5f, 839.5f, 855.5f, 871.5f, 887.5f,
    903.5f, 919.5f, 935.5f, 951.5f, 967.5f, 983.5f, 999.5f, 1015.5f,
    1039.5f, 1071.5f, 1103.5f, 1135.5f, 1167.5f, 1199.5f, 1231.5f, 1263.5f,
    1295.5f, 1327.5f, 1359.5f, 1391.5f, 1423.5f, 1455.5f, 1487.5f, 1519.5f,
    1551.5f, 1583.5f, 1615.5f, 1647.5f, 1679.5f, 1711.5f, 1743.5f, 1775.5f,
    1807.5f, 1839.5f, 1871.5f, 1903.5f, 1935.5f, 1967.5f, 1999.5f, 2031.5f,
    2079.5f, 2143.5f, 2207.5f, 2271.5f, 2335.5f, 2399.5f, 2463.5f, 2527.5f,
    2591.5f, 2655.5f, 2719.5f, 2783.5f, 2847.5f, 2911.5f, 2975.5f, 3039.5f,
    3103.5f, 3167.5f, 3231.5f, 3295.5f, 3359.5f, 3423.5f, 3487.5f, 3551.5f,
    3615.5f, 3679.5f, 3743.5f, 3807.5f, 3871.5f, 3935.5f, 3999.5f,
  };

  // The comparison is strict, so a difference of exactly 1 passes in either direction: 64.5
  // against 65.5 agrees, 64.5 against 66.5 does not.
  bool disagree(float a, float b) { return std::fabs(a - b) > 1.0f; }

  // `out` is neither flushed nor closed here; both stay with the caller.
  int runAudit(Decoders const& d, std::FILE* out)
  {
    int status = 0;
    // Taken from the table's size, 255, so the loops stop after code 254 and the index into
    // kExpectedValues stays in range.
    unsigned const n = static_cast<unsigned>(kExpectedValues.size());

    for (unsigned i = 0; i != n; ++i) {
      float const decoded = d.direct(i);
      if (disagree(kExpectedValues[i], decoded)) {
        std::fprintf(out, "Error in decoding: %d maps to %2.4f (should be %2.4f)\n", static_cast<int>(i),
                     static_cast<double>(decoded), static_cast<double>(kExpectedValues[i]));
        // No return here: the remaining codes are still compared and printed, and the test after
        // the loop ends the run.
        status = -1;
      }
    }
    if (status != 0) return status;

    for (unsigned i = 0; i != n; ++i) {
      float const looked = d.table(static_cast<int>(i));
      if (disagree(kExpectedValues[i], looked)) {
        std::fprintf(out, "Error in decoding: %d maps to %2.4f (should be %2.4f)\n", static_cast<int>(i),
                     static_cast<double>(looked), static_cast<double>(kExpectedValues[i]));
        status = -2;
      }
    }
    if (status != 0) return status;

    // Passing both earlier stages does not settle this one: 144.75 and 146.25 are each within 1 of
    // the expected 145.5, yet 1.5 apart.
    for (unsigned i = 0; i != n; ++i) {
      float const looked = d.table(static_cast<int>(i));
      float const decoded = d.direct(i);
      if (disagree(decoded, looked)) {
        std::fprintf(out, "Error in decoding: %d maps to %2.4f (lookup table) %2.4f (direct compute)\n",
                     static_cast<int>(i), static_cast<double>(looked), static_cast<double>(decoded));
        status = -3;
      }
    }
    if (status != 0) return status;

    for (unsigned i = 0; i != n; ++i) {
      float const looked = d.table(static_cast<int>(i));
      // Five mantissa bits give the split of the 8-bit code. This decoder is measured against the
      // table, not against kExpectedValues.
      float const general = d.general(i, 5, 3);
      if (disagree(general, looked)) {
        std::fprintf(out, "Error in decoding: %d maps to %2.4f (lookup table) %2.4f (generalized direct compute)\n",
                     static_cast<int>(i), static_cast<double>(looked), static_cast<double>(general));
        // The same status as the stage before; only the printed text tells the two apart.
        status = -3;
      }
    }
    if (status != 0) return status;

    // The two direct decoders against each other: reported, never fatal.
    for (unsigned i = 0; i != n; ++i)
      if (disagree(d.general(i, 5, 3), d.direct(i))) std::fprintf(out, "Error");

    // Still 0 here, since earlier failures have returned and the last loop only prints.
    return status;
  }

}
