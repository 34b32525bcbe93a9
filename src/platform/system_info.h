// The Windows directory and the local time, as the log asks for them.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "oxel_events.h"

typedef uint16_t WORD;
typedef char* LPSTR;

struct SYSTEMTIME {
    WORD wYear;
    WORD wMonth;
    WORD wDayOfWeek;  // 0 is Sunday
    WORD wDay;
    WORD wHour;
    WORD wMinute;
    WORD wSecond;
    WORD wMilliseconds;
};

// The directory that WINDIR names, as Windows sets it for every process; without
// it the user's state directory ($XDG_STATE_HOME, else $HOME/.local/state) when
// that exists. Answers the length copied (terminator excluded); with a buffer
// too small, the size needed including the terminator; 0 when there is none.
uint32_t GetWindowsDirectoryA(LPSTR buffer, uint32_t size);

void GetLocalTime(SYSTEMTIME* systemTime);
#endif
