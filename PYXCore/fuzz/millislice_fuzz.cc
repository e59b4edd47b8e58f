// Fuzz target of the making of hits from one raw millislice: the input is
// one millislice (its words, little-endian), put behind a milliblock header
// and read by kelopyx::MilliBlockReader making its hits the portable way
// and (when it is built) the fast way (PYXCore/MilliSliceHits.h), where
// libFuzzer puts it and from a word-aligned copy: every outcome must be the
// same, field for field, error texts and hits left out included, with
// nothing on standard error.  When the millislice reads, each of its
// nanoslices is also made into a hit by DAQHit's raw constructor (floating
// microslice and nanoslice of a copy): the reader's hits are the
// constructor's hits in order, the hits left out are those the
// constructor refuses, and the reason given for the first one ends with
// the constructor's error message.
//
// Expected outcomes: kelopyx::MilliBlockError (the millislice cannot be
// read: a bad header, malformed content); for a hit of the constructor,
// cet::exception of category "DAQHit" (pulse height, pre-trigger samples)
// or "Loom" (a detector id without a channel map).  Anything else, a
// disagreement, a crash or a sanitizer report is a finding (abort).

#include "PYXCore/MilliBlockReader.h"
#include "PYXCore/MilliSliceHits.h"

#include "cetlib/exception.h"
#include "quill/DataFormatException.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliBlockHeader.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <sstream>
#include <string>
#include <vector>

namespace {

  [[noreturn]] void finding(std::string const& what)
  {
    std::fprintf(stderr, "millislice_fuzz: %s\n", what.c_str());
    std::abort();
  }

  // Standard error caught while `work` runs.
  std::string stderrOf(std::function<void()> const& work)
  {
    std::ostringstream output;
    std::streambuf* const saved = std::cerr.rdbuf(output.rdbuf());
    try {
      work();
    }
    catch (...) {
      std::cerr.rdbuf(saved);
      throw;
    }
    std::cerr.rdbuf(saved);
    return output.str();
  }

  struct Outcome {
    std::string error; // "" when read
    std::optional<kelopyx::DCMAddress> dcm;
    kelopyx::HitList hits;
    kelopyx::SkippedHits skipped;
  };

  Outcome read(kelopyx::MilliBlockReader& reader, std::span<std::uint8_t const> payload)
  {
    Outcome out;
    std::string const output = stderrOf([&] {
      kelopyx::EventHeader header{};
      try {
        reader.read(payload, 1, out.hits, header);
        out.skipped = reader.skipped();
      }
      catch (kelopyx::MilliBlockError const& e) {
        out.error = e.what();
        out.dcm = e.dcm();
      }
    });
    if (!output.empty()) finding("the reader wrote to standard error: " + output);
    return out;
  }

  bool sameHit(kelopyx::DAQHit const& a, kelopyx::DAQHit const& b)
  {
    return a.Chan() == b.Chan() && a.Plane().val == b.Plane().val && a.Cell().val == b.Cell().val &&
           a.View().val == b.View().val && a.ADC().val == b.ADC().val && a.TDC().val == b.TDC().val &&
           a.TDC().frac == b.TDC().frac && a.FEBOverflowError() == b.FEBOverflowError() &&
           a.getDCM().val == b.getDCM().val;
  }

  bool same(Outcome const& a, Outcome const& b)
  {
    if (a.error != b.error || a.dcm != b.dcm || a.hits.size() != b.hits.size() ||
        a.skipped.dcms.size() != b.skipped.dcms.size())
      return false;
    for (std::size_t i = 0; i < a.hits.size(); ++i)
      if (!sameHit(a.hits[i], b.hits[i])) return false;
    for (std::size_t i = 0; i < a.skipped.dcms.size(); ++i)
      if (a.skipped.dcms[i].dcm != b.skipped.dcms[i].dcm || a.skipped.dcms[i].count != b.skipped.dcms[i].count ||
          a.skipped.dcms[i].firstReason != b.skipped.dcms[i].firstReason)
        return false;
    return true;
  }

