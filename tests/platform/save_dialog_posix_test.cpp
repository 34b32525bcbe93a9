// The stand-in's save dialog over zenity (POSIX only): on Windows the dialog
// is the system's own (save_dialog_win32_test.cpp).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/dialogs.h"
#include "save_dialog_record.h"
#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using oxel::platform::WideString;
using Clock = std::chrono::steady_clock;

using oxel::test::DialogRecord;
using oxel::test::Narrow;
using oxel::test::ScopedEnv;
using oxel::test::Widen;

bool Exists(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0;
}

TEST(SaveDialogPosix, WithoutAGraphicalSessionItAnswersAsCancelled) {
    ScopedEnv display("DISPLAY", nullptr);
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    DialogRecord dialog;
    EXPECT_FALSE(GetSaveFileNameW(&dialog.record));
    // DialogRecord starts with a zeroed buffer, so this shows that a cancelled call wrote no name
    // into it.
    EXPECT_EQ(0, dialog.file[0]);
}

// A zenity of our own that answers from the environment and notes how it was called.
class FakeZenity : public ::testing::Test {
  protected:
    // Puts a script named zenity at the front of PATH so that a search by name finds it first.
    // DISPLAY only has to be non-empty: the script never connects to it, but without a session the
    // call would answer as cancelled before starting anything.
    void SetUp() override {
        std::ofstream script(folder_ + "/zenity");
        // Each argument is logged on its own line and --- closes a call. A --question run exits 0,
        // meaning yes. Any other run exits 1, meaning cancel, when no answer is set, and otherwise
        // prints the answer as the chosen path.
        script << "#!/bin/sh\n"
                  "printf '%s\\n' \"$@\" >> \"$OXEL_FAKE_ZENITY_CALLS\"\n"
                  "echo --- >> \"$OXEL_FAKE_ZENITY_CALLS\"\n"
                  "case \"$1\" in --question) exit 0;; esac\n"
                  "[ -n \"$OXEL_FAKE_ZENITY_ANSWER\" ] || exit 1\n"
                  "printf '%s\\n' \"$OXEL_FAKE_ZENITY_ANSWER\"\n";
        // Flushes the script and gives up the write handle, since the system may refuse to execute
        // a file that is still open for writing.
        script.close();
        chmod((folder_ + "/zenity").c_str(), 0700);
        const char* path = getenv("PATH");
        path_.emplace("PATH", (folder_ + ":" + (path ? path : "/usr/bin:/bin")).c_str());
        display_.emplace("DISPLAY", ":oxel-fake");
        calls_.emplace("OXEL_FAKE_ZENITY_CALLS", (folder_ + "/calls").c_str());
    }
    void TearDown() override {
        answer_.reset();
        calls_.reset();
        display_.reset();
        path_.reset();
    }
    void Answer(const std::string& name) {
        // emplace destroys the previous ScopedEnv before it builds the next, so a test may call
        // this repeatedly and the last answer counts.
        answer_.emplace("OXEL_FAKE_ZENITY_ANSWER", name.c_str());
    }
    std::string Calls() {
        // Before the first call there is no log, and the result is then an empty string.
        std::ifstream in(folder_ + "/calls");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    oxel::test::TempDir temp_;
    // Has to stay below temp_, because members are initialised in the order of their declaration.
    const std::string folder_ = temp_.Path();
    std::optional<ScopedEnv> path_, display_, calls_, answer_;
};

TEST_F(FakeZenity, AddsTheDefaultExtensionOnlyWhereNoneWasTyped) {
    struct Case {
        std::string answer;
        std::string expected;
        uint16_t offset;
    };
    const std::string f = folder_;
    // With a folder of n characters, the name in /clip starts at n + 1 and the one in /v1.2/clip
    // at n + 6. The dot in v1.2 belongs to a directory and must not pass for an extension.
    for (const Case& c : {Case{f + "/clip", f + "/clip.avi", uint16_t(f.size() + 1)},
                          {f + "/clip.mov", f + "/clip.mov", uint16_t(f.size() + 1)},
                          {f + "/v1.2/clip", f + "/v1.2/clip.avi", uint16_t(f.size() + 6)}}) {
        SCOPED_TRACE(c.answer);
        Answer(c.answer);
        DialogRecord dialog;
        ASSERT_TRUE(GetSaveFileNameW(&dialog.record));
        EXPECT_EQ(c.expected, Narrow(dialog.file));
        EXPECT_EQ(c.offset, dialog.record.nFileOffset);
        // The index of the character after the last dot: for the folder plus /clip.avi that is n +
        // 6.
        EXPECT_EQ(c.expected.rfind('.') + 1, dialog.record.nFileExtension);
    }
    const std::string calls = Calls();
    EXPECT_NE(std::string::npos, calls.find("--file-selection\n--save\n--confirm-overwrite\n"));
    // The line breaks at both ends pin a whole argument: the label, its spaces and the pattern
    // have to arrive as one.
    EXPECT_NE(std::string::npos, calls.find("\n--file-filter=AVI Datei (*.AVI) | *.avi\n"));
    EXPECT_NE(std::string::npos, calls.find("\n--title=Oxel save test\n"));
    // None of the three results exists on disk, so there is nothing to ask about.
    EXPECT_EQ(std::string::npos, calls.find("--question"));
}

TEST_F(FakeZenity, NameIsNeverReadByAShell) {
    // Holds a command substitution, backticks and both kinds of quote. Run through a shell, it
    // would create the file pwned; passed as plain data, it comes back byte for byte with only
    // .avi added.
    const std::string name = folder_ + "/$(touch " + folder_ + "/pwned); `id`'\"";
    Answer(name);
    DialogRecord dialog;
    ASSERT_TRUE(GetSaveFileNameW(&dialog.record));
    EXPECT_EQ(name + ".avi", Narrow(dialog.file));
    EXPECT_FALSE(Exists(folder_ + "/pwned"));
}

TEST_F(FakeZenity, AsksBeforeReplacingAFileThatGainedItsExtension) {
    std::ofstream(folder_ + "/clip.avi") << "old";
    // The dialog's own overwrite check sees the typed name clip, which does not exist. The file at
    // risk is clip.avi, known only once the extension is added, so a second run with --question
    // has to ask.
    Answer(folder_ + "/clip");
    DialogRecord dialog;
    ASSERT_TRUE(GetSaveFileNameW(&dialog.record));  // the fake agrees to replace it
    EXPECT_EQ(folder_ + "/clip.avi", Narrow(dialog.file));
    EXPECT_NE(std::string::npos, Calls().find("--question"));
}

TEST_F(FakeZenity, CancelOrANameTooLongAnswersFalse) {
    // No answer has been set yet, so the script exits 1.
    DialogRecord cancelled;
    EXPECT_FALSE(GetSaveFileNameW(&cancelled.record));

    Answer(folder_ + "/clip.avi");
    DialogRecord tight;
    // The part /clip.avi takes 9 characters, so the path needs n + 9 units and one more for the
    // terminator: n + 9 is refused and n + 10 is just enough.
    tight.record.nMaxFile = static_cast<DWORD>(folder_.size() + 9);  // one short of the zero
    EXPECT_FALSE(GetSaveFileNameW(&tight.record));
    tight.record.nMaxFile += 1;
    EXPECT_TRUE(GetSaveFileNameW(&tight.record));
    EXPECT_EQ(folder_ + "/clip.avi", Narrow(tight.file));
}

// ------------------------------------------------------------ the real dialog

// A program started with its own argument vector, killed when it outlives its time.
struct Program {
    // Stays -1 when nothing was started and returns to -1 once the process is reaped, so a
    // positive value means there is a child to end.
    pid_t pid = -1;
    // The read end of the pipe on the program's standard output, owned here and closed by the
    // destructor.
    int output = -1;

