// kelo-noise-map on segments made by the test: a fresh map, a counted and
// swapped one, its ROOT output read back, and the segments it must refuse
// (missing, wrong size, not set up, no such object, a bad limit or index,
// a lock left held by a killed process) with a clear message and status 1.

#include "OnlineCalibration/SharedData.h"
#include "OnlineCalibration/test/SegmentGuard.h"
#include "testing/RootFileReader.h"
#include "testing/RunProgram.h"
#include "testing/TempDir.h"

#include <boost/interprocess/mapped_region.hpp>

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace bip = boost::interprocess;
using kelopyx::Cell;
using kelopyx::Plane;
using kelopyx::calib::testing::SegmentGuard;
using kelopyx::testing::JobResult;
using kelopyx::testing::TempDir;

namespace {

  JobResult runReader(SegmentGuard const& seg, std::vector<std::string> args, std::string const& object = "")
  {
    static TempDir const dir{"noise_map_reader"};
    args.insert(args.begin(), {"--segment", seg.name()});
    if (!object.empty()) args.insert(args.end(), {"--object", object});
    return kelopyx::testing::runProgram(NOISE_MAP_PROGRAM, args, dir.path());
  }

  // 25 events on a map of limit 20: events 1-20 in buffer 0 (complete),
  // 21-25 in buffer 1.  Event k counts k at (plane k % 7, cell k % 3) and 1 at
  // plane 895, cell 383.
  void fillTwentyFiveEvents(kelopyx::calib::BASINNoiseMap& m)
  {
    for (std::uint16_t k = 1; k <= 25; ++k) {
      m.addCounter(1);
      auto lock = m.sharable_lock();
      m.getWBuffer().at(Plane{static_cast<std::uint16_t>(k % 7)}, Cell{static_cast<std::uint16_t>(k % 3)}) += k;
      m.getWBuffer().at(Plane{895}, Cell{383}) += 1;
    }
  }

  struct Quiet { // the handle's size line stays out of the test's output
    Quiet() { ::testing::internal::CaptureStdout(); }
    ~Quiet() { ::testing::internal::GetCapturedStdout(); }
  };

} // namespace

TEST(NoiseMapReader, FreshMapHasAnEmptyCompletedBuffer)
{
  SegmentGuard const seg;
  std::optional<SharedBASINNoiseMap> map;
  {
    Quiet q;
    map.emplace(seg.name(), "BASINNoiseHitMap");
  }
  auto const r = runReader(seg, {});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_EQ(r.out, "noise map \"BASINNoiseHitMap\" in segment \"" + std::string{seg.name()} +
                     "\"\n"
                     "events in the write buffer: 0\n"
                     "events per buffer: 20\n"
                     "write buffer: 0\n"
                     "completed buffer: 1\n"
                     "completed buffer total counts: 0\n"
                     "noisiest channels (plane cell count):\n");
  EXPECT_TRUE(seg.exists()); // the reader never removes the name
}

TEST(NoiseMapReader, CountedAndSwappedMapShowsTheCompletedCycle)
{
  SegmentGuard const seg;
  std::optional<SharedBASINNoiseMap> map;
  {
    Quiet q;
    map.emplace(seg.name(), "BASINNoiseHitMap");
  }
  fillTwentyFiveEvents(map->getData());
  // buffer 0, events 1-20: plane k%7, cell k%3 gets k; (895, 383) gets 20.
  // Events 1-20 have 20 different channels (k and k + 21 would share one),
  // so the total is 210 + 20 and the largest are (6, 2) 20, (5, 1) 19, ...
  auto const r = runReader(seg, {"--top", "4"});
  ASSERT_EQ(r.status, 0) << r.describe();
  EXPECT_NE(r.out.find("events in the write buffer: 5\n"
                       "events per buffer: 20\n"
                       "write buffer: 1\n"
                       "completed buffer: 0\n"
                       "completed buffer total counts: 230\n"
                       "noisiest channels (plane cell count):\n"
                       "  6 2 20\n"
                       "  895 383 20\n"
                       "  5 1 19\n"
                       "  4 0 18\n"),
            std::string::npos)
    << r.out;
}

