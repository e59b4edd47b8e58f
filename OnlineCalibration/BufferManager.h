#ifndef OnlineCalibration_BufferManager_h
#define OnlineCalibration_BufferManager_h
// The double-buffered noise map shared between the calibration analyzer
// and a reading process (SharedData.h).  The writer counts an event's hits
// into the write buffer; after fCounterMax events the next addCounter swaps
// the buffers, and the buffer just filled becomes the read buffer, complete,
// until the swap after next zeroes it.
//
//   with fCounterMax 20, per event addCounter(1) then counting:
//     events  1-20  count into buffer 0; the read buffer (1) is all zero
//     event  21     swaps: fIndex 1, buffer 1 zeroed, counter 1;
//                   buffer 0 holds events 1-20 and is the read buffer
//     event  41     swaps back: buffer 0 zeroed, buffer 1 (events 21-40) read
//
// Locking, in both processes: counts are written, and read, under sharable
// ownership of fMutex; the swap takes upgradable ownership and turns it
// exclusive, so it waits until every sharable holder has left.  A process
// must not call addCounter or tryToSwap while it holds a sharable lock on
// the same mutex: the exclusive lock would wait for itself.  fCounter is
// read and written without a lock (one writing thread).
//
// The object is the interprocess format: its layout is checked in
// SharedData.h.  No pointers, no virtual functions.

#include "OnlineCalibration/NoiseHitMap.h"

#include <boost/interprocess/sync/interprocess_upgradable_mutex.hpp>
#include <boost/interprocess/sync/scoped_lock.hpp>
#include <boost/interprocess/sync/sharable_lock.hpp>
#include <boost/interprocess/sync/upgradable_lock.hpp>

#include <cstdint>
#include <utility>

namespace kelopyx::calib {

  template <typename bufferType, std::uint16_t Nbuffers>
  struct BufferContainer {
    using indexType = std::uint16_t;

    bufferType fBuffersArray[Nbuffers];
    indexType fIndex;

    static indexType Index(std::int32_t i)
    {
      std::int32_t const n = Nbuffers;
      std::int32_t const r = i % n;
      return static_cast<indexType>(r < 0 ? r + n : r);
    }

    bufferType& WriteBuffer() { return fBuffersArray[fIndex]; }

    // The buffer completed at the last swap: the one after the write buffer
    // (with two buffers, the other one).  Before the first swap it is the
    // zeroed buffer 1.  The argument is not used.
    indexType ReadIndex(std::int32_t /*i*/) const { return Index(std::int32_t{fIndex} + 1); }
    bufferType const& ReadBuffer(std::int32_t i) const { return fBuffersArray[ReadIndex(i)]; }

    void SwapBuffers()
    {
      fIndex = Index(std::int32_t{fIndex} + 1);
      fBuffersArray[fIndex].reset();
    }
  };

  template <typename bufferType, std::uint16_t Nbuffers>
  struct BufferManager {
    using containerType = BufferContainer<bufferType, Nbuffers>;
    using indexType = typename containerType::indexType;
    using mutexType = boost::interprocess::interprocess_upgradable_mutex;

    std::uint64_t fCounter;
    std::uint64_t fCounterMax;
    containerType fBufferContainer;
    mutexType fMutex;

    explicit BufferManager(std::uint64_t counterMax = 20) : fCounter{0}, fCounterMax{counterMax}
    {
      for (auto& b : fBufferContainer.fBuffersArray) b.reset();
      fBufferContainer.fIndex = 0;
    }
    BufferManager(BufferManager const&) = delete;
    BufferManager& operator=(BufferManager const&) = delete;

    std::uint64_t getCounter() const { return fCounter; }
    bool isCounterFull() const { return fCounter >= fCounterMax; }

    // Counts one more event (n events); swaps first when the write buffer
    // is full.  Must not be called under a sharable lock on fMutex.
    void addCounter(std::uint64_t n)
    {
      if (isCounterFull()) tryToSwap();
      fCounter += n;
    }

    void tryToSwap()
    {
      boost::interprocess::upgradable_lock<mutexType> upgradable{fMutex};
      if (!isCounterFull()) return;
      boost::interprocess::scoped_lock<mutexType> exclusive{std::move(upgradable)};
      fBufferContainer.SwapBuffers();
      fCounter = 0;
    }

    // Sharable ownership of fMutex, held as long as the returned lock lives.
    boost::interprocess::sharable_lock<mutexType> sharable_lock()
    {
      return boost::interprocess::sharable_lock<mutexType>{fMutex};
    }

    bufferType& getWBuffer() { return fBufferContainer.WriteBuffer(); }
    bufferType const& getRBuffer(std::int32_t i) const { return fBufferContainer.ReadBuffer(i); }
  };

} // namespace kelopyx::calib

#endif
