// The millislice file replay: 180 DCM files in, one milliblock fragment per
// step out (layout and behaviour in PYXCore/KeloFragmentFileReader.h).

#include "PYXCore/KeloFragmentFileReader.h"

#include "art/Utilities/Exception.h"
#include "artdaq/Generators/GeneratorMacros.hh"
#include "quill/RawMilliBlockHeader.h"
#include "quill/RawMilliSlice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <iostream>
#include <memory>

// The check on the caller's fragment list must hold in every build type,
// so the assertion stays on even where NDEBUG is defined (<cassert> follows
// NDEBUG as it stands at each inclusion).
#undef NDEBUG
#include <cassert>

namespace kelopyx {

  namespace {
    // Bytes before the first millislice of every file.
    constexpr off_t kPreambleBytes = 4;
    // The values the millislice reading objects are made with: initial
    // buffer words and the millislice header version they read.
    constexpr std::uint32_t kMilliSliceBufferWords = 19;
    constexpr std::uint32_t kMilliSliceVersion = 0;
    constexpr std::size_t kHeaderBytes = sizeof(RawMilliBlockHeader);

    void reportReadError()
    {
      std::cerr << "An error occured while reading the millislice data"
                << " from the file." << std::endl;
    }
  } // namespace

  std::string KeloFragmentFileReader::milliSliceFileName(std::string const& directory,
                                                         std::string const& prefix,
                                                         unsigned diblock,
                                                         unsigned dcm)
  {
    return directory + "/" + prefix + "_MilliSlices_Diblock" + std::to_string(diblock) +
           "_Dcmnum" + std::to_string(dcm) + ".raw";
  }

  KeloFragmentFileReader::KeloFragmentFileReader(fhicl::ParameterSet const& ps)
    : file_desc(kNumFiles, 0)
    , milli_pv{}
    , file_sizes(kNumFiles, 0)
    , n_reads_{0}
    , sequenceID_{0}
    , file_directory_{ps.get<std::string>("millislice_file_directory")}
    , file_prefix_{ps.get<std::string>("millislice_file_prefix")}
  {
    milli_pv.reserve(kNumFiles);
    std::size_t opened = 0; // descriptors stored so far
    try {
      for (unsigned diblock = 1; diblock <= kNumDiblocks; ++diblock) {
        for (unsigned dcm = 1; dcm <= kDCMsPerDiblock; ++dcm) {
          std::string const name = milliSliceFileName(file_directory_, file_prefix_, diblock, dcm);
          int const fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
          if (fd < 0)
            throw art::Exception(art::errors::FileOpenError, "Error opening file " + name + ".\n");
          std::size_t const index = opened++;
          file_desc[index] = fd;

          struct stat status;
          if (::fstat(fd, &status) != 0)
            throw art::Exception(art::errors::FileOpenError, "Error stat-ing file " + name + ".\n");
          // Sizes and positions are compared as signed 32-bit numbers; a
          // larger file would be misread, so it is refused here.
          if (status.st_size > INT_MAX)
            throw art::Exception(art::errors::FileOpenError,
                                 "Millislice file " + name + " is " +
                                   std::to_string(status.st_size) +
                                   " bytes; millislice files must be smaller than 2147483648 "
                                   "bytes (2^31).\n");
          file_sizes[index] = static_cast<int>(status.st_size);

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
    for (int const fd : file_desc) ::close(fd);
    for (quill::RawMilliSlice* milli : milli_pv) delete milli;
  }

  bool KeloFragmentFileReader::getNext(artdaq::FragmentPtrs& output)
  {
    ++n_reads_;
    std::size_t const incoming_size = output.size();
    assert(incoming_size == 0);

    // The preamble is skipped once, on the first call.  (sequenceID_ is
    // still 0 then; it keeps a wrapped-around n_reads_ from skipping again.)
    off_t const skip = (n_reads_ == 1 && sequenceID_ == 0) ? kPreambleBytes : 0;

    std::size_t byteCount = 0;
    for (std::size_t i = 0; i < kNumFiles; ++i) {
      quill::RawMilliSlice& milli = *milli_pv[i];
      milli.softclear();
      // The position is compared at full width, so a file that has grown
      // past 2^31 bytes since it was opened still ends where it was.
      off_t const position = ::lseek(file_desc[i], skip, SEEK_CUR);
      if (position < 0) {
        reportReadError();
        return false;
      }
      if (position >= file_sizes[i]) return false;

      quill::readDataStatus status;
      do {
        status = milli.readData(file_desc[i]);
      } while (status == quill::rds_incomplete);
      if (status == quill::rds_error) {
        reportReadError();
        return false;
      }
      byteCount += std::size_t{4} * milli.sizeofdata();
    }

    std::size_t const totalBytes = kHeaderBytes + byteCount;
    constexpr std::size_t wordBytes = sizeof(artdaq::Fragment::RawDataType);
    output.push_back(std::make_unique<artdaq::Fragment>((totalBytes + wordBytes - 1) / wordBytes));
    artdaq::Fragment& frag = *output.back();
    frag.setFragmentID(0);
    frag.setSequenceID(++sequenceID_);

    quill::RawMilliSlice const& first = *milli_pv.front();
    RawMilliBlockHeader header{};
    header.total_bytes = static_cast<std::uint32_t>(totalBytes);
    header.seqNum = first.getMilliSliceSEQ();
    header.timeStart = first.getTimeStart();
    header.timeEnd = first.getTimeStart() + first.getTimeLength();
    header.flags.incomplete = 0;
    header.flags.truncated = 0;
    header.flags.overflowCorruption = 0;
    header.flags.unused = 0;
    header.flags.expected_count = 0;
    header.millislice_count = 0;

    std::uint8_t* place = frag.dataBeginBytes() + kHeaderBytes;
    for (quill::RawMilliSlice const* milli : milli_pv) {
      std::size_t const bytes = std::size_t{4} * milli->sizeofdata();
      std::memcpy(place, milli->getBuffer(), bytes);
      place += bytes;
      ++header.millislice_count;
      std::uint64_t const start = milli->getTimeStart();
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

DEFINE_ARTDAQ_GENERATOR(kelopyx::KeloFragmentFileReader)
