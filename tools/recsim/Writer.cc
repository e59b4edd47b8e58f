// Millislices and millislice files of a simulated recording.

#include "recsim/Writer.h"

#include "recsim/Truth.h"

#include "loom/Loom.h"
#include "quill/MilliSliceInPlace.h"
#include "quill/RawMilliSliceHeader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <system_error>

namespace kelopyx::recsim {

  namespace {

    // Turns simulated milliblocks into raw millislice files, one per DCM, plus the truth file that
    // describes them. writeRecording drives it: the Simulator makes a milliblock,
    // RecordingWriter::write splits its hits by DCM, encodeMilliSlice packs each list into words,
    // and these are appended to that DCM's file. Descriptors, names and hit lists share the index
    // fileIndex, so they must stay in step. Hits must arrive in time order, and write() must not
    // follow close().
    constexpr std::uint32_t kMaxSample = 4095;

    // A well-mixed 64-bit value of a 64-bit key (splitmix64's finaliser),
    // for pedestals and sample noise that depend on nothing but the hit.
    std::uint64_t mix(std::uint64_t key)
    {
      // Without this addition a key of 0 would stay 0 through the shifts and multiplications.
      // Unsigned overflow wraps, as the mixing needs.
      key += 0x9E3779B97F4A7C15ull;
      key = (key ^ (key >> 30)) * 0xBF58476D1CE4E5B9ull;
      key = (key ^ (key >> 27)) * 0x94D049BB133111EBull;
      return key ^ (key >> 31);
    }

    std::runtime_error ioError(std::string const& what, std::string const& name)
    {
      return std::runtime_error(what + " " + name + ": " + std::strerror(errno));
    }

    loom::ReadoutAddress addressOf(SimHit const& hit)
    {
      auto const address = loom::Loom::getInstance(kDetectorId).locate(hit.plane, hit.cell);
      if (!address)
        throw std::logic_error("no readout for plane " + std::to_string(hit.plane) + ", cell " +
                               std::to_string(hit.cell));
      return *address;
    }

  } // namespace

  std::string milliSliceFileName(std::string const& dir, std::string const& prefix,
                                 std::uint32_t diblock, std::uint32_t dcm)
  {
    return dir + "/" + prefix + "_MilliSlices_Diblock" + std::to_string(diblock) + "_Dcmnum" +
           std::to_string(dcm) + ".raw";
  }

  // Appending keeps the order of block.hits within a list, which encodeMilliSlice relies on. All
  // 180 lists exist from the start, so a DCM without hits has an empty one.
  std::vector<std::vector<SimHit>> hitsByDcm(MilliBlock const& block)
  {
    std::vector<std::vector<SimHit>> byDcm(kMilliSliceFiles);
    for (SimHit const& hit : block.hits) {
      loom::ReadoutAddress const a = addressOf(hit);
      byDcm[fileIndex(a.diblock, a.dcm)].push_back(hit);
    }
    return byDcm;
  }

  // With base 300 and adc 100, sample 3 is 400, sample 4 is 300 + 122 = 422, sample 5 peaks at 430
  // and sample 11 is back at 400.
  std::array<std::uint16_t, quill::kMaxNanoSliceSamples> nanoSliceSamples(SimHit const& hit,
                                                                          std::uint32_t nSamples)
  {
    // Shape after the trigger point, relative to the pulse height at it.
    static constexpr double kAfter[] = {1.22, 1.30, 1.27, 1.21, 1.15, 1.10, 1.05, 1.00,
                                        0.96, 0.92, 0.88, 0.84, 0.80, 0.77, 0.74, 0.71};
    std::uint64_t const channel = (std::uint64_t{hit.plane} << 16) | hit.cell;
    // Keyed by the channel alone, so hits of one cell share a pedestal of 250 to 390; the noise
    // key also takes in the time.
    std::uint32_t const pedestal = 250 + static_cast<std::uint32_t>(mix(channel) % 141);
    std::uint64_t const noise = mix(channel ^ (hit.tdc << 20) ^ 0x5A5A);

    std::array<std::uint16_t, quill::kMaxNanoSliceSamples> samples{};
    // Samples 0, 3 and later share this base, so sample 3 minus sample 0 is hit.adc until the
    // clipping below sets in: with base 300, above an adc of 3795.
    std::uint32_t const base = pedestal + (noise & 7u) - 3; // 247 .. 394
    for (std::uint32_t i = 0; i < nSamples && i < samples.size(); ++i) {
      std::uint32_t value;
      if (i == 0)
        value = base;
      else if (i < 3)
        value = pedestal + ((noise >> (3 * i)) & 7u) - 3;
      else if (i == 3)
        value = base + hit.adc;
      else
        value = base + static_cast<std::uint32_t>(std::lround(hit.adc * kAfter[(i - 4) % 16]));
      samples[i] = static_cast<std::uint16_t>(std::min(value, kMaxSample));
    }
    return samples;
  }

