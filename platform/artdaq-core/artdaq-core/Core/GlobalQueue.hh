#ifndef artdaq_core_Core_GlobalQueue_hh
#define artdaq_core_Core_GlobalQueue_hh
// The process-wide raw-event queue between the run driver (the producer)
// and the input source's reader (the consumer): a bounded first-in
// first-out queue of shared pointers to raw events.  An empty pointer is
// the end-of-data marker.
//
//   auto& queue = artdaq::getGlobalQueue();
//   queue.setCapacity(depth);     // only while empty
//   queue.enqWait(event);         // blocks while full, no time-out
//   RawEvent_ptr e;
//   queue.deqWait(e);             // blocks while empty
//   bool got = queue.deqTimedWait(e, std::chrono::seconds{5});

#include "artdaq-core/Data/RawEvent.hh"

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <mutex>

namespace artdaq {

  template <typename T>
  class ConcurrentQueue {
  public:
    explicit ConcurrentQueue(std::size_t capacity = std::numeric_limits<std::size_t>::max()) : capacity_{capacity} {}

    // Waits while the queue is full, then appends.
    void enqWait(T const& item)
    {
      std::unique_lock lock{mutex_};
      notFull_.wait(lock, [&] { return items_.size() < capacity_; });
      items_.push_back(item);
      notEmpty_.notify_one();
    }

    // Appends if room frees up within `wait`; whether it did.
    template <typename Rep, typename Period>
    bool enqTimedWait(T const& item, std::chrono::duration<Rep, Period> wait)
    {
      std::unique_lock lock{mutex_};
      if (!notFull_.wait_for(lock, wait, [&] { return items_.size() < capacity_; })) return false;
      items_.push_back(item);
      notEmpty_.notify_one();
      return true;
    }

    // Appends unless the queue is full; whether it did.
    bool enqNowait(T const& item)
    {
      std::lock_guard lock{mutex_};
      if (items_.size() >= capacity_) return false;
      items_.push_back(item);
      notEmpty_.notify_one();
      return true;
    }

    // Waits until an item is there, then takes the oldest.
    void deqWait(T& item)
    {
      std::unique_lock lock{mutex_};
      notEmpty_.wait(lock, [&] { return !items_.empty(); });
      take(item);
    }

    // Takes the oldest item if one arrives within `wait`; whether it did.
    template <typename Rep, typename Period>
    bool deqTimedWait(T& item, std::chrono::duration<Rep, Period> wait)
    {
      std::unique_lock lock{mutex_};
      if (!notEmpty_.wait_for(lock, wait, [&] { return !items_.empty(); })) return false;
      take(item);
      return true;
    }

    bool deqNowait(T& item)
    {
      std::lock_guard lock{mutex_};
      if (items_.empty()) return false;
      take(item);
      return true;
    }

    std::size_t size() const
    {
      std::lock_guard lock{mutex_};
      return items_.size();
    }
    bool empty() const { return size() == 0; }
    bool full() const
    {
      std::lock_guard lock{mutex_};
      return items_.size() >= capacity_;
    }
    std::size_t capacity() const
    {
      std::lock_guard lock{mutex_};
      return capacity_;
    }
    // Changes the capacity only while the queue is empty; whether it did.
    bool setCapacity(std::size_t capacity)
    {
      std::lock_guard lock{mutex_};
      if (!items_.empty()) return false;
      capacity_ = capacity;
      notFull_.notify_all();
      return true;
    }

  private:
    void take(T& item)
    {
      item = std::move(items_.front());
      items_.pop_front();
      notFull_.notify_one();
    }

    mutable std::mutex mutex_;
    std::condition_variable notEmpty_;
    std::condition_variable notFull_;
    std::deque<T> items_;
    std::size_t capacity_;
  };

  using RawEventQueue = ConcurrentQueue<RawEvent_ptr>;

  // The one queue of the process; the first call makes it with capacity
  // `maxSize`, later calls return it unchanged.
  RawEventQueue& getGlobalQueue(std::size_t maxSize = std::numeric_limits<std::size_t>::max());

} // namespace artdaq

#endif
