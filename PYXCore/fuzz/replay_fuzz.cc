// Fuzz target of the millislice replay: a recording made from the input is
// replayed with kelopyx::KeloFragmentFileReader, and every milliblock it
// delivers is decoded with kelopyx::MilliBlockReader.
//
// Input: one flag byte, then the contents of up to kMaxChunks millislice
// files (each with its 4-byte preamble), separated by kSeparator.  With k
// chunks, file i of the recording (file order: diblock 1 DCM 1, diblock 1
// DCM 2, ...) holds chunk i mod k, so all 180 files exist.  Flags:
//   bit 0: before writing a file, set the diblock and DCM of every
//          millislice header in it (found by walking the SliceSize words)
//          to those of the file, so that shared chunks still belong to
//          their files;
//   bit 1: also give millislice j of every file the sequence number j,
//          the start time 65536 * j and the length 65536 ticks, so that
//          the files agree on their milliblocks.
// The seed script (replay_fuzz.seeds) makes inputs of this shape from a
// small simulated recording.
//
// Expected outcomes: the replay ends (getNext false), or it stops with
// art::Exception of category FileReadError (a broken or inconsistent
// recording) or FileOpenError; decoding a delivered milliblock may throw
// cet::exception (MilliBlockReader's errors).  Any other exception, a
// crash or a sanitizer report is a finding.
//
// The recording lives in one temporary folder (under /dev/shm when it is
// there, for speed), made on the first input, rewritten in place for each
// input and removed at exit.

#include "PYXCore/KeloFragmentFileReader.h"
#include "PYXCore/MilliBlockReader.h"

#include "art/Utilities/Exception.h"
#include "cetlib/exception.h"
#include "fhiclcpp/ParameterSet.h"
#include "testing/TempDir.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

namespace {

  constexpr std::size_t kMaxChunks = 4;
  constexpr std::string_view kSeparator{"#--#"};
  constexpr std::uint8_t kFixDCM = 1;
  constexpr std::uint8_t kFixMilliblock = 2;
  constexpr char const* kPrefix = "fz";

  using Reader = kelopyx::KeloFragmentFileReader;

  [[noreturn]] void giveUp(std::string const& what)
  {
    std::perror(("replay_fuzz: " + what).c_str());
    std::abort();
  }

  // Where the recording's folder goes: /dev/shm when it is there, for
  // speed, else the usual temporary folder.
  std::filesystem::path recordingBase()
  {
    std::filesystem::path const shm = "/dev/shm";
    std::error_code ec;
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
  }

  // The recording's folder and its files, open for writing from the first
  // input on (rewriting a file in place costs no path look-up).  Made on
  // the first input, removed at exit.
  struct Recording {
    Recording()
    {
      for (unsigned diblock = 1; diblock <= Reader::kNumDiblocks; ++diblock)
        for (unsigned dcm = 1; dcm <= Reader::kDCMsPerDiblock; ++dcm) {
          std::string const name = Reader::milliSliceFileName(folder, kPrefix, diblock, dcm);
          int const fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
          if (fd < 0) giveUp("creating " + name);
          fds.push_back(fd);
        }
    }
    ~Recording()
    {
      for (int fd : fds) ::close(fd);
    }
    Recording(Recording const&) = delete;
    Recording& operator=(Recording const&) = delete;

    kelopyx::testing::TempDir const dir{"replay_fuzz", recordingBase()};
    std::string const folder = dir.path().string();
    std::vector<int> fds; // file order
  };

  Recording& recording()
  {
    static Recording r;
    return r;
  }

  // Discards what is written to it: the generator's opening line and its
  // read-error lines would otherwise flood the fuzzer's log.
  class NullBuffer : public std::streambuf {
  protected:
    int overflow(int c) override { return c; }
  };

  class Silence {
  public:
    explicit Silence(std::ostream& os) : os_{os}, saved_{os.rdbuf(&null_)} {}
    ~Silence() { os_.rdbuf(saved_); }
    Silence(Silence const&) = delete;
    Silence& operator=(Silence const&) = delete;

