/*
 * Posts messages to the calling thread's own queue through a null window and takes them back with
 * PeekMessageA, to pin down order, filtering and the separation between threads. Tests may run one
 * after another on the same thread and so share its queue, which is why both start by draining it.
 */
#include "platform/messages.h"

#include <gtest/gtest.h>

#include <thread>

namespace {

void DrainQueue() {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(Messages, ThreadQueueKeepsOrderAndFilters) {
    DrainQueue();
    ASSERT_TRUE(PostMessageA(nullptr, 0x470B, 3, -1));
    ASSERT_TRUE(PostMessageA(nullptr, 0x0400, 4, 2));
    MSG message{};
    // The range 0x0400 to 0x0400 skips the older 0x470B, and PM_NOREMOVE leaves the match queued
    // for the later unfiltered peeks.
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0x0400, 0x0400, PM_NOREMOVE));
    EXPECT_EQ(0x0400u, message.message);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(0x470Bu, message.message);
    EXPECT_EQ(3u, message.wParam);
    EXPECT_EQ(-1, message.lParam);
    EXPECT_EQ(nullptr, message.hwnd);
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(0x0400u, message.message);
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

TEST(Messages, EachThreadHasItsOwnQueue) {
    DrainQueue();
    // Joining first makes sure the post has happened before this thread's queue is found empty.
    std::thread([] { ASSERT_TRUE(PostMessageA(nullptr, 0x470B, 1, 1)); }).join();
    MSG message{};
    EXPECT_FALSE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
}

}  // namespace
