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
// getNext answers false, adding nothing, once any file has no millislice
// left (the end of the recording) or a millislice cannot be read (after
// "An error occured while reading the millislice data from the file." on
// standard error).  It must be given an empty list; anything else stops
// the program by assertion.
//
// File sizes are kept as signed 32-bit numbers, so a millislice file must be
// smaller than 2^31 bytes; a larger one is refused when the recording is
// opened.  Every opening failure is an art::Exception of category
// FileOpenError, and nothing stays open after it.

#include "artdaq/Generators/FragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"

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
  };

} // namespace kelopyx

#endif
