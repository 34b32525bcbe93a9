// Free space on the file system that holds a file.
#pragma once

#include <functional>

#if defined(_WIN32)
#include <windows.h>
#else
#include <cstdint>

#include "oxel_events.h"
#include "platform/wide.h"

struct ULARGE_INTEGER {
    uint64_t QuadPart;
};

// The space of the file system that holds directoryName: the folder itself, or
// the folder of a file (which need not exist yet). totalNumberOfFreeBytes counts
// every free block, also those reserved for the administrator. Any out-pointer
// may be null.
BOOL GetDiskFreeSpaceExW(const WCHAR* directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes);
#endif

namespace oxel::platform {

#if !defined(_WIN32)
#define WINAPI
#endif
using DiskFreeSpaceFunction = BOOL(WINAPI*)(const WCHAR*, ULARGE_INTEGER*, ULARGE_INTEGER*,
                                            ULARGE_INTEGER*);

// GetDiskFreeSpaceExW as the recorder finds it before every query: looked up
// in "kernel32.dll" through GetModuleHandleA and GetProcAddress on Windows,
// our own function elsewhere; null when it is not found. While a test's query
// is set, a function that answers through it.
DiskFreeSpaceFunction FindDiskFreeSpaceQuery();

// Lets a test answer the free-space query, so a full disk needs no full disk.
// An empty function restores the real query.
using DiskFreeSpaceQuery =
    std::function<BOOL(const WCHAR*, ULARGE_INTEGER*, ULARGE_INTEGER*, ULARGE_INTEGER*)>;
void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query);

}  // namespace oxel::platform
