/*
 * Asks for the counter's rate at construction; a failed query leaves it 0.
 */
#include "recorder/high_res_timer.h"

#include "platform/timing.h"

CHighResTimer::CHighResTimer() {
    LARGE_INTEGER frequency{};
    if (QueryPerformanceFrequency(&frequency)) m_frequency = frequency.QuadPart;
}

CHighResTimer::~CHighResTimer() = default;
