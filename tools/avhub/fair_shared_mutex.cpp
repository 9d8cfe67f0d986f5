/*
 * Keeps the lock's state in a few counters under one mutex, with a condition variable for each
 * side. A writer's release chooses who goes next: the waiting readers as a group, or one writer if
 * no reader waits. The last reader to leave hands over to a waiting writer.
 */
#include "tools/avhub/fair_shared_mutex.h"

void TFairSharedMutex::lock() {
  std::unique_lock<std::mutex> l(mutex_);
  ++waiting_writers_;  // from here on, arriving readers wait
  writers_go_.wait(l, [this] { return WriterMayEnter(); });
  --waiting_writers_;
  writer_ = true;
}

bool TFairSharedMutex::try_lock() {
  std::lock_guard<std::mutex> l(mutex_);
  if (!WriterMayEnter()) return false;
  writer_ = true;
  return true;
}

void TFairSharedMutex::unlock() {
  std::lock_guard<std::mutex> l(mutex_);
  writer_ = false;
  ++generation_;
  // Overwriting loses no count, since this writer could enter only with admitted_ at 0. With three
  // readers waiting it becomes 3, and each takes one off on entering.
  admitted_ = waiting_readers_;
  if (admitted_ > 0)
    readers_go_.notify_all();
  else if (waiting_writers_ > 0)
    writers_go_.notify_one();
}

void TFairSharedMutex::lock_shared() {
  std::unique_lock<std::mutex> l(mutex_);
  if (!writer_ && waiting_writers_ == 0) {
    ++readers_;
    return;
  }
  const uint64_t generation = generation_;
  ++waiting_readers_;
  readers_go_.wait(l, [this, generation] {
    return generation_ != generation || (!writer_ && waiting_writers_ == 0);
  });
  --waiting_readers_;
  // Counted in admitted_ when the writer it waited for let go.
  if (generation_ != generation) --admitted_;
  ++readers_;
}

bool TFairSharedMutex::try_lock_shared() {
  std::lock_guard<std::mutex> l(mutex_);
  if (writer_ || waiting_writers_ > 0) return false;
  ++readers_;
  return true;
}

void TFairSharedMutex::unlock_shared() {
  std::lock_guard<std::mutex> l(mutex_);
  --readers_;
  // While admitted readers are still to enter, a woken writer would only wait again.
  if (readers_ == 0 && admitted_ == 0 && waiting_writers_ > 0) writers_go_.notify_one();
}

size_t TFairSharedMutex::WaitingWriters() const {
  std::lock_guard<std::mutex> l(mutex_);
  return waiting_writers_;
}

size_t TFairSharedMutex::WaitingReaders() const {
  std::lock_guard<std::mutex> l(mutex_);
  return waiting_readers_;
}
