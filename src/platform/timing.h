// The high-resolution performance counter.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "oxel_events.h"

struct LARGE_INTEGER {
    int64_t QuadPart;
};

// Counts per second of QueryPerformanceCounter: nanoseconds of a monotonic clock.
BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency);
BOOL QueryPerformanceCounter(LARGE_INTEGER* count);
#endif
