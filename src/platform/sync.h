// Critical sections, the thread's last error and the debugger output.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <mutex>

#include "oxel_events.h"

// A critical section admits its holder again, as the Windows one does.
struct CRITICAL_SECTION {
    std::recursive_mutex mutex;
};

void InitializeCriticalSection(CRITICAL_SECTION* section);
void DeleteCriticalSection(CRITICAL_SECTION* section);
void EnterCriticalSection(CRITICAL_SECTION* section);
void LeaveCriticalSection(CRITICAL_SECTION* section);

// The calling thread's last error is its errno.
DWORD GetLastError();
void SetLastError(DWORD error);

// There is no debugger channel here: the text goes to standard error.
void OutputDebugStringA(const char* text);
#endif

namespace oxel::platform {

// Holds a critical section for one scope.
class CriticalSectionLock {
  public:
    explicit CriticalSectionLock(CRITICAL_SECTION& section) : section_(section) {
        EnterCriticalSection(&section_);
    }
    ~CriticalSectionLock() { LeaveCriticalSection(&section_); }
    CriticalSectionLock(const CriticalSectionLock&) = delete;
    CriticalSectionLock& operator=(const CriticalSectionLock&) = delete;

  private:
    CRITICAL_SECTION& section_;
};

}  // namespace oxel::platform
