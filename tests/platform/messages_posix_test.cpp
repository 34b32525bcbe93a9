// The stand-in's queue limit and its lack of windows (POSIX only): on Windows
// the limit is a system setting, and windows are real (messages_win32_test.cpp).
#include <gtest/gtest.h>

#include "platform/messages.h"

namespace {

void DrainQueue() {
    MSG message{};
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    }
}

TEST(MessagesPosix, QueueHoldsTenThousandMessages) {
    DrainQueue();
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(PostMessageA(nullptr, 0x470B, 1, i)) << i;
    EXPECT_FALSE(PostMessageA(nullptr, 0x470B, 1, 10000));
    MSG message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(0, message.lParam);
    EXPECT_TRUE(PostMessageA(nullptr, 0x470B, 1, 10000));
    DrainQueue();
}

TEST(MessagesPosix, ThereAreNoWindows) {
    int something = 0;
    HWND window = &something;
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessageA(window, 0x470B, 1, 1));
}

}  // namespace
