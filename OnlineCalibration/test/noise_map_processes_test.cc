// The shared noise map between two processes.  A forked writer does what
// the calibration analyzer does per event (addCounter(1), then counts under
// a sharable lock) while this process reads the completed buffer under its
// own sharable lock, over and over:
//
//   * every completed buffer read holds exactly the counts of 20
//     consecutive events 20(s-1)+1 .. 20s (or, before the first swap, none);
//   * over the run no count is lost: every cycle is seen (the writer waits,
//     before the swap that would zero cycle s-1, until the reader says it
//     has seen it) and the cycles plus the final write buffer add up to the
//     counts of all events.
//
// Event k (from 1) adds w(k) = 1 + k % 5 to its own tag channel (plane k,
// cell 0) and 1 to the shared channel (plane 0, cell 383), so a buffer says
// which events it holds.
//
// And a segment left by a writer that was killed is found with its counts,
// and its mutex is free.

#include "OnlineCalibration/SharedData.h"
#include "OnlineCalibration/test/SegmentGuard.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <set>
#include <string>

namespace bip = boost::interprocess;
using kelopyx::Cell;
using kelopyx::Plane;
using kelopyx::calib::BASINNoiseMap;
using kelopyx::calib::testing::SegmentGuard;

namespace {

  constexpr int kEvents = 437; // 21 swaps, 17 events in the last write buffer
  constexpr int kPerBuffer = 20;

  std::uint32_t weight(int k) { return 1 + static_cast<std::uint32_t>(k % 5); }
  Plane tagPlane(int k) { return Plane{static_cast<std::uint16_t>(k)}; }
  Plane const kSharedPlane{0};
  Cell const kSharedCell{383};

  // Checks that `b` holds exactly the counts of events first..last (none
  // when first > last); a description of what is wrong, or "".
  std::string holdsExactly(BASINHitMap const& b, int first, int last)
  {
    std::uint64_t total = 0, expected = 0;
    for (auto v : b.data) total += v;
    for (int k = 1; k <= kEvents; ++k) {
      std::uint32_t const want = (k >= first && k <= last) ? weight(k) : 0;
      if (b.at(tagPlane(k), Cell{0}) != want)
        return "event " + std::to_string(k) + ": tag count " + std::to_string(b.at(tagPlane(k), Cell{0})) +
               ", expected " + std::to_string(want) + " for events " + std::to_string(first) + ".." +
               std::to_string(last);
      expected += want;
    }
    std::uint32_t const n = last >= first ? static_cast<std::uint32_t>(last - first + 1) : 0;
    if (b.at(kSharedPlane, kSharedCell) != n)
      return "shared channel " + std::to_string(b.at(kSharedPlane, kSharedCell)) + ", expected " + std::to_string(n);
    expected += n;
    if (total != expected) return "total " + std::to_string(total) + ", expected " + std::to_string(expected);
    return "";
  }

  // The cycle a completed buffer holds, from its tags: 0 for an empty one.
  int cycleOf(BASINHitMap const& b)
  {
    for (int k = 1; k <= kEvents; ++k)
      if (b.at(tagPlane(k), Cell{0}) != 0) return (k - 1) / kPerBuffer + 1;
    return 0;
  }

  // A forked child, killed and reaped if the test leaves early.
  struct Child {
    pid_t pid = -1;
    ~Child()
    {
      if (pid > 0) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
      }
    }
    int wait()
    {
      int status = 0;
      ::waitpid(pid, &status, 0);
      pid = -1;
      return status;
    }
  };

  // The writer: the analyzer's steps per event, on a segment it only opens.
  [[noreturn]] void runWriter(const char* segment, int acks)
  {
    bip::managed_shared_memory seg{bip::open_only, segment};
    auto& m = *seg.find<BASINNoiseMap>("BASINNoiseHitMap").first;
    int acked = 0;
    for (int k = 1; k <= kEvents; ++k) {
      // event 20s + 1 makes swap s, which zeroes cycle s - 1: wait until it was seen
      int const s = (k - 1) / kPerBuffer;
      if ((k - 1) % kPerBuffer == 0 && s >= 2)
        while (acked < s - 1) {
          char c;
          if (::read(acks, &c, 1) != 1) ::_exit(3);
          ++acked;
        }
      m.addCounter(1);
      auto lock = m.sharable_lock();
      m.getWBuffer().at(tagPlane(k), Cell{0}) += weight(k);
      m.getWBuffer().at(kSharedPlane, kSharedCell) += 1;
    }
    ::_exit(0);
  }

} // namespace

