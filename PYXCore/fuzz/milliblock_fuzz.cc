// Fuzz target of the milliblock reader: the input is a milliblock payload
// (the 32-byte RawMilliBlockHeader and the millislices) and is read with
// kelopyx::MilliBlockReader
//   * making its hits the portable way and (when it is built) the fast way
//     (PYXCore/MilliSliceHits.h): the same outcome, hit for hit, field for
//     field, errors and hits left out included;
//   * where libFuzzer puts it (often off a word boundary: the fast way then
//     copies) and from a word-aligned copy (in place): the same outcome;
//   * with the hits timed by a WaveformProcessor made outside a job
//     (multi-point timing with template fits, no shape table loaded) as
//     the input source times them: the same hits left out and the same
//     hits but for time and pulse height; the time at most 127 ticks after
//     the hit's own (offset / 2 over the whole 64-bit time: no jump back at
//     a rollover of the time stamp), a fraction of 0 or 50 and a pulse
//     height that is never a negative number wrapped to 16 bits;
//   * and, for every hit of a sampled nanoslice, the explicit form of the
//     service's setup with its samples 1 to 3 and with its last three
//     (each minus sample 0), with and without multi-point timing, under
//     the same rules (without it: the time stamp and the DCS value, never
//     below 0).
//
// Expected outcomes: kelopyx::MilliBlockError (a broken milliblock);
// otherwise the hits and the hits left out.  Any other exception, a
// disagreement, a crash or a sanitizer report is a finding (abort).
//
// The services resolve their (never loaded) shape-table file on
// FW_SEARCH_PATH when they are made: the file is made in a temporary
// folder that is removed again right after, and FW_SEARCH_PATH is put back.

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/MilliSliceHits.h"
#include "PYXCore/WaveformProcessor.h"
#include "testing/TempDir.h"

#include "art/Framework/Services/Registry/ActivityRegistry.h"
#include "fhiclcpp/ParameterSet.h"
#include "quill/NanoSliceVersionConvention.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>
#include <string>
#include <vector>

namespace {

  [[noreturn]] void finding(std::string const& what)
  {
    std::fprintf(stderr, "milliblock_fuzz: %s\n", what.c_str());
    std::abort();
  }

  // The latest time multi-point timing may give after the time stamp: the
  // largest offset, 255, is 127 ticks and a half.
  constexpr std::uint64_t kMaxTicksAfter = 255 / 2;

