// The Windows directory is the system's (Windows only): the log lands there
// whatever WINDIR in the environment says.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>

#include "platform/system_info.h"
#include "scoped_env.h"

namespace {

std::string WindowsDirectory() {
    char buffer[MAX_PATH + 1] = {};
    const UINT length = GetWindowsDirectoryA(buffer, sizeof buffer);
    return std::string(buffer, length);
}

TEST(SystemInfoWin32, WindowsDirectoryIsTheSystemsWhateverTheEnvironmentSays) {
    const std::string system = WindowsDirectory();
    ASSERT_FALSE(system.empty());
    struct _stat64 info {};
    ASSERT_EQ(0, _stat64(system.c_str(), &info));
    EXPECT_NE(0, info.st_mode & _S_IFDIR);
    oxel::test::ScopedEnv windir("WINDIR", "C:\\elsewhere");
    EXPECT_EQ(system, WindowsDirectory());
}

}  // namespace
