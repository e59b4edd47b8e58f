#ifndef PYXCore_test_MilliSliceRecording_h
#define PYXCore_test_MilliSliceRecording_h
// Test data for the millislice replay and the milliblock reader: full-
// detector millislices made with quill's writer from hits given by plane
// and cell, millislice recordings (180 files) in a temporary directory, and
// milliblock payloads packed by hand.  A recording goes into a
// testing::TempDir (testing/TempDir.h).

#include "loom/Loom.h"
#include "quill/MilliSliceWriter.h"
#include "quill/RawMilliBlockHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace kelopyx::testing {

  using Words = std::vector<std::uint32_t>;

  inline constexpr unsigned kDiblocks = 15;
  inline constexpr unsigned kDCMsPerDiblock = 12;
  inline constexpr unsigned kFiles = kDiblocks * kDCMsPerDiblock;

  // Index of a DCM in file order.
  constexpr unsigned fileIndex(unsigned diblock, unsigned dcm)
  {
    return (diblock - 1) * kDCMsPerDiblock + (dcm - 1);
  }

  // One hit as it is written: where (plane, cell of the full detector),
  // when (the low 32 bits of its time; the high bits are its microslice's)
  // and how much (version 0: the pulse height; versions 2 and 3: samples
  // 0 and 3 are set so that sample 3 - sample 0 is `adc`, on a baseline).
  struct WrittenHit {
    std::uint32_t plane;
    std::uint32_t cell;
    std::uint32_t timeStamp;
    std::uint32_t adc;
    std::uint32_t version = 0;
    bool overflow = false;
  };

  struct WrittenMicroSlice {
    std::uint64_t time; // 56 bits; its upper bits are the hits' upper time bits
    std::vector<WrittenHit> hits;
  };

  // The readout address of a plane and cell; throws for one outside the
  // detector.
  inline loom::ReadoutAddress addressOf(std::uint32_t plane, std::uint32_t cell)
  {
    auto const address = loom::Loom::getInstance(loom::kFAR_DET).locate(plane, cell);
    if (!address)
      throw std::invalid_argument("plane " + std::to_string(plane) + ", cell " +
                                  std::to_string(cell) + " is not in the detector");
    return *address;
  }

  inline quill::NanoSliceFields nanoFor(WrittenHit const& hit)
  {
    loom::ReadoutAddress const a = addressOf(hit.plane, hit.cell);
    quill::NanoSliceFields n{.version = hit.version,
                             .febId = a.feb,
                             .pixelAddr = a.pixel,
                             .timeStamp = hit.timeStamp,
                             .overflowError = hit.overflow};
    if (hit.version == 0)
      n.pulseHeight = hit.adc;
    else {
      constexpr std::uint16_t baseline = 400;
      for (auto& s : n.samples) s = baseline;
      n.samples[3] = static_cast<std::uint16_t>(baseline + hit.adc);
    }
    return n;
  }

  // Header fields of a full-detector millislice of a DCM.
  inline quill::MilliSliceHeaderFields headerFor(unsigned diblock,
                                                 unsigned dcm,
                                                 std::uint32_t seq,
                                                 std::uint64_t timeStart,
                                                 std::uint32_t timeLength)
  {
    quill::MilliSliceHeaderFields h;
    h.detId = loom::kFAR_DET;
    h.diblockId = diblock;
    h.dcmId = dcm;
    h.milliSliceSEQ = seq;
    h.timeStart = timeStart;
    h.timeLength = timeLength;
    return h;
  }

  // A millislice of DCM `dcm` of diblock `diblock` holding the given
  // microslices; every hit must be read by that DCM.
  inline Words milliSlice(quill::MilliSliceHeaderFields const& header,
                          std::vector<WrittenMicroSlice> const& micros)
  {
    quill::MilliSliceWriter writer{header};
    for (WrittenMicroSlice const& micro : micros) {
      writer.beginMicroSlice({.time = micro.time});
      for (WrittenHit const& hit : micro.hits) {
        loom::ReadoutAddress const a = addressOf(hit.plane, hit.cell);
        if (a.diblock != header.diblockId || a.dcm != header.dcmId)
          throw std::invalid_argument("plane " + std::to_string(hit.plane) + ", cell " +
                                      std::to_string(hit.cell) + " is not read by diblock " +
                                      std::to_string(header.diblockId) + " DCM " +
                                      std::to_string(header.dcmId));
        writer.addNanoSlice(nanoFor(hit));
      }
    }
    return writer.finish();
  }

  // A millislice without microslices.
  inline Words emptyMilliSlice(unsigned diblock,
                               unsigned dcm,
                               std::uint32_t seq = 0,
                               std::uint64_t timeStart = 0,
                               std::uint32_t timeLength = 0)
  {
    return milliSlice(headerFor(diblock, dcm, seq, timeStart, timeLength), {});
  }

  // A plane and cell read by DCM `dcm` of diblock `diblock` (its first
  // plane of the DCM's view, cell `k` of the DCM's 64).
  inline std::pair<std::uint32_t, std::uint32_t> channelOf(unsigned diblock, unsigned dcm,
                                                           std::uint32_t k = 0)
  {
    bool const yView = dcm > 6;
    std::uint32_t const plane = (diblock - 1) * 60 + (yView ? 1 : 0);
    std::uint32_t const cell = ((yView ? dcm - 7 : dcm - 1) * 64) + (k % 64);
    return {plane, cell};
  }

  // Writes a millislice file: the 4-byte preamble, then the millislices.
  inline void writeMilliSliceFile(std::string const& name,
                                  std::vector<Words> const& millis,
                                  std::uint32_t preamble = 0xC0FFEE42)
  {
    int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + name);
    bool ok = quill::writeWords(fd, std::span<std::uint32_t const>{&preamble, 1});
    for (Words const& m : millis) ok = ok && quill::writeWords(fd, m);
    ::close(fd);
    if (!ok) throw std::runtime_error("cannot write " + name);
  }

  inline std::string fileName(std::string const& dir,
                              std::string const& prefix,
                              unsigned diblock,
                              unsigned dcm)
  {
    return dir + "/" + prefix + "_MilliSlices_Diblock" + std::to_string(diblock) + "_Dcmnum" +
           std::to_string(dcm) + ".raw";
  }

  // A recording: the millislices of each of the 180 files, in file order.
  struct Recording {
    std::vector<std::vector<Words>> files = std::vector<std::vector<Words>>(kFiles);

    std::vector<Words>& file(unsigned diblock, unsigned dcm)
    {
      return files[fileIndex(diblock, dcm)];
    }

    void write(std::string const& dir, std::string const& prefix) const
    {
      for (unsigned d = 1; d <= kDiblocks; ++d)
        for (unsigned n = 1; n <= kDCMsPerDiblock; ++n)
          writeMilliSliceFile(fileName(dir, prefix, d, n), files[fileIndex(d, n)]);
    }
  };

  // A milliblock payload packed by hand: `header` (total_bytes and
  // millislice_count as given) followed by the millislices, padded with
  // zeros to whole 64-bit words.
  inline std::vector<std::uint64_t> packMilliBlock(RawMilliBlockHeader const& header,
                                                   std::vector<Words> const& millis)
  {
    std::size_t bytes = sizeof header;
    for (Words const& m : millis) bytes += 4 * m.size();
    std::vector<std::uint64_t> payload((bytes + 7) / 8, 0);
    auto* place = reinterpret_cast<unsigned char*>(payload.data());
    std::memcpy(place, &header, sizeof header);
    place += sizeof header;
    for (Words const& m : millis) {
      std::memcpy(place, m.data(), 4 * m.size());
      place += 4 * m.size();
    }
    return payload;
  }

  // A consistent header for `millis`: total_bytes and millislice_count
  // from them, the given start time, everything else 0.
  inline RawMilliBlockHeader headerOf(std::vector<Words> const& millis, std::uint64_t timeStart = 0)
  {
    RawMilliBlockHeader h{};
    h.total_bytes = sizeof h;
    for (Words const& m : millis) h.total_bytes += static_cast<std::uint32_t>(4 * m.size());
    h.seqNum = 0;
    h.timeStart = timeStart;
    h.timeEnd = timeStart;
    h.millislice_count = static_cast<std::uint32_t>(millis.size());
    return h;
  }

} // namespace kelopyx::testing

#endif
