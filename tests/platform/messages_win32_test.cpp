// Real windows (Windows only): the recorder's notification window may be one.
#include <gtest/gtest.h>

#include "platform/messages.h"

namespace {

TEST(MessagesWin32, PostToAWindowReachesItUntilItIsDestroyed) {
    // A message-only window needs no display.
    HWND window = CreateWindowExA(0, "STATIC", "oxel notification", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                  nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, window) << "error " << GetLastError();
    EXPECT_TRUE(IsWindow(window));
    ASSERT_TRUE(PostMessageA(window, 0x470B, 7, -3));
    MSG message{};
    // The window as filter limits the peek to messages posted to it, so leftovers of the thread's
    // queue cannot be mistaken for this one.
    ASSERT_TRUE(PeekMessageA(&message, window, 0, 0, PM_REMOVE));
    EXPECT_EQ(window, message.hwnd);
    EXPECT_EQ(0x470Bu, message.message);
    EXPECT_EQ(7u, message.wParam);
    EXPECT_EQ(-3, message.lParam);
    ASSERT_TRUE(DestroyWindow(window));
    EXPECT_FALSE(IsWindow(window));
    // The handle value is still non-null here, so the post has to fail because the window is gone,
    // not because of its arguments.
    EXPECT_FALSE(PostMessageA(window, 0x470B, 7, 1));
}

TEST(MessagesWin32, AnythingElseIsNoWindow) {
    int something = 0;
    // A non-null address that was never a window handle. Null is tried with IsWindow alone,
    // because a post to a null window goes to the thread's queue and succeeds.
    HWND window = reinterpret_cast<HWND>(&something);
    EXPECT_FALSE(IsWindow(window));
    EXPECT_FALSE(IsWindow(nullptr));
    EXPECT_FALSE(PostMessageA(window, 0x470B, 1, 1));
}

}  // namespace
