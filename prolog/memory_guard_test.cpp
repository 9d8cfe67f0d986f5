#include "prolog/memory_guard.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>

#include "prolog/prolog_bridge.h"
#include "prolog/test_bridge.h"

TEST(MemoryGuard, ExceedsEitherMeasure) {
  static const struct {
    TMemoryUse use;
    TMemoryLimit limit;
    bool exceeds;
  } kCases[] = {
      {{100, 200}, {0, 0}, false},      // no limit
      {{100, 200}, {100, 200}, false},  // at the limit
      {{101, 200}, {100, 0}, true},    {{100, 201}, {0, 200}, true},
      {{100, 201}, {1000, 0}, false},  // address space unbounded
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.use.Resident) + " " + std::to_string(c.use.Address));
    EXPECT_EQ(c.exceeds, Exceeds(c.use, c.limit));
  }
}

TEST(MemoryGuard, TheLimitIsWhatIsFreeNotWhatIsInstalled) {
  constexpr uint64_t G = uint64_t{1} << 30;
  static const struct {
    const char* what;
    TMemoryBounds bounds;  // physical, available, cgroup, RLIMIT_AS, RLIMIT_DATA, resident
    TMemoryLimit limit;    // resident, address, available kept
  } kCases[] = {
      {"an idle machine",
       {24 * G, 23 * G, 0, 0, 0, G / 10},
       {G / 10 + 23 * G / 10 * 9, 0, 23 * G / 20}},
      {"a busy machine: 4 GB of 24 are free",
       {24 * G, 4 * G, 0, 0, 0, 0},
       {4 * G / 10 * 9, 0, 4 * G / 20}},
      {"a cgroup below what is free",
       {24 * G, 20 * G, 2 * G, 0, 0, 0},
       {2 * G / 10 * 9, 0, 20 * G / 20}},
      {"no MemAvailable: the installed memory", {24 * G, 0, 0, 0, 0, 0}, {24 * G / 10 * 9, 0, 0}},
      {"ulimit -v and -d",
       {24 * G, 20 * G, 0, 8 * G, 6 * G, 0},
       {20 * G / 10 * 9, 6 * G / 10 * 9, G}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const TMemoryLimit limit = MemoryLimitOf(c.bounds);
    EXPECT_EQ(c.limit.Resident, limit.Resident);
    EXPECT_EQ(c.limit.Address, limit.Address);
    EXPECT_EQ(c.limit.Available, limit.Available);
  }
  // The run ends when the machine's available memory falls below what it
  // keeps, whatever the process itself holds.
  EXPECT_TRUE(Exceeds(TMemoryUse{G, 2 * G, G / 2}, TMemoryLimit{0, 0, G}));
  EXPECT_FALSE(Exceeds(TMemoryUse{G, 2 * G, 2 * G}, TMemoryLimit{0, 0, G}));
  EXPECT_FALSE(Exceeds(TMemoryUse{G, 2 * G, 0}, TMemoryLimit{0, 0, G}));  // not known
}

TEST(MemoryGuard, TheStacksMayGrowPastTheGuardsBound) {
  constexpr uint64_t G = uint64_t{1} << 30;
  static const struct {
    TMemoryLimit limit;
    uint64_t stacks;
  } kCases[] = {
      {{21 * G, 0, G}, 42 * G},     // a big machine: as far as the guard allows, twice
      {{21 * G, 3 * G, G}, 6 * G},  // ulimit -v
      {{G / 4, 0, 0}, G},           // little free: the least the engine had before
      {{0, 0, 0}, G},               // nothing known
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::to_string(c.limit.Resident) + " " + std::to_string(c.limit.Address));
    EXPECT_EQ(c.stacks, StackLimitOf(c.limit));
  }
}

TEST(MemoryGuard, KnowsTheProcessAndTheMachine) {
  const TMemoryUse use = CurrentMemoryUse();
  EXPECT_GT(use.Resident, 0u);
  EXPECT_GE(use.Address, use.Resident);
  EXPECT_GT(use.Available, 0u);
  // Whatever else bounds it, the machine's memory does: no more than is
  // free now, on top of what the process holds.
  const TMemoryLimit limit = DerivedMemoryLimit();
  EXPECT_GT(limit.Resident, 0u);
  EXPECT_LE(limit.Resident, use.Resident + use.Available);
  EXPECT_GT(limit.Available, 0u);
}

// Past its limit the guard interrupts whatever the engine runs with the
// engine's own resource error; a run that grows without end ends with it.
TEST(MemoryGuard, RaisesAResourceErrorInTheEngine) {
  TPrologBridge& bridge = TestBridge();
  ASSERT_GT(bridge.MemorySignal(), 0);
  {
    // A limit of one byte: passed at once.
    TMemoryGuard guard(TMemoryLimit{1, 0}, &TPrologBridge::RaiseInThread, PL_thread_self(),
                       bridge.MemorySignal());
    try {
      // Minutes of work unless interrupted.
      bridge.CallText("between(1, 10000000000, _), fail");
      FAIL() << "the goal was not interrupted";
    } catch (const PlException& e) {
      EXPECT_STREQ("Not enough resources: memory", e.what());
    }
  }
  // Under its limit it raises nothing.
  TMemoryGuard guard(TMemoryLimit{}, &TPrologBridge::RaiseInThread, PL_thread_self(),
                     bridge.MemorySignal());
  EXPECT_NO_THROW(bridge.CallText("between(1, 100000, _), fail ; true"));
}

namespace {

std::atomic<int> raised{0};

void CountAndRaise(int thread, int signal) {
  ++raised;
  TPrologBridge::RaiseInThread(thread, signal);
}

}  // namespace

// The engine handles the signal at its next goal, maybe much later: a peak
// that is over by then (a document read and freed) ends nothing.
TEST(MemoryGuard, APeakThatIsOverEndsNothing) {
  TPrologBridge& bridge = TestBridge();
  const size_t peak = size_t{128} << 20;
  TMemoryGuard guard(TMemoryLimit{CurrentMemoryUse().Resident + peak / 2, 0}, &CountAndRaise,
                     PL_thread_self(), bridge.MemorySignal());
  // Mapped directly, so that it leaves the process at once when unmapped.
  void* block = mmap(nullptr, peak, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(MAP_FAILED, block);
  std::memset(block, 1, peak);
  for (int i = 0; i < 3000 && raised == 0; ++i) usleep(10000);  // stops a hang only
  ASSERT_GT(raised.load(), 0);
  ASSERT_EQ(0, munmap(block, peak));
  EXPECT_NO_THROW(bridge.CallText("between(1, 100000, _), fail ; true"));
}
