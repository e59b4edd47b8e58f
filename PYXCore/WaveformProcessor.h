#ifndef PYXCore_WaveformProcessor_h
#define PYXCore_WaveformProcessor_h
// kelopyx::WaveformProcessor: the time and pulse height of one hit from the
// ADC samples of its nanoslice.  A legacy framework service, registered as
// `WaveformProcessor` (plug-in libpulseshape).
//
// Three ways to time a hit:
//  * multi-point timing: the three samples after the baseline sample, each
//    as an 8-bit ADC code (NBitInt2Float), index the shape table, which
//    gives the pulse start (an offset in 1/64 sample), whether that time is
//    good and, with UseMulti4ADC, the pulse height;
//  * samples outside the table's domain, with DoHighADCFits: a fit of the
//    pulse template over the 256 offsets (ADCShapeFit);
//  * double correlated sampling (DCS), the fall-back: the raw time stamp and
//    sample 3 minus sample 0.
//
// Offsets: offset o puts the start of the pulse template at o / 64 - 1 on
// the sample axis (the first sample at 0).  A hit's time is the nanoslice
// time stamp plus the integer part of o / 2 ticks (32 ticks a sample), and
// half a tick more (TDC frac 50) for an odd o; the sum is taken over the
// whole 64-bit time, (high word << 32) + stamp + o / 2, so that a stamp
// just below a rollover of its 32 bits carries into the high word.
//
// Pulse heights are never below 0: a sample difference or DCS value below
// the baseline gives 0 (and not its 16-bit wrap near 65536), whichever way
// the pulse height is taken (DCS, the third sample, the fit's).
//
// Configuration (all required): SampleTime, RiseTime, FallTime (double;
// the last two in samples), UseMulti, UseMulti4ADC, DoHighADCFits (bool),
// ShapeTableFilename (a path looked up on FW_SEARCH_PATH).  With UseMulti
// the shape table is loaded at the start of the first run (post-begin-run
// signal) and kept for the life of the process.
//
// The shape table file holds the tree "shape_lookup" with kNumTableEntries
// entries and the branches "offset" (UChar_t), "good" (Bool_t) and "adc"
// (UShort_t, read only with UseMulti4ADC); entry n belongs to table index n
// (ShapeTableIndex); the service reads them entry by entry through
// TTree::SetBranchAddress and GetEntry.  tools/kelo-shape-table writes such
// files.
//
// The service is used from the event-loop thread only.  Once loaded, its
// tables take about 67 MB.

#include "PYXBaseDataProducts/BaseProducts.h"
#include "Rtypes.h"
#include "art/Framework/Principal/Run.h"
#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "art/Framework/Services/Registry/ServiceMacros.h"
#include "fhiclcpp/ParameterSet.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

class TTree;

namespace quill {
  class RawMicroSlice;
  class RawNanoSlice;
}

namespace kelopyx {

  // ---- The table's domain, in coded samples (NBitInt2Float results) ----
  inline constexpr int kADC3Min = 256;   // lowest coded third sample
  inline constexpr int kADC3Max = 512;   // coded third sample below this
  inline constexpr int kADC1Min = 180;   // lowest coded first sample
  inline constexpr int kADC1RelMax = 50; // coded first sample below coded third + 50
  inline constexpr int kADC2Min = 180;   // lowest coded second sample
  inline constexpr int kADC2Max = 512;   // coded second sample below this
  inline constexpr std::uint32_t kNumTableEntries = 21545472;

  // ---- Pulse-shape fit ----
  inline constexpr int kNumFineTimingADCPoints = 4; // a zero baseline and three samples
  inline constexpr double kZeroOffsetSamples = -1.0; // pulse start, in samples, at offset 0
  inline constexpr double kSamplesPerOffset = 1.0 / 64;
  inline constexpr int kNumTDCPerSample = 32;

