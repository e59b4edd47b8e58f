// The shared noise map within one process: the object a fresh segment
// holds, finding it again, the swap cycle and what the reading side sees,
// channel addressing, and the swap waiting for a sharable holder.

#include "OnlineCalibration/SharedData.h"
#include "OnlineCalibration/test/SegmentGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <numeric>
#include <thread>

namespace bip = boost::interprocess;
using kelopyx::Cell;
using kelopyx::Plane;
using kelopyx::calib::BASINNoiseMap;
using kelopyx::calib::testing::SegmentGuard;

namespace {

  std::uint64_t total(BASINHitMap const& m)
  {
    return std::accumulate(m.data.begin(), m.data.end(), std::uint64_t{0});
  }

  bool allZero(BASINHitMap const& m)
  {
    return std::all_of(m.data.begin(), m.data.end(), [](std::uint32_t v) { return v == 0; });
  }

  // A process-local map (not in shared memory): the swap rule and the
  // buffers do not depend on where the object lies.
  std::unique_ptr<BASINNoiseMap> localMap(std::uint64_t limit = 20)
  {
    return std::make_unique<BASINNoiseMap>(limit);
  }

} // namespace

TEST(SharedNoiseMap, FreshSegmentHoldsAZeroedObjectAndPrintsItsSize)
{
  SegmentGuard const seg;
  ::testing::internal::CaptureStdout();
  SharedBASINNoiseMap map{seg.name(), "BASINNoiseHitMap"};
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "sizeof(dataType)=2752680\n");

  auto const& m = map.getData();
  EXPECT_EQ(m.fCounter, 0u);
  EXPECT_EQ(m.getCounter(), 0u);
  EXPECT_EQ(m.fCounterMax, 20u);
  EXPECT_EQ(m.fBufferContainer.fIndex, 0u);
  EXPECT_TRUE(allZero(m.fBufferContainer.fBuffersArray[0]));
  EXPECT_TRUE(allZero(m.fBufferContainer.fBuffersArray[1]));

  bip::shared_memory_object shm{bip::open_only, seg.name(), bip::read_only};
  bip::offset_t size = 0;
  ASSERT_TRUE(shm.get_size(size));
  EXPECT_EQ(size, 5505360);
}

TEST(SharedNoiseMap, SecondHandleFindsTheSameObjectUnchanged)
{
  SegmentGuard const seg;
  ::testing::internal::CaptureStdout();
  SharedBASINNoiseMap first{seg.name(), "BASINNoiseHitMap"};
  auto& m1 = first.getData();
  for (int i = 0; i < 7; ++i) m1.addCounter(1);
  m1.getWBuffer().at(Plane{12}, Cell{34}) = 5;
  m1.fCounterMax = 33; // a limit set by whoever made the object is kept

  SharedBASINNoiseMap second{seg.name(), "BASINNoiseHitMap"};
  ::testing::internal::GetCapturedStdout();
  auto const& m2 = second.getData();
  EXPECT_EQ(m2.getCounter(), 7u);
  EXPECT_EQ(m2.fCounterMax, 33u);
  EXPECT_EQ(m2.fBufferContainer.fIndex, 0u);
  EXPECT_EQ(m2.fBufferContainer.fBuffersArray[0].at(Plane{12}, Cell{34}), 5u);
  EXPECT_EQ(total(m2.fBufferContainer.fBuffersArray[0]), 5u);

  // one object in one segment, seen through two mappings
  m1.getWBuffer().at(Plane{0}, Cell{0}) = 9;
  EXPECT_EQ(m2.fBufferContainer.fBuffersArray[0].at(Plane{0}, Cell{0}), 9u);
}

TEST(SharedNoiseMap, DestructorRemovesTheSegmentName)
{
  SegmentGuard const seg;
  {
    ::testing::internal::CaptureStdout();
    SharedBASINNoiseMap map{seg.name(), "BASINNoiseHitMap"};
    ::testing::internal::GetCapturedStdout();
    map.getData().addCounter(3);
    ASSERT_TRUE(seg.exists());
  }
  EXPECT_FALSE(seg.exists());

  // the next open makes a fresh object
  ::testing::internal::CaptureStdout();
  SharedBASINNoiseMap again{seg.name(), "BASINNoiseHitMap"};
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(again.getData().getCounter(), 0u);
}

