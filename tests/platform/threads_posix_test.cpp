// How far the stand-in raises a thread (POSIX only): the nice value, where an
// ordinary process may be refused a higher priority.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/threads.h"

namespace {

unsigned WaitForRelease(void* release) {
    WaitForSingleObject(static_cast<HANDLE>(release), INFINITE);
    return 0;
}

TEST(ThreadsPosix, PriorityIsRaisedOrLeftNeverLowered) {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    unsigned id = 0;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitForRelease, release, 0, &id));
    ASSERT_NE(nullptr, thread);
    const int before = getpriority(PRIO_PROCESS, id);
    // A refusal does not stop a recording, so the call still succeeds.
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    EXPECT_LE(getpriority(PRIO_PROCESS, id), before);
    SetEvent(release);
    WaitForSingleObject(thread, INFINITE);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));  // ended: ignored
    CloseHandle(thread);
    CloseHandle(release);
}

}  // namespace
