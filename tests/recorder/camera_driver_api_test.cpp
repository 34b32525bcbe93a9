// The camera driver stands beside the library. On Linux the library finds it
// at run time, and without it every camera handle is refused, never accepted
// unchecked. On Windows the library imports it by ordinal 241, so the system
// binds it when the library loads: without it the library does not load, and
// no program that uses the library starts.
#include <gtest/gtest.h>

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "recorder/recorder_support.h"

namespace {

namespace fs = std::filesystem;

// How a run of the probe ended, and what it printed.
struct ProbeRun {
    unsigned long exitCode = 0xFFFFFFFFul;
    std::string answer;
};

void CopyFromOut(const std::string& name, const std::string& folder) {
    fs::copy_file(fs::path(std::getenv("OXEL_OUT_DIR")) / name, fs::path(folder) / name);
}

#if defined(_WIN32)
// What the probe needs beside it but the driver, and the driver.
const char* const kBesideTheProbe[] = {"oxel_tools_64.dll", "camera_probe.exe"};
constexpr char kDriver[] = "oxel_api_64.dll";
// Bound at load: the loader does not start a program whose DLL imports one it
// cannot find (STATUS_DLL_NOT_FOUND), and the probe says nothing.
constexpr unsigned long kExitWithoutDriver = 0xC0000135ul;
constexpr char kAnswerWithoutDriver[] = "";

// The probe's copy in folder, started there: the system looks for the DLLs it
// imports beside it.
ProbeRun RunProbe(const std::string& folder, const char* cameraHandle) {
    ProbeRun run;
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE readEnd = nullptr, writeEnd = nullptr;
    if (!CreatePipe(&readEnd, &writeEnd, &inherit, 0)) return run;
    SetHandleInformation(readEnd, HANDLE_FLAG_INHERIT, 0);
    std::string command = "\"" + folder + "/camera_probe.exe\" " + cameraHandle;
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = writeEnd;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    const BOOL started = CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                        folder.c_str(), &startup, &process);
    CloseHandle(writeEnd);
    if (started) {
        char buffer[64];
        DWORD n = 0;
        while (ReadFile(readEnd, buffer, sizeof buffer, &n, nullptr) && n > 0)
            run.answer.append(buffer, n);
        WaitForSingleObject(process.hProcess, INFINITE);
        DWORD status = 0;
        if (GetExitCodeProcess(process.hProcess, &status)) run.exitCode = status;
        CloseHandle(process.hThread);
        CloseHandle(process.hProcess);
    }
    CloseHandle(readEnd);
    while (!run.answer.empty() && (run.answer.back() == '\n' || run.answer.back() == '\r'))
        run.answer.pop_back();
    return run;
}

#else
const char* const kBesideTheProbe[] = {"liboxel_tools_64.so", "liboxel_platform.so"};
constexpr char kDriver[] = "liboxel_api_64.so";
// Looked for at run time: the library loads and refuses every camera handle.
constexpr unsigned long kExitWithoutDriver = 0;
constexpr char kAnswerWithoutDriver[] = "320";

// The probe from the build, its libraries taken from folder.
ProbeRun RunProbe(const std::string& folder, const char* cameraHandle) {
    ProbeRun run;
    const std::string probe = std::string(std::getenv("OXEL_OUT_DIR")) + "/camera_probe";
    int output[2];
    if (pipe(output) != 0) return run;
    const pid_t child = fork();
    if (child == 0) {
        dup2(output[1], STDOUT_FILENO);
        close(output[0]);
        setenv("LD_LIBRARY_PATH", folder.c_str(), 1);
        execl(probe.c_str(), probe.c_str(), cameraHandle, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    char buffer[64];
    ssize_t n;
    while ((n = read(output[0], buffer, sizeof buffer)) > 0) run.answer.append(buffer, n);
    close(output[0]);
    int status = 0;
    if (waitpid(child, &status, 0) == child && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    if (!run.answer.empty() && run.answer.back() == '\n') run.answer.pop_back();
    return run;
}

#endif

TEST(CameraDriver, NoCameraIsAcceptedWithoutTheDriverBesideTheLibrary) {
    ASSERT_NE(nullptr, std::getenv("OXEL_OUT_DIR"));
    recorder_test::TempDir dir;
    for (const char* file : kBesideTheProbe) CopyFromOut(file, dir.Path());
    const ProbeRun without = RunProbe(dir.Path(), "1");
    EXPECT_EQ(kExitWithoutDriver, without.exitCode);
    EXPECT_EQ(kAnswerWithoutDriver, without.answer);

    CopyFromOut(kDriver, dir.Path());
    const ProbeRun with = RunProbe(dir.Path(), "1");
    EXPECT_EQ(0u, with.exitCode);
    EXPECT_EQ("0", with.answer);
    EXPECT_EQ("320", RunProbe(dir.Path(), "5").answer);
}

}  // namespace