  std::vector<std::uint32_t> encodeMilliSlice(MilliBlock const& block, std::uint32_t diblock,
                                              std::uint32_t dcm, std::vector<SimHit> const& dcmHits,
                                              SimConfig const& config)
  {
    quill::MilliSliceHeaderFields head;
    head.detId = kDetectorId;
    head.diblockId = diblock;
    head.dcmId = dcm;
    head.milliSliceSEQ = block.index;
    head.timeStart = block.startTick;
    head.timeLength = block.lengthTicks;
    head.complete = true;
    // 64 ticks make a microsecond: 3200 ticks give 50.
    head.microSliceTimeLength_usec = config.microsliceTicks / 64;
    head.monteCarloFlag = true;
    quill::MilliSliceWriter writer{head};

    std::uint32_t const version = config.nanosliceVersion;
    std::uint32_t const nSamples = quill::getNanoSliceDecoder(version)->nSamples;
    std::uint64_t const end = block.startTick + block.lengthTicks;
    std::uint32_t microslices = 0;
    std::size_t next = 0;
    // Grid ends count from the milliblock's start, not from t, so the grid resumes after a cut
    // elsewhere: at offset 5000 with 3200-tick microslices, 5000 / 3200 + 1 = 2 gives the end
    // 6400. The stop lies past t, so the loop advances; microsliceTicks must not be zero.
    for (std::uint64_t t = block.startTick; t < end;) {
      // Microslices start every microsliceTicks from the milliblock's
      // start, and also where the high time word changes.
      std::uint64_t const gridEnd =
        block.startTick +
        ((t - block.startTick) / config.microsliceTicks + 1) * config.microsliceTicks;
      // A nanoslice carries just the low 32 bits of its time, so hits on either side of this
      // change cannot share a timing marker.
      std::uint64_t const highWordEnd = ((t >> 32) + 1) << 32;
      std::uint64_t const stop = std::min({end, gridEnd, highWordEnd});
      quill::MicroSliceFields const micro{.time = t, .monteCarloFlag = true};
      writer.beginMicroSlice(micro);
      ++microslices;
      for (; next < dcmHits.size() && dcmHits[next].tdc < stop; ++next) {
        SimHit const& hit = dcmHits[next];
        if (hit.tdc < t)
          throw std::logic_error("hits of a DCM out of time order or outside the milliblock");
        // A full microslice goes on in another with the same fields; that one counts separately in
        // the header.
        if (!writer.roomFor(version)) {
          writer.beginMicroSlice(micro);
          ++microslices;
        }
        loom::ReadoutAddress const a = addressOf(hit);
        quill::NanoSliceFields nano;
        nano.version = version;
        nano.febId = a.feb;
        nano.pixelAddr = a.pixel;
        nano.timeStamp = static_cast<std::uint32_t>(hit.tdc & 0xFFFFFFFFu);
        nano.febStatus = 1; // DAQEnabled
        if (version == 0)
          nano.pulseHeight = hit.adc;
        else
          nano.samples = nanoSliceSamples(hit, nSamples);
        writer.addNanoSlice(nano);
      }
      t = stop;
    }
    // The loop leaves a hit at or past the end, and those behind it, untaken; unchecked, they
    // would be missing from the file unnoticed.
    if (next != dcmHits.size()) throw std::logic_error("hits of a DCM outside the milliblock");

    std::vector<std::uint32_t> words = writer.finish();
    namespace hdr = quill::rawmillihdr;
    // Full microslices raise the count, so it is known only after the loop and is patched into the
    // finished header.
    quill::setField(words[hdr::WORD_MicrosliceNumber], hdr::MASK_MicrosliceNumber,
                    hdr::SHIFT_MicrosliceNumber, microslices);
    return words;
  }

