/*
 * Works out a time and a pulse height for one hit from a baseline sample and three later ones.
 * With fUseMulti set, process() codes the three differences, packs them into an index and looks up
 * a pulse offset and a quality bit; samples outside the table's domain can go to a template fit
 * over 256 start times. Without it, the time stamp and one sample difference are used as they are.
 * The table is read once, at the first begin of run, and until then lookups report no good time.
 * Each call of setup() overwrites fTDC and fADC, so results have to be fetched before the next
 * hit.
 */
#include "PYXCore/WaveformProcessor.h"
#include "PYXUtilities/ConfigKeys.h"

#include "TFile.h"
#include "TTree.h"
#if KELO_FAST_SHAPE_TABLE
#include "TTreeColumns.h"
#endif
#include "cetlib/exception.h"
#include "cetlib/search_path.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawNanoSlice.h"

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

#include <sys/mman.h>

namespace kelopyx {

  // Counts load attempts over all service instances in the process; loadTable raises it before the
  // file is opened, so a failed attempt counts too.
  unsigned nTableLoads = 0;

  namespace {

    constexpr std::size_t kHugePage = std::size_t{1} << 21;

    // Memory for a table, 2 MB aligned and marked for transparent huge
    // pages: filling 43 MB then takes a few dozen page faults instead of
    // ten thousand, which is most of the load time otherwise.
    template <typename T>
    detail::TableMemory<T> allocateTable(std::size_t n)
    {
      // Rounds up to whole 2 MB blocks, so that the size is a multiple of the alignment: 3,000,000
      // bytes become 4,194,304. The memory is not cleared, so whoever fills the table must write
      // every element before it is read.
      std::size_t const bytes = (n * sizeof(T) + kHugePage - 1) / kHugePage * kHugePage;
      void* p = std::aligned_alloc(kHugePage, bytes);
      if (p == nullptr) throw std::bad_alloc();
      ::madvise(p, bytes, MADV_HUGEPAGE); // a hint; without it the table still works
      return detail::TableMemory<T>{static_cast<T*>(p)};
    }

    // A pulse height from a signed sample difference: below the baseline
    // is 0, never a wrapped 16-bit value near 65536.
    std::uint16_t pulseHeight(std::int16_t difference)
    {
      return static_cast<std::uint16_t>(difference > 0 ? difference : 0);
    }

  } // namespace

  // The tables come from std::aligned_alloc, so they have to go back through free; delete would
  // not match.
  void detail::TableMemoryDeleter::operator()(void* p) const noexcept
  {
    std::free(p);
  }

  // ---------------------------------------------------------------- ADC code

  int highestBit(std::uint32_t v)
  {
    // Bit 0 is left out of the search, so 0 and 1 both give -1, while 2 gives 1 and 64 gives 6.
    int const width = std::bit_width(v & ~std::uint32_t{1});
    return width == 0 ? -1 : width - 1;
  }

  // An n outside 0 to 31 gives an empty mask, because shifting a 32-bit value that far is
  // undefined.
  std::uint32_t bitMask(int n)
  {
    return n >= 0 && n < 32 ? std::uint32_t{1} << n : 0;
  }

  std::uint32_t nbitMask(int n)
  {
    // The shift is brought into 0 to 31 to stay defined. n = 5 shifts by 27 and leaves 31; n = 0
    // and n = 32 both shift by 0 and so give all 32 bits.
    int const shift = ((32 - n) % 32 + 32) % 32;
    return (~std::uint32_t{0} << shift) >> shift;
  }

