// Wine's own save dialog on a virtual display (Windows under Wine only):
// with_virtual_display.sh starts Xvfb and names xdotool, a Unix program that
// Wine starts for us and that types into the dialog as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "platform/dialogs.h"
#include "save_dialog_record.h"
#include "temp_dir.h"

namespace {

using oxel::test::DialogRecord;
using oxel::test::Narrow;
using oxel::test::Widen;
using Clock = std::chrono::steady_clock;

std::string WindowsPath(std::string path) {
    for (char& c : path)
        if (c == '/') c = '\\';
    return path;
}

// The visible dialog, or null.
HWND FindDialog() {
    HWND window = FindWindowW(nullptr, oxel::test::kSaveTitle);
    return window != nullptr && IsWindowVisible(window) ? window : nullptr;
}

// Starts xdotool with these arguments. Wine cannot wait for a Unix program,
// so the caller watches the dialog instead.
bool StartXdotool(const std::string& arguments) {
    // Wine's Z: drive is the Unix root.
    std::string command = "\"Z:" + std::string(std::getenv("OXEL_XDOTOOL")) + "\" " + arguments;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return false;
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

class SaveDialogWin32 : public ::testing::Test {
  protected:
    void SetUp() override {
        const char* display = std::getenv("DISPLAY");
        const char* xdotool = std::getenv("OXEL_XDOTOOL");
        if (display == nullptr || *display == 0 || xdotool == nullptr || *xdotool == 0)
            GTEST_SKIP() << "no Xvfb with xdotool here; with_virtual_display.sh provides them";
    }

    // Shows the dialog, waits for it, then has xdotool type text and press
    // closingKey (again if the dialog stays). A dialog that never ends is
    // closed, so the test cannot hang.
    BOOL Round(DialogRecord& dialog, const std::string& text, const std::string& closingKey) {
        std::future<BOOL> answer =
            std::async(std::launch::async, [&dialog] { return GetSaveFileNameW(&dialog.record); });
        HWND window = nullptr;
        for (auto deadline = Clock::now() + std::chrono::seconds(30);
             window == nullptr && Clock::now() < deadline;
             std::this_thread::sleep_for(std::chrono::milliseconds(100)))
            window = FindDialog();
        EXPECT_NE(nullptr, window) << "the dialog did not appear";
        const std::string find =
            "search --sync --onlyvisible --name \"Oxel save test\" windowfocus --sync %1 sleep "
            "0.5 ";
        bool ended = answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        for (int attempt = 0; window != nullptr && attempt < 3 && !ended; ++attempt) {
            // One key command to the end: xdotool takes the rest as its keys.
            std::string keys;
            if (attempt == 0)
                for (char c : text) keys += std::string(1, c) + " ";
            EXPECT_TRUE(
                StartXdotool(find + "key --clearmodifiers --delay 80 " + keys + closingKey));
            ended = answer.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
        }
        if (!ended) {
            ADD_FAILURE() << "the dialog did not end";
            if (HWND stuck = FindDialog()) PostMessageW(stuck, WM_CLOSE, 0, 0);
            if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
                std::abort();
        }
        return answer.get();
    }
};

TEST_F(SaveDialogWin32, RealDialogAddsTheDefaultExtensionAndCancels) {
    oxel::test::TempDir temp;
    const std::string folder = WindowsPath(temp.Path());
    const oxel::platform::WideString initial = Widen(folder);

    DialogRecord chosen(initial.c_str());
    EXPECT_TRUE(Round(chosen, "clip", "Return"));
    EXPECT_EQ(folder + "\\clip.avi", Narrow(chosen.file));
    EXPECT_EQ(folder.size() + 1, chosen.record.nFileOffset);
    EXPECT_EQ(folder.size() + 6, chosen.record.nFileExtension);

    DialogRecord cancelled(initial.c_str());
    EXPECT_FALSE(Round(cancelled, "", "Escape"));
    EXPECT_EQ(0, cancelled.file[0]);
    EXPECT_EQ(0u, CommDlgExtendedError()) << "cancelled, not failed";
}

}  // namespace
