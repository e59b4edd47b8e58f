// Tests of reading millislices: readData's statuses on files, pipes and
// memory; headers that are no millislice; malformed microslices and
// nanoslices; the floating microslice and nanoslice; the nanoslice
// decoders; and random damage, which must end in a clear error, never in a
// read out of bounds (these tests also run under AddressSanitizer).

#include "quill/DataFormatException.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMicroSlice.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawNanoSlice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

  using std::uint32_t;
  using quill::MilliSliceWriter;
  using quill::NanoSliceFields;
  using quill::RawMilliSlice;
  using ReadError = quill::RawMilliSlice::ReadError;

  // Copies the words out in the host's own byte order, as they lie in memory. On a little-endian
  // machine the word 0x77770000 becomes the bytes 00 00 77 77, so the marker sits in bytes 2 and
  // 3.
  std::vector<unsigned char> bytesOf(std::vector<uint32_t> const& words)
  {
    std::vector<unsigned char> bytes(4 * words.size());
    std::memcpy(bytes.data(), words.data(), bytes.size());
    return bytes;
  }

  // A file with the given bytes, open for reading at its start.
  class TempFile {
  public:
    // The constructor leaves the file offset at 0: writing moves it to the end, and without the
    // rewind the first read would meet the end of the file.
    explicit TempFile(std::vector<unsigned char> const& bytes)
    {
      path_ = testing::TempDir() + "quill_read_XXXXXX";
      // mkstemp replaces the six X characters inside path_ itself, so path_ must be a writable
      // string and afterwards holds the real name that the destructor unlinks.
      fd_ = ::mkstemp(path_.data());
      if (fd_ < 0) throw std::runtime_error("cannot make a temporary file");
      EXPECT_TRUE(::write(fd_, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
      ::lseek(fd_, 0, SEEK_SET);
    }
    ~TempFile()
    {
      ::close(fd_);
      ::unlink(path_.c_str());
    }
    // The object owns both the descriptor and the name; a copy would close and unlink them a
    // second time.
    TempFile(TempFile const&) = delete;
    TempFile& operator=(TempFile const&) = delete;

    int fd() const { return fd_; }
    // Asks the kernel for the offset without moving it, so a reader that fetched bytes beyond its
    // millislice would be noticed here.
    off_t position() const { return ::lseek(fd_, 0, SEEK_CUR); }

  private:
    std::string path_;
    int fd_;
  };

  // The worked example of RawMilliSlice.h: 15 words.
  std::vector<uint32_t> smallMilliSlice()
  {
    // The count of 15 is 9 header words, 3 words of microslice header and timing marker, and 3
    // words for the single nanoslice, which makes 60 bytes. The byte counts in the tests below
    // build on this.
    quill::MilliSliceHeaderFields h;
    h.detId = 2;
    h.diblockId = 5;
    h.dcmId = 3;
    h.milliSliceSEQ = 7;
    h.timeStart = 0x1289ABCDEFull;
    h.timeLength = 8192;
    MilliSliceWriter w{h};
    w.beginMicroSlice({.time = 0x1289ABCDEFull});
    w.addNanoSlice({.febId = 11, .pixelAddr = 4, .timeStamp = 0x89ABCE00, .pulseHeight = 300});
    return w.finish();
  }

  // More words than the reader's first buffer growth step.
  std::vector<uint32_t> bigMilliSlice(uint32_t seq)
  {
    // With version-2 nanoslices of 6 words, each microslice takes 3 + 200 * 6 = 1203 words, and
    // the whole millislice 9 + 3 * 1203 = 3618 words or 14472 bytes.
    quill::MilliSliceHeaderFields h;
    h.milliSliceSEQ = seq;
    MilliSliceWriter w{h};
    for (uint32_t m = 0; m < 3; ++m) {
      w.beginMicroSlice({.time = (std::uint64_t{m} << 32) | 1000});
      for (uint32_t n = 0; n < 200; ++n) {
        NanoSliceFields nano{.version = 2, .febId = n % 64, .pixelAddr = n % 32, .timeStamp = n};
        // A sample that depends on both indices makes the nanoslices differ, so words copied to
        // the wrong place show up in a comparison. The largest value, 2199, fits into 16 bits.
        nano.samples[3] = static_cast<uint16_t>(m * 1000 + n);
        w.addNanoSlice(nano);
      }
    }
    return w.finish();
  }

  // The ASSERT macros leave only this helper, not the calling test. That is enough to keep memcmp
  // from running over buffers of different length.
  void expectHolds(RawMilliSlice const& milli, std::vector<uint32_t> const& words)
  {
    ASSERT_TRUE(milli.isComplete());
    ASSERT_EQ(milli.sizeofdata(), words.size());
    EXPECT_EQ(std::memcmp(milli.getBuffer(), words.data(), 4 * words.size()), 0);
  }

  // ---------------------------------------------------------------------------
  // readData on files

  TEST(MilliSliceReadFromFile, WholeMilliSlicesThenACleanEnd)
  {
    auto const small = smallMilliSlice();
    auto const big = bigMilliSlice(1);
    ASSERT_GT(big.size(), 2048u);
    // Small, big, small: the buffer has to grow for the second read, and the third must not show
    // anything of the larger content before it.
    std::vector<uint32_t> all = small;
    all.insert(all.end(), big.begin(), big.end());
    all.insert(all.end(), small.begin(), small.end());
    TempFile file{bytesOf(all)};

    RawMilliSlice milli{19, 0};
    off_t expectedPosition = 0;
    for (auto const* expected : {&small, &big, &small}) {
      ASSERT_EQ(milli.readData(file.fd()), quill::rds_complete) << quill::readErrorText(milli);
      expectHolds(milli, *expected);
      // The positions expected after the three reads are 60, 14532 and 14592. Reading further than
      // the current millislice would lose the start of the next one, because the caller owns the
      // descriptor and may go on reading from it.
      expectedPosition += static_cast<off_t>(4 * expected->size());
      EXPECT_EQ(file.position(), expectedPosition); // right behind the millislice
      EXPECT_EQ(quill::readError(milli), ReadError::None);
    }
    // The object now holds the second small millislice, so these are the header values set in
    // smallMilliSlice, not the defaults of the big one.
    EXPECT_EQ(milli.getMilliSliceSEQ(), 7u);
    EXPECT_EQ(milli.getTimeStart(), 0x1289ABCDEFull);
    EXPECT_EQ(milli.getTimeLength(), 8192u);

    // The end: an error that says it is the end, and stays so.
    for (int again = 0; again < 2; ++again) {
      EXPECT_EQ(milli.readData(file.fd()), quill::rds_error);
      EXPECT_EQ(quill::readError(milli), ReadError::EndOfFile);
      EXPECT_EQ(milli.sizeofdata(), 0u);
      EXPECT_EQ(milli.getNumMicroSlices(), 0u);
    }
  }

  // Only a file that ends before the first byte counts as a regular end. One byte is already the
  // beginning of a millislice, and stopping anywhere after it is Truncated.
  TEST(MilliSliceReadFromFile, FileEndingInsideAMilliSliceIsTruncated)
  {
    auto const small = bytesOf(smallMilliSlice()); // 60 bytes
    auto const big = bytesOf(bigMilliSlice(1));
    struct Case {
      std::vector<unsigned char> const* data;
      std::size_t keep;
      ReadError error;
    };
    // The cuts fall inside the marker word, inside the size word, right after it (8), right after
    // the 9-word header (36), and one byte before the end (59). In the big one, 4100 bytes are
    // 1025 of its 3618 words, so the data stops in the middle of the content.
    Case const cases[] = {
      {&small, 0, ReadError::EndOfFile}, {&small, 1, ReadError::Truncated},
      {&small, 7, ReadError::Truncated}, {&small, 8, ReadError::Truncated},
      {&small, 36, ReadError::Truncated}, {&small, 59, ReadError::Truncated},
      {&big, 4100, ReadError::Truncated}, {&big, big.size() - 1, ReadError::Truncated},
    };
    for (Case const& c : cases) {
      TempFile file{std::vector<unsigned char>(c.data->begin(), c.data->begin() + c.keep)};
      RawMilliSlice milli{19, 0};
      EXPECT_EQ(milli.readData(file.fd()), quill::rds_error) << c.keep;
      EXPECT_EQ(quill::readError(milli), c.error) << c.keep;
      EXPECT_EQ(milli.sizeofdata(), 0u) << c.keep;
      EXPECT_EQ(milli.getNumMicroSlices(), 0u) << c.keep;
      if (c.error == ReadError::Truncated) {
        // The millislice starts at offset 0 of the file, therefore the number of bytes named in
        // the text must equal the number kept.
        EXPECT_NE(quill::readErrorText(milli).find("ends after " + std::to_string(c.keep) + " bytes"),
                  std::string::npos)
          << quill::readErrorText(milli);
      }
    }
  }

  // Word 0 carries the marker in its upper half and the header version in its lower half; word 1
  // is the size in 32-bit words. Each case changes one of the two and leaves the rest of the small
  // millislice intact, so the reported error can only come from that word.
  TEST(MilliSliceReadFromFile, HeaderThatIsNoMilliSliceOfThisVersionIsRefused)
  {
    struct Case {
      char const* name;
      uint32_t word, value;
      ReadError error;
    };
    // The limits are tested from both sides. A size of kMaxMilliSliceWords is acceptable in itself
    // and fails only because the file is too short, while one word more is BadSize. A size of 16
    // against 15 words present is Truncated as well. For 0xFFFFFFFF the byte count would no longer
    // fit into 32 bits, so it has to be refused by size.
    Case const cases[] = {
      {"garbage marker", 0, 0xDEADBEEF, ReadError::BadMarker},
      {"zero word", 0, 0x00000000, ReadError::BadMarker},
      {"marker 0x7779", 0, 0x77790000, ReadError::BadMarker},
      {"header version 1", 0, 0x77770001, ReadError::BadVersion},
      {"size 0", 1, 0, ReadError::BadSize},
      {"size 8, less than a header", 1, 8, ReadError::BadSize},
      {"size just over the limit", 1, quill::kMaxMilliSliceWords + 1, ReadError::BadSize},
      {"size 0xFFFFFFFF", 1, 0xFFFFFFFF, ReadError::BadSize},
      {"size one word past the file", 1, 16, ReadError::Truncated},
      {"largest size, far past the file", 1, quill::kMaxMilliSliceWords, ReadError::Truncated},
    };
    for (Case const& c : cases) {
      auto words = smallMilliSlice();
      words[c.word] = c.value;
      TempFile file{bytesOf(words)};
      RawMilliSlice milli{19, 0};
      EXPECT_EQ(milli.readData(file.fd()), quill::rds_error) << c.name;
      EXPECT_EQ(quill::readError(milli), c.error) << c.name << ": " << quill::readErrorText(milli);
      EXPECT_FALSE(quill::readErrorText(milli).empty()) << c.name;
      EXPECT_EQ(milli.sizeofdata(), 0u) << c.name;
    }

    // The accepted header version is the constructor's.
    auto words = smallMilliSlice();
    // 0x7778 is the second marker that is accepted, next to 0x7777. The lower half asks for header
    // version 1, which the reader built with 0 refuses in the table above.
    words[0] = 0x77780001;
    TempFile file{bytesOf(words)};
    RawMilliSlice milli{19, 1};
    EXPECT_EQ(milli.readData(file.fd()), quill::rds_complete) << quill::readErrorText(milli);
    EXPECT_EQ(milli.getNumMicroSlices(), 1u);
  }

  // Clearing must reach the header, the microslice count and the floating microslice alike, since
  // each of them can be asked without a new read.
  TEST(MilliSliceReadFromFile, SoftclearEmptiesTheObjectForTheNextRead)
  {
    auto const big = bigMilliSlice(3);
    auto const small = smallMilliSlice();
    std::vector<uint32_t> all = big;
    all.insert(all.end(), small.begin(), small.end());
    TempFile file{bytesOf(all)};

    RawMilliSlice milli{19, 0};
    ASSERT_EQ(milli.readData(file.fd()), quill::rds_complete);
    ASSERT_EQ(milli.getNumMicroSlices(), 3u);
    milli.softclear();
    EXPECT_FALSE(milli.isComplete());
    EXPECT_EQ(milli.sizeofdata(), 0u);
    EXPECT_EQ(milli.getHeader()->getMarker(), 0u);
    EXPECT_EQ(milli.getNumMicroSlices(), 0u);
    EXPECT_EQ(milli.getFloatingMicroSlice()->getNumNanoSlices(), 0u);
    EXPECT_EQ(milli.getFloatingMicroSlice()->getHighWord(), 0u);

    // softclear does not touch the descriptor: the file still stands behind the big millislice,
    // and this read picks up the small one.
    ASSERT_EQ(milli.readData(file.fd()), quill::rds_complete);
    expectHolds(milli, small);
    EXPECT_EQ(milli.getNumMicroSlices(), 1u); // nothing left of the big one
  }

  // ---------------------------------------------------------------------------
  // readData on a non-blocking pipe

  TEST(MilliSliceReadFromPipe, IncompleteUntilEveryByteHasArrived)
  {
    int ends[2];
    // With O_NONBLOCK an empty pipe makes read fail at once with EAGAIN. A blocking pipe would
    // hang the test in its first readData.
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    auto const words = smallMilliSlice();
    auto const bytes = bytesOf(words);
    // Sends the half-open range from..to, so each call begins with the number at which the one
    // before ended.
    auto send = [&](std::size_t from, std::size_t to) {
      ASSERT_EQ(::write(ends[1], bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
    };

    RawMilliSlice milli{19, 0};
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_incomplete); // nothing yet
    send(0, 3);                                                // part of the first word
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_incomplete);
    send(3, 21);
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_incomplete);
    EXPECT_EQ(milli.sizeofdata(), 0u); // not whole yet
    send(21, bytes.size());
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_complete);
    expectHolds(milli, words);

    ::close(ends[1]);
    // While the writing end was open, an empty pipe meant waiting. With that end closed, the same
    // read returns 0 bytes, and as no millislice has been begun this is the regular end.
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_error);
    EXPECT_EQ(quill::readError(milli), ReadError::EndOfFile);
    ::close(ends[0]);
  }

  // The same 40 bytes, the 36-byte header and one word more, are first incomplete and then
  // truncated. The closed writing end alone makes the difference, as no byte can follow any more.
  TEST(MilliSliceReadFromPipe, ClosedInsideAMilliSliceIsTruncated)
  {
    int ends[2];
    ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
    auto const bytes = bytesOf(smallMilliSlice());
    ASSERT_EQ(::write(ends[1], bytes.data(), 40), 40);
    RawMilliSlice milli{19, 0};
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_incomplete);
    ::close(ends[1]);
    EXPECT_EQ(milli.readData(ends[0]), quill::rds_error);
    EXPECT_EQ(quill::readError(milli), ReadError::Truncated);
    ::close(ends[0]);
  }

  TEST(MilliSliceReadFromFile, BadDescriptorIsAnIOError)
  {
    RawMilliSlice milli{19, 0};
    // read on descriptor -1 fails with EBADF. This is neither waiting for data nor the end of it,
    // so it must not be reported as rds_incomplete or EndOfFile.
    EXPECT_EQ(milli.readData(-1), quill::rds_error);
    EXPECT_EQ(quill::readError(milli), ReadError::IOError);
  }

  // ---------------------------------------------------------------------------
  // readData from memory

  TEST(MilliSliceReadFromMemory, TakesOneMilliSliceWithTheSameChecks)
  {
    auto const words = smallMilliSlice();
    auto bytes = bytesOf(words);
    RawMilliSlice milli{0, 0};

    EXPECT_EQ(milli.readData(bytes.data(), bytes.size()), quill::rds_complete);
    expectHolds(milli, words);

    auto longer = bytes;
    // Five bytes make the length 65, which is not even a multiple of a word. The size word decides
    // how much is taken, not the length given.
    longer.insert(longer.end(), {1, 2, 3, 4, 5});
    EXPECT_EQ(milli.readData(longer.data(), longer.size()), quill::rds_complete);
    expectHolds(milli, words); // only its own words

    struct Case {
      std::size_t nbytes;
      ReadError error;
    };
    // The object held a whole millislice before this loop. A failed read must drop it, or a caller
    // that overlooks the status would go on with old data.
    for (Case c : {Case{0, ReadError::EndOfFile}, Case{4, ReadError::Truncated},
                   Case{8, ReadError::Truncated}, Case{59, ReadError::Truncated}}) {
      EXPECT_EQ(milli.readData(bytes.data(), c.nbytes), quill::rds_error) << c.nbytes;
      EXPECT_EQ(quill::readError(milli), c.error) << c.nbytes;
      EXPECT_EQ(milli.sizeofdata(), 0u);
    }
    EXPECT_EQ(milli.readData(nullptr, 100), quill::rds_error);

    // In little-endian order byte 3 is the top byte of word 0, so 0x77770000 turns into
    // 0x12770000.
    bytes[3] = 0x12; // marker 0x1277
    EXPECT_EQ(milli.readData(bytes.data(), bytes.size()), quill::rds_error);
    EXPECT_EQ(quill::readError(milli), ReadError::BadMarker);
  }

  // ---------------------------------------------------------------------------
  // Microslices and nanoslices

  // Two microslices: (version-0, version-2 nanoslice) and (version-3
  // nanoslice).
  struct Layout {
    std::vector<uint32_t> words;
    // Indices into words, counted from the start of the millislice, also for the nanoslices. The
    // damage functions use them directly.
    uint32_t micro0, micro1, nano00, nano01, nano10;
  };

  // The two microslices have the same lower time word, 1, and differ in the upper one, 5 and 6. A
  // test that sees the upper word therefore knows which microslice it is on.
  Layout twoMicroSlices()
  {
    MilliSliceWriter w;
    w.beginMicroSlice({.time = 0x0000000500000001ull});
    w.addNanoSlice({.version = 0, .febId = 1, .timeStamp = 10, .pulseHeight = 100});
    w.addNanoSlice({.version = 2, .febId = 2, .timeStamp = 20});
    w.beginMicroSlice({.time = 0x0000000600000001ull});
    w.addNanoSlice({.version = 3, .febId = 3, .timeStamp = 30});
    w.finish();
    // The first microslice is at word 9 with 3 + 3 + 6 = 12 words (48 bytes), the second at word
    // 21 with 3 + 4 = 7 words (28 bytes), 28 words in all. The nanoslices start at words 12, 15
    // and 24.
    return {w.words(),
            w.microSliceOffset(0),
            w.microSliceOffset(1),
            w.nanoSliceOffset(0, 0),
            w.nanoSliceOffset(0, 1),
            w.nanoSliceOffset(1, 0)};
  }

  // ByteCount is the lower half of the first microslice word. The new value is not masked, so it
  // must stay below 0x10000 or it would spill into the upper half.
  void setByteCount(uint32_t& word, uint32_t bytes) { word = (word & 0xFFFF0000u) | bytes; }
  void setNanoVersion(uint32_t& word, uint32_t version)
  {
    // The version occupies bits 21 to 25, which gives the values 0 to 31. A larger argument would
    // change the bits above.
    word = (word & ~0x03E00000u) | (version << 21);
  }

  // readData checks the envelope only, that is marker, version and size. The content is checked
  // when it is first asked for, and the message must then lead to the exact microslice and
  // nanoslice.
  TEST(MilliSliceContent, MalformedContentThrowsNamingThePlace)
  {
    struct Case {
      char const* name;
      void (*damage)(Layout&);
      char const* expected; // part of the message
    };
    // The numbers follow from the layout. ByteCount 32 is one word more than the 28 bytes that
    // remain from word 21. ByteCount 44 leaves 11 - 3 - 3 = 5 words for a nanoslice of 6. Version
    // 2 in the second microslice wants 6 words where 7 - 3 = 4 are left. 0xFFFC is the largest
    // 16-bit multiple of 4, so it passes the whole-word check and fails on length.
    Case const cases[] = {
      {"ByteCount 0", [](Layout& l) { setByteCount(l.words[l.micro1], 0); },
       "microslice 1 at word 21 of the millislice: microslice ByteCount is 0"},
      {"ByteCount not whole words", [](Layout& l) { setByteCount(l.words[l.micro0], 14); },
       "microslice 0 at word 9 of the millislice: microslice ByteCount 14 is not a whole number"},
      {"ByteCount below header and timing marker",
       [](Layout& l) { setByteCount(l.words[l.micro0], 8); }, "is below the 12 bytes"},
      {"ByteCount past the millislice", [](Layout& l) { setByteCount(l.words[l.micro1], 32); },
       "microslice 1 at word 21 of the millislice: microslice ByteCount 32 runs past the 28 bytes"},
      {"largest ByteCount past the millislice",
       [](Layout& l) { setByteCount(l.words[l.micro0], 0xFFFC); }, "runs past"},
      {"microslice format 2", [](Layout& l) { l.words[l.micro0] |= 2u << 17; },
       "MicroSlice Version 2 is not allowed"},
      {"nanoslice version 1", [](Layout& l) { setNanoVersion(l.words[l.nano01], 1); },
       "nanoslice 1 at word 6 of the microslice: NanoSlice Version 1 is not allowed"},
      {"nanoslice version 7", [](Layout& l) { setNanoVersion(l.words[l.nano10], 7); },
       "microslice 1 at word 21 of the millislice: nanoslice 0 at word 3 of the microslice: "
       "NanoSlice Version 7 is not allowed"},
      {"nanoslice longer than its version allows room for",
       [](Layout& l) { setNanoVersion(l.words[l.nano10], 2); },
       "a version-2 nanoslice needs 6 words, the microslice has 4 left"},
      {"microslice cut inside its last nanoslice",
       [](Layout& l) { setByteCount(l.words[l.micro0], 4 * (3 + 3 + 5)); },
       "a version-2 nanoslice needs 6 words, the microslice has 5 left"},
      {"SliceSize cuts the last microslice", [](Layout& l) { l.words[1] -= 1; }, "runs past"},
    };
    for (Case const& c : cases) {
      Layout l = twoMicroSlices();
      c.damage(l);
      RawMilliSlice milli{19, 0};
      // The envelope is sound, so the read itself succeeds...
      ASSERT_EQ(milli.readData(l.words.data(), 4 * l.words.size()), quill::rds_complete) << c.name;
      // ...and looking inside says what is wrong.
      try {
        (void)milli.getNumMicroSlices();
        ADD_FAILURE() << c.name << ": no error";
      }
      catch (quill::DataFormatException const& e) {
        std::string const text = e.what();
        EXPECT_NE(text.find(c.expected), std::string::npos) << c.name << "\n" << text;
        EXPECT_NE(text.find("DataFormat Class: RawMilliSlice."), std::string::npos) << c.name;
      }
      // One bad microslice spoils the whole millislice: even with the damage in microslice 1, the
      // intact microslice 0 cannot be reached. Asking a second time throws again, so the first
      // exception does not leave the object looking sound.
      EXPECT_THROW(milli.setFloatingMicroSlice(0), quill::DataFormatException) << c.name;
      EXPECT_EQ(milli.getFloatingMicroSlice()->getNumNanoSlices(), 0u) << c.name;
      EXPECT_EQ(milli.getFloatingMicroSlice()->sizeofdata(), 0u) << c.name;
    }
  }

  TEST(MilliSliceContent, FloatingSlicesStayPutWhenAskedForSlicesThatAreNotThere)
  {
    Layout const l = twoMicroSlices();
    RawMilliSlice milli{19, 0};
    ASSERT_EQ(milli.readData(l.words.data(), 4 * l.words.size()), quill::rds_complete);
    ASSERT_EQ(milli.getNumMicroSlices(), 2u);
    // Sits on the first microslice and its first nanoslice from the start.
    auto* micro = milli.getFloatingMicroSlice();
    EXPECT_EQ(micro->getHighWord(), 5u);
    EXPECT_EQ(micro->getFloatingNanoSlice()->getTimeStamp(), 10u);

    // The pointer obtained once stays valid: the same floating object is moved to another
    // microslice, which is why micro is not fetched again after this call.
    ASSERT_TRUE(milli.setFloatingMicroSlice(1));
    EXPECT_EQ(micro->getHighWord(), 6u);
    EXPECT_EQ(micro->getLowWord(), 1u);
    EXPECT_EQ(micro->getBuffer(), milli.getBuffer() + l.micro1);
    // Moving the floating microslice also puts its floating nanoslice on the first nanoslice of
    // the new place; FEB id 3 occurs only there.
    EXPECT_EQ(micro->getFloatingNanoSlice()->getHeader()->getFEBId(), 3u);
    EXPECT_FALSE(milli.setFloatingMicroSlice(2));
    EXPECT_EQ(micro->getHighWord(), 6u);
    // The second microslice has a single nanoslice, so index 1 is the first that is missing. The
    // refusal is a return value, not an exception, and leaves the position alone.
    EXPECT_FALSE(micro->setFloatingNanoSlice(1));
    EXPECT_EQ(micro->getFloatingNanoSlice()->getHeader()->getFEBId(), 3u);

    ASSERT_TRUE(milli.setFloatingMicroSlice(0));
    ASSERT_TRUE(micro->setFloatingNanoSlice(1));
    EXPECT_EQ(micro->getFloatingNanoSlice()->getTimeStamp(), 20u);
    EXPECT_EQ(micro->getFloatingNanoSlice()->getBuffer(), milli.getBuffer() + l.nano01);
  }

  // A bare header of 9 words is a valid millislice. Having no microslice 0 is answered with false
  // here, in contrast to malformed content, which throws.
  TEST(MilliSliceContent, MilliSliceWithoutMicroSlices)
  {
    MilliSliceWriter w;
    auto const words = w.finish();
    ASSERT_EQ(words.size(), 9u);
    RawMilliSlice milli{19, 0};
    ASSERT_EQ(milli.readData(words.data(), 4 * words.size()), quill::rds_complete);
    EXPECT_EQ(milli.getNumMicroSlices(), 0u);
    EXPECT_FALSE(milli.setFloatingMicroSlice(0));
    EXPECT_EQ(milli.getFloatingMicroSlice()->getNumNanoSlices(), 0u);
  }

  TEST(MilliSliceContent, MicroSliceWithoutRoomForItsHeaderIsRefused)
  {
    // A ByteCount of 12 is the smallest legal one, but it promises 3 words while only 2 are given.
    // The constructor must compare it with the room it has.
    uint32_t const words[2] = {0x0000000C, 0};
    EXPECT_THROW((quill::RawMicroSlice{words, 2}), quill::DataFormatException);
    EXPECT_THROW((quill::RawMicroSlice{nullptr, 3}), quill::DataFormatException);
    uint32_t const empty[3] = {0x0000000C, 7, 8};
    quill::RawMicroSlice const micro{empty, 3};
    EXPECT_EQ(micro.getNumNanoSlices(), 0u);
    // The lower time word comes first: word 1 is 7, word 2 is 8, so the time is 8 * 2^32 + 7.
    EXPECT_EQ(micro.getTime(), (8ull << 32) | 7u);
  }

  // ---------------------------------------------------------------------------
  // Nanoslice decoders

  TEST(NanoSliceDecoding, SizesAndSampleCountsFollowTheVersion)
  {
    struct Case {
      uint32_t version, words, samples;
    };
    // Versions 2 to 5 pack two samples into a word after two leading words, for example 2 + 14 / 2
    // = 9 words for version 4 and 2 + 20 / 2 = 12 for version 5. Version 0 spends its third word
    // on the pulse height.
    for (Case c : {Case{0, 3, 1}, Case{2, 6, 8}, Case{3, 4, 4}, Case{4, 9, 14}, Case{5, 12, 20}}) {
      std::vector<uint32_t> words(c.words, 0);
      setNanoVersion(words[0], c.version);
      quill::RawNanoSlice const nano{words.data(), words.size()};
      EXPECT_EQ(nano.sizeofdata(), c.words) << c.version;
      EXPECT_EQ(nano.getNSamples(), c.samples) << c.version;
      // One word less than the version needs must be refused on construction, before any value is
      // read.
      EXPECT_THROW((quill::RawNanoSlice{words.data(), words.size() - 1}), quill::DataFormatException)
        << c.version;
    }
    EXPECT_EQ(quill::getNanoSliceDecoder(1), nullptr);
    EXPECT_EQ(quill::getNanoSliceDecoder(6), nullptr);
    EXPECT_EQ(quill::getNanoSliceDecoder(31), nullptr);
  }

  TEST(NanoSliceDecoding, Version0IsAStepFromZeroToItsPulseHeight)
  {
    // Bits 28-31 and the reserved half around the 12-bit pulse height.
    uint32_t const words[3] = {0x20000000, 0xCAFEF00D, 0xF9ABFFFF};
    quill::RawNanoSlice const nano{words, 3};
    EXPECT_EQ(nano.getTimeStamp(), 0xCAFEF00Du);
    EXPECT_EQ(nano.getPulseHeight(), 0x9ABu);
    EXPECT_EQ(nano.getValue(0), 0u);
    // Version 0 has one sample by count, yet later indices also return the pulse height. The
    // difference between sample 3 and sample 0 then gives the pulse height, as the last line of
    // the test checks.
    EXPECT_EQ(nano.getValue(1), 0x9ABu);
    EXPECT_EQ(nano.getValue(3), 0x9ABu);
    EXPECT_EQ(nano.getValue(3) - nano.getValue(0), nano.getPulseHeight());
  }

  // The even sample is in the upper half of its word and the odd one in the lower half. The value
  // 0x1000 would vanish under the 12-bit mask of version 0, and 0xFFFF must come out unsigned.
  TEST(NanoSliceDecoding, SamplesAreWholeSixteenBitHalvesAndZeroPastTheLast)
  {
    uint32_t words[6] = {};
    setNanoVersion(words[0], 2);
    words[1] = 77;
    words[2] = 0xFFFF0001; // samples 0 and 1
    words[3] = 0x00020003;
    words[4] = 0x10004000;
    words[5] = 0x0000FFFE; // samples 6 and 7
    quill::RawNanoSlice const nano{words, 6};
    uint32_t const expected[8] = {0xFFFF, 1, 2, 3, 0x1000, 0x4000, 0, 0xFFFE};
    for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(nano.getValue(i), expected[i]) << i;
    EXPECT_EQ(nano.getValue(8), 0u);
    // The largest index would wrap to 0 if anything were added to it before the range check.
    EXPECT_EQ(nano.getValue(0xFFFFFFFF), 0u);
    // This layout has no pulse height field, so the answer is 0 and not something computed from
    // the samples.
    EXPECT_EQ(nano.getPulseHeight(), 0u);
    EXPECT_EQ(nano.getTimeStamp(), 77u);
  }

  TEST(NanoSliceDecoding, RefusedVersionUsesTheTableText)
  {
    for (uint32_t version : {1u, 6u, 31u}) {
      // Twelve words are enough for the longest layout, so the refusal is about the version and
      // not about missing room.
      uint32_t words[12] = {};
      setNanoVersion(words[0], version);
      try {
        quill::RawNanoSlice const nano{words, 12};
        ADD_FAILURE() << "version " << version << " was placed";
      }
      catch (quill::DataFormatException const& e) {
        std::string const head = "NanoSlice Version " + std::to_string(version) + " is not allowed\n";
        // rfind with position 0 can match only at the very start, which makes this a test for the
        // beginning of the text.
        EXPECT_EQ(std::string{e.what()}.rfind(head, 0), 0u) << e.what();
      }
    }
    // A nanoslice that was never placed on words must still answer, with zeros.
    quill::RawNanoSlice const unplaced;
    EXPECT_EQ(unplaced.getTimeStamp(), 0u);
    EXPECT_EQ(unplaced.getHeader()->getVersion(), 0u);
  }

  // ---------------------------------------------------------------------------
  // Random damage

  // Walks everything the reader offers; the decoders are asked for more
  // samples than any version holds.
  void walk(RawMilliSlice& milli)
  {
    std::uint64_t sink = 0;
    uint32_t const n = milli.getNumMicroSlices();
    for (uint32_t m = 0; m < n; ++m) {
      ASSERT_TRUE(milli.setFloatingMicroSlice(m));
      auto* micro = milli.getFloatingMicroSlice();
      for (uint32_t k = 0; k < micro->getNumNanoSlices(); ++k) {
        ASSERT_TRUE(micro->setFloatingNanoSlice(k));
        auto const* nano = micro->getFloatingNanoSlice();
        sink += nano->getTimeStamp() + nano->getPulseHeight() + micro->getHighWord();
        // Version 5 has the most samples, 20, so indices 20 to 23 lie past the end for every
        // version.
        for (uint32_t i = 0; i < 24; ++i) sink += nano->getValue(i);
      }
    }
    (void)sink;
  }

  TEST(MilliSliceDamage, RandomlyDamagedMilliSlicesEndInAClearError)
  {
    // The fixed seed makes each run use the same damage, so a failing round can be repeated.
    std::mt19937 random{20240611};
    auto const good = bigMilliSlice(9);
    int complete = 0, refused = 0, malformed = 0;
    for (int round = 0; round < 400; ++round) {
      std::vector<uint32_t> words = good;
      // Damage a few words: random values, single bit flips, or cut the end.
      int const hits = 1 + static_cast<int>(random() % 4);
      for (int h = 0; h < hits; ++h) {
        // Any word can be hit, the header included, which is what makes some rounds fail in
        // readData and others only in walk. The size is taken anew for each hit because an earlier
        // one may have cut the vector.
        std::size_t const at = random() % words.size();
        switch (random() % 3) {
        case 0: words[at] = static_cast<uint32_t>(random()); break;
        case 1: words[at] ^= 1u << (random() % 32); break;
        // At least one word stays, otherwise the next hit would compute a remainder by 0.
        default: words.resize(std::max<std::size_t>(at, 1)); break;
        }
      }
      // An exact-size copy, so that a read past the end is a heap overflow.
      std::unique_ptr<unsigned char[]> bytes{new unsigned char[4 * words.size()]};
      std::memcpy(bytes.get(), words.data(), 4 * words.size());

      RawMilliSlice milli{19, 0};
      if (milli.readData(bytes.get(), 4 * words.size()) != quill::rds_complete) {
        EXPECT_NE(quill::readError(milli), ReadError::None);
        EXPECT_EQ(milli.sizeofdata(), 0u);
        ++refused;
        continue;
      }
      EXPECT_LE(4 * milli.sizeofdata(), 4 * words.size());
      try {
        walk(milli);
        ++complete;
      }
      catch (quill::DataFormatException const&) {
        ++malformed;
      }
    }
    // Every kind of outcome happened.
    EXPECT_GT(complete, 0);
    EXPECT_GT(refused, 0);
    EXPECT_GT(malformed, 0);
  }

  TEST(MilliSliceDamage, GarbageFilesNeverYieldAMilliSliceOutOfBounds)
  {
    std::mt19937 random{7};
    for (int round = 0; round < 60; ++round) {
      std::vector<uint32_t> words(1 + random() % 200);
      for (auto& w : words) w = static_cast<uint32_t>(random());
      // Half of them get a header that passes the first checks, with a
      // random size, so the garbage after it is looked at too.
      if (round % 2 == 0) {
        // A vector of one word has no size word to write to.
        words.resize(std::max<std::size_t>(words.size(), 2));
        words[0] = 0x77770000;
        // The size ranges from 0 to 19 words more than there are, so sizes below the 9-word
        // header, fitting sizes and sizes past the end all occur.
        words[1] = static_cast<uint32_t>(random() % (words.size() + 20));
      }
      TempFile file{bytesOf(words)};
      RawMilliSlice milli{19, 0};
      std::size_t consumed = 0;
      // Every complete read takes at least 9 words, so 200 words hold at most 22 millislices and
      // the loop ends by an error well before 50.
      for (int reads = 0; reads < 50; ++reads) {
        auto const status = milli.readData(file.fd());
        ASSERT_NE(status, quill::rds_incomplete); // a file never makes us wait
        if (status == quill::rds_error) break;
        consumed += milli.sizeofdata();
        // Together the millislices cannot be longer than the file; a larger sum would mean that
        // words were made up or read twice.
        ASSERT_LE(consumed, words.size());
        try {
          walk(milli);
        }
        catch (quill::DataFormatException const&) {
        }
      }
    }
  }

} // namespace
