/*
 * Computes one entry of pulse start offset, good flag and pulse height per table index and writes
 * the entries to a ROOT tree. writeShapeTable has makeColumns fill three parallel arrays, then
 * copies them out in index order, so the tree's row number is the table index. The worker threads
 * share a counter and, for the calibration content, one read-only model; their index ranges do not
 * overlap, so the arrays need no lock. makeColumns counts indices upwards while codedSamplesOf
 * inverts a single one; both rest on rowStart, so a change of layout must reach them all.
 */
#include "tools/ShapeTableMaker.h"

#include "TFile.h"
#include "TTree.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <stdexcept>
#include <thread>

namespace kelopyx::shapetable {

  namespace {

    constexpr std::uint32_t kA2Values = kADC2Max - kADC2Min; // 332
    constexpr int kMaxCode = 511; // the largest code NBitInt2Float(x, 12, 5, 3) gives

    // Entries whose first coded sample is above kMaxCode exist in the
    // table (a1 runs up to a3 + 49) but no samples lead to them.
    constexpr Entry unreachableEntry() { return Entry{64, false, 0}; }

    // First a1-row of the rows of coded third sample 256 + k.
    constexpr std::uint64_t rowStart(std::uint64_t k) { return 126 * k + k * (k - 1) / 2; }

    // The non-negative value a code 0..255 stands for.
    int magnitudeOf(int code)
    {
      // Below 64 the exponent would be 0 or 1 and the shift by exponent - 2 negative, so these
      // codes, which are exact, must leave here.
      if (code < 64) return code;
      int const exponent = code / 32; // 2..7
      int const mantissa = code % 32;
      // A code covers 2^(exponent - 1) values from low. Code 100 has exponent 3 and mantissa 4, so
      // low is 36 << 2 = 144, the range is 144..147 and the result is 144 + 2 - 1 = 145.
      int const low = (32 + mantissa) << (exponent - 1);
      return low + (1 << (exponent - 2)) - 1;
    }

    std::uint64_t splitmix64(std::uint64_t x)
    {
      x += 0x9E3779B97F4A7C15ull;
      x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ull;
      x = (x ^ (x >> 27)) * 0x94D049BB133111EBull;
      return x ^ (x >> 31);
    }

    unsigned threadCount(unsigned wanted)
    {
      if (wanted != 0) return wanted;
      unsigned const hw = std::thread::hardware_concurrency();
      return hw == 0 ? 1 : hw;
    }

  } // namespace

  int representativeSample(int coded)
  {
    // Code 256 is zero, with positive values above it and negative ones below: 511 gives 4063 and
    // 1 gives -4063. Code 0 would need magnitude code 256, which is out of range.
    if (coded < 1 || coded > 511) throw std::out_of_range("representativeSample: code " + std::to_string(coded));
    return coded >= 256 ? magnitudeOf(coded - 256) : -magnitudeOf(256 - coded);
  }

  CodedSamples codedSamplesOf(std::uint32_t index)
  {
    if (index >= kNumTableEntries)
      throw std::out_of_range("codedSamplesOf: index " + std::to_string(index) + " is past the table");
    std::uint64_t const row = index / kA2Values;
    std::uint64_t k = 0;
    // Finds the last k whose first row is not past row. Index 42000 gives row 126, remainder 168;
    // rowStart(1) is 126 and rowStart(2) is 253, so k is 1, a1 is kADC1Min and a2 is kADC2Min +
    // 168.
    while (k + 1 < 256 && rowStart(k + 1) <= row)
      ++k;
    return {static_cast<int>(row - rowStart(k)) + kADC1Min, static_cast<int>(index % kA2Values) + kADC2Min,
            static_cast<int>(k) + kADC3Min};
  }

  Entry patternEntry(std::uint32_t index)
  {
    std::uint64_t const h = splitmix64(index);
    return {static_cast<std::uint8_t>(h), ((h >> 8) & 1) != 0, static_cast<std::uint16_t>(h >> 16)};
  }

  // ---------------------------------------------------------------- calibration

