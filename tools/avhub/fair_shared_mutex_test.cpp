#include "tools/avhub/fair_shared_mutex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

// Waits for a state the other threads reach by themselves, not for a time.
template <class Done>
void Until(Done done) {
  while (!done()) std::this_thread::yield();
}

// The order in which threads got the lock.
class TLog {
 public:
  void Add(const std::string& who) {
    std::lock_guard<std::mutex> l(mutex_);
    order_ += who + " ";
  }
  std::string Order() const {
    std::lock_guard<std::mutex> l(mutex_);
    return order_;
  }

 private:
  mutable std::mutex mutex_;
  std::string order_;
};

TEST(FairSharedMutex, ReadersShareTheLockAWriterHasItAlone) {
  TFairSharedMutex m;
  m.lock_shared();
  EXPECT_TRUE(m.try_lock_shared());
  EXPECT_FALSE(m.try_lock());
  m.unlock_shared();
  EXPECT_FALSE(m.try_lock());
  m.unlock_shared();
  ASSERT_TRUE(m.try_lock());
  EXPECT_FALSE(m.try_lock_shared());
  EXPECT_FALSE(m.try_lock());
  m.unlock();
  EXPECT_TRUE(m.try_lock_shared());
  m.unlock_shared();
}

// The fault a reader-preferring lock has: while readers keep overlapping, a
// writer never gets in. Here a reader holds the lock, a writer waits, and a
// second reader arrives before the first one leaves.
TEST(FairSharedMutex, AWaitingWriterGoesBeforeReadersThatArriveAfterIt) {
  TFairSharedMutex m;
  TLog log;
  m.lock_shared();
  std::thread writer([&] {
    std::unique_lock<TFairSharedMutex> l(m);
    log.Add("writer");
  });
  Until([&] { return m.WaitingWriters() == 1; });
  const bool shared_while_writer_waits = m.try_lock_shared();
  if (shared_while_writer_waits) m.unlock_shared();
  EXPECT_FALSE(shared_while_writer_waits);

  std::thread reader([&] {
    std::shared_lock<TFairSharedMutex> l(m);
    log.Add("reader");
  });
  Until([&] { return m.WaitingReaders() == 1 || !log.Order().empty(); });
  EXPECT_EQ(log.Order(), "");
  m.unlock_shared();
  writer.join();
  reader.join();
  EXPECT_EQ(log.Order(), "writer reader ");
}

// The other side: readers that waited through one writer are not held off
// by the next one, so a stream of updates cannot starve queries either.
TEST(FairSharedMutex, ReadersThatWaitedThroughAWriterGoBeforeTheNextWriter) {
  TFairSharedMutex m;
  TLog log;
  m.lock();
  std::vector<std::thread> readers;
  for (int i = 0; i < 2; ++i)
    readers.emplace_back([&] {
      std::shared_lock<TFairSharedMutex> l(m);
      log.Add("reader");
    });
  Until([&] { return m.WaitingReaders() == 2; });
  std::thread writer([&] {
    std::unique_lock<TFairSharedMutex> l(m);
    log.Add("writer");
  });
  Until([&] { return m.WaitingWriters() == 1; });
  m.unlock();
  writer.join();
  for (auto& r : readers) r.join();
  EXPECT_EQ(log.Order(), "reader reader writer ");
}

// Many threads at once: no reader is ever inside with a writer, no two
// writers are inside together, and nobody is left waiting (a lost wake-up
// would hang here).
TEST(FairSharedMutex, ExcludesWritersFromEveryoneUnderContention) {
  TFairSharedMutex m;
  std::atomic<int> readers_inside{0}, writers_inside{0};
  std::atomic<bool> overlap{false};
  long value = 0;  // written by writers only, under m
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 3000; ++i) {
        if (t % 3 == 0) {
          std::unique_lock<TFairSharedMutex> l(m);
          if (++writers_inside != 1 || readers_inside != 0) overlap = true;
          ++value;
          std::this_thread::yield();
          --writers_inside;
        } else {
          std::shared_lock<TFairSharedMutex> l(m);
          ++readers_inside;
          if (writers_inside != 0) overlap = true;
          std::this_thread::yield();
          --readers_inside;
        }
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_FALSE(overlap);
  EXPECT_EQ(value, 2 * 3000);
}

}  // namespace
