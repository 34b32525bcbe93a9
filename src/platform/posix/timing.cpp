/*
 * Answers the performance-counter calls from the monotonic clock, so setting the system time does
 * not move the count.
 */
#include "platform/timing.h"

#include <time.h>

#include <cerrno>

BOOL QueryPerformanceFrequency(LARGE_INTEGER* frequency) {
    if (frequency == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    frequency->QuadPart = 1000000000;  // the counter counts nanoseconds
    return TRUE;
}

BOOL QueryPerformanceCounter(LARGE_INTEGER* count) {
    timespec now{};
    if (count == nullptr || clock_gettime(CLOCK_MONOTONIC, &now) != 0) {
        errno = EINVAL;
        return FALSE;
    }
    // Widened before multiplying: 2 s and 5 ns give 2000000005.
    count->QuadPart = static_cast<int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
    return TRUE;
}