  CalibrationModel::CalibrationModel(double riseTime, double fallTime) : rise_{riseTime}, fall_{fallTime}
  {
    // NaN compares false with everything, so the range tests alone would let it through.
    if (!std::isfinite(riseTime) || !std::isfinite(fallTime) || riseTime < 0 || fallTime <= 0)
      throw std::invalid_argument("shape table: the rise time must be >= 0 and the fall time > 0 (got " +
                                  std::to_string(riseTime) + " and " + std::to_string(fallTime) + ")");
    if (rise_ == 0) {
      peak_ = 1;
    }
    else {
      // For the default times 0.8 and 14, tPeak is 0.8 ln(18.5) = 2.33 and peak_ about 0.80. A
      // zero rise time would divide by zero here, hence the separate branch.
      double const tPeak = rise_ * std::log((rise_ + fall_) / rise_);
      peak_ = fall_ / (rise_ + fall_) * std::exp(-tPeak / fall_);
    }
    for (int o = 0; o < 256; ++o) {
      templates_[o] = detail::PulseTemplate(detail::OffsetStart(o), rise_, fall_);
      // A copy, because TemplateTrial later needs the template as made, not centred.
      auto e = templates_[o];
      double mean = 0;
      for (double v : e)
        mean += v / kNumFineTimingADCPoints;
      double norm2 = 0;
      for (auto& v : e) {
        v -= mean;
        norm2 += v * v;
      }
      // The centred template sums to zero, so samples can be projected on it without subtracting
      // their mean. Point 0 counts in the mean and the norm but is not stored, since its sample is
      // 0. A template with no spread gets projection 0.
      double const scale = norm2 > 0 ? 1 / std::sqrt(norm2) : 0;
      u1_[o] = e[1] * scale;
      u2_[o] = e[2] * scale;
      u3_[o] = e[3] * scale;
    }
  }

  Entry CalibrationModel::entryForSamples(std::int16_t s1, std::int16_t s2, std::int16_t s3) const
  {
    double const d1 = s1, d2 = s2, d3 = s3;
    // Chi-square of the line fit at offset o = spread - p[o]^2, with
    // p[o] the projection on the centred, normalised template and the
    // template's scale positive exactly when p[o] is.
    std::array<double, 256> p;
    for (int o = 0; o < 256; ++o)
      p[o] = d1 * u1_[o] + d2 * u2_[o] + d3 * u3_[o];
    double const soo = d1 * d1 + d2 * d2 + d3 * d3;
    double const tolChisq = 1e-9 * (soo + 1);
    double const tolP = 1e-9 * (std::sqrt(soo) + 1);

    // Four running maxima, so that the comparisons need not wait on each
    // other.
    std::array<double, 4> m{p[0], p[1], p[2], p[3]};
    for (int o = 4; o < 256; o += 4)
      for (int j = 0; j < 4; ++j)
        m[j] = p[o + j] > m[j] ? p[o + j] : m[j];
    double const maxP = std::max(std::max(m[0], m[1]), std::max(m[2], m[3]));
    Entry entry{64, false, 0};
    if (maxP < -tolP) return entry; // every offset wants a negative scale

    // The offsets that could be the fit's best (chi-square within the
    // tolerance of the smallest, scale not clearly negative), through the
    // fit's own arithmetic and order.
    double const bestQ = std::max(maxP, 0.0);
    // Chi-square is the spread minus p squared, so staying within tolChisq of the smallest needs p
    // squared to be at least this. If that floor is not positive, a p near zero of either sign may
    // belong to the best fit, and the threshold drops to -tolP.
    double const floorQ2 = bestQ * bestQ - tolChisq;
    double const threshold = floorQ2 > 0 ? std::sqrt(floorQ2) : -tolP;
    std::array<double, kNumFineTimingADCPoints> const obs{0, d1, d2, d3};
    double bestChisq = 1e10, bestNorm = 0;
    int best = 64;
    bool good = false;
    for (int o = 0; o < 256; ++o) {
      if (p[o] < threshold) continue;
      double chisq = 0;
      double const norm = detail::TemplateTrial(templates_[o], obs, chisq);
      if (norm < 0) continue;
      // The strict comparison keeps the lowest offset when chi-squares are equal.
      if (chisq < bestChisq) {
        bestChisq = chisq;
        best = o;
        bestNorm = norm;
        good = true;
      }
    }
    // With the best fit at an end of the scan, the true minimum may lie outside it, so the entry
    // stays at offset 64, not good, adc 0.
    if (best == 0 || best == 255) return entry;
    entry.offset = static_cast<std::uint8_t>(best);
    entry.good = good;
    // Limited while still a long, since narrowing a larger value to 16 bits would wrap. With the
    // default times a norm of 1000 gives 801.
    if (good) entry.adc = static_cast<std::uint16_t>(std::clamp(std::lround(bestNorm * peak_), 0L, 65535L));
    return entry;
  }

