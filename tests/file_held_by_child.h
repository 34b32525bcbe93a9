// A child process that holds a file open the way every writer of the log
// does (read and write, sharing reads only), so a test can see what another
// process's hold does to its own opens.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "platform/kernel_files.h"

namespace oxel::test {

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

}  // namespace oxel::test
