#ifndef PYXCore_KeloFragmentFileReader_h
#define PYXCore_KeloFragmentFileReader_h
// kelopyx::KeloFragmentFileReader: replays a millislice recording as
// milliblock fragments.  It is the fragment generator "KeloFragmentFileReader"
// of the plug-in libfragmentreplay; the run driver makes it by that name
// with its `daq` table.
//
// A recording is 180 files, one per DCM (15 diblocks of 12 DCMs), named
//
//   <millislice_file_directory>/<millislice_file_prefix>_MilliSlices_Diblock<d>_Dcmnum<n>.raw
//
// with d = 1..15 and n = 1..12 in decimal without leading zeros.  Each file
// is a 4-byte preamble (skipped) followed by whole millislices back to back.
//
// Every getNext reads the next millislice of each of the 180 files (file
// order: diblock 1 DCM 1, diblock 1 DCM 2, ..., diblock 15 DCM 12) and
// packs them, behind a RawMilliBlockHeader, into one fragment:
//
//   fragment ID 0, sequence IDs 1, 2, 3, ..., type not set;
//   payload = header (32 bytes) + the 180 millislices whole, in file order,
//             zero-padded to whole 64-bit words;
//   total_bytes = 32 + the millislices' bytes, seqNum = the sequence number
//   of the diblock 1 DCM 1 millislice, timeStart = the earliest millislice
//   start, timeEnd = the latest start + length, flags and expected_count 0,
//   millislice_count 180.
//
// getNext answers false, adding nothing, when every file is at its end at
// the same step: the normal end of the recording.  When no file holds any
// millislice at all (preamble only), the first call also writes
//
//   Warning: no milliblocks in <directory>/ for the prefix <prefix>: ...
//
// to standard error; the replay then simply delivers nothing.
//
// Every other way a step can fail raises art::Exception of category
// FileReadError (so the run ends with status 21) whose text names the file,
// the milliblock (the sequence ID it would have had) and what is wrong;
// getNext does not return false for these:
//
//   * a millislice that cannot be read: the file ends inside it, its header
//     marker is neither 0x7777 nor 0x7778, its SliceSize is below the
//     9-word header or claims more bytes than are left in the file, or the
//     raw-format library refuses it.  These first write "An error occured
//     while reading the millislice data from the file." to standard error.
//     Claimed sizes are checked against the file before anything is read,
//     so a huge SliceSize costs no memory;
//   * files of different lengths: some file has no millislice left while
//     others still have; the text names the first file (in file order)
//     that ran out and the first that still has data;
//   * a millislice that does not belong with the others of its milliblock
//     (text naming it and the file it disagrees with):
//       - its header names another diblock or DCM than its file name
//         (the other file named is the one of the DCM the header names);
//       - its sequence number differs from that of the diblock 1 DCM 1
//         millislice;
//       - its time window [start, start + length) does not overlap that of
//         the diblock 1 DCM 1 millislice (a length of 0 counts as 1 tick).
//         Millislices of one milliblock may start at slightly different
//         times; timeStart is still the earliest of them.
//
// Milliblocks delivered before the failing step are whole and valid.
// getNext must be given an empty list; anything else stops the program by
// assertion.
//
// Opening: every millislice file must be a regular file.  A FIFO, a
// directory or a device in its place is refused (it is opened without
// blocking, so a FIFO without a writer does not hang the start).  File
// sizes are kept as signed 32-bit numbers, so a millislice file must be
// smaller than 2^31 bytes; a larger one is refused too.  Every opening
// failure is an art::Exception of category FileOpenError naming the file
// ("Error opening file <name>.\n" when it cannot be opened at all), and
// nothing stays open after it.

#include "artdaq/Generators/FragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

namespace quill {
  class RawMilliSlice;
}

namespace kelopyx {

  class KeloFragmentFileReader : public artdaq::FragmentGenerator {
  public:
    // Opens the 180 files of the recording named by the keys
    // millislice_file_directory and millislice_file_prefix (both required
    // strings; other keys are ignored).
    explicit KeloFragmentFileReader(fhicl::ParameterSet const& ps);
    // Closes the files in file order and releases the millislice objects.
    ~KeloFragmentFileReader() override;

    KeloFragmentFileReader(KeloFragmentFileReader const&) = delete;
    KeloFragmentFileReader& operator=(KeloFragmentFileReader const&) = delete;

    bool getNext(artdaq::FragmentPtrs& output) override;
    // {2000}; the fragments themselves carry ID 0.
    std::vector<artdaq::Fragment::fragment_id_t> fragmentIDs() override;

    // The recording's shape and the name of one of its files.
    static constexpr unsigned kNumDiblocks = 15;
    static constexpr unsigned kDCMsPerDiblock = 12;
    static constexpr unsigned kNumFiles = kNumDiblocks * kDCMsPerDiblock;
    static std::string milliSliceFileName(std::string const& directory,
                                          std::string const& prefix,
                                          unsigned diblock,
                                          unsigned dcm);

  private:
    std::vector<int> file_desc;                // open descriptors, file order
    std::vector<quill::RawMilliSlice*> milli_pv; // one reading object per file, owned
    std::vector<int> file_sizes;               // bytes, taken at opening
    std::uint32_t n_reads_;                    // getNext calls so far
    artdaq::Fragment::sequence_id_t sequenceID_; // of the last fragment made
    std::string file_directory_;
    std::string file_prefix_;
    std::vector<off_t> positions_;             // of this step's millislices

    std::string fileName(std::size_t index) const;
    // The step's checks: what is wrong, or an empty text.
    //   headerProblem: the millislice at positions_[index], looked at in
    //     the file before it is read (marker, size against the file);
    //   libraryProblem: why the library may have refused it;
    //   belongingProblem: the millislice just read against its file name
    //     and the first file's millislice of the same milliblock.
    std::string headerProblem(std::size_t index) const;
    std::string libraryProblem(std::size_t index) const;
    std::string belongingProblem(std::size_t index) const;
    // Throws art::Exception(FileReadError) naming the file, the milliblock
    // of this step and the problem.
    [[noreturn]] void failStep(std::size_t index, std::string const& problem) const;
  };

} // namespace kelopyx

#endif
