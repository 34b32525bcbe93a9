// The run-time's descriptor file functions that the AVI container library uses,
// under their run-time names. On Windows they are the run-time's own; elsewhere
// src/platform/posix/crt_io.cpp implements them over POSIX descriptors.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/wide.h"

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#include <stdlib.h>
#include <sys/stat.h>

namespace oxel::platform {
// The run-time's _write behind the write-fault seam below.
int WriteThroughFaultSeam(int fd, const void* buffer, unsigned int count);
}  // namespace oxel::platform
#define _write(fd, buffer, count) ::oxel::platform::WriteThroughFaultSeam(fd, buffer, count)
#else
// The open flags keep the run-time's values, so the combinations the callers
// pass read the same on both systems (0x8322 is a create for writing).
#define _O_RDONLY 0x0000
#define _O_WRONLY 0x0001
#define _O_RDWR 0x0002
#define _O_APPEND 0x0008
#define _O_RANDOM 0x0010
#define _O_SEQUENTIAL 0x0020
#define _O_CREAT 0x0100
#define _O_TRUNC 0x0200
#define _O_EXCL 0x0400
#define _O_BINARY 0x8000

// Permission bits of _wopen: read and write allowed.
#define _S_IWRITE 0x0080
#define _S_IREAD 0x0100

#define _MAX_PATH 260

// Opens path (UTF-16) with the run-time's flags and permission; the descriptor
// or -1 with errno set. A path that is not valid UTF-16 fails with EINVAL.
int _wopen(const WCHAR* path, int flags, int permission);
int _close(int fd);
// Moves to offset from origin (SEEK_SET, SEEK_CUR, SEEK_END); the new position or -1.
int64_t _lseeki64(int fd, int64_t offset, int origin);
int64_t _telli64(int fd);
int64_t _filelengthi64(int fd);
// 1 at the end of the file, 0 before it or beyond it, -1 on an error.
int _eof(int fd);
// The bytes transferred, or -1 with errno set.
int _read(int fd, void* buffer, unsigned int count);
int _write(int fd, const void* buffer, unsigned int count);
// Sets the file's length; 0 or the error number.
int _chsize_s(int fd, int64_t size);
// Writes the absolute, normalised form of path into buffer (room for length
// units with the terminator), whether or not the file exists; buffer, or null
// when it does not fit or path cannot be resolved. A path whose last part is
// empty or '.' names a folder: its form ends in '/', and _wopen refuses it.
WCHAR* _wfullpath(WCHAR* buffer, const WCHAR* path, size_t length);
#endif

namespace oxel::platform {

// The form _wfullpath gives path, of any length, by which open files are told
// apart: names longer than _MAX_PATH may open all the same. On Windows, where
// names that differ only in case name one file, the form is in upper case.
bool FullPathOfAnyLength(const WCHAR* path, WideString& out);

// Test seam for the failure paths of file writing: after `skip` writes pass,
// the next `count` writes through _write fault. A fault with `error` not 0
// fails with that errno; with `error` 0 the write is cut short and transfers
// at most `shortBytes` bytes (those do reach the file, as a real short write's do).
struct WriteFaultPlan {
    uint32_t skip = 0;
    uint32_t count = 1;
    int error = 0;
    uint32_t shortBytes = 0;
};

void InjectWriteFaults(const WriteFaultPlan& plan);
void ClearWriteFaults();
// Writes attempted through _write since the last InjectWriteFaults or
// ClearWriteFaults; lets a test find the write it wants to fail.
uint32_t WriteCallsSinceReset();

}  // namespace oxel::platform
