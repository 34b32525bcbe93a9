// Kernel file handles: the few file calls the log makes, with their Win32
// meaning. A file handle is a kernel object, closed with CloseHandle.
#pragma once

#include <cstdint>
#include <functional>

#if defined(_WIN32)
#include <windows.h>

namespace oxel::platform {
// The system's WriteFile behind the write-fault seam below.
BOOL WriteFileThroughFaultSeam(HANDLE file, const void* buffer, DWORD bytesToWrite,
                               DWORD* bytesWritten, OVERLAPPED* overlapped);
}  // namespace oxel::platform
#define WriteFile ::oxel::platform::WriteFileThroughFaultSeam
#else
#include "oxel_events.h"

#define GENERIC_READ 0x80000000u
#define GENERIC_WRITE 0x40000000u

#define FILE_SHARE_READ 0x00000001u
#define FILE_SHARE_WRITE 0x00000002u

#define CREATE_NEW 1u
#define CREATE_ALWAYS 2u
#define OPEN_EXISTING 3u
#define OPEN_ALWAYS 4u
#define TRUNCATE_EXISTING 5u

#define FILE_ATTRIBUTE_NORMAL 0x00000080u

#define FILE_BEGIN 0u
#define FILE_CURRENT 1u
#define FILE_END 2u

typedef int32_t LONG;

#define INVALID_FILE_SIZE 0xFFFFFFFFu
#define INVALID_SET_FILE_POINTER 0xFFFFFFFFu

// Sharing is enforced with advisory locks taken at the open, never waited for:
// an open that neither writes nor lets others write takes a shared lock, one
// that writes without letting others write takes the exclusive lock, and an
// open that shares writing takes none. While another holder (a thread or a
// process, each through its own open) has a conflicting lock, the open fails.
HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES securityAttributes, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile);

// One transfer at the file position; a short count is no failure (0 read at the end).
BOOL ReadFile(HANDLE file, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void* overlapped);
BOOL WriteFile(HANDLE file, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten,
               void* overlapped);

// Moves the position by a 64-bit distance split in two 32-bit halves (the
// high half may be null: then the distance is the signed low half). Answers
// the low 32 bits of the new position, or INVALID_SET_FILE_POINTER.
DWORD SetFilePointer(HANDLE file, LONG distanceToMove, LONG* distanceToMoveHigh, DWORD moveMethod);

// The low 32 bits of the size; the high ones go to fileSizeHigh when given.
DWORD GetFileSize(HANDLE file, DWORD* fileSizeHigh);

BOOL DeleteFileA(LPCSTR fileName);
#endif

namespace oxel::platform {

// Lets a test decide each WriteFile: given the bytes asked for, the answer is
// how many go through (fewer makes a short write); a negative answer fails the
// call with the error number it negates (-ENOSPC: the disk is full). An empty
// function restores the plain writes.
using WriteFileFault = std::function<int64_t(DWORD bytesToWrite)>;
void SetWriteFileFaultForTesting(WriteFileFault fault);

}  // namespace oxel::platform
