// The millislice file replay: 180 DCM files in, one milliblock fragment per
// step out (layout and behaviour in PYXCore/KeloFragmentFileReader.h).

#include "PYXCore/KeloFragmentFileReader.h"
#include "PYXCore/PluginConfig.h"

#include "art/Utilities/Exception.h"
#include "artdaq/Generators/GeneratorMacros.hh"
#include "quill/RawMilliBlockHeader.h"
#include "quill/RawMilliSlice.h"
#include "quill/RawMilliSliceHeader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <utility>

// The check on the caller's fragment list must hold in every build type,
// so the assertion stays on even where NDEBUG is defined (<cassert> follows
// NDEBUG as it stands at each inclusion).
#undef NDEBUG
#include <cassert>

namespace kelopyx {

  namespace {
    namespace hdr = quill::rawmillihdr;

    // Bytes before the first millislice of every file.
    constexpr off_t kPreambleBytes = 4;
    // The values the millislice reading objects are made with: initial
    // buffer words and the millislice header version they read.
    constexpr std::uint32_t kMilliSliceBufferWords = 19;
    constexpr std::uint32_t kMilliSliceVersion = 0;
    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);
    // The header length in bytes, four per word: 9 words make 36. It is an off_t so that it
    // compares with the signed count of bytes left without a sign conversion.
    constexpr off_t kMilliSliceHeaderBytes = 4 * hdr::MILLISLICEHEADER_SIZE;

    // std::endl flushes the message, so it is out before the exception that follows it in getNext.
    void reportReadError()
    {
      std::cerr << "An error occured while reading the millislice data"
                << " from the file." << std::endl;
    }

    // The longest result is "0x" with eight digits and the closing null, 11 characters, so the
    // buffer of 16 cannot cut it off.
    std::string hex(std::uint32_t value)
    {
      char text[16];
      std::snprintf(text, sizeof text, "0x%X", value);
      return text;
    }

    // The mask applies to the bits where they stand in the word, before the shift. With mask
    // 0xFFFF0000 and shift 16, the word 0x12345678 gives 0x1234.
    std::uint32_t field(std::uint32_t word, std::uint32_t mask, std::uint32_t shift)
    {
      return (word & mask) >> shift;
    }

    // What a file that is not a regular one is, for the opening error.
    char const* kindOfFile(mode_t mode)
    {
      // Called only after S_ISREG has failed, so the last return covers whatever none of the tests
      // recognises.
      if (S_ISFIFO(mode)) return "a FIFO";
      if (S_ISDIR(mode)) return "a directory";
      if (S_ISCHR(mode)) return "a character device";
      if (S_ISBLK(mode)) return "a block device";
      if (S_ISSOCK(mode)) return "a socket";
      return "not a regular file";
    }

    // A millislice's time window, [start, start + length); a length of 0
    // counts as one tick so that such a millislice still has a place.
    struct Window {
      std::uint64_t start, end;
    };

    Window windowOf(quill::RawMilliSlice const& milli)
    {
      std::uint64_t const start = milli.getTimeStart();
      // The template argument is spelled out so that the length and the literal 1 are compared as
      // the same 64-bit type. Start 1000 with length 0 gives [1000, 1001).
      return {start, start + std::max<std::uint64_t>(milli.getTimeLength(), 1)};
    }

