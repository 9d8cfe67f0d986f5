#pragma once
// Keeps a run from asking for more memory than the machine will give it. The
// engine ends the whole process when one of its allocations fails (the
// clauses a rule base asserts live outside its stacks, which have a limit of
// their own), so a watcher thread samples the process's memory and, past the
// limit, raises a signal in the engine's thread; the engine's handler of it
// (TPrologBridge) throws resource_error(memory) there, and the run ends with
// its one line instead of an abort.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

/// A bound on the process's memory, in bytes; 0 bounds nothing.
struct TMemoryLimit {
  uint64_t Resident = 0;  // memory in RAM
  uint64_t Address = 0;   // address space
};

/// What the process uses now, in bytes; zeros when the system does not say.
struct TMemoryUse {
  uint64_t Resident = 0;
  uint64_t Address = 0;
};

/// Nine tenths of what the system gives the process: of the physical memory
/// and the memory limit of its cgroup (Resident), and of its RLIMIT_AS and
/// RLIMIT_DATA (Address).
TMemoryLimit DerivedMemoryLimit();

/// The process's memory now, from /proc/self/statm.
TMemoryUse CurrentMemoryUse();

/// True when use passes limit in either measure.
bool Exceeds(const TMemoryUse& use, const TMemoryLimit& limit);

/// Watches the process's memory from construction to destruction. Each time
/// it passes the limit, raise(signal) is called on the watcher thread, then
/// nothing for a while, so that the run can end on the first one.
class TMemoryGuard {
 public:
  using TRaise = void (*)(int thread, int signal);
  TMemoryGuard(const TMemoryLimit& limit, TRaise raise, int thread, int signal);
  ~TMemoryGuard();
  TMemoryGuard(const TMemoryGuard&) = delete;
  TMemoryGuard& operator=(const TMemoryGuard&) = delete;

  /// For the handler of the signal, which runs later: whether the process
  /// is still past the limit of the guard that raised it last. A peak that
  /// is over by then (a document read and freed) ends nothing.
  static bool StillExceeded();

 private:
  void Watch();

  const TMemoryLimit limit_;
  const TRaise raise_;
  const int thread_;
  const int signal_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;  // last: starts once everything above is set
};