TEST(SharedNoiseMap, SwapCycleAndTheCompletedBuffer)
{
  auto m = localMap();
  // event k (1-based) counts k into channel (plane k, cell 0) of the write buffer
  auto event = [&](std::uint16_t k) {
    m->addCounter(1);
    auto lock = m->sharable_lock();
    m->getWBuffer().at(Plane{k}, Cell{0}) += k;
  };

  // before the first swap: the read side sees the zeroed buffer 1, not the counts
  for (std::uint16_t k = 1; k <= 20; ++k) event(k);
  EXPECT_EQ(m->getCounter(), 20u);
  EXPECT_TRUE(m->isCounterFull());
  EXPECT_EQ(m->fBufferContainer.fIndex, 0u);
  EXPECT_EQ(total(m->fBufferContainer.fBuffersArray[0]), 210u);
  for (int i : {0, 1, -1, 7}) {
    EXPECT_EQ(m->fBufferContainer.ReadIndex(i), 1u) << "argument " << i;
    EXPECT_EQ(&m->getRBuffer(i), &m->fBufferContainer.fBuffersArray[1]) << "argument " << i;
  }
  EXPECT_TRUE(allZero(m->getRBuffer(0)));

  // the 21st event swaps: buffer 1 zeroed and written, buffer 0 complete
  m->fBufferContainer.fBuffersArray[1].data[17] = 99; // stale content is zeroed by the swap
  m->addCounter(1);
  EXPECT_EQ(m->fBufferContainer.fIndex, 1u);
  EXPECT_EQ(m->getCounter(), 1u);
  EXPECT_TRUE(allZero(m->fBufferContainer.fBuffersArray[1]));
  EXPECT_EQ(&m->getWBuffer(), &m->fBufferContainer.fBuffersArray[1]);
  for (int i : {0, 1}) EXPECT_EQ(&m->getRBuffer(i), &m->fBufferContainer.fBuffersArray[0]);
  EXPECT_EQ(total(m->getRBuffer(0)), 210u);
  {
    auto lock = m->sharable_lock();
    m->getWBuffer().at(Plane{21}, Cell{0}) += 21;
  }
  for (std::uint16_t k = 22; k <= 40; ++k) event(k);

  // the 41st swaps back: buffer 0 zeroed, buffer 1 (events 21-40) complete
  event(41);
  EXPECT_EQ(m->fBufferContainer.fIndex, 0u);
  EXPECT_EQ(m->getCounter(), 1u);
  EXPECT_EQ(total(m->getRBuffer(0)), (21u + 40u) * 20u / 2u);
  EXPECT_EQ(total(m->getWBuffer()), 41u);
}

TEST(SharedNoiseMap, TryToSwapDoesNothingBelowTheLimit)
{
  auto m = localMap(3);
  m->addCounter(2);
  m->getWBuffer().data[0] = 4;
  m->tryToSwap();
  EXPECT_EQ(m->fBufferContainer.fIndex, 0u);
  EXPECT_EQ(m->getCounter(), 2u);
  EXPECT_EQ(m->getWBuffer().data[0], 4u);
}

TEST(SharedNoiseMap, BufferIndexWrapsInSignedArithmetic)
{
  using C = BASINNoiseMap::containerType;
  struct Case {
    std::int32_t i;
    std::uint16_t expected;
  };
  for (auto const& c : {Case{0, 0}, Case{1, 1}, Case{2, 0}, Case{3, 1}, Case{-1, 1}, Case{-2, 0}, Case{-3, 1}})
    EXPECT_EQ(C::Index(c.i), c.expected) << "i = " << c.i;
}

TEST(HitMap, ChannelAddressingAndTheRangeCheck)
{
  auto m = std::make_unique<BASINHitMap>();
  m->reset();
  struct Case {
    std::uint16_t plane, cell;
    bool inside;
    std::uint64_t index; // when inside
  };
  Case const cases[] = {
    {0, 0, true, 0},         {1, 0, true, 1},           {0, 1, true, 896},
    {895, 0, true, 895},     {895, 383, true, 344063},  {0, 383, true, 343168},
    {896, 0, false, 0},      {0, 384, false, 0},        {896, 384, false, 0},
    {65535, 0, false, 0},    {0, 65535, false, 0},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(::testing::Message() << "plane " << c.plane << " cell " << c.cell);
    Plane const p{c.plane};
    Cell const cl{c.cell};
    EXPECT_EQ(BASINHitMap::contains(p, cl), c.inside);
    if (!c.inside) continue;
    EXPECT_EQ(BASINHitMap::index(c.plane, c.cell), c.index);
    EXPECT_EQ(&m->at(p, cl), &m->data[c.index]);
    EXPECT_EQ(&(*m)(p, cl), &m->data[c.index]);
    BASINHitMap const& cm = *m;
    EXPECT_EQ(&cm.at(p, cl), &m->data[c.index]);
    EXPECT_EQ(&cm(p, cl), &m->data[c.index]);
  }
  // a hit addresses its own plane and cell (the test constructor gives cell 0)
  kelopyx::DAQHit const h{kelopyx::TDC{5}, kelopyx::ADC{100}, Plane{437}};
  EXPECT_TRUE(BASINHitMap::contains(h));
  EXPECT_EQ(&(*m)[h], &m->data[437]);
  EXPECT_FALSE(BASINHitMap::contains(kelopyx::DAQHit{kelopyx::TDC{5}, kelopyx::ADC{100}, Plane{896}}));
}

TEST(SharedNoiseMap, SwapWaitsForTheSharableHolder)
{
  auto m = localMap(1);
  m->addCounter(1); // full: the next addCounter swaps
  m->getWBuffer().data[3] = 8;

  std::atomic<bool> locked{false}, release{false}, swapped{false};
  std::thread reader{[&] {
    auto lock = m->sharable_lock();
    locked = true;
    while (!release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // nothing moved while the lock was held
    EXPECT_EQ(m->fBufferContainer.fIndex, 0u);
    EXPECT_EQ(m->getWBuffer().data[3], 8u);
  }};
  while (!locked) std::this_thread::sleep_for(std::chrono::milliseconds(1));

  std::thread writer{[&] {
    m->addCounter(1);
    swapped = true;
  }};
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_FALSE(swapped) << "the swap went ahead under a sharable lock";
  release = true;
  reader.join();
  writer.join();
  EXPECT_TRUE(swapped);
  EXPECT_EQ(m->fBufferContainer.fIndex, 1u);
  EXPECT_EQ(m->getCounter(), 1u);
  EXPECT_EQ(m->getRBuffer(0).data[3], 8u);
}
