/*
 * Maps critical sections onto the mutex they hold, the last error onto errno, and debug output
 * onto stderr.
 */
#include "platform/sync.h"

#include <cerrno>
#include <cstdio>

void InitializeCriticalSection(CRITICAL_SECTION*) {}
void DeleteCriticalSection(CRITICAL_SECTION*) {}
void EnterCriticalSection(CRITICAL_SECTION* section) { section->mutex.lock(); }
void LeaveCriticalSection(CRITICAL_SECTION* section) { section->mutex.unlock(); }

// Callers get errno values such as EBADF, not Windows error codes.
DWORD GetLastError() { return static_cast<DWORD>(errno); }
void SetLastError(DWORD error) { errno = static_cast<int>(error); }

void OutputDebugStringA(const char* text) {
    if (text != nullptr) std::fputs(text, stderr);
}