  // ---- The 8-bit ADC code ----
  //
  // NBitInt2Float(input, 12, 5, 3) codes a sample difference as an int in
  // 1..511: 256 + code for input >= 0, 256 - code below 0, where code is
  // the truncated |input| itself below 64 and, from 64 to 4095 (larger
  // values count as 4095), a 3-bit exponent E (2..7) and a 5-bit mantissa M
  // for the values (32 + M) * 2^(E-1) to (33 + M) * 2^(E-1) - 1:
  // code = E * 32 + M.  The other arguments are the input's bit width, the
  // mantissa's and the exponent's.  NaN codes as 0.
  int NBitInt2Float(float input, int inputBits, int outputBitsMantisa, int outputBitsExpo);
  // Index of the highest set bit of v among bits 31..1; -1 if there is none
  // (bit 0 is not looked at).
  int highestBit(std::uint32_t v);
  // 1 << n for n in 0..31, else 0.
  std::uint32_t bitMask(int n);
  // The n low bits for n in 1..31; all 32 bits for n = 0 or 32 (generally:
  // all ones shifted left and back right by (32 - n) mod 32).
  std::uint32_t nbitMask(int n);
  inline double sqr(double x) { return x * x; }

  // ---- The shape table's index ----
  // Whether coded samples a1, a2, a3 lie in the table's domain:
  // 256 <= a3 < 512, 180 <= a1 < a3 + 50, 180 <= a2 < 512.
  constexpr bool InShapeTableDomain(int a1, int a2, int a3)
  {
    return a3 >= kADC3Min && a3 < kADC3Max && a1 >= kADC1Min && a1 < a3 + kADC1RelMax && a2 >= kADC2Min &&
           a2 < kADC2Max;
  }
  // The table index of coded samples in the domain: with k = a3 - 256,
  // 332 * (126 k + k (k - 1) / 2 + (a1 - 180)) + (a2 - 180).  Row k holds
  // 126 + k values of a1 with 332 values of a2 each.
  constexpr std::uint32_t ShapeTableIndex(int a1, int a2, int a3)
  {
    std::int64_t const k = a3 - kADC3Min;
    std::int64_t const row = 126 * k + k * (k - 1) / 2 + (a1 - kADC1Min);
    return static_cast<std::uint32_t>((kADC2Max - kADC2Min) * row + (a2 - kADC2Min));
  }

  // ---- The pulse template and its fit ----
  //
  // GetExpectations: the template e[t] = exp(-(t - t0) / fallTime) *
  // (1 - exp(-(t - t0) / riseTime)) for t > t0, else 0, at the samples
  // t = 0..3, fitted to obs by a straight-line least-squares fit
  // (exps = e * norm + base).  Answers norm.
  double GetExpectations(double t0, double riseTime, double fallTime,
                         std::array<double, kNumFineTimingADCPoints> const& obs,
                         std::array<double, kNumFineTimingADCPoints>& exps);
  // The offset (0..255) whose template fits {0, adc1, adc2, adc3} best by
  // chi-square, among those with norm >= 0; ties keep the lowest offset.
  // goodTime is set when a best offset was found and it is not at an edge
  // of the scan (0 or 255); otherwise the answer is 64 (pulse start at 0)
  // and goodTime false.  A chi-square that is not a number (FallTime 0)
  // throws cet::exception("WaveformProcessor") naming "chisq >= 0".
  std::uint8_t ADCShapeFit(std::int16_t adc1, std::int16_t adc2, std::int16_t adc3,
                           double riseTime, double fallTime, bool& goodTime);

  namespace detail {
    // The pieces of the fit, out of line so that every caller gets the
    // same arithmetic (the shape table maker relies on agreeing with
    // ADCShapeFit to the last bit).
    //
    // Start of the template, in samples, for an offset: offset / 64 - 1.
    double OffsetStart(int offset);
    // The template at the samples 0..3 for a pulse started at t0.
    std::array<double, kNumFineTimingADCPoints> PulseTemplate(double t0, double riseTime, double fallTime);
    // The straight-line least-squares fit of obs against the template e:
    // sets exps = e * norm + base and answers norm.
    double FitTemplate(std::array<double, kNumFineTimingADCPoints> const& e,
                       std::array<double, kNumFineTimingADCPoints> const& obs,
                       std::array<double, kNumFineTimingADCPoints>& exps);
    // One trial of the fit with template e: answers norm and sets chisq,
    // the sum over the points of (obs - expectation)^2.
    double TemplateTrial(std::array<double, kNumFineTimingADCPoints> const& e,
                         std::array<double, kNumFineTimingADCPoints> const& obs, double& chisq);
    // The same with the template of an offset; ADCShapeFit is a scan of
    // these.
    double ShapeFitTrial(int offset, double riseTime, double fallTime,
                         std::array<double, kNumFineTimingADCPoints> const& obs, double& chisq);

