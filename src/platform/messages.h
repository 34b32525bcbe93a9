// Window messages. There are no windows here: a message posted to no window
// goes to the posting thread's own queue, as it does on Windows.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "oxel_events.h"

typedef void* HWND;
typedef uint32_t UINT;
typedef uintptr_t WPARAM;
typedef intptr_t LPARAM;

struct MSG {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
    DWORD time;
};

#define PM_NOREMOVE 0x0000u
#define PM_REMOVE 0x0001u

// A null window posts to the calling thread's queue, which holds at most
// 10,000 messages; a post beyond that, or to any other window, fails.
BOOL PostMessageA(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

// No window exists here, so no handle names one.
BOOL IsWindow(HWND window);

// Reads the calling thread's queue: the oldest message whose number lies in
// filterMin..filterMax (both 0: any). Answers FALSE when there is none.
BOOL PeekMessageA(MSG* message, HWND window, UINT filterMin, UINT filterMax, UINT remove);
#endif
