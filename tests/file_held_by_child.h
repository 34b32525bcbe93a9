// A child process that holds a file open the way every writer of the log
// does (read and write, sharing reads only), so a test can see what another
// process's hold does to its own opens.
#pragma once

#include <string>

#include "platform/kernel_files.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace oxel::test {

#if defined(_WIN32)
// The child is file_holder.exe beside the test program; it answers 'y' on its
// standard output once it holds the file, and lets go when told on its input.
class FileHeldByChild {
  public:
    explicit FileHeldByChild(const std::string& path) {
        SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
        HANDLE childInput = nullptr, childOutput = nullptr;
        if (!CreatePipe(&childInput, &toChild_, &inherit, 0)) return;
        if (!CreatePipe(&fromChild_, &childOutput, &inherit, 0)) {
            CloseHandle(childInput);
            return;
        }
        SetHandleInformation(toChild_, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(fromChild_, HANDLE_FLAG_INHERIT, 0);
        std::string command = "\"" + HolderProgram() + "\" \"" + path + "\"";
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        startup.dwFlags = STARTF_USESTDHANDLES;
        startup.hStdInput = childInput;
        startup.hStdOutput = childOutput;
        startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION process{};
        if (CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                           &startup, &process)) {
            CloseHandle(process.hThread);
            child_ = process.hProcess;
        }
        CloseHandle(childInput);
        CloseHandle(childOutput);
        char ready = 0;
        DWORD got = 0;
        holding_ = child_ != nullptr && ReadFile(fromChild_, &ready, 1, &got, nullptr) &&
                   got == 1 && ready == 'y';
    }
    ~FileHeldByChild() {
        Release();
        for (HANDLE h : {toChild_, fromChild_})
            if (h != nullptr) CloseHandle(h);
    }
    FileHeldByChild(const FileHeldByChild&) = delete;
    FileHeldByChild& operator=(const FileHeldByChild&) = delete;

    // Whether the child has the file open now.
    bool Holding() const { return holding_; }

    // Lets the child close the file and end; true when it ended cleanly.
    bool Release() {
        if (child_ == nullptr) return false;
        char done = 'd';
        DWORD sent = 0;
        bool told = WriteFile(toChild_, &done, 1, &sent, nullptr) && sent == 1;
        DWORD status = 1;
        bool ended = WaitForSingleObject(child_, 10000) == WAIT_OBJECT_0 &&
                     GetExitCodeProcess(child_, &status);
        CloseHandle(child_);
        child_ = nullptr;
        holding_ = false;
        return told && ended && status == 0;
    }

  private:
    static std::string HolderProgram() {
        char own[MAX_PATH] = {};
        DWORD length = GetModuleFileNameA(nullptr, own, MAX_PATH);
        std::string folder(own, length);
        size_t slash = folder.find_last_of("\\/");
        return (slash == std::string::npos ? std::string() : folder.substr(0, slash + 1)) +
               "file_holder.exe";
    }

    HANDLE toChild_ = nullptr;
    HANDLE fromChild_ = nullptr;
    HANDLE child_ = nullptr;
    bool holding_ = false;
};
#else
class FileHeldByChild {
  public:
    explicit FileHeldByChild(const std::string& path) {
        if (pipe(toChild_) != 0) return;
        if (pipe(toParent_) != 0) return;
        child_ = fork();
        if (child_ == 0) {
            HANDLE held = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                      nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
            char ready = held != INVALID_HANDLE_VALUE ? 'y' : 'n';
            if (write(toParent_[1], &ready, 1) != 1) _exit(2);
            char done;
            if (read(toChild_[0], &done, 1) != 1) _exit(3);
            _exit(0);
        }
        char ready = 0;
        holding_ = child_ > 0 && read(toParent_[0], &ready, 1) == 1 && ready == 'y';
    }
    ~FileHeldByChild() {
        Release();
        for (int fd : {toChild_[0], toChild_[1], toParent_[0], toParent_[1]})
            if (fd >= 0) close(fd);
    }
    FileHeldByChild(const FileHeldByChild&) = delete;
    FileHeldByChild& operator=(const FileHeldByChild&) = delete;

    // Whether the child has the file open now.
    bool Holding() const { return holding_; }

    // Lets the child close the file and end; true when it ended cleanly.
    bool Release() {
        if (child_ <= 0) return false;
        char done = 'd';
        bool told = write(toChild_[1], &done, 1) == 1;
        int status = 0;
        bool reaped = waitpid(child_, &status, 0) == child_;
        child_ = -1;
        holding_ = false;
        return told && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

  private:
    int toChild_[2] = {-1, -1};
    int toParent_[2] = {-1, -1};
    pid_t child_ = -1;
    bool holding_ = false;
};
#endif

}  // namespace oxel::test
