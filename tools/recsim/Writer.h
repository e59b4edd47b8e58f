#ifndef tools_recsim_Writer_h
#define tools_recsim_Writer_h
// Writing a simulated recording in the DAQ's raw format: one millislice
// file per DCM, as the millislice replay reads them.
//
// Files: <dir>/<prefix>_MilliSlices_Diblock<d>_Dcmnum<n>.raw for diblocks
// d = 1..15 and DCMs n = 1..12 (no leading zeros).  Each starts with a
// 4-byte preamble (zero) and then holds one millislice for every
// milliblock, in milliblock order.
//
// The millislice of DCM n of diblock d for milliblock k:
//   header: marker 0x7777, version 0, detector 2 (full detector), diblock d,
//     DCM n, sequence number k, start = the milliblock's start, length =
//     its length in ticks, Complete set, MonteCarloFlag set,
//     MicroSliceTimeLength_usec = the microslice length, MicrosliceNumber =
//     the number of microslices that follow;
//   microslices: one for every microslice length of the milliblock (the
//     last may be shorter), in time order, whether it holds hits or not,
//     each with its start time as timing marker and the DCM's hits in that
//     time in time order.  A microslice also ends where the high time word
//     changes, and one that would pass 65532 bytes goes on in another
//     microslice with the same timing marker, so all the hits of a
//     microslice share its high word;
//   nanoslices: board and pixel from the channel map (loom::Loom::locate),
//     DAQEnabled and LinkStatus set, the low 32 bits of the hit time, and
//     the pulse height: version 0 carries it as is, versions 2 and 3 carry
//     ADC samples (nanoSliceSamples) whose sample 3 minus sample 0 is it.

#include "recsim/Simulator.h"

#include "quill/MilliSliceWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace kelopyx::recsim {

  inline constexpr std::uint32_t kDiblocks = 15;
  inline constexpr std::uint32_t kDcmsPerDiblock = 12;
  inline constexpr std::uint32_t kMilliSliceFiles = kDiblocks * kDcmsPerDiblock;
  inline constexpr int kDetectorId = 2; // loom::kFAR_DET

  std::string milliSliceFileName(std::string const& dir, std::string const& prefix,
                                 std::uint32_t diblock, std::uint32_t dcm);

  // Index of a DCM's file and millislice: (diblock - 1) * 12 + (dcm - 1).
  constexpr std::uint32_t fileIndex(std::uint32_t diblock, std::uint32_t dcm)
  {
    return (diblock - 1) * kDcmsPerDiblock + (dcm - 1);
  }

  // A milliblock's hits split by the DCM that reads them (index fileIndex),
  // each list in the milliblock's time order.
  std::vector<std::vector<SimHit>> hitsByDcm(MilliBlock const& block);

  // The ADC samples of a hit for a sampled nanoslice version: a pedestal
  // of the channel with a little noise before the trigger point (samples
  // 0-2), sample 3 = sample 0 + the pulse height, then a slow rise to the
  // peak and the start of the fall, saturating at 4095.  Only the first
  // nSamples are filled.
  std::array<std::uint16_t, quill::kMaxNanoSliceSamples> nanoSliceSamples(SimHit const& hit,
                                                                          std::uint32_t nSamples);

  // The millislice of one DCM for a milliblock (`dcmHits` as hitsByDcm
  // gives them).
  std::vector<std::uint32_t> encodeMilliSlice(MilliBlock const& block, std::uint32_t diblock,
                                              std::uint32_t dcm, std::vector<SimHit> const& dcmHits,
                                              SimConfig const& config);

  // The 180 files of a recording, open from construction to destruction.
  class RecordingWriter {
  public:
    // Creates the directory if needed and every file afresh (an existing
    // file is emptied), each with its preamble.  std::runtime_error naming
    // the file when that fails.
    RecordingWriter(std::string const& dir, std::string const& prefix, SimConfig config);
    ~RecordingWriter();
    RecordingWriter(RecordingWriter const&) = delete;
    RecordingWriter& operator=(RecordingWriter const&) = delete;

    // Appends the milliblock's millislice to every file.
    void write(MilliBlock const& block);
    // Closes the files; std::runtime_error when that fails.
    void close();

    std::uint64_t bytesWritten() const { return _bytes; }

  private:
    SimConfig _config;
    std::vector<std::string> _names;
    std::vector<int> _fds;
    std::uint64_t _bytes = 0;
  };

  struct MilliBlockSummary {
    std::uint32_t index = 0;
    std::uint64_t startTick = 0;
    std::uint32_t lengthTicks = 0;
    std::uint32_t hits = 0;
    std::uint32_t noiseHits = 0;
    std::uint32_t cosmicHits = 0;
    std::uint32_t cosmicMuons = 0;
  };

  struct RecordingSummary {
    std::vector<MilliBlockSummary> milliblocks;
    std::vector<InjectedEvent> events;
    std::string truthFile;
    std::uint64_t bytes = 0; // of the millislice files
  };

  // Simulates the whole recording and writes its files and its truth file
  // (truthFileName).  Throws std::invalid_argument for a configuration
  // that cannot be simulated and std::runtime_error when writing fails.
  RecordingSummary writeRecording(SimConfig const& config, std::string const& dir,
                                  std::string const& prefix);

} // namespace kelopyx::recsim

#endif
