// Tests of looking at a millislice in place (quill::viewMilliSlice) and of the
// one-pass walk over its nanoslices (visitNanoSlices): the same answers,
// errors and content as a copy made by readData, no copy made, and damaged
// input that the walk refuses exactly when the checks of getNumMicroSlices
// refuse it.

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace {

  using std::uint32_t;
  using quill::MilliSliceWriter;
  using quill::NanoSliceFields;
  using quill::RawMilliSlice;

  // Microslices of both formats, one empty, nanoslices of every version
  // with a layout, upper time words that differ.
  std::vector<uint32_t> mixedMilliSlice(std::mt19937& random, unsigned micros)
  {
    quill::MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 4;
    h.dcmId = 9;
    MilliSliceWriter w{h};
    uint32_t const versions[] = {0, 2, 3, 4, 5};
    for (unsigned m = 0; m < micros; ++m) {
      w.beginMicroSlice({.time = (std::uint64_t{random() % 0x1000000u} << 32) | random(),
                         .version = m % 2});
      // Microslice 1 is the empty one, so an empty microslice stands between filled ones when
      // there are three or more. All others have 1 to 6 nanoslices.
      unsigned const nanos = m == 1 ? 0 : 1 + random() % 6;
      for (unsigned k = 0; k < nanos; ++k) {
        NanoSliceFields n{.version = versions[random() % 5],
                          .febId = static_cast<uint32_t>(random() % 64),
                          .pixelAddr = static_cast<uint32_t>(random() % 32),
                          .timeStamp = static_cast<uint32_t>(random())};
        for (auto& s : n.samples) s = static_cast<std::uint16_t>(random());
        // Kept below 4096 because a version-0 nanoslice has 12 bits for it.
        n.pulseHeight = random() % 4096;
        w.addNanoSlice(n);
      }
    }
    return w.finish();
  }

  // The text of an error without its stack trace.
  std::string headOf(std::exception const& e)
  {
    std::string text = e.what();
    return text.substr(0, text.find("\n    Stack trace:"));
  }

  // What the floating microslice and nanoslice show, in order: (high word,
  // first word of the nanoslice); or the error of getNumMicroSlices.
  struct Walk {
    // The pointers lead into the buffer of the millislice walked, so they are good only as long as
    // that buffer is.
    std::vector<std::pair<uint32_t, uint32_t const*>> nanos;
    std::string error;
  };

  // Serves as the reference for view and visitNanoSlices. The content check happens in
  // getNumMicroSlices before the loop, so for malformed content nanos stays empty and only error
  // is set.
  Walk floatingWalk(RawMilliSlice& milli)
  {
    Walk walk;
    try {
      uint32_t const n = milli.getNumMicroSlices();
      for (uint32_t m = 0; m < n; ++m) {
        milli.setFloatingMicroSlice(m);
        quill::RawMicroSlice* micro = milli.getFloatingMicroSlice();
        auto const offsets = quill::nanoSliceOffsets(*micro);
        EXPECT_EQ(offsets.size(), micro->getNumNanoSlices());
        for (uint32_t k = 0; k < micro->getNumNanoSlices(); ++k) {
          micro->setFloatingNanoSlice(k);
          uint32_t const* words = micro->getFloatingNanoSlice()->getBuffer();
          // Offsets count from the start of the microslice, so adding one to its buffer must give
          // the very address the floating nanoslice reports.
          EXPECT_EQ(words, micro->getBuffer() + offsets[k]);
          walk.nanos.emplace_back(micro->getHighWord(), words);
        }
      }
    }
    catch (quill::DataFormatException const& e) {
      walk.error = headOf(e);
    }
    return walk;
  }

  // ---------------------------------------------------------------------------
  // view against readData

  TEST(MilliSliceView, AnswersAndErrorsAreThoseOfACopy)
  {
    std::mt19937 random{3};
    auto const words = mixedMilliSlice(random, 3);
    std::size_t const bytes = 4 * words.size();
    struct Case {
      char const* name;
      std::function<void(std::vector<uint32_t>&)> change;
      std::size_t nbytes; // given to the read
    };
    auto same = [](std::vector<uint32_t>&) {};
    // The byte counts mark the borders: 5 ends inside the size word, 8 right behind it, 35 one
    // byte before the end of the 36-byte header. In the last case the envelope still holds, but
    // the final microslice loses 2 words, so both walks must report the same content error.
    Case const cases[] = {
      {"whole", same, bytes},
      {"with bytes after it", [](auto& w) { w.push_back(0x77770000); w.push_back(9); }, bytes + 8},
      {"no bytes", same, 0},
      {"less than the size word", same, 5},
      {"only the first two words", same, 8},
      {"less than the header", same, 35},
      {"one byte short", same, bytes - 1},
      {"second marker", [](auto& w) { w[0] = (w[0] & 0xFFFFu) | 0x77780000u; }, bytes},
      {"bad marker", [](auto& w) { w[0] = 0x12340000; }, bytes},
      {"other header version", [](auto& w) { w[0] |= 1; }, bytes},
      {"SliceSize 0", [](auto& w) { w[1] = 0; }, bytes},
      {"SliceSize 8", [](auto& w) { w[1] = 8; }, bytes},
      {"SliceSize 9 (header only)", [](auto& w) { w[1] = 9; }, bytes},
      {"SliceSize above the limit", [](auto& w) { w[1] = quill::kMaxMilliSliceWords + 1; }, bytes},
      {"SliceSize past the bytes", [](auto& w) { w[1] += 1; }, bytes},
      {"SliceSize cutting a microslice", [](auto& w) { w[1] -= 2; }, bytes},
    };
    for (Case const& c : cases) {
      std::vector<uint32_t> w = words;
      c.change(w);
      // An exact-size block, so that reading past nbytes is caught.
      std::unique_ptr<uint32_t[]> block{new uint32_t[w.size()]};
      std::memcpy(block.get(), w.data(), 4 * w.size());

      RawMilliSlice copy{19, 0}, looked{19, 0};
      // With no bytes a null pointer is passed, so this case also covers null together with length
      // 0.
      auto const copyStatus = copy.readData(c.nbytes ? block.get() : nullptr, c.nbytes);
      auto const viewStatus = quill::viewMilliSlice(looked, c.nbytes ? block.get() : nullptr, c.nbytes);
      EXPECT_EQ(viewStatus, copyStatus) << c.name;
      EXPECT_EQ(quill::readError(looked), quill::readError(copy)) << c.name;
      EXPECT_EQ(quill::readErrorText(looked), quill::readErrorText(copy)) << c.name;
      EXPECT_EQ(looked.isComplete(), copy.isComplete()) << c.name;
      ASSERT_EQ(looked.sizeofdata(), copy.sizeofdata()) << c.name;
      // After an error there is no content to compare; status, error, text and size have been
      // compared already.
      if (viewStatus != quill::rds_complete) continue;
      // The same address as the block proves that nothing was copied.
      EXPECT_EQ(looked.getBuffer(), block.get()) << c.name << ": not looked at in place";
      EXPECT_EQ(looked.getHeader()->getGlobalDCMID(), copy.getHeader()->getGlobalDCMID()) << c.name;
      Walk const a = floatingWalk(looked), b = floatingWalk(copy);
      EXPECT_EQ(a.error, b.error) << c.name;
      ASSERT_EQ(a.nanos.size(), b.nanos.size()) << c.name;
      for (std::size_t i = 0; i < a.nanos.size(); ++i) {
        EXPECT_EQ(a.nanos[i].first, b.nanos[i].first) << c.name << ", nanoslice " << i;
        // The two objects have different buffers, so the positions are compared as distances from
        // each start and not as addresses.
        EXPECT_EQ(a.nanos[i].second - looked.getBuffer(), b.nanos[i].second - copy.getBuffer())
          << c.name << ", nanoslice " << i;
      }
    }
  }

  // Memory from the allocator is aligned for a word, so shifts of 1, 2 and 3 cover each way of
  // being off. The words cannot be used where they are, and the call must still succeed with the
  // same content at another address.
  TEST(MilliSliceView, BytesOffAWordBoundaryAreCopied)
  {
    std::mt19937 random{4};
    auto const words = mixedMilliSlice(random, 2);
    std::vector<unsigned char> storage(4 * words.size() + 3);
    for (std::size_t shift : {1u, 2u, 3u}) {
      std::memcpy(storage.data() + shift, words.data(), 4 * words.size());
      RawMilliSlice milli{19, 0};
      ASSERT_EQ(quill::viewMilliSlice(milli, storage.data() + shift, 4 * words.size()), quill::rds_complete);
      EXPECT_NE(static_cast<void const*>(milli.getBuffer()), storage.data() + shift);
      EXPECT_EQ(std::memcmp(milli.getBuffer(), words.data(), 4 * words.size()), 0) << shift;
    }
  }

  // An object that has looked in place reads into its own buffer again
  // afterwards, and the other way round.
  TEST(MilliSliceView, ViewAndReadTakeTurnsOnOneObject)
  {
    std::mt19937 random{5};
    auto const first = mixedMilliSlice(random, 4);
    auto const second = mixedMilliSlice(random, 2);
    RawMilliSlice milli{19, 0};
    ASSERT_EQ(quill::viewMilliSlice(milli, first.data(), 4 * first.size()), quill::rds_complete);
    // Asking for the count makes the object look into the first millislice, which has 4
    // microslices. If anything of that were kept, the comparison with the fresh object below would
    // show 4 instead of 2.
    ASSERT_GT(milli.getNumMicroSlices(), 0u);
    ASSERT_EQ(milli.readData(second.data(), 4 * second.size()), quill::rds_complete);
    // A different address shows that readData copied, although the object was pointing at foreign
    // memory just before.
    EXPECT_NE(milli.getBuffer(), second.data());
    EXPECT_EQ(milli.sizeofdata(), second.size());
    RawMilliSlice fresh{19, 0};
    ASSERT_EQ(fresh.readData(second.data(), 4 * second.size()), quill::rds_complete);
    EXPECT_EQ(milli.getNumMicroSlices(), fresh.getNumMicroSlices());
    ASSERT_EQ(quill::viewMilliSlice(milli, first.data(), 4 * first.size()), quill::rds_complete);
    EXPECT_EQ(milli.getBuffer(), first.data());
    // Seven bytes do not even hold the size word. The failed view must also let go of the block
    // seen before, so the object ends up empty.
    EXPECT_EQ(quill::viewMilliSlice(milli, first.data(), 7), quill::rds_error);
    EXPECT_EQ(milli.sizeofdata(), 0u);
    EXPECT_EQ(milli.getNumMicroSlices(), 0u);
  }

  // ---------------------------------------------------------------------------
  // visitNanoSlices

  // The walk visits what the floating slices show, and refuses exactly what
  // getNumMicroSlices refuses; on a sound millislice and on many damaged
  // ones (looked at in place, in exact-size blocks).
  TEST(VisitNanoSlices, VisitsWhatTheFloatingSlicesShowAndRefusesWhatTheyRefuse)
  {
    std::mt19937 random{11};
    int sound = 0, malformed = 0;
    for (int round = 0; round < 600; ++round) {
      // Round 0 stays undamaged, so there is at least one sound millislice whose visits are
      // compared in full.
      std::vector<uint32_t> words = mixedMilliSlice(random, 1 + random() % 5);
      if (round > 0) {
        int const damage = 1 + static_cast<int>(random() % 3);
        for (int d = 0; d < damage; ++d) {
          // Damage starts at word 9, behind the header. The envelope stays intact, so the view
          // must succeed and the two walks alone have to find the fault. There is always something
          // to hit, as microslice 0 has at least one nanoslice.
          std::size_t const at = 9 + random() % (words.size() - 9);
          switch (random() % 4) {
          case 0: words[at] = static_cast<uint32_t>(random()); break;
          case 1: words[at] ^= 1u << (random() % 32); break;
          // Flips one of bits 16 to 25, where the version fields of microslices and nanoslices
          // lie. Random values alone would seldom give a word that is wrong in just this way.
          case 2: words[at] ^= 1u << (16 + random() % 10); break; // versions
          // Small values up to 63 in the lower half give byte counts that are too short, not whole
          // words, or end at another place than before.
          default: words[at] = (words[at] & 0xFFFF0000u) | (random() % 64); break; // ByteCount
          }
        }
      }
      std::unique_ptr<uint32_t[]> block{new uint32_t[words.size()]};
      std::memcpy(block.get(), words.data(), 4 * words.size());
      RawMilliSlice milli{19, 0};
      ASSERT_EQ(quill::viewMilliSlice(milli, block.get(), 4 * words.size()), quill::rds_complete);

      std::vector<std::pair<uint32_t, uint32_t const*>> visited;
      // The visitor returns true to go on. It sees nanoslices before the rest has been checked, so
      // when the result is false the ones already visited belong to a malformed millislice.
      bool const whole = quill::visitNanoSlices(milli, [&](uint32_t high, uint32_t const* nano) {
        visited.emplace_back(high, nano);
        return true;
      });
      Walk const floating = floatingWalk(milli);
      ASSERT_EQ(whole, floating.error.empty()) << "round " << round << ": " << floating.error;
      (whole ? sound : malformed) += 1;
      if (!whole) {
        // What came before the fault was visited in order.
        ASSERT_LE(visited.size(), 200u);
        continue;
      }
      // Pairs compare upper time word and address. Both walks ran over the same block, so the
      // addresses themselves must be equal.
      ASSERT_EQ(visited, floating.nanos) << "round " << round;
    }
    EXPECT_GT(sound, 50);
    EXPECT_GT(malformed, 50);
  }

  TEST(VisitNanoSlices, StopsWhenTheVisitSaysSoAndWhenNothingIsHeld)
  {
    std::mt19937 random{12};
    auto const words = mixedMilliSlice(random, 4);
    RawMilliSlice milli{19, 0};
    int calls = 0;
    // The comma expression counts the call and then returns true. A false result here means that
    // there was nothing to walk, not that the visitor stopped it.
    EXPECT_FALSE(quill::visitNanoSlices(milli, [&](uint32_t, uint32_t const*) { return ++calls, true; }))
      << "nothing held yet";
    EXPECT_EQ(calls, 0);

    ASSERT_EQ(quill::viewMilliSlice(milli, words.data(), 4 * words.size()), quill::rds_complete);
    std::size_t const all = floatingWalk(milli).nanos.size();
    // Of the 4 microslices one is empty and the others have at least one nanoslice each, so there
    // are 3 or more and stopping after 2 really is an early stop.
    ASSERT_GE(all, 3u);
    // The first call gives 1 < 2 and goes on, the second 2 < 2 and stops; a third call would raise
    // the counter to 3.
    EXPECT_FALSE(quill::visitNanoSlices(milli, [&](uint32_t, uint32_t const*) { return ++calls < 2; }));
    EXPECT_EQ(calls, 2);
    calls = 0;
    EXPECT_TRUE(quill::visitNanoSlices(milli, [&](uint32_t, uint32_t const*) { return ++calls, true; }));
    EXPECT_EQ(static_cast<std::size_t>(calls), all);

    MilliSliceWriter empty;
    auto const header = empty.finish();
    ASSERT_EQ(quill::viewMilliSlice(milli, header.data(), 4 * header.size()), quill::rds_complete);
    // The visitor would stop at once, but with no nanoslice it is not called, and a walk that
    // reaches the end returns true.
    EXPECT_TRUE(quill::visitNanoSlices(milli, [&](uint32_t, uint32_t const*) { return false; }));
  }

  TEST(NanoSliceWords, AreTheDecodersSizes)
  {
    // Runs through all 32 values of the 5-bit version field. Versions without a decoder must give
    // 0, which a caller can tell from any real size.
    for (uint32_t v = 0; v < 32; ++v) {
      quill::NanoSliceDecoder const* decoder = quill::getNanoSliceDecoder(v);
      EXPECT_EQ(quill::nanoSliceWords(v), decoder ? decoder->sizeWords : 0u) << v;
    }
  }

} // namespace
