// The camera driver is found at run time beside the library; without it every
// camera handle is refused, never accepted unchecked.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recorder/recorder_support.h"

namespace {

namespace fs = std::filesystem;

// The probe's answer for a camera handle, with its libraries taken from folder.
std::string ProbeAnswer(const std::string& folder, const char* cameraHandle) {
    const std::string probe = std::string(std::getenv("OXEL_OUT_DIR")) + "/camera_probe";
    int output[2];
    if (pipe(output) != 0) return "no pipe";
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
        execl(probe.c_str(), probe.c_str(), cameraHandle, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    std::string answer;
    char buffer[64];
    ssize_t n;
    while ((n = read(output[0], buffer, sizeof buffer)) > 0) answer.append(buffer, n);
    close(output[0]);
    int status = 0;
    waitpid(child, &status, 0);
    if (!answer.empty() && answer.back() == '\n') answer.pop_back();
    return answer;
}

TEST(CameraDriver, HandlesAreRefusedWithoutTheDriverBesideTheLibrary) {
    const char* out = std::getenv("OXEL_OUT_DIR");
    ASSERT_NE(nullptr, out);
    recorder_test::TempDir dir;
    for (const char* library : {"liboxel_tools_64.so", "liboxel_platform.so"}) {
        fs::copy_file(fs::path(out) / library, fs::path(dir.Path()) / library);
    }
    EXPECT_EQ("320", ProbeAnswer(dir.Path(), "1"));

    fs::copy_file(fs::path(out) / "liboxel_api_64.so", fs::path(dir.Path()) / "liboxel_api_64.so");
    EXPECT_EQ("0", ProbeAnswer(dir.Path(), "1"));
    EXPECT_EQ("320", ProbeAnswer(dir.Path(), "5"));
}

}  // namespace
