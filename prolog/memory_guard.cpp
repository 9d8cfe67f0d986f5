#include "prolog/memory_guard.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>

namespace {

// Often enough that a run growing by 200 MB/s passes its limit by 2 MB at
// most; the sample costs a few microseconds.
constexpr std::chrono::milliseconds kSampleInterval(10);
// After raising: time for the run to end on it before it is raised again
// (a rule base that caught it and grows on).
constexpr std::chrono::seconds kQuietAfterRaise(2);

// The least of the non-zero values, 0 when there are none.
uint64_t Least(uint64_t a, uint64_t b) {
  if (a == 0) return b;
  if (b == 0) return a;
  return std::min(a, b);
}

uint64_t NineTenths(uint64_t bytes) { return bytes / 10 * 9; }

uint64_t PhysicalMemory() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long page = sysconf(_SC_PAGESIZE);
  if (pages <= 0 || page <= 0) return 0;
  return static_cast<uint64_t>(pages) * static_cast<uint64_t>(page);
}

// A number of bytes in a cgroup file ("max" and unreadable files: none; the
// first version's "no limit" is a huge number, larger than any machine).
uint64_t CgroupValue(const std::string& path) {
  std::ifstream in(path);
  std::string text;
  if (!(in >> text) || text.empty() || text.find_first_not_of("0123456789") != std::string::npos)
    return 0;
  try {
    return std::stoull(text);
  } catch (const std::exception&) {
    return 0;
  }
}

// The memory limit of the process's cgroup, of either version, as the
// process sees it mounted.
uint64_t CgroupLimit() {
  uint64_t limit = Least(CgroupValue("/sys/fs/cgroup/memory.max"),
                         CgroupValue("/sys/fs/cgroup/memory/memory.limit_in_bytes"));
  std::ifstream groups("/proc/self/cgroup");
  std::string line;
  while (std::getline(groups, line)) {
    // hierarchy-ID:controllers:path
    const size_t first = line.find(':');
    const size_t second = first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) continue;
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (path.empty() || path == "/" || path.find("..") != std::string::npos) continue;
    if (controllers.empty())
      limit = Least(limit, CgroupValue("/sys/fs/cgroup" + path + "/memory.max"));
    else if (controllers == "memory")
      limit = Least(limit, CgroupValue("/sys/fs/cgroup/memory" + path + "/memory.limit_in_bytes"));
  }
  return limit;
}

uint64_t ResourceLimit(int resource) {
  struct rlimit r {};
  if (getrlimit(resource, &r) != 0 || r.rlim_cur == RLIM_INFINITY) return 0;
  return static_cast<uint64_t>(r.rlim_cur);
}

// The limit of the guard that raised last, for StillExceeded.
std::mutex raised_mutex;
TMemoryLimit raised_limit;

}  // namespace

TMemoryLimit MemoryLimitOf(const TMemoryBounds& b) {
  TMemoryLimit limit;
  limit.Resident = NineTenths(Least(b.Physical, b.Cgroup));
  if (b.Available != 0) {
    limit.Resident = Least(limit.Resident, b.Resident + NineTenths(b.Available));
    limit.Available = b.Available / 20;
  }
  limit.Address = NineTenths(Least(b.AddressLimit, b.DataLimit));
  return limit;
}

TMemoryLimit DerivedMemoryLimit() {
  const TMemoryUse use = CurrentMemoryUse();
  TMemoryBounds bounds;
  bounds.Physical = PhysicalMemory();
  bounds.Available = use.Available;
  bounds.Cgroup = CgroupLimit();
  bounds.AddressLimit = ResourceLimit(RLIMIT_AS);
  bounds.DataLimit = ResourceLimit(RLIMIT_DATA);
  bounds.Resident = use.Resident;
  return MemoryLimitOf(bounds);
}

uint64_t StackLimitOf(const TMemoryLimit& limit) {
  constexpr uint64_t kLeast = uint64_t{1} << 30;
  return std::max(kLeast, 2 * Least(limit.Resident, limit.Address));
}

namespace {

// The machine's MemAvailable in bytes, 0 when /proc/meminfo does not say.
uint64_t AvailableMemory() {
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kilobytes = 0;
  std::string unit;
  while (meminfo >> key >> kilobytes) {
    if (key == "MemAvailable:") return kilobytes * 1024;
    std::getline(meminfo, unit);  // the unit, if any, and the line's end
  }
  return 0;
}

}  // namespace

TMemoryUse CurrentMemoryUse() {
  TMemoryUse use;
  use.Available = AvailableMemory();
  std::ifstream statm("/proc/self/statm");
  uint64_t size = 0, resident = 0;
  const long page = sysconf(_SC_PAGESIZE);
  if (!(statm >> size >> resident) || page <= 0) return use;
  use.Address = size * static_cast<uint64_t>(page);
  use.Resident = resident * static_cast<uint64_t>(page);
  return use;
}

bool Exceeds(const TMemoryUse& use, const TMemoryLimit& limit) {
  return (limit.Resident != 0 && use.Resident > limit.Resident) ||
         (limit.Address != 0 && use.Address > limit.Address) ||
         (limit.Available != 0 && use.Available != 0 && use.Available < limit.Available);
}

TMemoryGuard::TMemoryGuard(const TMemoryLimit& limit, TRaise raise, int thread, int signal)
    : limit_(limit),
      raise_(raise),
      thread_(thread),
      signal_(signal),
      watcher_(&TMemoryGuard::Watch, this) {}

TMemoryGuard::~TMemoryGuard() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  watcher_.join();
}

void TMemoryGuard::Watch() {
  std::unique_lock<std::mutex> lock(mutex_);
  while (!stop_) {
    std::chrono::nanoseconds pause = kSampleInterval;
    if (Exceeds(CurrentMemoryUse(), limit_)) {
      {
        std::lock_guard<std::mutex> raised(raised_mutex);
        raised_limit = limit_;
      }
      raise_(thread_, signal_);
      pause = kQuietAfterRaise;
    }
    wake_.wait_for(lock, pause, [this] { return stop_; });
  }
}

bool TMemoryGuard::StillExceeded() {
  TMemoryLimit limit;
  {
    std::lock_guard<std::mutex> raised(raised_mutex);
    limit = raised_limit;
  }
  return Exceeds(CurrentMemoryUse(), limit);
}