TEST(NoiseMapProcesses, ReaderSeesOnlyWholeCyclesAndNoCountIsLost)
{
  SegmentGuard const seg;
  ::testing::internal::CaptureStdout();
  SharedBASINNoiseMap map{seg.name(), "BASINNoiseHitMap"};
  ::testing::internal::GetCapturedStdout();
  auto& m = map.getData();

  int acks[2];
  ASSERT_EQ(::pipe(acks), 0);
  Child writer;
  writer.pid = ::fork();
  ASSERT_GE(writer.pid, 0);
  if (writer.pid == 0) {
    ::close(acks[1]);
    runWriter(seg.name(), acks[0]);
  }
  // the read end stays open here too: an acknowledgement written after the
  // writer has ended must not fail

  std::set<int> seen;
  std::uint64_t reads = 0;
  bool done = false;
  while (!done) {
    done = ::waitpid(writer.pid, nullptr, WNOHANG) == writer.pid;
    if (done) writer.pid = -1;
    auto lock = m.sharable_lock();
    auto const& b = m.getRBuffer(0);
    int const s = cycleOf(b);
    std::string const wrong = s == 0 ? holdsExactly(b, 1, 0) : holdsExactly(b, (s - 1) * kPerBuffer + 1, s * kPerBuffer);
    ASSERT_EQ(wrong, "") << "read " << reads << " (cycle " << s << ")";
    ++reads;
    if (s != 0 && seen.insert(s).second) {
      ASSERT_EQ(s, static_cast<int>(seen.size())) << "a cycle was skipped";
      char const c = 1;
      ASSERT_EQ(::write(acks[1], &c, 1), 1);
    }
  }
  ::close(acks[0]);
  ::close(acks[1]);

  // the writer ended normally: every event counted, every cycle seen once
  int const swaps = (kEvents - 1) / kPerBuffer;
  EXPECT_EQ(static_cast<int>(seen.size()), swaps);
  EXPECT_EQ(m.getCounter(), static_cast<std::uint64_t>(kEvents - swaps * kPerBuffer));
  EXPECT_EQ(m.fBufferContainer.fIndex, swaps % 2);
  EXPECT_EQ(holdsExactly(m.getWBuffer(), swaps * kPerBuffer + 1, kEvents), "");
  EXPECT_EQ(holdsExactly(m.getRBuffer(0), (swaps - 1) * kPerBuffer + 1, swaps * kPerBuffer), "");
  EXPECT_GT(reads, static_cast<std::uint64_t>(swaps));
}

TEST(NoiseMapProcesses, SegmentOfAKilledWriterIsFoundAndReused)
{
  SegmentGuard const seg;
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  Child writer;
  writer.pid = ::fork();
  ASSERT_GE(writer.pid, 0);
  if (writer.pid == 0) {
    // a job of its own: makes the segment, counts 27 events, is killed
    // between events (no destructor removes the name)
    SharedBASINNoiseMap map{seg.name(), "BASINNoiseHitMap"};
    auto& m = map.getData();
    for (int k = 1; k <= 27; ++k) {
      m.addCounter(1);
      auto lock = m.sharable_lock();
      m.getWBuffer().at(tagPlane(k), Cell{0}) += weight(k);
      m.getWBuffer().at(kSharedPlane, kSharedCell) += 1;
    }
    char const c = 1;
    (void)!::write(ready[1], &c, 1);
    ::pause();
    ::_exit(0);
  }
  char c = 0;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  ::close(ready[0]);
  ::close(ready[1]);
  ::kill(writer.pid, SIGKILL);
  int const status = writer.wait();
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  ASSERT_TRUE(seg.exists());

  ::testing::internal::CaptureStdout();
  SharedBASINNoiseMap next{seg.name(), "BASINNoiseHitMap"};
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sizeof(dataType)=2752680\n");
  auto& m = next.getData();
  EXPECT_EQ(m.getCounter(), 7u);
  EXPECT_EQ(m.fCounterMax, 20u);
  EXPECT_EQ(m.fBufferContainer.fIndex, 1u);
  EXPECT_EQ(holdsExactly(m.getRBuffer(0), 1, 20), "");
  EXPECT_EQ(holdsExactly(m.getWBuffer(), 21, 27), "");

  // the mutex is free: exclusive ownership at once, then the next job's events go on
  EXPECT_TRUE(m.fMutex.try_lock());
  m.fMutex.unlock();
  for (int k = 28; k <= 41; ++k) {
    m.addCounter(1);
    auto lock = m.sharable_lock();
    m.getWBuffer().at(tagPlane(k), Cell{0}) += weight(k);
    m.getWBuffer().at(kSharedPlane, kSharedCell) += 1;
  }
  EXPECT_EQ(m.fBufferContainer.fIndex, 0u);
  EXPECT_EQ(holdsExactly(m.getRBuffer(0), 21, 40), "");
  EXPECT_EQ(holdsExactly(m.getWBuffer(), 41, 41), "");
}
