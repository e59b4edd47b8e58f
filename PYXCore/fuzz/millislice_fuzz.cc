// Fuzz target of the raw millislice reading and hit making: the input is
// one millislice (its words, little-endian).  It is read from memory as the
// milliblock reader reads it (quill::RawMilliSlice::readData from a
// buffer, and view in place on a word-aligned copy), and when its content
// is sound every nanoslice is made into a hit twice, with DAQHit's raw
// constructor (floating microslice and nanoslice) and with the fast path
// (kelopyx::RawHitMaker on the nanoslice's words), and the two must agree:
// the same hit in every field, or the same error with the same output on
// standard error; RawHitMaker::fault must name that error (quietly) and
// makesDirectly must hold only for hits that are made.  The fast content
// walk (visitNanoSlices) must visit the same nanoslices as the index.
//
// Expected outcomes: readData refusing the bytes (rds_error);
// quill::DataFormatException from the content check; for a hit,
// cet::exception of category "DAQHit" (pulse height, pre-trigger samples)
// or "Loom" (a detector id without a channel map).  Anything else, a
// disagreement, a crash or a sanitizer report is a finding (abort).

#include "PYXBaseDataProducts/DAQHit.h"
#include "PYXBaseDataProducts/RawHitMaker.h"

#include "cetlib/exception.h"
#include "quill/DataFormatException.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

  [[noreturn]] void finding(std::string const& what)
  {
    std::fprintf(stderr, "millislice_fuzz: %s\n", what.c_str());
    std::abort();
  }

  // A hit, or its error; and what went to standard error meanwhile.
  struct Made {
    bool ok = false;
    kelopyx::DAQHit hit;
    std::string message; // the error's own text
    std::string output;
  };

  Made attempt(std::function<kelopyx::DAQHit()> const& make)
  {
    Made m;
    std::ostringstream output;
    std::streambuf* const saved = std::cerr.rdbuf(output.rdbuf());
    try {
      m.hit = make();
      m.ok = true;
    }
    catch (cet::exception const& e) {
      if (e.category() != "DAQHit" && e.category() != "Loom") {
        std::cerr.rdbuf(saved);
        finding("unexpected cet::exception from a hit:\n" + std::string{e.what()});
      }
      m.message = e.explain_self();
    }
    catch (quill::DataFormatException const& e) {
      std::string const text = e.what();
      m.message = text.substr(0, text.find('\n'));
    }
    catch (...) {
      std::cerr.rdbuf(saved);
      throw;
    }
    std::cerr.rdbuf(saved);
    m.output = output.str();
    return m;
  }

  bool sameHit(kelopyx::DAQHit const& a, kelopyx::DAQHit const& b)
  {
    return a.Chan() == b.Chan() && a.Plane().val == b.Plane().val && a.Cell().val == b.Cell().val &&
           a.View().val == b.View().val && a.ADC().val == b.ADC().val && a.TDC().val == b.TDC().val &&
           a.TDC().frac == b.TDC().frac && a.FEBOverflowError() == b.FEBOverflowError();
  }

  void checkHits(quill::RawMilliSlice& milli)
  {
    std::uint32_t nMicro = 0;
    try {
      nMicro = milli.getNumMicroSlices();
    }
    catch (quill::DataFormatException const&) {
      // Malformed content, refused whole; the fast walk must not pass it.
      if (milli.visitNanoSlices([](std::uint32_t, std::uint32_t const*) { return true; }))
        finding("visitNanoSlices passed content that getNumMicroSlices refuses");
      return;
    }

    std::vector<std::pair<std::uint32_t, std::uint32_t const*>> indexed;
    kelopyx::RawHitMaker const maker{*milli.getHeader()};
    for (std::uint32_t i = 0; i < nMicro; ++i) {
      if (!milli.setFloatingMicroSlice(i)) finding("microslice " + std::to_string(i) + " cannot be placed");
      quill::RawMicroSlice* const micro = milli.getFloatingMicroSlice();
      std::uint32_t const high = micro->getHighWord();
      for (std::uint32_t j = 0; j < micro->getNumNanoSlices(); ++j) {
        micro->setFloatingNanoSlice(j);
        quill::RawNanoSlice const* const nano = micro->getFloatingNanoSlice();
        std::uint32_t const* const words = nano->getBuffer();
        indexed.emplace_back(high, words);
        std::string const where = "microslice " + std::to_string(i) + ", nanoslice " + std::to_string(j);

        Made const plain = attempt([&] { return kelopyx::DAQHit{&milli, nano}; });
        Made const fast = attempt([&] { return maker.make(high, words); });
        if (plain.ok != fast.ok || plain.message != fast.message || plain.output != fast.output)
          finding(where + ": the constructor gives \"" + plain.message + "\", the fast path \"" + fast.message + "\"");
        if (plain.ok && !sameHit(plain.hit, fast.hit)) finding(where + ": the two hits differ");

        std::ostringstream quiet;
        std::streambuf* const saved = std::cerr.rdbuf(quiet.rdbuf());
        std::string const fault = maker.fault(words);
        bool const direct = maker.makesDirectly(words);
        std::cerr.rdbuf(saved);
        if (!quiet.str().empty()) finding(where + ": fault wrote to standard error");
        if (fault != plain.message)
          finding(where + ": fault says \"" + fault + "\", the constructor \"" + plain.message + "\"");
        if (direct && !plain.ok) finding(where + ": makesDirectly for a hit that fails");

        kelopyx::TDC time{plain.hit.TDC().val + 3};
        time.frac = 50;
        Made const timed = attempt([&] { return maker.make(high, words, time, kelopyx::ADC{7}); });
        if (timed.ok != plain.ok) finding(where + ": the timed hit fails otherwise");
        if (timed.ok && (timed.hit.TDC().val != time.val || timed.hit.TDC().frac != 50 || timed.hit.ADC().val != 7 ||
                         timed.hit.Chan() != plain.hit.Chan() ||
                         timed.hit.FEBOverflowError() != plain.hit.FEBOverflowError()))
          finding(where + ": the timed hit is not the hit with its time and pulse height replaced");
      }
    }

    std::size_t visited = 0;
    bool const sound = milli.visitNanoSlices([&](std::uint32_t high, std::uint32_t const* words) {
      if (visited >= indexed.size() || indexed[visited] != std::make_pair(high, words))
        finding("visitNanoSlices visits nanoslice " + std::to_string(visited) + " elsewhere");
      ++visited;
      return true;
    });
    if (!sound || visited != indexed.size()) finding("visitNanoSlices does not visit every nanoslice");
  }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  quill::RawMilliSlice copied{19, 0};
  quill::readDataStatus const status = copied.readData(data, size);

  // The same bytes looked at in place, from a word-aligned copy.
  std::vector<std::uint32_t> aligned((size + 3) / 4, 0);
  if (size != 0) std::memcpy(aligned.data(), data, size);
  quill::RawMilliSlice viewed{19, 0};
  quill::readDataStatus const viewStatus = viewed.view(aligned.data(), size);
  if (viewStatus != status || viewed.getReadErrorText() != copied.getReadErrorText() ||
      viewed.sizeofdata() != copied.sizeofdata())
    finding("view and readData disagree: " + copied.getReadErrorText() + " / " + viewed.getReadErrorText());

  if (status != quill::rds_complete) {
    if (status != quill::rds_error) finding("readData from memory answers neither complete nor error");
    return 0;
  }
  if (std::size_t{4} * copied.sizeofdata() > size) finding("the millislice claims more bytes than it was given");
  checkHits(copied);
  checkHits(viewed);
  return 0;
}
