#include "platform/threads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

struct Gate {
    HANDLE release = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    std::atomic<DWORD> id{0};
    std::atomic<bool> ran{false};
    ~Gate() { CloseHandle(release); }
};

unsigned WaitAtGate(void* context) {
    auto* gate = static_cast<Gate*>(context);
    gate->id = GetCurrentThreadId();
    WaitForSingleObject(gate->release, INFINITE);
    gate->ran = true;
    return 0;
}

TEST(Threads, HandleIsSignalledOnceTheThreadHasEnded) {
    Gate gate;
    unsigned id = 0;
    HANDLE thread = reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitAtGate, &gate, 0, &id));
    ASSERT_NE(nullptr, thread);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(thread, 30));
    SetEvent(gate.release);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, INFINITE));
    EXPECT_TRUE(gate.ran.load());
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(thread, 0));  // stays signalled
    EXPECT_EQ(gate.id.load(), id);
    EXPECT_NE(GetCurrentThreadId(), id);
    EXPECT_TRUE(CloseHandle(thread));
}

TEST(Threads, ClosingTheHandleLeavesTheThreadRunning) {
    Gate gate;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitAtGate, &gate, 0, nullptr));
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(thread, 0));
    EXPECT_FALSE(gate.ran.load());
    SetEvent(gate.release);
    while (!gate.ran.load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

TEST(Threads, PriorityIsSetForThreadHandlesOnly) {
    Gate gate;
    HANDLE thread =
        reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, WaitAtGate, &gate, 0, nullptr));
    ASSERT_NE(nullptr, thread);
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    SetEvent(gate.release);
    WaitForSingleObject(thread, INFINITE);
    CloseHandle(thread);
    EXPECT_FALSE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    EXPECT_FALSE(SetThreadPriority(event, THREAD_PRIORITY_TIME_CRITICAL));
    CloseHandle(event);
}

TEST(Threads, NoStartFunctionStartsNothing) {
    EXPECT_EQ(0u, _beginthreadex(nullptr, 0, nullptr, nullptr, 0, nullptr));
}

}  // namespace