  // Codes a signed value as a small floating-point number placed around 256: zero is 256, positive
  // values lie above it and negative ones mirror them below. With the widths 12, 5, 3 that
  // process() uses, codes run from 1 (-4095 and beyond) to 511 (4095 and beyond). Magnitudes under
  // 64 are kept exactly; larger ones lose low bits, so neighbouring values share a code.
  int NBitInt2Float(float input, int inputBits, int outputBitsMantisa, int outputBitsExpo)
  {
    if (inputBits < 0 || inputBits > 32 || outputBitsMantisa < 0 || outputBitsMantisa > 30 ||
        outputBitsExpo < 0 || outputBitsExpo > 32)
      throw std::invalid_argument("NBitInt2Float: bit widths " + std::to_string(inputBits) + ", " +
                                  std::to_string(outputBitsMantisa) + ", " + std::to_string(outputBitsExpo) +
                                  " out of range");
    // Truncation toward zero; anything at or beyond 4096 in size ends at
    // 4095 below, so it is cut there first (a float that large need not fit
    // an int).
    std::int32_t v = 0;
    // NaN has to be caught first: it fails the size comparison and would reach the cast to int,
    // which is undefined for it.
    if (std::isnan(input))
      v = 0;
    else if (std::fabs(input) >= 4096.0f)
      v = input < 0 ? -4096 : 4096;
    else
      v = static_cast<std::int32_t>(input);
    bool const negative = v < 0;
    if (negative) v = -v;
    if (v > 4095) v = 4095;

    std::uint32_t code = 0;
    // With 5 mantissa bits the limit is 64. The value 63 codes as 63 and 64 comes out of the other
    // branch as 64, so the codes go on without a gap.
    if (v < (std::int32_t{1} << (outputBitsMantisa + 1))) {
      code = static_cast<std::uint32_t>(v); // exact
    }
    else {
      std::uint32_t u = static_cast<std::uint32_t>(v) & nbitMask(inputBits);
      int const h = highestBit(u);
      // Not reached with 12 input bits and 5 mantissa bits: v is then at least 64 and the mask
      // keeps all of it.
      if (h < 0) return 0;
      // For 100 with 5 mantissa bits: the highest bit is 6, so the shift is 1 and u becomes 50.
      // Its low five bits are 18, the exponent is 2, and the code is 2 * 32 + 18 = 82, returned as
      // 338, or as 174 for -100.
      int const shift = h - outputBitsMantisa;
      if (shift > 0) u >>= shift;
      std::uint32_t const mantissa = u & nbitMask(outputBitsMantisa);
      std::uint32_t const exponent = static_cast<std::uint32_t>(shift > 0 ? shift + 1 : 0) & nbitMask(outputBitsExpo);
      code = (exponent << outputBitsMantisa) | mantissa;
    }
    return negative ? 256 - static_cast<int>(code) : 256 + static_cast<int>(code);
  }

  // ---------------------------------------------------------------- fit

  double detail::OffsetStart(int offset)
  {
    // The result is in samples, the unit of t in PulseTemplate.
    return offset * kSamplesPerOffset + kZeroOffsetSamples;
  }

  // The shape is a falling exponential times a saturating rise, with no amplitude applied, and is
  // 0 up to and including t0. Both time constants are in samples. For t0 = 0, rise 0.8 and fall
  // 14, the value at sample 1 is 0.931 * 0.713, about 0.664.
  std::array<double, kNumFineTimingADCPoints> detail::PulseTemplate(double t0, double riseTime, double fallTime)
  {
    std::array<double, kNumFineTimingADCPoints> e{};
    for (int t = 0; t < kNumFineTimingADCPoints; ++t) {
      double const dt = t - t0;
      e[t] = t > t0 ? std::exp(-dt / fallTime) * (1 - std::exp(-dt / riseTime)) : 0;
    }
    return e;
  }