  RecordingWriter::RecordingWriter(std::string const& dir, std::string const& prefix,
                                   SimConfig config)
    : _config{std::move(config)}
  {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) throw std::runtime_error("cannot create the directory " + dir + ": " + ec.message());
    std::uint32_t const preamble = 0;
    // This nesting makes the position in _fds and _names equal to fileIndex(diblock, dcm), which
    // write() indexes by.
    for (std::uint32_t diblock = 1; diblock <= kDiblocks; ++diblock)
      for (std::uint32_t dcm = 1; dcm <= kDcmsPerDiblock; ++dcm) {
        std::string name = milliSliceFileName(dir, prefix, diblock, dcm);
        int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) {
          // Built before close() can change errno. The explicit close() is needed because a
          // constructor that throws does not run its destructor.
          auto const error = ioError("cannot create", name);
          close();
          throw error;
        }
        _fds.push_back(fd);
        _names.push_back(std::move(name));
        if (!quill::writeWords(fd, {&preamble, 1})) {
          auto const error = ioError("cannot write", _names.back());
          close();
          throw error;
        }
        _bytes += sizeof preamble;
      }
  }

  RecordingWriter::~RecordingWriter()
  {
    // Ignores errors; close() reports them and leaves the list empty, so nothing is closed twice.
    for (int fd : _fds) ::close(fd);
  }

  void RecordingWriter::write(MilliBlock const& block)
  {
    if (_fds.size() != kMilliSliceFiles) throw std::logic_error("RecordingWriter: files closed");
    std::vector<std::vector<SimHit>> const byDcm = hitsByDcm(block);
    for (std::uint32_t diblock = 1; diblock <= kDiblocks; ++diblock)
      for (std::uint32_t dcm = 1; dcm <= kDcmsPerDiblock; ++dcm) {
        std::uint32_t const i = fileIndex(diblock, dcm);
        std::vector<std::uint32_t> const words =
          encodeMilliSlice(block, diblock, dcm, byDcm[i], _config);
        if (!quill::writeWords(_fds[i], words)) throw ioError("cannot write", _names[i]);
        _bytes += 4 * words.size();
      }
  }

  void RecordingWriter::close()
  {
    std::string failed;
    // Goes on after a failure so that the remaining descriptors are closed too; the first failure
    // is the one reported.
    for (std::size_t i = 0; i < _fds.size(); ++i)
      if (::close(_fds[i]) != 0 && failed.empty()) failed = _names[i] + ": " + std::strerror(errno);
    // Cleared before the throw, or the destructor would close the same numbers again.
    _fds.clear();
    if (!failed.empty()) throw std::runtime_error("cannot close " + failed);
  }

  RecordingSummary writeRecording(SimConfig const& config, std::string const& dir,
                                  std::string const& prefix)
  {
    Simulator const simulator{config};
    // Opening empties existing files, so the simulator comes first: should its constructor throw,
    // they are still untouched.
    RecordingWriter writer{dir, prefix, config};
    RecordingSummary summary;
    for (std::uint32_t k = 0; k < config.milliblocks; ++k) {
      MilliBlock const block = simulator.milliblock(k);
      writer.write(block);
      summary.milliblocks.push_back({block.index, block.startTick, block.lengthTicks,
                                     static_cast<std::uint32_t>(block.hits.size()), block.noiseHits,
                                     block.cosmicHits, block.cosmicMuons});
      summary.events.insert(summary.events.end(), block.events.begin(), block.events.end());
    }
    writer.close();
    summary.bytes = writer.bytesWritten();
    // burstsOf expects events ordered by id; they were gathered milliblock by milliblock.
    std::sort(summary.events.begin(), summary.events.end(),
              [](InjectedEvent const& a, InjectedEvent const& b) { return a.id < b.id; });

    summary.truthFile = truthFileName(dir, prefix);
    std::ofstream truth{summary.truthFile};
    writeTruth(truth, config, prefix, summary);
    // Closing flushes the buffer, so the check after it also catches late write errors, and a file
    // that did not open.
    truth.close();
    if (!truth) throw std::runtime_error("cannot write " + summary.truthFile);
    return summary;
  }

} // namespace kelopyx::recsim
