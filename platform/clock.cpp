#include "platform/clock.h"

#include <chrono>

int32_t TickCount() {
  // steady_clock counts from boot on Linux, like the platform's tick count.
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count();
  return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(ms)));
}
