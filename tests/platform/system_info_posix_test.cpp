// Where the stand-in finds the Windows directory (POSIX only): on Windows it is
// the system's own, whatever the environment says.
#include "platform/system_info.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "scoped_env.h"
#include "temp_dir.h"

namespace {

using oxel::test::ScopedEnv;

std::string windowsDirectory() {
    char probe[2];
    // Two bytes are too few for a path of two or more characters, so the answer is the size needed
    // with the terminator; the second call then gives the length without it. For /abc that is 5,
    // then 4.
    uint32_t needed = GetWindowsDirectoryA(probe, sizeof probe);
    if (needed == 0) return "<none>";
    std::string directory(needed, '\0');
    uint32_t length = GetWindowsDirectoryA(&directory[0], needed);
    EXPECT_EQ(needed - 1, length);
    directory.resize(length);
    return directory;
}

class SystemInfoPosix : public ::testing::Test {
  protected:
    void SetUp() override {
        // mkdir creates one level at a time, so parents come before children.
        ASSERT_EQ(0, mkdir((dir_ + "/state").c_str(), 0700));
        ASSERT_EQ(0, mkdir((dir_ + "/home").c_str(), 0700));
        ASSERT_EQ(0, mkdir((dir_ + "/home/.local").c_str(), 0700));
        ASSERT_EQ(0, mkdir((dir_ + "/home/.local/state").c_str(), 0700));
    }
    oxel::test::TempDir folder_;
    const std::string dir_ = folder_.Path();
};

TEST_F(SystemInfoPosix, WindowsDirectoryComesFromWindirThenTheStateDirectory) {
    struct Case {
        const char* name;
        // An absent value means the variable is unset, which the cases keep apart from one set to
        // an empty string.
        std::optional<std::string> windir, xdg, home;
        std::string expected;
    };
    const std::string state = dir_ + "/state";
    const std::string home = dir_ + "/home";
    const std::string missing = dir_ + "/missing";
    // WINDIR is taken as it stands, although nothing creates /some/windows, while a state
    // directory must exist. A missing XDG directory does not fall back to the home: the answer is
    // none even with a usable home.
    const Case cases[] = {
        {"WINDIR wins", std::string("/some/windows"), state, home, "/some/windows"},
        {"XDG state home", std::nullopt, state, home, state},
        {"empty WINDIR counts as unset", std::string(""), state, home, state},
        {"relative XDG state home is ignored", std::nullopt, std::string("rel"), home,
         home + "/.local/state"},
        {"no XDG: the home's state directory", std::nullopt, std::nullopt, home,
         home + "/.local/state"},
        {"missing state directory", std::nullopt, missing, home, "<none>"},
        {"home without a state directory", std::nullopt, std::nullopt, missing, "<none>"},
        {"nothing at all", std::nullopt, std::nullopt, std::nullopt, "<none>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // These live for one round, so each case sets all three variables before the query and
        // leaves nothing for the next.
        ScopedEnv windir("WINDIR", c.windir ? c.windir->c_str() : nullptr);
        ScopedEnv xdg("XDG_STATE_HOME", c.xdg ? c.xdg->c_str() : nullptr);
        ScopedEnv homeVar("HOME", c.home ? c.home->c_str() : nullptr);
        EXPECT_EQ(c.expected, windowsDirectory());
    }
}

TEST_F(SystemInfoPosix, SmallBufferAnswersTheSizeNeededWithTheTerminator) {
    ScopedEnv windir("WINDIR", "/abc");
    char buffer[8] = "zzzzzzz";
    // The path has 4 characters and needs 5 bytes with its terminator, so a size of 4 is one short
    // and gets the required size back.
    EXPECT_EQ(5u, GetWindowsDirectoryA(buffer, 4));
    // A null buffer is fine with size 0, which makes this a pure size query.
    EXPECT_EQ(5u, GetWindowsDirectoryA(nullptr, 0));
    EXPECT_EQ('z', buffer[0]);  // untouched
    // On success the answer is the length without the terminator, so 4 here against 5 above.
    EXPECT_EQ(4u, GetWindowsDirectoryA(buffer, 5));
    EXPECT_STREQ("/abc", buffer);
}

}  // namespace