    // Frees the service's table memory (see WaveformProcessor_service.cc).
    struct TableMemoryDeleter {
      void operator()(void* p) const noexcept;
    };
    template <typename T>
    using TableMemory = std::unique_ptr<T[], TableMemoryDeleter>;

    // The shape table as the service keeps it: offset and pulse height by
    // index, the good-time flags packed 64 to a word (bit j of word w is
    // index 64 w + j).
    struct ShapeColumns {
      TableMemory<std::uint8_t> offset;
      TableMemory<std::uint64_t> good;
      TableMemory<std::uint16_t> adc; // only when read with heights
    };
    // One entry of the tree "shape_lookup", bound to its branches.
    struct ShapeEntry {
      UChar_t offset = 0;
      Bool_t good = false;
      UShort_t adc = 0;
    };
    // Entries [0, n) of the tree, entry by entry: GetEntry fills `entry`,
    // whose members are bound to the branches "offset", "good" and (with
    // heights) "adc".  Throws std::runtime_error naming an entry that
    // cannot be read.
    ShapeColumns readShapeEntries(TTree& tree, ShapeEntry const& entry, std::size_t n, bool withADC);
#if KELO_FAST_SHAPE_TABLE
    // The same, a column at a time (the tree format's bulk read: a build
    // against ROOT has only the entry-by-entry way).  The branches must
    // exist with their types.
    ShapeColumns readShapeColumns(TTree const& tree, std::size_t n, bool withADC);
#endif
  }

  // Shape table loads in this process (each load attempt counts).
  extern unsigned nTableLoads;

  class WaveformProcessor {
  public:
    WaveformProcessor(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry);
    ~WaveformProcessor();
    WaveformProcessor(WaveformProcessor const&) = delete;
    WaveformProcessor& operator=(WaveformProcessor const&) = delete;

    // Resolves ShapeTableFilename on FW_SEARCH_PATH; throws
    // cet::exception("WaveformProcessor") naming the file when it is not
    // there.  Prints the configured name.
    void reconfigure(fhicl::ParameterSet const& pset);

    // Loads the shape table when UseMulti is set and it is not loaded yet.
    // Throws cet::exception("WaveformProcessor") when the file cannot be
    // read or is not a shape table.
    void postBeginRun(art::Run const& run);

    // The hit of nanoslice `nano` of microslice `micro`: multi-point timing
    // with UseMulti (initmulti), DCS otherwise (initdcs).  Both views must
    // stay placed until the next setup.  Throws quill::DataFormatException
    // for a nanoslice version that the version table refuses.
    void setup(quill::RawMicroSlice const* micro, quill::RawNanoSlice const* nano);
    // The hit of the given time stamp, high time word, samples (minus the
    // baseline sample) and DCS value.
    void setup(std::uint32_t const& t0, std::uint64_t const& high, std::int16_t const& adc1,
               std::int16_t const& adc2, std::int16_t const& adc3, std::int16_t const& dcs);

    kelopyx::TDC getTDC() const { return fTDC; }
    kelopyx::ADC getADC() const { return fADC; }

    bool tableLoaded() const { return fTableLoaded; }
    std::string const& shapeTableFilename() const { return fShapeTableFilename; }

  private:
    void process(std::uint32_t const& t0, std::uint64_t const& high, std::int16_t const& adc1,
                 std::int16_t const& adc2, std::int16_t const& adc3, std::uint16_t& adcpeak,
                 bool& goodTime, kelopyx::TDC& tdc);
    void initmulti();
    void initdcs();
    void loadTable();

    bool fTableLoaded;
    // The tables, made at the load (an unloaded table reads as all zeros).
    detail::TableMemory<std::uint8_t> fTable;      // offset by index
    detail::TableMemory<std::uint16_t> fADCTable;  // pulse height by index (UseMulti4ADC)
    detail::TableMemory<std::uint64_t> fGood;      // good-time bit by index, 64 a word
    std::string fShapeTableFilename;
    double const fSampleTime;
    double const fRiseTime;
    double const fFallTime;
    quill::RawMicroSlice const* fMicro;
    quill::RawNanoSlice const* fNano;
    bool const fUseMulti;
    bool const fUseMulti4ADC;
    bool const fDoHighADCFits;
    kelopyx::TDC fTDC;
    kelopyx::ADC fADC;
  };

} // namespace kelopyx

DECLARE_ART_SERVICE(kelopyx::WaveformProcessor, LEGACY)

#endif