    std::string text(Window w)
    {
      return "[" + std::to_string(w.start) + ", " + std::to_string(w.end) + ")";
    }
  } // namespace

  // Static, so a name can be built without an open recording. The numbers are used as given,
  // without a range check: directory d, prefix p, diblock 1 and DCM 12 give
  // d/p_MilliSlices_Diblock1_Dcmnum12.raw.
  std::string KeloFragmentFileReader::milliSliceFileName(std::string const& directory,
                                                         std::string const& prefix,
                                                         unsigned diblock,
                                                         unsigned dcm)
  {
    return directory + "/" + prefix + "_MilliSlices_Diblock" + std::to_string(diblock) +
           "_Dcmnum" + std::to_string(dcm) + ".raw";
  }

  // Turns a place in file order back into diblock and DCM, both counted from 1. Index 13 gives 13
  // / 12 + 1 = 2 and 13 % 12 + 1 = 2, and the last index, 179, gives diblock 15 DCM 12. It must
  // match the loop order in the constructor, or errors would name the wrong file.
  std::string KeloFragmentFileReader::fileName(std::size_t index) const
  {
    return milliSliceFileName(file_directory_, file_prefix_,
                              static_cast<unsigned>(index / kDCMsPerDiblock) + 1,
                              static_cast<unsigned>(index % kDCMsPerDiblock) + 1);
  }

  KeloFragmentFileReader::KeloFragmentFileReader(fhicl::ParameterSet const& ps)
    : file_desc(kNumFiles, 0)
    , milli_pv{}
    , file_sizes(kNumFiles, 0)
    , n_reads_{0}
    , sequenceID_{0}
    , file_directory_{}
    , file_prefix_{}
    , positions_(kNumFiles, 0)
  {
    FragmentFileReaderConfig settings = config::readFragmentFileReaderConfig(ps);
    file_directory_ = std::move(settings.file_directory);
    file_prefix_ = std::move(settings.file_prefix);
    // With the room reserved, push_back below does not reallocate. It therefore cannot throw
    // between the new and the storing of the pointer, which would leak the object.
    milli_pv.reserve(kNumFiles);
    std::size_t opened = 0; // descriptors stored so far
    try {
      for (unsigned diblock = 1; diblock <= kNumDiblocks; ++diblock) {
        for (unsigned dcm = 1; dcm <= kDCMsPerDiblock; ++dcm) {
          std::string const name = milliSliceFileName(file_directory_, file_prefix_, diblock, dcm);
          // Without blocking, so that a FIFO in place of the file cannot
          // hold the start up waiting for a writer; it is refused below.
          int const fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
          if (fd < 0)
            throw art::Exception(art::errors::FileOpenError, "Error opening file " + name + ".\n");
          // Counted as soon as the file is open and before any check on it, so the catch block
          // also closes the descriptor that failed a check.
          std::size_t const index = opened++;
          file_desc[index] = fd;

          struct stat status;
          // Asks about the open descriptor and not the name, so the type and size belong to the
          // very file that will be read, even if the name is replaced meanwhile.
          if (::fstat(fd, &status) != 0)
            throw art::Exception(art::errors::FileOpenError, "Error stat-ing file " + name + ".\n");
          if (!S_ISREG(status.st_mode))
            throw art::Exception(art::errors::FileOpenError,
                                 "Millislice file " + name + " is " + kindOfFile(status.st_mode) +
                                   ", not a regular file.\n");
          // The current flags are fetched first so that only O_NONBLOCK is taken away and the
          // others stay as they are. The reads in getNext then block in the ordinary way.
          int const flags = ::fcntl(fd, F_GETFL);
          if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0)
            throw art::Exception(art::errors::FileOpenError,
                                 "Error opening file " + name + ": cannot make it blocking (" +
                                   std::strerror(errno) + ").\n");
          // Sizes and positions are compared as signed 32-bit numbers; a
          // larger file would be misread, so it is refused here.
          if (status.st_size > INT_MAX)
            throw art::Exception(art::errors::FileOpenError,
                                 "Millislice file " + name + " is " +
                                   std::to_string(status.st_size) +
                                   " bytes; millislice files must be smaller than 2147483648 "
                                   "bytes (2^31).\n");
          // The cast loses nothing, since sizes above INT_MAX were refused just before.
          file_sizes[index] = static_cast<int>(status.st_size);

          // Made last, after every check on the file. When a check fails there is one descriptor
          // more than there are reading objects, which is why the catch block walks the two lists
          // separately.
          milli_pv.push_back(new quill::RawMilliSlice(kMilliSliceBufferWords, kMilliSliceVersion));
        }
      }
    }
    catch (...) {
      // The destructor does not run for a half-made object.
      for (std::size_t i = 0; i < opened; ++i) ::close(file_desc[i]);
      for (quill::RawMilliSlice* milli : milli_pv) delete milli;
      throw;
    }

    std::cout << opened << " millislice files were read in from:"
              << "\n\t" << file_directory_ << "/\n"
              << std::endl;
  }

  KeloFragmentFileReader::~KeloFragmentFileReader()
  {
    // Runs only for a fully constructed reader, so all 180 descriptors are open and each has its
    // reading object.
    for (int const fd : file_desc) ::close(fd);
    for (quill::RawMilliSlice* milli : milli_pv) delete milli;
  }

  // The sequence ID rises only once a fragment is made, so the failing milliblock is the next one:
  // after two delivered fragments the text names milliblock 3. The problem text must come without
  // a full stop, because one is added here.
  void KeloFragmentFileReader::failStep(std::size_t index, std::string const& problem) const
  {
    throw art::Exception(art::errors::FileReadError,
                         "Millislice file " + fileName(index) + ", milliblock " +
                           std::to_string(sequenceID_ + 1) + ": " + problem + ".\n");
  }

  // Judges a millislice from its first two words, before the library sees it. It needs positions_
  // from the current step and at least one byte left, which getNext ensures by stopping when a
  // file is at its end. The checks go from marker to header length to size, and the first failure
  // is the one reported.
  std::string KeloFragmentFileReader::headerProblem(std::size_t index) const
  {
    off_t const position = positions_[index];
    off_t const left = file_sizes[index] - position;
    // Built only for a problem: a sound millislice costs no allocation.
    auto const at = [position] { return " (at byte " + std::to_string(position) + ")"; };
    // Marker and SliceSize, without moving the file's position.
    std::uint32_t words[2] = {0, 0};
    // Asks for no more than the file had at opening, at most 8 bytes. With 3 bytes left it reads
    // 3, and the rest of the words stays zero.
    std::size_t const wanted = static_cast<std::size_t>(std::min<off_t>(left, sizeof words));
    // pread leaves the file offset alone, so the library's own read afterwards still starts at the
    // beginning of this millislice.
    ssize_t const got = ::pread(file_desc[index], words, wanted, position);
    if (got < 0 || static_cast<std::size_t>(got) != wanted)
      return "the millislice header cannot be read" + at() + ": " +
             (got < 0 ? std::strerror(errno) : "the file is shorter than when it was opened");

    // With a whole word present the marker is judged before the length, so a wrong marker is
    // reported as such even where the header is also cut short.
    if (left >= 4) {
      std::uint32_t const marker =
        field(words[hdr::WORD_Marker], hdr::MASK_Marker, hdr::SHIFT_Marker);
      if (marker != hdr::Marker_value[0] && marker != hdr::Marker_value[1])
        return "broken millislice header" + at() + ": its marker " + hex(marker) +
               " is neither 0x7777 nor 0x7778";
    }
    // Past this check at least 36 bytes are left, so both words were really read and SliceSize
    // below comes from the file and not from the zero initializer.
    if (left < kMilliSliceHeaderBytes)
      return "the file ends " + std::to_string(left) + " bytes into the millislice" + at() +
             ", inside its " + std::to_string(kMilliSliceHeaderBytes) + "-byte header (truncated)";
    std::uint32_t const size =
      field(words[hdr::WORD_SliceSize], hdr::MASK_SliceSize, hdr::SHIFT_SliceSize);
    // Exactly 9 words is accepted: a millislice that is a header with nothing after it.
    if (size < hdr::MILLISLICEHEADER_SIZE)
      return "broken millislice header" + at() + ": SliceSize " + std::to_string(size) +
             " words is less than the header's " + std::to_string(hdr::MILLISLICEHEADER_SIZE);
    // The product is taken in 64 bits. In 32 bits a size of 0x40000000 words would come to 0 bytes
    // and pass. For ordinary numbers, 100 words need 400 bytes, so 396 left is refused and 400
    // left is enough.
    if (std::uint64_t{4} * size > static_cast<std::uint64_t>(left))
      return "the millislice" + at() + " claims " + std::to_string(std::uint64_t{4} * size) +
             " bytes (SliceSize " + std::to_string(size) + " words), but the file ends after " +
             std::to_string(left) + " of them (truncated, or a SliceSize past the end)";
    return {};
  }

  std::string KeloFragmentFileReader::libraryProblem(std::size_t index) const
  {
    std::uint32_t word = 0;
    std::string version = "unknown";
    // Reads from the remembered start of the millislice, because the library's attempt may have
    // moved the file offset. If this read fails or comes up short, the version stays "unknown" and
    // the original problem is still reported.
    if (::pread(file_desc[index], &word, sizeof word, positions_[index]) == sizeof word)
      version = std::to_string(field(word, hdr::MASK_Version, hdr::SHIFT_Version));
    return "the raw-format library cannot read the millislice at byte " +
           std::to_string(positions_[index]) + " (header version " + version +
           "; the version read is " + std::to_string(kMilliSliceVersion) + ")";
  }

  // Call it after readData has filled both this file's object and the first one. The loop in
  // getNext satisfies that by going in file order, so file 0 is always read by the time another
  // file is compared with it.
  std::string KeloFragmentFileReader::belongingProblem(std::size_t index) const
  {
    quill::RawMilliSlice const& milli = *milli_pv[index];
    quill::RawMilliSlice const& first = *milli_pv.front();
    auto const* header = milli.getHeader();
    unsigned const diblock = static_cast<unsigned>(index / kDCMsPerDiblock) + 1;
    unsigned const dcm = static_cast<unsigned>(index % kDCMsPerDiblock) + 1;
    std::uint32_t const namedDiblock = header->getDiblockId();
    std::uint32_t const namedDCM = header->getDCMId();
    if (namedDiblock != diblock || namedDCM != dcm) {
      std::string const named =
        "diblock " + std::to_string(namedDiblock) + " DCM " + std::to_string(namedDCM);
      // Tested before a file name is built from the header's numbers, so the message does not
      // point to a file outside the recording, such as diblock 16.
      bool const inRecording = namedDiblock >= 1 && namedDiblock <= kNumDiblocks &&
                               namedDCM >= 1 && namedDCM <= kDCMsPerDiblock;
      return "its millislice header names " + named + ", not the file's diblock " +
             std::to_string(diblock) + " DCM " + std::to_string(dcm) +
             (inRecording ? " (" + named + " is the file " +
                              milliSliceFileName(file_directory_, file_prefix_, namedDiblock,
                                                 namedDCM) +
                              ")"
                          : " (the recording has no such DCM)");
    }
    // The first file is the reference for sequence number and time, so only its diblock and DCM
    // are checked.
    if (index == 0) return {};
    if (milli.getMilliSliceSEQ() != first.getMilliSliceSEQ())
      return "its millislice sequence number " + std::to_string(milli.getMilliSliceSEQ()) +
             " differs from " + std::to_string(first.getMilliSliceSEQ()) + " in " + fileName(0) +
             " for the same milliblock";
    Window const mine = windowOf(milli);
    Window const theirs = windowOf(first);
    // The windows are half-open, so touching is not overlapping: [1640, 2280) against [1000, 1640)
    // is refused, because 1640 >= 1640.
    if (mine.start >= theirs.end || theirs.start >= mine.end)
      return "its millislice time " + text(mine) + " does not overlap the time " + text(theirs) +
             " of " + fileName(0) + " for the same milliblock";
    return {};
  }

  // Works in three passes over the files: find where each one stands, read and check each
  // millislice, then copy them all into a fragment. The output list is touched only after every
  // check has passed, so a failing step leaves it empty.
  bool KeloFragmentFileReader::getNext(artdaq::FragmentPtrs& output)
  {
    ++n_reads_;
    std::size_t const incoming_size = output.size();
    assert(incoming_size == 0);

    // The preamble is skipped once, on the first call.  (sequenceID_ is
    // still 0 then; it keeps a wrapped-around n_reads_ from skipping again.)
    off_t const skip = (n_reads_ == 1 && sequenceID_ == 0) ? kPreambleBytes : 0;

    // Where every file stands, and which of them have nothing left.  The
    // position is compared at full width, so a file that has grown past
    // 2^31 bytes since it was opened still ends where it was.
    std::size_t ended = 0;
    for (std::size_t i = 0; i < kNumFiles; ++i) {
      // On the first call this moves past the preamble; afterwards the offset is 0 and the call
      // only reports where the last read stopped.
      off_t const position = ::lseek(file_desc[i], skip, SEEK_CUR);
      if (position < 0) {
        // Saved at once, because writing the message to standard error may change errno.
        int const error = errno;
        reportReadError();
        failStep(i, std::string{"the file cannot be positioned: "} + std::strerror(error));
      }
      positions_[i] = position;
      // Uses >= because lseek can go beyond the end: a file of 2 bytes stands at position 4 after
      // the skip and counts as ended.
      if (position >= file_sizes[i]) ++ended;
    }
    if (ended == kNumFiles) {
      if (sequenceID_ == 0)
        std::cerr << "Warning: no milliblocks in " << file_directory_ << "/ for the prefix "
                  << file_prefix_ << ": every millislice file holds nothing after its preamble."
                  << std::endl;
      return false;
    }
    if (ended != 0) {
      // kNumFiles stands for "not found yet". Some files have ended here but not all, so the loop
      // is sure to find one of each kind.
      std::size_t firstEnded = kNumFiles, firstGoing = kNumFiles;
      for (std::size_t i = 0; i < kNumFiles; ++i) {
        bool const atEnd = positions_[i] >= file_sizes[i];
        if (atEnd && firstEnded == kNumFiles) firstEnded = i;
        if (!atEnd && firstGoing == kNumFiles) firstGoing = i;
      }
      // Each finished step took one millislice from every file, so the number of fragments made is
      // also the number of millislices the ended file held.
      failStep(firstEnded, "the file has no millislice left (it holds " +
                             std::to_string(sequenceID_) + "), but " + fileName(firstGoing) +
                             " has: the files of the recording hold different numbers of "
                             "milliblocks");
    }

    std::size_t byteCount = 0;
    for (std::size_t i = 0; i < kNumFiles; ++i) {
      quill::RawMilliSlice& milli = *milli_pv[i];
      // The same reading object serves every step, so it is cleared before it takes the next
      // millislice.
      milli.softclear();
      // Looked at before reading, so that a size the file does not hold
      // never reaches the library.
      if (std::string const problem = headerProblem(i); !problem.empty()) {
        reportReadError();
        failStep(i, problem);
      }
      quill::readDataStatus status;
      // The library may need several calls for one millislice. headerProblem has already confirmed
      // that the claimed bytes lie within the size taken at opening.
      do {
        status = milli.readData(file_desc[i]);
      } while (status == quill::rds_incomplete);
      if (status == quill::rds_error) {
        reportReadError();
        failStep(i, libraryProblem(i));
      }
      // A millislice that does not belong was still read correctly, so this failure throws without
      // the read-error line on standard error.
      if (std::string const problem = belongingProblem(i); !problem.empty()) failStep(i, problem);
      byteCount += std::size_t{4} * milli.sizeofdata();
    }

    std::size_t const totalBytes = kHeaderBytes + byteCount;
    constexpr std::size_t wordBytes = sizeof(artdaq::Fragment::RawDataType);
    // Rounds up to whole words. With 8-byte words, 1036 bytes give (1036 + 7) / 8 = 130 words, or
    // 1040 bytes, of which the last 4 are padding.
    output.push_back(std::make_unique<artdaq::Fragment>((totalBytes + wordBytes - 1) / wordBytes));
    artdaq::Fragment& frag = *output.back();
    frag.setFragmentID(0);
    // Raised only here, after all files have been read and checked, so a failed step uses up no
    // sequence ID and the first fragment gets 1.
    frag.setSequenceID(++sequenceID_);

    quill::RawMilliSlice const& first = *milli_pv.front();
    RawMilliBlockHeader header{};
    header.total_bytes = static_cast<std::uint32_t>(totalBytes);
    header.seqNum = first.getMilliSliceSEQ();
    // The first millislice supplies the starting values that the loop below widens. With windows
    // 1000 to 1640 and 990 to 1630, the header ends up with timeStart 990 and timeEnd 1640.
    header.timeStart = first.getTimeStart();
    header.timeEnd = first.getTimeStart() + first.getTimeLength();
    header.flags.incomplete = 0;
    header.flags.truncated = 0;
    header.flags.overflowCorruption = 0;
    header.flags.unused = 0;
    header.flags.expected_count = 0;
    header.millislice_count = 0;

    // Leaves room for the header, which is copied in last because its count and times are complete
    // only after the loop.
    std::uint8_t* place = frag.dataBeginBytes() + kHeaderBytes;
    for (quill::RawMilliSlice const* milli : milli_pv) {
      // The same sizes were added up for byteCount, so the copies end exactly at totalBytes and
      // stay inside the fragment.
      std::size_t const bytes = std::size_t{4} * milli->sizeofdata();
      std::memcpy(place, milli->getBuffer(), bytes);
      place += bytes;
      ++header.millislice_count;
      std::uint64_t const start = milli->getTimeStart();
      // Uses the plain length, without the one-tick minimum of windowOf, so a millislice of length
      // 0 ends where it starts.
      std::uint64_t const end = start + milli->getTimeLength();
      if (header.timeStart > start) header.timeStart = start;
      if (header.timeEnd < end) header.timeEnd = end;
    }
    std::memcpy(frag.dataBeginBytes(), &header, kHeaderBytes);
    return true;
  }

  std::vector<artdaq::Fragment::fragment_id_t> KeloFragmentFileReader::fragmentIDs()
  {
    return {2000};
  }

} // namespace kelopyx

// Stands outside the namespace and so needs the qualified class name. It gives the plug-in library
// the entry point through which the generator is created by name.
DEFINE_ARTDAQ_GENERATOR(kelopyx::KeloFragmentFileReader)
