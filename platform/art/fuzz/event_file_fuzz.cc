// Fuzz target of the event file reader: the input, less its first byte, is
// written as an event file, opened with art::detail::EventFileReader and
// every event read through the index, every product byte touched.
//
// First byte, bit 0: before the file is written, give the tables block and
// every event record (walked from the header by their payload lengths) the
// CRC-32 that matches them, so that the fuzzer reaches what lies behind the
// CRC checks.  The seed script (event_file_fuzz.seeds) makes good files.
//
// Expected outcomes: the file reads, or the reader throws art::Exception
// of category FileReadError.  Any other exception, an event that is not the
// one the index names, a product on a branch the table lacks, a crash or a
// sanitizer report is a finding and aborts.
//
// The file lives in a temporary folder (under /dev/shm when it is there),
// made on the first input, rewritten in place and removed at exit.

#include "EventFile.h"

#include "art/Utilities/Exception.h"
#include "testing/TempDir.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

  constexpr std::uint8_t kFixCrcs = 1;

  [[noreturn]] void finding(std::string const& what)
  {
    std::fprintf(stderr, "event_file_fuzz: %s\n", what.c_str());
    std::abort();
  }

  std::filesystem::path base()
  {
    std::filesystem::path const shm = "/dev/shm";
    std::error_code ec;
    if (std::filesystem::is_directory(shm, ec) && ::access(shm.c_str(), W_OK) == 0) return shm;
    return std::filesystem::temp_directory_path();
  }

  struct File {
    File()
    {
      fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      if (fd < 0) finding("cannot create " + path);
    }
    ~File() { ::close(fd); }
    File(File const&) = delete;
    File& operator=(File const&) = delete;

    void write(std::vector<std::uint8_t> const& bytes) const
    {
      if (::ftruncate(fd, 0) != 0) finding("cannot truncate " + path);
      std::size_t done = 0;
      while (done != bytes.size()) {
        auto const n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(done));
        if (n <= 0) finding("cannot write " + path);
        done += static_cast<std::size_t>(n);
      }
    }

    kelopyx::testing::TempDir const dir{"event_file_fuzz", base()};
    std::string const path = (dir.path() / "events.kevt").string();
    int fd{-1};
  };

  File& file()
  {
    static File f;
    return f;
  }

  std::uint64_t get(std::vector<std::uint8_t> const& b, std::size_t at, std::size_t n)
  {
    std::uint64_t v = 0;
    for (std::size_t i = 0; i != n; ++i)
      v |= static_cast<std::uint64_t>(b[at + i]) << (8 * i);
    return v;
  }
  void setCrc(std::vector<std::uint8_t>& b, std::size_t at, std::size_t from, std::size_t n)
  {
    auto const c = static_cast<std::uint32_t>(crc32_z(0L, b.data() + from, n));
    for (std::size_t i = 0; i != 4; ++i)
      b[at + i] = static_cast<std::uint8_t>(c >> (8 * i));
  }

  // The layout's CRCs made to match, where the trailer and the record
  // lengths leave them somewhere inside the file.
  void fixCrcs(std::vector<std::uint8_t>& b)
  {
    constexpr std::size_t header = 32, trailer = 24;
    if (b.size() < header + trailer) return;
    auto const tablesEnd = b.size() - trailer;
    auto const offset = get(b, tablesEnd, 8);
    auto const length = get(b, tablesEnd + 8, 8);
    auto recordsEnd = tablesEnd;
    if (length >= 4 && length <= tablesEnd && offset == tablesEnd - length) {
      setCrc(b, tablesEnd - 4, offset, length - 4);
      recordsEnd = offset;
    }
    for (std::size_t at = header; at + 12 <= recordsEnd;) {
      auto const payload = get(b, at + 4, 4);
      if (payload > recordsEnd - at - 12) break;
      setCrc(b, at + 8, at + 12, payload);
      at += 12 + payload;
    }
  }

} // namespace

extern "C" int
LLVMFuzzerTestOneInput(std::uint8_t const* data, std::size_t size)
{
  if (size == 0) return 0;
  std::vector<std::uint8_t> bytes(data + 1, data + size);
  if (data[0] & kFixCrcs) fixCrcs(bytes);
  auto& f = file();
  f.write(bytes);

  try {
    art::detail::EventFileReader r{f.path};
    unsigned sum = 0;
    for (std::size_t i = 0; i != r.size(); ++i) {
      auto const& e = r.readEvent(i);
      if (e.id != r.eventID(i)) finding("an event other than the index names");
      for (auto const& p : e.products) {
        if (p.branch >= r.branches().size()) finding("a product on a branch the table lacks");
        for (auto const b : p.bytes)
          sum += std::to_integer<unsigned>(b);
      }
    }
    for (auto const& b : r.branches())
      if (b.wrapperClass >= r.classes().size()) finding("a branch of a class the table lacks");
    if (sum == 0xdeadbeef) std::fputc(' ', stderr); // keeps the loop
  }
  catch (art::Exception const& e) {
    if (e.categoryCode() != art::errors::FileReadError) finding(std::string{"unexpected error: "} + e.what());
    if (e.explain_self().find(f.path) == std::string::npos) finding("an error without the file name");
  }
  return 0;
}
