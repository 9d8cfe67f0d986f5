#pragma once
// TFairSharedMutex: a read-write lock in which neither side starves. Readers
// share the lock with each other; once a writer waits, readers that arrive
// later wait behind it, and the readers already waiting when a writer
// releases the lock enter before the next writer. So a writer waits for at
// most the readers inside and one group of waiting readers per writer ahead
// of it, and a reader for at most the writers that came before it.
// Meets SharedMutex, for std::unique_lock and std::shared_lock.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

class TFairSharedMutex {
 public:
  TFairSharedMutex() = default;
  TFairSharedMutex(const TFairSharedMutex&) = delete;
  TFairSharedMutex& operator=(const TFairSharedMutex&) = delete;

  void lock();
  bool try_lock();
  void unlock();

  void lock_shared();
  bool try_lock_shared();
  void unlock_shared();

  /// Threads blocked in lock() and in lock_shared(): a snapshot, for
  /// monitoring and for tests that must know a thread has started waiting.
  size_t WaitingWriters() const;
  size_t WaitingReaders() const;

 private:
  bool WriterMayEnter() const { return !writer_ && readers_ == 0 && admitted_ == 0; }

  mutable std::mutex mutex_;
  std::condition_variable readers_go_;
  std::condition_variable writers_go_;
  size_t readers_ = 0;   // holding the lock shared
  bool writer_ = false;  // holding it exclusively
  size_t waiting_writers_ = 0;
  size_t waiting_readers_ = 0;
  // Each writer's release starts a new generation; the readers that waited
  // through it (admitted_ of them still to enter) go before the next writer.
  uint64_t generation_ = 0;
  size_t admitted_ = 0;
};
