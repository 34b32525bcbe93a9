/*
 * Answers two Win32 system queries from POSIX sources: a directory for per-user state, taken from
 * the environment, and the local time.
 */
#include "platform/system_info.h"

#include <sys/stat.h>
#include <sys/time.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

namespace {

bool isDirectory(const std::string& path) {
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A relative XDG_STATE_HOME is to be ignored, as the base-directory rules say.
std::string stateDirectory() {
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state != nullptr && state[0] == '/') return state;
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != 0) return std::string(home) + "/.local/state";
    // Empty tells the caller that the environment names no place.
    return std::string();
}

}  // namespace

uint32_t GetWindowsDirectoryA(LPSTR buffer, uint32_t size) {
    std::string directory;
    const char* windir = std::getenv("WINDIR");
    if (windir != nullptr && windir[0] != 0) {
        // WINDIR wins and is taken as it stands; only the fallback directory must exist.
        directory = windir;
    } else {
        directory = stateDirectory();
        if (directory.empty() || !isDirectory(directory)) {
            errno = ENOENT;
            return 0;
        }
    }
    uint32_t length = static_cast<uint32_t>(directory.size());
    // A buffer too small is left untouched and the result is the size needed, with the terminator;
    // success returns the length without it. For a path of 10 characters, size 10 returns 11 and
    // size 11 copies and returns 10.
    if (buffer == nullptr || size <= length) return length + 1;
    std::memcpy(buffer, directory.c_str(), length + 1);
    return length;
}

void GetLocalTime(SYSTEMTIME* systemTime) {
    if (systemTime == nullptr) return;
    struct timeval now;
    ::gettimeofday(&now, nullptr);
    // Seconds and milliseconds come from one reading of the clock, so they cannot disagree at a
    // second's turn.
    time_t seconds = now.tv_sec;
    struct tm local;
    ::localtime_r(&seconds, &local);
    // tm_year counts from 1900 and tm_mon from 0, whereas SYSTEMTIME holds the full year and
    // months from 1.
    systemTime->wYear = static_cast<WORD>(local.tm_year + 1900);
    systemTime->wMonth = static_cast<WORD>(local.tm_mon + 1);
    systemTime->wDayOfWeek = static_cast<WORD>(local.tm_wday);
    systemTime->wDay = static_cast<WORD>(local.tm_mday);
    systemTime->wHour = static_cast<WORD>(local.tm_hour);
    systemTime->wMinute = static_cast<WORD>(local.tm_min);
    systemTime->wSecond = static_cast<WORD>(local.tm_sec);
    systemTime->wMilliseconds = static_cast<WORD>(now.tv_usec / 1000);
}
