// The worker's priority as the system keeps it (Windows only).
#include <gtest/gtest.h>

#include "platform/threads.h"

namespace {

unsigned WaitForRelease(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
}

TEST(ThreadsWin32, PriorityIsTimeCritical) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForRelease, release, 0, nullptr));
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(THREAD_PRIORITY_NORMAL, GetThreadPriority(thread));
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_EQ(THREAD_PRIORITY_TIME_CRITICAL, GetThreadPriority(thread));
    SetEvent(release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    CloseHandle(thread);
    CloseHandle(release);
}

}  // namespace