  // Closed-form least squares for obs = norm * e + base, so amplitude and baseline need no search.
  // For e = {0, 0, 0, 1} and obs = {2, 2, 2, 12} the sums give norm = (18 - 48) / (1 - 4) = 10 and
  // base = (18 - 12) / (4 - 1) = 2.
  double detail::FitTemplate(std::array<double, kNumFineTimingADCPoints> const& e,
                             std::array<double, kNumFineTimingADCPoints> const& obs,
                             std::array<double, kNumFineTimingADCPoints>& exps)
  {
    double const n = kNumFineTimingADCPoints;
    double Se = 0, See = 0, So = 0, Soe = 0;
    for (int t = 0; t < kNumFineTimingADCPoints; ++t) {
      Se += e[t];
      See += e[t] * e[t];
      So += obs[t];
      Soe += obs[t] * e[t];
    }
    // Both denominators are zero when the template is the same at every sample, for instance when
    // the pulse starts at or after the last one. The results are then not finite numbers, which
    // ADCShapeFit detects through the chi-square.
    double const norm = (So * Se - n * Soe) / (Se * Se - See * n);
    double const base = (So * See - Soe * Se) / (See * n - Se * Se);
    for (int t = 0; t < kNumFineTimingADCPoints; ++t)
      exps[t] = e[t] * norm + base;
    return norm;
  }

  double GetExpectations(double t0, double riseTime, double fallTime,
                         std::array<double, kNumFineTimingADCPoints> const& obs,
                         std::array<double, kNumFineTimingADCPoints>& exps)
  {
    return detail::FitTemplate(detail::PulseTemplate(t0, riseTime, fallTime), obs, exps);
  }

  // The chi-square is a plain sum of squared residuals with no error weights, so it only serves to
  // compare trials on the same samples. The amplitude is returned so that the caller can judge its
  // sign.
  double detail::TemplateTrial(std::array<double, kNumFineTimingADCPoints> const& e,
                               std::array<double, kNumFineTimingADCPoints> const& obs, double& chisq)
  {
    std::array<double, kNumFineTimingADCPoints> exps{};
    double const norm = FitTemplate(e, obs, exps);
    chisq = 0;
    for (int i = 0; i < kNumFineTimingADCPoints; ++i)
      chisq += sqr(obs[i] - exps[i]);
    return norm;
  }

  double detail::ShapeFitTrial(int offset, double riseTime, double fallTime,
                               std::array<double, kNumFineTimingADCPoints> const& obs, double& chisq)
  {
    return TemplateTrial(PulseTemplate(OffsetStart(offset), riseTime, fallTime), obs, chisq);
  }

  // Tries every offset code and keeps the one with the smallest chi-square; only the start time is
  // scanned, since FitTemplate solves the rest. If no trial is accepted, the result is 64 with
  // goodTime false.
  std::uint8_t ADCShapeFit(std::int16_t adc1, std::int16_t adc2, std::int16_t adc3,
                           double riseTime, double fallTime, bool& goodTime)
  {
    // The samples arrive with sample 0 already subtracted, so the first point is 0 by
    // construction.
    std::array<double, kNumFineTimingADCPoints> const obs{0, double(adc1), double(adc2), double(adc3)};
    double bestChisq = 1e10;
    int best = static_cast<int>(-kZeroOffsetSamples / kSamplesPerOffset); // 64: pulse start at 0
    goodTime = false;
    for (int offset = 0; offset < 256; ++offset) {
      double chisq = 0;
      double const norm = detail::ShapeFitTrial(offset, riseTime, fallTime, obs, chisq);
      // A negative amplitude describes a pulse pointing downwards, which is no candidate however
      // well it fits.
      if (norm < 0) continue;
      // Written as a negation so that NaN is caught as well; chisq < 0 would let it through.
      if (!(chisq >= 0))
        throw cet::exception("WaveformProcessor")
          << "ADCShapeFit: chisq >= 0 does not hold: chi-square " << chisq << " at offset " << offset
          << " for samples " << adc1 << ", " << adc2 << ", " << adc3 << " (RiseTime " << riseTime
          << ", FallTime " << fallTime << ")";
      // Strictly less, so the lowest offset wins a tie. Three zero samples fit perfectly at offset
      // 0, no later offset beats that, and the edge check below then turns the result into 64
      // without a good time.
      if (chisq < bestChisq) {
        bestChisq = chisq;
        best = offset;
        goodTime = true;
      }
    }
    // A minimum at either end of the scan may really lie outside it, so it does not count as a
    // time.
    if (best == 0 || best == 255) {
      best = 64;
      goodTime = false;
    }
    return static_cast<std::uint8_t>(best);
  }

