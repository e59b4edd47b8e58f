// Memory taken by reading a millislice that claims more than its file
// holds: the claimed size must not be allocated, neither by the raw-format
// library's descriptor reading nor by the replay generator around it; no
// single allocation may be larger than the file (the file is 1000 bytes, so
// that the error texts, a few hundred bytes, fit below that).  This program
// counts every allocation through a replaced global operator new, so it is
// a program of its own.

#include "PYXCore/test/MilliSliceRecording.h"
#include "testing/TempDir.h"

#include "art/Utilities/Exception.h"
#include "artdaq/Generators/makeFragmentGenerator.hh"
#include "fhiclcpp/ParameterSet.h"
#include "quill/RawMilliSlice.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

namespace {

  std::atomic<bool> watching{false};
  std::atomic<std::size_t> largest{0};

  void* allocate(std::size_t bytes)
  {
    if (watching.load(std::memory_order_relaxed)) {
      std::size_t seen = largest.load(std::memory_order_relaxed);
      while (bytes > seen && !largest.compare_exchange_weak(seen, bytes)) {
      }
    }
    return std::malloc(bytes == 0 ? 1 : bytes);
  }

  // The largest single allocation while `work` runs.
  template <typename Work>
  std::size_t largestAllocation(Work&& work)
  {
    largest = 0;
    watching = true;
    try {
      work();
    }
    catch (...) {
      watching = false;
      throw;
    }
    watching = false;
    return largest;
  }

} // namespace

// The replacements stay out of line: inlined next to an allocation, the
// compiler would take free() for a mismatch with operator new.
[[gnu::noinline]] void* operator new(std::size_t bytes)
{
  if (void* p = allocate(bytes)) return p;
  throw std::bad_alloc{};
}
[[gnu::noinline]] void* operator new[](std::size_t bytes)
{
  return ::operator new(bytes);
}
[[gnu::noinline]] void* operator new(std::size_t bytes, std::nothrow_t const&) noexcept
{
  return allocate(bytes);
}
[[gnu::noinline]] void* operator new[](std::size_t bytes, std::nothrow_t const&) noexcept
{
  return allocate(bytes);
}
[[gnu::noinline]] void operator delete(void* p) noexcept
{
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p) noexcept
{
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept
{
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::size_t) noexcept
{
  std::free(p);
}
[[gnu::noinline]] void operator delete(void* p, std::nothrow_t const&) noexcept
{
  std::free(p);
}
[[gnu::noinline]] void operator delete[](void* p, std::nothrow_t const&) noexcept
{
  std::free(p);
}

namespace {

  namespace td = kelopyx::testing;

  constexpr std::size_t kClaimBytes = 1000;

  // A millislice header claiming the largest size the library reads (just
  // under 2 GiB), then zeros: 1000 bytes.
  td::Words hugeClaim()
  {
    td::Words words = td::emptyMilliSlice(5, 5, 200, 2000, 500);
    words[1] = quill::kMaxMilliSliceWords;
    words.resize(kClaimBytes / 4, 0);
    return words;
  }

  TEST(ReplayMemory, LibraryReadingAHugeSliceSizeTakesNoMoreThanTheFile)
  {
    kelopyx::testing::TempDir tmp{"replay"};
    std::string const path = tmp.path().string() + "/claim.raw";
    td::Words const words = hugeClaim();
    {
      int const fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
      ASSERT_GE(fd, 0);
      ASSERT_TRUE(quill::writeWords(fd, words));
      ::close(fd);
    }
    ASSERT_EQ(std::filesystem::file_size(path), kClaimBytes);

    int const fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    quill::RawMilliSlice milli{19, 0};
    quill::readDataStatus status = quill::rds_incomplete;
    std::size_t const most = largestAllocation([&] {
      do
        status = milli.readData(fd);
      while (status == quill::rds_incomplete);
    });
    ::close(fd);
    EXPECT_EQ(status, quill::rds_error);
    EXPECT_LE(most, kClaimBytes) << "reading a " << kClaimBytes << "-byte file allocated " << most
                                 << " bytes at once";
  }

  TEST(ReplayMemory, GeneratorStepWithAHugeSliceSizeTakesNoMoreThanTheFile)
  {
    ::setenv("CET_PLUGIN_PATH", KELO_PLUGIN_DIR, 1);
    kelopyx::testing::TempDir tmp{"replay"};
    td::Recording rec;
    for (unsigned d = 1; d <= td::kDiblocks; ++d)
      for (unsigned n = 1; n <= td::kDCMsPerDiblock; ++n)
        rec.file(d, n).push_back(td::emptyMilliSlice(d, n, 200, 2000, 500));
    rec.file(5, 5)[0] = hugeClaim();
    rec.write(tmp.path().string(), "mem");
    std::size_t const fileBytes =
      std::filesystem::file_size(td::fileName(tmp.path().string(), "mem", 5, 5));

    fhicl::ParameterSet pset;
    pset.put<std::string>("millislice_file_directory", tmp.path().string());
    pset.put<std::string>("millislice_file_prefix", "mem");
    ::testing::internal::CaptureStdout();
    auto gen = artdaq::makeFragmentGenerator("KeloFragmentFileReader", pset);
    ::testing::internal::GetCapturedStdout();

    artdaq::FragmentPtrs frags;
    bool raised = false;
    ::testing::internal::CaptureStderr();
    std::size_t const most = largestAllocation([&] {
      try {
        gen->getNext(frags);
      }
      catch (art::Exception const& e) {
        raised = e.categoryCode() == art::errors::FileReadError;
      }
    });
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(raised);
    EXPECT_LE(most, fileBytes) << "a step over a " << fileBytes << "-byte file allocated " << most
                               << " bytes at once";
  }

} // namespace