  // The reader's hits against DAQHit's raw constructor on every nanoslice
  // of the millislice.
  void checkAgainstTheConstructor(std::uint8_t const* data, std::size_t size, Outcome const& read)
  {
    quill::RawMilliSlice milli{19, 0};
    if (milli.readData(data, size) != quill::rds_complete) finding("a millislice that reads cannot be copied");
    std::size_t next = 0;    // the next hit of the reader
    std::uint64_t refused = 0;
    std::string firstReason;
    std::uint32_t const nMicro = milli.getNumMicroSlices(); // sound, as it was read
    for (std::uint32_t m = 0; m < nMicro; ++m) {
      milli.setFloatingMicroSlice(m);
      quill::RawMicroSlice* const micro = milli.getFloatingMicroSlice();
      for (std::uint32_t n = 0; n < micro->getNumNanoSlices(); ++n) {
        micro->setFloatingNanoSlice(n);
        std::optional<kelopyx::DAQHit> hit;
        std::string message;
        stderrOf([&] {
          try {
            hit.emplace(&milli, micro->getFloatingNanoSlice());
          }
          catch (cet::exception const& e) {
            if (e.category() != "DAQHit" && e.category() != "Loom")
              finding("unexpected cet::exception from a hit:\n" + std::string{e.what()});
            message = e.explain_self();
          }
          catch (quill::DataFormatException const& e) {
            std::string const text = e.what();
            message = text.substr(0, text.find('\n'));
          }
        });
        std::string const where = "microslice " + std::to_string(m) + ", nanoslice " + std::to_string(n);
        if (!hit) {
          if (refused++ == 0) firstReason = message;
          continue;
        }
        if (next >= read.hits.size() || !sameHit(read.hits[next], *hit))
          finding(where + ": the reader's hit is not the constructor's");
        ++next;
      }
    }
    if (next != read.hits.size()) finding("the reader has more hits than the constructor makes");
    if (refused != read.skipped.total()) finding("the reader leaves out other hits than the constructor refuses");
    if (refused != 0) {
      std::string const& reason = read.skipped.dcms.front().firstReason;
      if (reason.size() < firstReason.size() ||
          reason.compare(reason.size() - firstReason.size(), firstReason.size(), firstReason) != 0)
        finding("the reason \"" + reason + "\" is not the constructor's \"" + firstReason + "\"");
    }
  }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  // The millislice behind a milliblock header that announces it.
  RawMilliBlockHeader header{};
  if (size > 0xFFFFFFFFu - sizeof header) return 0; // beyond what a milliblock can hold
  header.total_bytes = static_cast<std::uint32_t>(sizeof header + size);
  header.millislice_count = 1;
  std::vector<std::uint8_t> asGiven(sizeof header + size);
  std::memcpy(asGiven.data(), &header, sizeof header);
  if (size != 0) std::memcpy(asGiven.data() + sizeof header, data, size);
  std::vector<std::uint64_t> aligned((asGiven.size() + 7) / 8, 0);
  std::memcpy(aligned.data(), asGiven.data(), asGiven.size());
  std::span<std::uint8_t const> const inPlace{reinterpret_cast<std::uint8_t const*>(aligned.data()),
                                              asGiven.size()};
  // Off a word boundary, as libFuzzer's buffers often are.
  std::vector<std::uint8_t> shifted(asGiven.size() + 1);
  std::memcpy(shifted.data() + 1, asGiven.data(), asGiven.size());
  std::span<std::uint8_t const> const offWord{shifted.data() + 1, asGiven.size()};

  kelopyx::MilliBlockReader portable{kelopyx::makePortableMilliSliceHits()};
  Outcome const want = read(portable, inPlace);
  if (!same(read(portable, offWord), want)) finding("the portable way reads differently off a word boundary");
#if KELO_FAST_RAW_DECODING
  kelopyx::MilliBlockReader fast{kelopyx::makeFastMilliSliceHits()};
  for (auto const payload : {inPlace, offWord})
    if (!same(read(fast, payload), want))
      finding("the fast way differs from the portable way: \"" + read(fast, payload).error + "\" / \"" +
              want.error + "\"");
#endif
  if (want.error.empty()) checkAgainstTheConstructor(data, size, want);
  return 0;
}