TEST(NoiseMapReader, RootOutputHoldsTheCompletedBuffer)
{
  SegmentGuard const seg;
  std::optional<SharedBASINNoiseMap> map;
  {
    Quiet q;
    map.emplace(seg.name(), "BASINNoiseHitMap");
  }
  fillTwentyFiveEvents(map->getData());
  TempDir const out{"noise_map_root"};
  auto const file = out.path() / "noise.root";
  auto const r = runReader(seg, {"--root", file.string()});
  ASSERT_EQ(r.status, 0) << r.describe();

  kelopyx::testing::RootFile const root{file};
  auto const h = root.histogram("h_noise");
  EXPECT_EQ(h.className, "TH2I");
  EXPECT_EQ(h.nx, 896);
  EXPECT_EQ(h.ny, 384);
  EXPECT_EQ(h.xmin, 0.);
  EXPECT_EQ(h.xmax, 896.);
  EXPECT_EQ(h.ymin, 0.);
  EXPECT_EQ(h.ymax, 384.);
  EXPECT_EQ(h.content(896, 384), 20.);           // plane 895, cell 383
  EXPECT_EQ(h.content(7, 3), 20.);               // plane 6, cell 2 (event 20)
  EXPECT_EQ(h.content(1, 1), 0.);                // plane 0, cell 0: event 21, in the write buffer
  EXPECT_EQ(h.content(1, 2), 7.);                // plane 0, cell 1: event 7
  EXPECT_EQ(h.content(2, 2), 1.);                // plane 1, cell 1: event 1 (22 in the write buffer)
  double sum = 0;
  for (int c = 1; c <= 384; ++c)
    for (int p = 1; p <= 896; ++p) sum += h.content(p, c);
  EXPECT_EQ(sum, 230.);
}

TEST(NoiseMapReader, RefusesWhatIsNotTheSystemsNoiseMap)
{
  struct Case {
    const char* what;
    std::function<void(SegmentGuard const&)> make; // leaves a segment under the name (or none)
    std::string object;                            // --object, if not the default
    std::string message;
  };
  auto rawSegment = [](SegmentGuard const& seg, bip::offset_t size) {
    bip::shared_memory_object shm{bip::create_only, seg.name(), bip::read_write};
    shm.truncate(size); // zero-filled
  };
  auto managedMap = [](SegmentGuard const& seg, std::function<void(kelopyx::calib::BASINNoiseMap&)> spoil) {
    bip::managed_shared_memory s{bip::create_only, seg.name(), 2 * sizeof(kelopyx::calib::BASINNoiseMap)};
    spoil(*s.construct<kelopyx::calib::BASINNoiseMap>("BASINNoiseHitMap")());
  };
  std::vector<Case> const cases{
    {"missing segment", [](SegmentGuard const&) {}, "", "no shared-memory segment"},
    {"wrong size", [&](SegmentGuard const& s) { rawSegment(s, 4096); }, "",
     "is 4096 bytes, not the 5505360 of a noise map"},
    {"right size, never set up", [&](SegmentGuard const& s) { rawSegment(s, 5505360); }, "",
     "is not a set-up managed segment"},
    {"no such object", [&](SegmentGuard const& s) { managedMap(s, [](auto&) {}); }, "OtherMap",
     "holds no object \"OtherMap\""},
    {"limit 0", [&](SegmentGuard const& s) { managedMap(s, [](auto& m) { m.fCounterMax = 0; }); }, "",
     "(fCounterMax) is 0"},
    {"index 2", [&](SegmentGuard const& s) { managedMap(s, [](auto& m) { m.fBufferContainer.fIndex = 2; }); },
     "", "(fIndex) is 2, must be 0 or 1"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.what);
    SegmentGuard const seg{"_" + std::to_string(&c - cases.data())};
    c.make(seg);
    auto const r = runReader(seg, {"--lock-timeout", "1"}, c.object);
    EXPECT_EQ(r.status, 1) << r.describe();
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.describe();
    EXPECT_NE(r.err.find(seg.name()), std::string::npos) << r.describe();
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(c.what == std::string{"missing segment"}, !seg.exists()) << "the reader must not create the segment";
  }
}

TEST(NoiseMapReader, LockLeftHeldByAKilledProcessTimesOut)
{
  SegmentGuard const seg;
  std::optional<SharedBASINNoiseMap> map;
  {
    Quiet q;
    map.emplace(seg.name(), "BASINNoiseHitMap");
  }
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  pid_t const pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) { // a swap caught in the middle: exclusive ownership, then killed
    map->getData().fMutex.lock();
    char const x = 1;
    (void)!::write(ready[1], &x, 1);
    ::pause();
    ::_exit(0);
  }
  char x = 0;
  ASSERT_EQ(::read(ready[0], &x, 1), 1);
  ::kill(pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(ready[0]);
  ::close(ready[1]);

  auto const r = runReader(seg, {"--lock-timeout", "0.3"});
  EXPECT_EQ(r.status, 1) << r.describe();
  EXPECT_NE(r.err.find("no sharable lock"), std::string::npos) << r.describe();
}

TEST(NoiseMapReader, HelpAndUsageErrors)
{
  TempDir const dir{"noise_map_usage"};
  auto const help = kelopyx::testing::runProgram(NOISE_MAP_PROGRAM, {"--help"}, dir.path());
  EXPECT_EQ(help.status, 0) << help.describe();
  EXPECT_NE(help.out.find("--segment"), std::string::npos);
  auto const bad = kelopyx::testing::runProgram(NOISE_MAP_PROGRAM, {"--no-such-option"}, dir.path());
  EXPECT_EQ(bad.status, 2) << bad.describe();
  EXPECT_NE(bad.err.find("no-such-option"), std::string::npos) << bad.describe();
}
