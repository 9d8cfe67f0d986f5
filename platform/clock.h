#pragma once
// The system's millisecond tick counter: milliseconds of a monotonic clock,
// taken as a signed 32-bit number (wraps like the platform's counter).

#include <cstdint>

int32_t TickCount();
