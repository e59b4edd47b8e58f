#ifndef tools_ShapeTableMaker_h
#define tools_ShapeTableMaker_h
// Making shape tables for the waveform service (PYXCore/WaveformProcessor.h):
// the tree "shape_lookup" with, for every table index n, the branches
// "offset" (UChar_t), "good" (Bool_t) and "adc" (UShort_t), in the tree
// file format of platform/root/TFile.h.  The program kelo-shape-table
// writes them; tests and benchmarks call writeShapeTable directly.
//
// Two contents:
//
//  * calibration: what a calibration of the pulse shape would give, here
//    computed from the same pulse template and fit that the service uses.
//    Index n stands for the coded samples (a1, a2, a3) of ShapeTableIndex.
//    Each code stands for the value in the middle of its range (the lower
//    of the two middle values: representativeSample), so the samples are
//    s1, s2, s3 = representativeSample(a1, a2, a3).  The entry is
//      offset, good = ADCShapeFit(s1, s2, s3, rise, fall): the template
//                     start that fits the baseline 0 and the three samples
//                     best, and whether it lies inside the scan;
//      adc          = the fitted pulse height: norm * (the template's peak
//                     value), rounded and kept in 0..65535, where norm is
//                     the template's scale in that fit and the peak of
//                     exp(-t / fall) * (1 - exp(-t / rise)) is
//                     fall / (rise + fall) * exp(-t* / fall) at
//                     t* = rise * ln((rise + fall) / rise) (1 for rise 0);
//                     0 where the time is not good (the service does not
//                     read it there).
//    Coded first samples run up to a3 + 49 in the table, past 511, the
//    largest code; no samples reach those entries, and they hold offset 64
//    (pulse start at sample 0), not good, adc 0.
//    The rise and fall times must be those the service is configured with
//    (RiseTime, FallTime).  The fit is not run 256 times per entry: the
//    best offset is found by projecting the samples on the 256 centred,
//    normalised templates (a least-squares line fit's chi-square is the
//    samples' spread minus the squared projection), and only the offsets
//    within rounding distance of the best are then run through the fit's
//    own trial (kelopyx::detail::TemplateTrial, with the
//    templates of detail::PulseTemplate made once), in the fit's order, so
//    that the table agrees with ADCShapeFit to the last bit.  The whole
//    table takes a few seconds on a few cores.
//
//  * pattern: the entries of patternEntry(n), a hash of n.  Worthless as
//    a calibration, but every entry differs from its neighbours, so a
//    reader that looks up the wrong index or reads the wrong byte, bit or
//    half-word is caught.  Made in well under a second.
//
// A table with fewer entries than kNumTableEntries (entries: the first ones
// by index) is a reduced table, for tests of readers and of the calibration
// content; the service refuses it.

#include "PYXCore/WaveformProcessor.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kelopyx::shapetable {

  inline constexpr double kDefaultRiseTime = 0.8;  // samples
  inline constexpr double kDefaultFallTime = 14.0; // samples

  enum class Content { calibration, pattern };

  struct Entry {
    std::uint8_t offset = 0;
    bool good = false;
    std::uint16_t adc = 0;
  };

  struct CodedSamples {
    int a1, a2, a3;
  };

  // The sample value a code stands for: for a code c in 1..511 (an
  // NBitInt2Float(x, 12, 5, 3) result) an integer x with
  // NBitInt2Float(x, 12, 5, 3) == c, from the middle of the code's range.
  // Throws std::out_of_range for other codes.
  int representativeSample(int coded);

  // The coded samples of table index n (the inverse of ShapeTableIndex);
  // throws std::out_of_range for n >= kNumTableEntries.
  CodedSamples codedSamplesOf(std::uint32_t index);

  // The pattern content of index n.
  Entry patternEntry(std::uint32_t index);

  // The calibration content, for one pulse template.
  class CalibrationModel {
  public:
    // Throws std::invalid_argument unless rise >= 0 and fall > 0 (both
    // finite).
    CalibrationModel(double riseTime, double fallTime);
    // The entry for samples s1, s2, s3 (after the baseline sample).
    Entry entryForSamples(std::int16_t s1, std::int16_t s2, std::int16_t s3) const;
    // The entry of table index n (the fixed entry for a coded first sample
    // above 511).
    Entry entry(std::uint32_t index) const;
    double peak() const { return peak_; }

  private:
    double rise_, fall_, peak_;
    // The templates by offset, and their centred, normalised forms at
    // points 1..3 (point 0 meets the zero baseline).
    std::array<std::array<double, kNumFineTimingADCPoints>, 256> templates_{};
    std::array<double, 256> u1_{}, u2_{}, u3_{};
  };

  struct Options {
    Content content = Content::calibration;
    double riseTime = kDefaultRiseTime;
    double fallTime = kDefaultFallTime;
    std::uint32_t entries = kNumTableEntries; // the first this many indices
    unsigned threads = 0;                     // 0: one per hardware thread
  };

  // The columns of a table.
  struct Columns {
    std::size_t size = 0;
    std::unique_ptr<std::uint8_t[]> offset;
    std::unique_ptr<bool[]> good;
    std::unique_ptr<std::uint16_t[]> adc;
  };
  Columns makeColumns(Options const& options);

  // Writes the table to `path` (replacing a file of that name); throws
  // std::runtime_error when the file cannot be written and
  // std::invalid_argument for bad options.
  void writeShapeTable(std::string const& path, Options const& options);

} // namespace kelopyx::shapetable

#endif