  class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
  };

  struct Services {
    art::ActivityRegistry registry;
    std::unique_ptr<kelopyx::WaveformProcessor> multi; // UseMulti, DoHighADCFits
    std::unique_ptr<kelopyx::WaveformProcessor> dcs;   // neither
    quill::NanoSliceVersionConvention versions;
  };

  std::unique_ptr<kelopyx::WaveformProcessor> makeService(art::ActivityRegistry& registry, bool multi)
  {
    std::string const flag = multi ? "true" : "false";
    auto const pset = fhicl::ParameterSet::make("SampleTime: 500 RiseTime: 0.8 FallTime: 14 UseMulti: " + flag +
                                                " UseMulti4ADC: false DoHighADCFits: " + flag +
                                                " ShapeTableFilename: \"shape_lookup.root\"");
    return std::make_unique<kelopyx::WaveformProcessor>(pset, registry);
  }

  Services& services()
  {
    static Services s;
    if (s.multi) return s;
    kelopyx::testing::TempDir const folder{"milliblock_fuzz"};
    std::ofstream{folder / "shape_lookup.root"} << "never loaded";
    char const* const before = std::getenv("FW_SEARCH_PATH");
    std::optional<std::string> const saved = before ? std::optional<std::string>{before} : std::nullopt;
    ::setenv("FW_SEARCH_PATH", folder.path().c_str(), 1);
    NullBuffer null;
    std::streambuf* const out = std::cout.rdbuf(&null); // the services print the table's name
    s.multi = makeService(s.registry, true);
    s.dcs = makeService(s.registry, false);
    std::cout.rdbuf(out);
    if (saved)
      ::setenv("FW_SEARCH_PATH", saved->c_str(), 1);
    else
      ::unsetenv("FW_SEARCH_PATH");
    return s;
  }

  struct Outcome {
    std::string error; // "" when read
    kelopyx::HitList hits;
    kelopyx::SkippedHits skipped;
  };

  Outcome read(kelopyx::MilliBlockReader& reader, std::span<std::uint8_t const> payload)
  {
    Outcome out;
    kelopyx::EventHeader header{};
    try {
      reader.read(payload, 1, out.hits, header);
      out.skipped = reader.skipped();
      if (header.totalBytes > payload.size()) finding("the header's total_bytes lies past the payload");
    }
    catch (kelopyx::MilliBlockError const& e) {
      out.error = e.what();
      if (!out.hits.empty() || !reader.skipped().empty()) finding("hits are left after a broken milliblock");
    }
    return out;
  }

  bool sameHits(kelopyx::HitList const& a, kelopyx::HitList const& b)
  {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      kelopyx::DAQHit const& x = a[i];
      kelopyx::DAQHit const& y = b[i];
      if (x.Chan() != y.Chan() || x.Plane().val != y.Plane().val || x.Cell().val != y.Cell().val ||
          x.View().val != y.View().val || x.ADC().val != y.ADC().val || x.TDC().val != y.TDC().val ||
          x.TDC().frac != y.TDC().frac || x.FEBOverflowError() != y.FEBOverflowError())
        return false;
    }
    return true;
  }

  bool sameSkipped(kelopyx::SkippedHits const& a, kelopyx::SkippedHits const& b)
  {
    if (a.dcms.size() != b.dcms.size()) return false;
    for (std::size_t i = 0; i < a.dcms.size(); ++i)
      if (a.dcms[i].dcm != b.dcms[i].dcm || a.dcms[i].count != b.dcms[i].count ||
          a.dcms[i].firstReason != b.dcms[i].firstReason)
        return false;
    return true;
  }

  // A time and pulse height of the service against the hit's own time.
  void checkTiming(kelopyx::TDC tdc, kelopyx::ADC adc, std::uint64_t own, char const* form)
  {
    if (tdc.val - own > kMaxTicksAfter)
      finding(std::string{form} + ": time " + std::to_string(tdc.val) + " for a time stamp at " +
              std::to_string(own));
    if (tdc.frac != 0 && tdc.frac != 50) finding(std::string{form} + ": fraction " + std::to_string(tdc.frac));
    if (adc.val >= 0x8000) finding(std::string{form} + ": pulse height " + std::to_string(adc.val));
  }

  // The explicit form with three samples (from `first` on, each minus
  // sample 0) and the DCS value of a sampled nanoslice, both ways.
  void checkExplicit(Services& s, quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano,
                     std::uint32_t first)
  {
    std::uint32_t const t0 = nano.getTimeStamp();
    std::uint64_t const high = micro.getHighWord();
    std::uint32_t const base = nano.getValue(0);
    auto const adc1 = static_cast<std::int16_t>(nano.getValue(first) - base);
    auto const adc2 = static_cast<std::int16_t>(nano.getValue(first + 1) - base);
    auto const adc3 = static_cast<std::int16_t>(nano.getValue(first + 2) - base);
    std::uint64_t const own = (high << 32) | t0;
    s.multi->setup(t0, high, adc1, adc2, adc3, adc3);
    checkTiming(s.multi->getTDC(), s.multi->getADC(), own, "explicit form");
    s.dcs->setup(t0, high, adc1, adc2, adc3, adc3);
    if (s.dcs->getTDC().val != own || s.dcs->getADC().val != (adc3 > 0 ? adc3 : 0))
      finding("explicit form without UseMulti: not the time stamp and the DCS value");
  }

  // The explicit form on the samples after the baseline sample, and on the
  // last three (which may lie below it: the DCS rule only looks at sample
  // 3), of every sampled nanoslice whose hit is made.
  void checkExplicit(Services& s, quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano)
  {
    std::uint32_t const n =
      s.versions.getNSamples(static_cast<quill::version_t>(nano.getHeader()->getVersion()));
    if (n < 4) return;
    checkExplicit(s, micro, nano, 1);
    if (n > 4) checkExplicit(s, micro, nano, n - 3);
  }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  services();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  Services& s = services();
  std::span<std::uint8_t const> const asGiven{data, size};
  std::vector<std::uint64_t> aligned((size + 7) / 8, 0);
  if (size != 0) std::memcpy(aligned.data(), data, size);
  std::span<std::uint8_t const> const inPlace{reinterpret_cast<std::uint8_t const*>(aligned.data()), size};

  auto same = [](Outcome const& a, Outcome const& b) {
    return a.error == b.error && sameHits(a.hits, b.hits) && sameSkipped(a.skipped, b.skipped);
  };
  kelopyx::MilliBlockReader portable{kelopyx::makePortableMilliSliceHits()};
  Outcome const plain = read(portable, inPlace);
  if (!same(read(portable, asGiven), plain)) finding("the portable way reads the payload differently where it lies");
#if KELO_FAST_RAW_DECODING
  kelopyx::MilliBlockReader fast{kelopyx::makeFastMilliSliceHits()};
  Outcome const copied = read(fast, asGiven);
  Outcome const placed = read(fast, inPlace);
  if (!same(copied, plain) || !same(placed, plain))
    finding("the fast and the portable way give different outcomes: " + placed.error + " / " + plain.error);
#endif
  if (!plain.error.empty()) return 0;

  kelopyx::MilliBlockReader reader;

  reader.setTiming([&](quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano, kelopyx::TDC& tdc,
                       kelopyx::ADC& adc) {
    checkExplicit(s, micro, nano);
    s.multi->setup(&micro, &nano);
    tdc = s.multi->getTDC();
    adc = s.multi->getADC();
  });
  Outcome const timed = read(reader, inPlace);
  if (!timed.error.empty() || timed.hits.size() != plain.hits.size() || !sameSkipped(timed.skipped, plain.skipped))
    finding("timed hits differ in number or in what is left out");
#if KELO_FAST_RAW_DECODING
  // The other way, timed by the same service.
  portable.setTiming([&](quill::RawMicroSlice const& micro, quill::RawNanoSlice const& nano, kelopyx::TDC& tdc,
                         kelopyx::ADC& adc) {
    s.multi->setup(&micro, &nano);
    tdc = s.multi->getTDC();
    adc = s.multi->getADC();
  });
  if (!same(read(portable, asGiven), timed)) finding("the fast and the portable way time the hits differently");
#endif
  for (std::size_t i = 0; i < timed.hits.size(); ++i) {
    kelopyx::DAQHit const& t = timed.hits[i];
    kelopyx::DAQHit const& p = plain.hits[i];
    if (t.Chan() != p.Chan() || t.Plane().val != p.Plane().val || t.Cell().val != p.Cell().val ||
        t.View().val != p.View().val || t.FEBOverflowError() != p.FEBOverflowError())
      finding("timed hit " + std::to_string(i) + " differs in more than time and pulse height");
    checkTiming(t.TDC(), t.ADC(), p.TDC().val, "raw form");
  }
  return 0;
}
