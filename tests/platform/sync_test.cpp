/*
 * Checks that a critical section lets its holder in again while shutting other threads out, and
 * that the last error is kept separately for each thread.
 */
#include "platform/sync.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(CriticalSection, AdmitsItsHolderAgainAndOneThreadAtATime) {
    CRITICAL_SECTION section;
    InitializeCriticalSection(&section);
    {
        oxel::platform::CriticalSectionLock outer(section);
        // With a lock that is not recursive, the test would hang here.
        oxel::platform::CriticalSectionLock inner(section);  // the manager's look-ups do this
    }
    long counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 20000; ++i) {
                oxel::platform::CriticalSectionLock lock(section);
                // A separate read and write, so overlapping threads would lose counts. Only with
                // full exclusion do 4 threads of 20000 rounds reach exactly 80000.
                counter = counter + 1;
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(80000, counter);
    DeleteCriticalSection(&section);
}

TEST(LastError, BelongsToEachThread) {
    SetLastError(1234);
    DWORD seen = 0, own = 0;
    std::thread([&] {
        // Read before this thread sets anything, so it shows what a new thread starts with.
        seen = GetLastError();
        SetLastError(5678);
        own = GetLastError();
    }).join();
    EXPECT_NE(1234u, seen) << "a new thread starts with its own last error";
    EXPECT_EQ(5678u, own);
    OutputDebugStringA("oxel platform test\n");  // only must not fail
}

}  // namespace
