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
  /// The least the machine must keep available for everything else: the
  /// run ends when its MemAvailable falls below this.
  uint64_t Available = 0;
};

/// What the process uses now, and what the machine has available, in
/// bytes; zeros when the system does not say.
struct TMemoryUse {
  uint64_t Resident = 0;
  uint64_t Address = 0;
  uint64_t Available = 0;  // the machine's MemAvailable
};

/// What bounds the process's memory, as the system says it at the start;
/// zeros where it says nothing.
struct TMemoryBounds {
  uint64_t Physical = 0;      // installed
  uint64_t Available = 0;     // MemAvailable: free and reclaimable
  uint64_t Cgroup = 0;        // the memory limit of the process's cgroup
  uint64_t AddressLimit = 0;  // RLIMIT_AS
  uint64_t DataLimit = 0;     // RLIMIT_DATA
  uint64_t Resident = 0;      // what the process holds already
};

/// The limit of a run on a machine with these bounds: nine tenths of what
/// is free when it starts, on top of what the process holds (MemAvailable,
/// never more than nine tenths of the physical memory or of the cgroup's
/// limit), and nine tenths of RLIMIT_AS and RLIMIT_DATA. While it runs,
/// the machine keeps available at least a twentieth of what it had: what
/// others take meanwhile comes off the run's share, not out of the kernel's
/// last reserve.
TMemoryLimit MemoryLimitOf(const TMemoryBounds& bounds);

/// MemoryLimitOf the bounds this process has now.
TMemoryLimit DerivedMemoryLimit();

/// The limit of the engine's stacks under limit, in bytes: twice as far as
/// the guard lets the process grow (the least of its Resident and Address),
/// at least 1 GiB. The engine counts what its stacks have allocated, and a
/// stack grows by doubling, so it holds at least half of that: the guard,
/// which sees the stacks in the process's memory, ends a run whose stacks
/// grow so far with its own line first, not with the engine's stack-limit
/// error (which names an option the program does not have).
uint64_t StackLimitOf(const TMemoryLimit& limit);

/// The process's memory now, from /proc/self/statm, and the machine's
/// MemAvailable from /proc/meminfo.
TMemoryUse CurrentMemoryUse();

/// True when use passes limit in any measure.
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