  private:
    NullBuffer null_;
    std::ostream& os_;
    std::streambuf* saved_;
  };

  std::vector<std::string_view> chunksOf(std::string_view rest)
  {
    std::vector<std::string_view> chunks;
    while (chunks.size() + 1 < kMaxChunks) {
      auto const at = rest.find(kSeparator);
      if (at == std::string_view::npos) break;
      chunks.push_back(rest.substr(0, at));
      rest.remove_prefix(at + kSeparator.size());
    }
    chunks.push_back(rest);
    return chunks;
  }

  std::uint32_t wordAt(std::string const& bytes, std::size_t at)
  {
    std::uint32_t w;
    std::memcpy(&w, bytes.data() + at, sizeof w);
    return w;
  }

  void putWord(std::string& bytes, std::size_t at, std::uint32_t w)
  {
    std::memcpy(bytes.data() + at, &w, sizeof w);
  }

  // The header rewrites of the flags, on one file's bytes.
  void rewrite(std::string& bytes, std::uint8_t flags, unsigned diblock, unsigned dcm)
  {
    std::size_t at = 4; // after the preamble
    for (std::uint32_t j = 0; at + 36 <= bytes.size(); ++j) {
      if (flags & kFixDCM)
        putWord(bytes, at + 8, (wordAt(bytes, at + 8) & ~0x1FFFu) | (dcm << 8) | diblock);
      if (flags & kFixMilliblock) {
        putWord(bytes, at + 12, j);
        putWord(bytes, at + 16, j << 16);
        putWord(bytes, at + 20, j >> 16);
        putWord(bytes, at + 24, (wordAt(bytes, at + 24) & ~0x03FFFFFFu) | 0x10000u);
      }
      std::uint32_t const words = wordAt(bytes, at + 4);
      if (words < 9) break;
      at += std::size_t{4} * words;
    }
  }

  void writeFile(int fd, std::string const& bytes)
  {
    bool ok = ::ftruncate(fd, 0) == 0;
    for (std::size_t done = 0; ok && done < bytes.size();) {
      ssize_t const n =
        ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
      ok = n > 0;
      if (ok) done += static_cast<std::size_t>(n);
    }
    if (!ok) giveUp("writing a millislice file");
  }

  void writeRecording(std::uint8_t flags, std::vector<std::string_view> const& chunks)
  {
    std::string bytes;
    for (unsigned diblock = 1; diblock <= Reader::kNumDiblocks; ++diblock)
      for (unsigned dcm = 1; dcm <= Reader::kDCMsPerDiblock; ++dcm) {
        std::size_t const index = (diblock - 1) * Reader::kDCMsPerDiblock + (dcm - 1);
        bytes.assign(chunks[index % chunks.size()]);
        rewrite(bytes, flags, diblock, dcm);
        writeFile(recording().fds[index], bytes);
      }
  }

  void replay()
  {
    fhicl::ParameterSet pset;
    pset.put<std::string>("millislice_file_directory", recording().folder);
    pset.put<std::string>("millislice_file_prefix", kPrefix);
    Silence quietOut{std::cout};
    Silence quietErr{std::cerr};
    Reader reader{pset};
    kelopyx::MilliBlockReader decoder;
    kelopyx::HitList hits;
    kelopyx::EventHeader header;
    artdaq::FragmentPtrs frags;
    while (reader.getNext(frags)) {
      for (auto const& frag : frags) {
        try {
          decoder.read(*frag, hits, header);
        }
        catch (cet::exception const&) {
          // A milliblock the decoder refuses: its documented error.
        }
      }
      frags.clear();
    }
  }

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
  recording();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size < 1) return 0;
  recording();
  std::string_view const rest{reinterpret_cast<char const*>(data) + 1, size - 1};
  writeRecording(data[0], chunksOf(rest));
  try {
    replay();
  }
  catch (art::Exception const& e) {
    if (e.categoryCode() != art::errors::FileReadError &&
        e.categoryCode() != art::errors::FileOpenError) {
      std::cerr << "replay_fuzz: unexpected art::Exception\n" << e.what();
      std::abort();
    }
  }
  return 0;
}