  // ---------------------------------------------------------------- service

  namespace {
    // Every key WaveformProcessor reads (ShapeTableFilename in reconfigure).
    constexpr std::string_view kConfigKeys[]{"SampleTime",   "RiseTime",      "FallTime",          "UseMulti",
                                             "UseMulti4ADC", "DoHighADCFits", "ShapeTableFilename"};
  } // namespace

  // The comma expression in the first initialiser runs the check of the configuration keys and
  // then yields false for fTableLoaded.
  WaveformProcessor::WaveformProcessor(fhicl::ParameterSet const& pset, art::ActivityRegistry& registry)
    : fTableLoaded{(config::checkServiceConfig(pset, "WaveformProcessor", kConfigKeys), false)}
    , fSampleTime{pset.get<double>("SampleTime")}
    , fRiseTime{pset.get<double>("RiseTime")}
    , fFallTime{pset.get<double>("FallTime")}
    , fMicro{nullptr}
    , fNano{nullptr}
    , fUseMulti{pset.get<bool>("UseMulti")}
    , fUseMulti4ADC{pset.get<bool>("UseMulti4ADC")}
    , fDoHighADCFits{pset.get<bool>("DoHighADCFits")}
    , fTDC{0}
    , fADC{0}
  {
    // The file name is resolved whatever UseMulti says, so a missing table file stops construction
    // even for a service that will not load it.
    reconfigure(pset);
    registry.sPostBeginRun.watch(this, &WaveformProcessor::postBeginRun);
  }

  WaveformProcessor::~WaveformProcessor() = default;

  // Only looks up the path of the table; it does not open the file and leaves the settings read by
  // the constructor alone.
  void WaveformProcessor::reconfigure(fhicl::ParameterSet const& pset)
  {
    auto const name = pset.get<std::string>("ShapeTableFilename");
    cet::search_path const path{"FW_SEARCH_PATH"};
    std::string resolved;
    if (!path.find_file(name, resolved))
      throw cet::exception("WaveformProcessor")
        << "Shape table file \"" << name << "\" (ShapeTableFilename) not found on FW_SEARCH_PATH ("
        << (path.empty() ? std::string("unset or empty") : path.to_string()) << ")";
    fShapeTableFilename = resolved;
    std::cout << name << std::endl;
  }

  void WaveformProcessor::postBeginRun(art::Run const&)
  {
    // Later runs reuse the table. If loadTable throws, fTableLoaded stays false, so another call
    // would try again.
    if (!fUseMulti || fTableLoaded) return;
    loadTable();
  }

  namespace detail {

    // Without withADC the adc pointer stays null, so fADCTable may only be read when fUseMulti4ADC
    // is set.
    ShapeColumns allocateShapeColumns(std::size_t n, bool withADC)
    {
      ShapeColumns c;
      c.offset = allocateTable<std::uint8_t>(n);
      // One bit per entry, rounded up to whole words: 65 entries take 2 words.
      c.good = allocateTable<std::uint64_t>((n + 63) / 64);
      if (withADC) c.adc = allocateTable<std::uint16_t>(n);
      return c;
    }

    // Packs the flags of indices [0, n), flag(i) read in index order, 64
    // to a word: bit j of good[w] is index 64 w + j.
    template <typename Flag>
    void packFlags(std::size_t n, std::uint64_t* good, Flag&& flag)
    {
      for (std::size_t w = 0, words = (n + 63) / 64; w < words; ++w) {
        std::size_t const first = w * 64;
        // The last word may be partly filled: with n = 130 it holds 2 flags and its other 62 bits
        // stay 0.
        std::size_t const count = std::min<std::size_t>(64, n - first);
        std::uint64_t bits = 0;
        for (std::size_t j = 0; j < count; ++j)
          bits |= std::uint64_t{flag(first + j)} << j;
        good[w] = bits;
      }
    }

