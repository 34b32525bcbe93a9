/* Events and waits, the way an application on Windows makes them through the
 * system. An application creates the event it registers with qvavi_InitEvent,
 * waits on it and closes it with these functions. On Windows they are the
 * system's own; elsewhere the platform library (liboxel_platform) provides them. */
#ifndef OXEL_EVENTS_H
#define OXEL_EVENTS_H

#if defined(_WIN32)
#include <windows.h>
#else
#include <stdint.h>

#ifdef __cplusplus
#define OXEL_PLATFORM_API extern "C" __attribute__((visibility("default")))
#else
#define OXEL_PLATFORM_API __attribute__((visibility("default")))
#endif

typedef uint32_t DWORD;
typedef int BOOL;
typedef void* HANDLE;
typedef const char* LPCSTR;
typedef struct SECURITY_ATTRIBUTES_* LPSECURITY_ATTRIBUTES; /* never looked at */

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

#define INFINITE 0xFFFFFFFFu
#define WAIT_OBJECT_0 0x00000000u
#define WAIT_TIMEOUT 0x00000102u
#define WAIT_FAILED 0xFFFFFFFFu
#define INVALID_HANDLE_VALUE ((HANDLE)(intptr_t)-1)

/* Manual-reset events stay set until reset; auto-reset ones release one waiter. */
OXEL_PLATFORM_API HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset,
                                      BOOL initialState, LPCSTR name);
OXEL_PLATFORM_API BOOL SetEvent(HANDLE event);
OXEL_PLATFORM_API BOOL ResetEvent(HANDLE event);
/* Waits for an event or a thread; WAIT_OBJECT_0, WAIT_TIMEOUT or WAIT_FAILED. */
OXEL_PLATFORM_API DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);
OXEL_PLATFORM_API BOOL CloseHandle(HANDLE object);
#endif

#endif /* OXEL_EVENTS_H */
