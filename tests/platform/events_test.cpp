#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "oxel_events.h"

namespace {

TEST(Events, ManualResetStaysSetUntilReset) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    ASSERT_TRUE(SetEvent(event));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, INFINITE));
    ASSERT_TRUE(ResetEvent(event));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, AutoResetReleasesOneWaitPerSet) {
    HANDLE event = CreateEventA(nullptr, FALSE, TRUE, nullptr);
    ASSERT_NE(nullptr, event);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    ASSERT_TRUE(SetEvent(event));
    ASSERT_TRUE(SetEvent(event));  // two sets before a wait still release one
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(event, 0));
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 0));
    EXPECT_TRUE(CloseHandle(event));
}

TEST(Events, TimeOutWaitsAtLeastItsTime) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(event, 50));
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(50));
    CloseHandle(event);
}

TEST(Events, SetWakesWaitersOnOtherThreads) {
    for (BOOL manual : {TRUE, FALSE}) {
        SCOPED_TRACE(manual ? "manual reset" : "auto reset");
        HANDLE event = CreateEventA(nullptr, manual, FALSE, nullptr);
        constexpr int kWaiters = 4;
        std::atomic<int> woken{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < kWaiters; ++i) {
            waiters.emplace_back([&] {
                if (WaitForSingleObject(event, INFINITE) == WAIT_OBJECT_0) ++woken;
            });
        }
        // A manual-reset event wakes every waiter at once; an auto-reset one
        // releases one waiter per set.
        ASSERT_TRUE(SetEvent(event));
        if (!manual) {
            for (int i = 1; i < kWaiters; ++i) {
                while (woken.load() < i) std::this_thread::yield();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                EXPECT_EQ(i, woken.load());
                ASSERT_TRUE(SetEvent(event));
            }
        }
        for (auto& t : waiters) t.join();
        EXPECT_EQ(kWaiters, woken.load());
        CloseHandle(event);
    }
}

// The recorder's hand-off, many times over: a manual-reset event that the
// taker resets, answered by an auto-reset one. A set that races with a waiter
// going to sleep must still wake it, or a wait here runs into its time-out.
TEST(Events, HandOffsBackAndForthLoseNoWakeUp) {
    HANDLE ready = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    HANDLE done = CreateEventA(nullptr, FALSE, FALSE, nullptr);
    constexpr int kRounds = 5000;
    constexpr DWORD kPatience = 20000;
    std::atomic<int> taken{0};
    std::thread taker([&] {
        for (int i = 0; i < kRounds; ++i) {
            if (WaitForSingleObject(ready, kPatience) != WAIT_OBJECT_0) return;
            ResetEvent(ready);
            ++taken;
            SetEvent(done);
        }
    });
    int answered = 0;
    for (int i = 0; i < kRounds; ++i) {
        // Nothing is in flight, so the taker has reset the event.
        EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(ready, 0));
        ASSERT_TRUE(SetEvent(ready));
        if (WaitForSingleObject(done, kPatience) != WAIT_OBJECT_0) break;
        ++answered;
    }
    taker.join();
    EXPECT_EQ(kRounds, answered);
    EXPECT_EQ(kRounds, taken.load());
    CloseHandle(ready);
    CloseHandle(done);
}

TEST(Events, RefusesHandlesThatAreNoEvents) {
    HANDLE event = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    ASSERT_TRUE(CloseHandle(event));
    EXPECT_FALSE(SetEvent(event));
    EXPECT_FALSE(ResetEvent(event));
    EXPECT_EQ(WAIT_FAILED, WaitForSingleObject(event, 0));
    EXPECT_FALSE(SetEvent(nullptr));
}

}  // namespace