    // The tree's branches must already be bound to this same entry object: GetEntry changes it
    // behind the const reference.
    ShapeColumns readShapeEntries(TTree& tree, ShapeEntry const& entry, std::size_t n, bool withADC)
    {
      ShapeColumns c = allocateShapeColumns(n, withADC);
      // Entry i is table index i.
      auto readAll = [&](auto withHeights) {
        // The flag callback also does the reading: packFlags calls it once per index, in order,
        // and each call loads the entry, stores its offset and height, and returns its flag.
        packFlags(n, c.good.get(), [&](std::size_t i) {
          // GetEntry returns the number of bytes read, 0 for an entry that does not exist and a
          // negative value on an I/O error.
          if (tree.GetEntry(static_cast<Long64_t>(i)) <= 0)
            throw std::runtime_error("entry " + std::to_string(i) + " cannot be read");
          c.offset[i] = entry.offset;
          if constexpr (decltype(withHeights)::value) c.adc[i] = entry.adc;
          return entry.good;
        });
      };
      // The tag type settles at compile time whether heights are copied, so the loop does not test
      // it for each entry.
      if (withADC)
        readAll(std::true_type{});
      else
        readAll(std::false_type{});
      return c;
    }

#if KELO_FAST_SHAPE_TABLE
    // Reads branch by branch straight into the table memory, without going through the bound entry
    // object. Errors are thrown as std::runtime_error, to which loadTable adds the file's name.
    ShapeColumns readShapeColumns(TTree const& tree, std::size_t n, bool withADC)
    {
      ShapeColumns c = allocateShapeColumns(n, withADC);
      auto const entries = static_cast<Long64_t>(n);
      auto column = [&](const char* branch, auto* dest) {
        // A short read would leave the tail of the uncleared memory undefined, so anything but the
        // full count is an error.
        if (root::ReadColumn(tree, branch, dest, entries) != entries)
          throw std::runtime_error(std::string{"branch \""} + branch + "\" cannot be read");
      };
      column("offset", c.offset.get());
      if (withADC) column("adc", c.adc.get());
      // The good flags: the byte column read whole, then packed.
      auto flags = allocateTable<Bool_t>(n);
      column("good", flags.get());
      // The byte column is temporary and is freed on return; only the packed bits are kept, an
      // eighth of its size.
      packFlags(n, c.good.get(), [f = flags.get()](std::size_t i) { return f[i]; });
      return c;
    }
#endif

  } // namespace detail