  Entry CalibrationModel::entry(std::uint32_t index) const
  {
    auto const c = codedSamplesOf(index);
    if (c.a1 > kMaxCode) return unreachableEntry();
    return entryForSamples(static_cast<std::int16_t>(representativeSample(c.a1)),
                           static_cast<std::int16_t>(representativeSample(c.a2)),
                           static_cast<std::int16_t>(representativeSample(c.a3)));
  }

  // ---------------------------------------------------------------- tables

  Columns makeColumns(Options const& options)
  {
    if (options.entries > kNumTableEntries)
      throw std::invalid_argument("shape table: " + std::to_string(options.entries) + " entries asked for, at most " +
                                  std::to_string(kNumTableEntries) + " exist");
    std::unique_ptr<CalibrationModel> model;
    if (options.content == Content::calibration)
      model = std::make_unique<CalibrationModel>(options.riseTime, options.fallTime);

    Columns cols;
    cols.size = options.entries;
    cols.offset.reset(new std::uint8_t[cols.size]);
    // Plain bools are separate memory locations, unlike the packed bits of std::vector<bool>, so
    // threads can write neighbouring entries.
    cols.good.reset(new bool[cols.size]);
    cols.adc.reset(new std::uint16_t[cols.size]);

    // One unit of work: the entries of one coded third sample, in index
    // order; the larger rows (high k) first.
    std::atomic<int> next{255};
    auto work = [&] {
      for (;;) {
        // fetch_sub returns the value before the subtraction, so each k from 255 to 0 goes to one
        // thread and a negative k means no work is left.
        int const k = next.fetch_sub(1);
        if (k < 0) return;
        std::uint64_t const first = kA2Values * rowStart(static_cast<std::uint64_t>(k));
        // Not a return: k falls, so a later one can still start inside a shortened table. With
        // 1000 entries only k = 0 has work, as k = 1 starts at 332 * 126 = 41832.
        if (first >= cols.size) continue;
        int const a3 = kADC3Min + k;
        std::uint64_t index = first;
        for (int a1 = kADC1Min; a1 < a3 + kADC1RelMax && index < cols.size; ++a1) {
          for (int a2 = kADC2Min; a2 < kADC2Max && index < cols.size; ++a2, ++index) {
            Entry e;
            if (a1 > kMaxCode && model)
              e = unreachableEntry();
            else if (model)
              e = model->entryForSamples(static_cast<std::int16_t>(representativeSample(a1)),
                                         static_cast<std::int16_t>(representativeSample(a2)),
                                         static_cast<std::int16_t>(representativeSample(a3)));
            else
              e = patternEntry(static_cast<std::uint32_t>(index));
            cols.offset[index] = e.offset;
            cols.good[index] = e.good;
            cols.adc[index] = e.adc;
          }
        }
      }
    };
    // There are 256 units of work, so further threads would find none.
    unsigned const n = std::min(threadCount(options.threads), 256u);
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < n; ++i)
      threads.emplace_back(work);
    work();
    // The threads use this function's locals and must end before it returns.
    for (auto& t : threads)
      t.join();
    return cols;
  }

  void writeShapeTable(std::string const& path, Options const& options)
  {
    // Made before the file is opened, so bad options throw while an existing file of that name is
    // still untouched.
    Columns const cols = makeColumns(options);
    // ROOT reports why a file cannot be written on standard error; the
    // exceptions name the file.
    TFile file(path.c_str(), "RECREATE");
    if (file.IsZombie()) throw std::runtime_error("cannot create the shape table file " + path);
    TTree tree("shape_lookup", options.content == Content::calibration
                                 ? "pulse start offset, good time and pulse height by table index"
                                 : "test pattern by table index");
    UChar_t offset = 0;
    Bool_t good = false;
    UShort_t adc = 0;
    // A branch keeps the address of its variable and Fill reads from there, so the loop sets all
    // three before each Fill.
    tree.Branch("offset", &offset);
    tree.Branch("good", &good);
    tree.Branch("adc", &adc);
    for (std::size_t i = 0; i < cols.size; ++i) {
      offset = cols.offset[i];
      good = cols.good[i];
      adc = cols.adc[i];
      tree.Fill();
    }
    if (file.WriteTObject(&tree) == 0 && cols.size > 0)
      throw std::runtime_error("cannot write the tree to the shape table file " + path);
    file.Close();
    if (file.IsZombie()) throw std::runtime_error("cannot finish the shape table file " + path);
  }

} // namespace kelopyx::shapetable