    Program(std::vector<std::string> argv, int keepFd = -1) {
        int fds[2];
        // Close-on-exec keeps both ends out of programs started meanwhile by other threads, where
        // a stray write end would delay the end of file. The copy that dup2 puts on standard
        // output does not carry the flag.
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        pid = fork();
        if (pid == 0) {
            dup2(fds[1], STDOUT_FILENO);
            int nothing = open("/dev/null", O_WRONLY);
            if (nothing >= 0) dup2(nothing, STDERR_FILENO);
            // Clears close-on-exec in the child alone, so this one program inherits the descriptor
            // under the same number.
            if (keepFd >= 0) fcntl(keepFd, F_SETFD, 0);
            std::vector<char*> a;
            for (auto& s : argv) a.push_back(s.data());
            a.push_back(nullptr);
            execvp(a[0], a.data());
            // Reached only when execvp fails, and Finish then reports false. _exit skips the exit
            // handlers and stream buffers that the child copied from the test process.
            _exit(127);
        }
        // While the parent keeps a write end open, reading never reaches the end of file.
        close(fds[1]);
        output = fds[0];
    }
    ~Program() {
        Stop();
        if (output >= 0) close(output);
    }
    void Stop() {
        // Besides making a second call harmless, this keeps -1 away from kill, which would signal
        // every process the user may signal.
        if (pid <= 0) return;
        kill(pid, SIGTERM);
        // Allows about a second, 50 rounds of 20 ms, for an orderly end.
        for (int i = 0; i < 50 && waitpid(pid, nullptr, WNOHANG) == 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // If the loop has already reaped the child, waitpid returns -1 rather than 0 and SIGKILL
        // is not sent to a process number that is no longer ours.
        if (waitpid(pid, nullptr, WNOHANG) == 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        pid = -1;
    }
    // Reads what the program writes until it ends; false when it does not end
    // in time or fails.
    bool Finish(std::chrono::milliseconds limit, std::string& text) {
        // One deadline covers both the reading and the wait for the exit. On a timeout pid stays
        // set, so the destructor still ends the program.
        auto deadline = Clock::now() + limit;
        char buffer[256];
        for (;;) {
            auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pollfd p{output, POLLIN, 0};
            // A timeout or an interrupting signal only leads back to the deadline check.
            if (poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
            ssize_t got = read(output, buffer, sizeof buffer);
            if (got > 0) {
                text.append(buffer, static_cast<size_t>(got));
                continue;
            }
            break;
        }
        int status = 0;
        // The output can end before the process does, so the exit status has to be awaited
        // separately.
        while (waitpid(pid, &status, WNOHANG) == 0) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        pid = -1;
        return WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
};

bool RunTool(std::vector<std::string> argv, std::string* output = nullptr) {
    Program program(std::move(argv));
    std::string text;
    bool ok = program.Finish(std::chrono::seconds(20), text);
    // The text is handed over even on failure. A tool that overran its 20 seconds is ended when
    // program goes out of scope.
    if (output != nullptr) *output = text;
    return ok;
}

// An X server of our own on a display number it picks itself.
class VirtualDisplay {
  public:
    VirtualDisplay() {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // Xvfb writes the number it picked, followed by a line break, to the descriptor named
        // after -displayfd. That is why the same number is passed as an argument and as keepFd.
        server_.emplace(
            std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                                     "1280x1024x24", "-nolisten", "tcp"},
            fds[1]);
        // With the parent's copy closed, an Xvfb that exits early gives an end of file and breaks
        // the loop, instead of using up the 15 seconds.
        close(fds[1]);
        std::string number;
        auto deadline = Clock::now() + std::chrono::seconds(15);
        // The number may arrive in pieces, so only the line break completes it: 99 and a line
        // break become the name :99. Without one, name_ stays empty and Started answers false.
        while (number.find('\n') == std::string::npos && Clock::now() < deadline) {
            pollfd p{fds[0], POLLIN, 0};
            if (poll(&p, 1, 100) <= 0) continue;
            char c[16];
            ssize_t got = read(fds[0], c, sizeof c);
            if (got <= 0) break;
            number.append(c, static_cast<size_t>(got));
        }
        close(fds[0]);
        if (number.find('\n') != std::string::npos)
            name_ = ":" + number.substr(0, number.find('\n'));
    }
    bool Started() const { return !name_.empty(); }
    const std::string& Name() const { return name_; }
    // Ends the server but keeps name_, so Started goes on answering true afterwards.
    void Stop() { server_.reset(); }

  private:
    std::optional<Program> server_;
    std::string name_;
};

// The whole test run sets OXEL_REQUIRE_VIRTUAL_DISPLAY once the set-up has
// installed Xvfb: there a display that does not come up is a failure, where a
// run by hand without one skips.
bool VirtualDisplayRequired() {
    const char* value = std::getenv("OXEL_REQUIRE_VIRTUAL_DISPLAY");
    // Unset, empty and 0 all mean not required; another value, such as 1, means required.
    return value != nullptr && *value != 0 && std::string(value) != "0";
}

TEST(SaveDialogPosix, RealDialogAddsTheDefaultExtension) {
    VirtualDisplay display;
    if (!display.Started()) {
        if (VirtualDisplayRequired()) FAIL() << "Xvfb did not start";
        GTEST_SKIP() << "Xvfb cannot start here";
    }
    ScopedEnv x("DISPLAY", display.Name().c_str());
    ScopedEnv wayland("WAYLAND_DISPLAY", nullptr);
    // Together with the removed Wayland variable, this keeps the dialog on the X server that
    // xdotool types into.
    ScopedEnv backend("GDK_BACKEND", "x11");
    ScopedEnv accessibility("NO_AT_BRIDGE", "1");
    oxel::test::TempDir temp;
    const std::string folder = temp.Path();
    const WideString initial = Widen(folder);

    // Each round: show the dialog, wait for its window, type, then press the
    // closing key until the dialog ends (a first Return may only close the
    // name entry's completion).
    auto round = [&](const std::string& text, const std::string& closingKey, DialogRecord& dialog) {
        // The call blocks until the dialog closes, so it runs on a second thread while this one
        // plays the user. It fills dialog by reference, and the get at the end makes sure it has
        // finished before the round returns.
        auto answer =
            std::async(std::launch::async, [&] { return GetSaveFileNameW(&dialog.record); });
        std::string window;
        EXPECT_TRUE(RunTool(
            {"xdotool", "search", "--sync", "--onlyvisible", "--name", "Oxel save test"}, &window))
            << "the dialog's window did not appear";
        // xdotool may list several windows, one on each line; the first is used.
        window = window.substr(0, window.find('\n'));
        bool ended = false;
        if (!window.empty()) {
            RunTool({"xdotool", "windowfocus", "--sync", window});
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            if (!text.empty()) RunTool({"xdotool", "type", "--delay", "60", text});
            for (int attempt = 0; attempt < 15 && !ended; ++attempt) {
                std::this_thread::sleep_for(std::chrono::milliseconds(500));
                RunTool({"xdotool", "key", "--clearmodifiers", closingKey});
                // Waiting here spaces the key presses and stops them as soon as the dialog has
                // answered.
                ended = answer.wait_for(std::chrono::seconds(2)) == std::future_status::ready;
            }
        }
        if (!ended && answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) {
            // Without this, the get below could wait forever.
            display.Stop();  // the dialog loses its display and ends
            ADD_FAILURE() << "the dialog did not end";
        }
        return answer.get();
    };

    DialogRecord chosen(initial.c_str());
    EXPECT_TRUE(round("clip", "Return", chosen));
    EXPECT_EQ(folder + "/clip.avi", Narrow(chosen.file));

    DialogRecord cancelled(initial.c_str());
    EXPECT_FALSE(round("", "Escape", cancelled));
    EXPECT_EQ(0, cancelled.file[0]);

    display.Stop();
}

}  // namespace