  // Everything is read into local columns first and moved into the members at the end, so a
  // failure on the way leaves the members' tables and fTableLoaded as they were.
  void WaveformProcessor::loadTable()
  {
    ++nTableLoads;
    std::cout << "Loading table from file for " << nTableLoads << " time." << std::endl;

    // Builds the exception and returns it, leaving the throw to the caller, so the compiler sees
    // that control ends there.
    auto fail = [this](auto const&... what) {
      cet::exception e("WaveformProcessor");
      e << "Shape table \"" << fShapeTableFilename << "\": ";
      (e << ... << what);
      return e;
    };

    // ROOT says why a file cannot be opened on standard error
    // ("Error in <TFile::TFile>: ..."); the exception names the file.
    TFile file(fShapeTableFilename.c_str(), "READ");
    if (file.IsZombie()) throw fail("the file cannot be read (ROOT's error line on standard error says why)");
    TTree* tree = nullptr;
    // The tree belongs to the file, so it is neither deleted here nor usable once file goes out of
    // scope.
    file.GetObject("shape_lookup", tree);
    if (tree == nullptr) throw fail("the file holds no tree \"shape_lookup\"");
    // The exact count matters: process() checks its index against kNumTableEntries, not against
    // the size of what was loaded.
    if (tree->GetEntries() != static_cast<Long64_t>(kNumTableEntries))
      throw fail("tree \"shape_lookup\" has ", tree->GetEntries(), " entries, not ", kNumTableEntries);

    // Each branch is bound once; every GetEntry then fills `entry`.
    detail::ShapeEntry entry;
    auto bind = [&](const char* branch, const char* type, auto* address) {
      if (tree->GetBranch(branch) == nullptr)
        throw fail("branch \"", branch, "\" (", type, ") cannot be read: the tree has no such branch");
      // A negative status means the address was not accepted, such as for a type mismatch. The
      // binding is done in both builds, so the column reader gets this check too.
      if (Int_t const status = tree->SetBranchAddress(branch, address); status < 0)
        throw fail("branch \"", branch, "\" (", type, ") cannot be read: it holds another type (status ", status,
                   ")");
    };
    bind("offset", "UChar_t", &entry.offset);
    bind("good", "Bool_t", &entry.good);
    if (fUseMulti4ADC) bind("adc", "UShort_t", &entry.adc);

    detail::ShapeColumns columns;
    try {
#if KELO_FAST_SHAPE_TABLE
      columns = detail::readShapeColumns(*tree, kNumTableEntries, fUseMulti4ADC);
#else
      columns = detail::readShapeEntries(*tree, entry, kNumTableEntries, fUseMulti4ADC);
#endif
    }
    catch (std::runtime_error const& e) {
      throw fail(e.what());
    }
    fTable = std::move(columns.offset);
    fGood = std::move(columns.good);
    fADCTable = std::move(columns.adc);
    // Set last, since process() reads the tables as soon as this is true.
    fTableLoaded = true;
  }

  // Sets all three outputs on every path that returns. The coded samples are used only for the
  // table; the fit and the pulse height from the third sample use the uncoded values.
  void WaveformProcessor::process(std::uint32_t const& t0, std::uint64_t const& high, std::int16_t const& adc1,
                                  std::int16_t const& adc2, std::int16_t const& adc3, std::uint16_t& adcpeak,
                                  bool& goodTime, kelopyx::TDC& tdc)
  {
    auto const a1 = static_cast<std::int16_t>(NBitInt2Float(adc1, 12, 5, 3));
    auto const a2 = static_cast<std::int16_t>(NBitInt2Float(adc2, 12, 5, 3));
    auto const a3 = static_cast<std::int16_t>(NBitInt2Float(adc3, 12, 5, 3));

    bool const inTable = InShapeTableDomain(a1, a2, a3);
    std::uint32_t index = 0;
    std::uint8_t offset = 0;
    if (inTable) {
      index = ShapeTableIndex(a1, a2, a3);
      // Guards the array accesses below, should the domain check and the index calculation ever
      // disagree.
      if (index >= kNumTableEntries)
        throw cet::exception("WaveformProcessor") << "shape table index " << index << " for coded samples " << a1
                                                  << ", " << a2 << ", " << a3 << " is past the table";
      if (fTableLoaded) {
        offset = fTable[index];
        // Matches the layout written by packFlags: index 130 is bit 2 of word 2.
        goodTime = (fGood[index / 64] >> (index % 64)) & 1;
      }
      else { // an unloaded table reads as zeros
        offset = 0;
        goodTime = false;
      }
    }
    else if (fDoHighADCFits) {
      offset = ADCShapeFit(adc1, adc2, adc3, fRiseTime, fFallTime, goodTime);
    }
    else {
      offset = 0;
      goodTime = false;
    }

    if (!goodTime)
      adcpeak = pulseHeight(adc3);
    else if (fUseMulti4ADC)
      // A good time from the fit has no table entry: the third sample then.
      adcpeak = inTable ? fADCTable[index] : pulseHeight(adc3);

    // In 64 bits: a stamp near the end of its 32 bits carries into the
    // high word.
    tdc.val = (high << 32) + t0 + static_cast<std::uint64_t>(offset / 2);
    // Offsets count half ticks: 64 adds 32 ticks with fraction 0, and 65 adds 32 ticks with
    // fraction 50.
    tdc.frac = (offset % 2 == 1) ? 50 : 0;
  }

