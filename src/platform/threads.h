// Threads as the run-time library starts them, and their priority.
#pragma once

#if defined(_WIN32)
#include <process.h>
#include <windows.h>
#else
#include <cstdint>

#include "oxel_events.h"

// The highest priority an ordinary thread may take; never real-time scheduling.
#define THREAD_PRIORITY_TIME_CRITICAL 15

// Starts start(argument) on a new thread and answers its handle as a number,
// 0 on failure. WaitForSingleObject on the handle answers WAIT_OBJECT_0 once
// the thread has ended; CloseHandle releases the handle and leaves the thread
// running. security, stackSize and initFlag are not used.
uintptr_t _beginthreadex(void* security, unsigned stackSize, unsigned (*start)(void*),
                         void* argument, unsigned initFlag, unsigned* threadId);

// Raises the thread as far as the system grants an ordinary (not real-time)
// thread; a refusal is not an error the caller could act on, so the answer is
// TRUE for every thread handle.
BOOL SetThreadPriority(HANDLE thread, int priority);

DWORD GetCurrentThreadId();

// Lets another thread that is ready run on this processor; FALSE when none was.
BOOL SwitchToThread();
#endif
