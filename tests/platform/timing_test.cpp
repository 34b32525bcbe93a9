#include "platform/timing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

TEST(PerformanceCounter, CountsForwardAtItsFrequency) {
    LARGE_INTEGER frequency{}, before{}, after{};
    ASSERT_TRUE(QueryPerformanceFrequency(&frequency));
    ASSERT_GT(frequency.QuadPart, 0);
    ASSERT_TRUE(QueryPerformanceCounter(&before));
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    ASSERT_TRUE(QueryPerformanceCounter(&after));
    // A sleep lasts at least its time; the counts must say so in seconds.
    const double seconds = static_cast<double>(after.QuadPart - before.QuadPart) /
                           static_cast<double>(frequency.QuadPart);
    EXPECT_GE(seconds, 0.029);
}

}  // namespace