  // Keeps plain pointers without owning them; both slices must stay alive while the values are
  // read from them.
  void WaveformProcessor::setup(quill::RawMicroSlice const* micro, quill::RawNanoSlice const* nano)
  {
    if (micro == nullptr || nano == nullptr)
      throw cet::exception("WaveformProcessor") << "setup: no microslice or no nanoslice given";
    fMicro = micro;
    fNano = nano;
    if (fUseMulti)
      initmulti();
    else
      initdcs();
  }

  // Takes the values directly and leaves fMicro and fNano untouched. The samples must already have
  // the baseline subtracted; dcs is used only when fUseMulti is off.
  void WaveformProcessor::setup(std::uint32_t const& t0, std::uint64_t const& high, std::int16_t const& adc1,
                                std::int16_t const& adc2, std::int16_t const& adc3, std::int16_t const& dcs)
  {
    kelopyx::TDC const raw{(high << 32) | t0}; // frac 0
    if (!fUseMulti) {
      fTDC = raw;
      fADC = kelopyx::ADC{pulseHeight(dcs)};
      return;
    }
    bool goodTime = true;
    std::uint16_t peak = 0;
    kelopyx::TDC time{0};
    process(t0, high, adc1, adc2, adc3, peak, goodTime, time);
    // Goes back to the plain time stamp, because the time from process() can still carry an offset
    // here: a failed fit returns 64, which is 32 ticks.
    if (!goodTime) {
      fTDC = raw;
      fADC = kelopyx::ADC{pulseHeight(adc3)};
    }
    else {
      fTDC = time;
      fADC = kelopyx::ADC{fUseMulti4ADC ? peak : pulseHeight(adc3)};
    }
  }

  void WaveformProcessor::initmulti()
  {
    // Built on the first call and shared by all instances.
    static quill::NanoSliceVersionConvention const convention;
    auto const version = static_cast<quill::version_t>(fNano->getHeader()->getVersion());
    std::uint32_t const nSamples = convention.getNSamples(version);
    std::uint32_t const nPretrig = convention.getNPretriggeredSamples(version);
    // A version of 0, or one with no samples beyond the pretriggered ones, leaves no pulse to
    // time, so the simple values are used.
    if (nSamples < 3 || nSamples <= nPretrig || version == 0) {
      initdcs();
      return;
    }

    std::uint32_t const t0 = fNano->getTimeStamp();
    std::uint64_t const high = fMicro->getHighWord();
    std::uint32_t const base = fNano->getValue(0);
    // The cast to 16 bits restores the sign of the difference: 100 with a baseline of 105 gives
    // -5.
    auto const adc1 = static_cast<std::int16_t>(fNano->getValue(1) - base);
    auto const adc2 = static_cast<std::int16_t>(fNano->getValue(2) - base);
    auto const adc3 = static_cast<std::int16_t>(fNano->getValue(3) - base);
    bool goodTime = true;
    std::uint16_t peak = 0;
    kelopyx::TDC time{0};
    process(t0, high, adc1, adc2, adc3, peak, goodTime, time);

    if (!fUseMulti4ADC) peak = pulseHeight(adc3);
    fTDC = time;
    fADC = kelopyx::ADC{peak};
  }

  void WaveformProcessor::initdcs()
  {
    // The high word is widened before the shift, since shifting a 32-bit value by 32 is undefined.
    fTDC = kelopyx::TDC{(std::uint64_t{fMicro->getHighWord()} << 32) | fNano->getTimeStamp()};
    fADC = kelopyx::ADC{pulseHeight(static_cast<std::int16_t>(fNano->getValue(3) - fNano->getValue(0)))};
  }

} // namespace kelopyx

// Stands outside the namespace with the full name; art's macro defines the functions through which
// the framework finds and creates the service.
DEFINE_ART_SERVICE(kelopyx::WaveformProcessor)
