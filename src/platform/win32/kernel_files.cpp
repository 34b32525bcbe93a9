/*
 * Passes file writes to the system, unless a fault function is set. That function gets the byte
 * count and answers how many bytes may go through, or a negated error number to fail the write
 * outright.
 */
#include "platform/kernel_files.h"

#include <cerrno>

#include "platform/test_seam.h"

// The system's own WriteFile, below the seam.
#undef WriteFile

namespace oxel::platform {
namespace {

// The system's error for a seam's error number: a full disk reads as one.
DWORD SystemError(int64_t error) {
    return error == ENOSPC ? ERROR_DISK_FULL : static_cast<DWORD>(error);
}

}  // namespace

void SetWriteFileFaultForTesting(WriteFileFault fault) {
    TestSeam<WriteFileFault>::Instance().Set(std::move(fault));
}

BOOL WriteFileThroughFaultSeam(HANDLE file, const void* buffer, DWORD bytesToWrite,
                               DWORD* bytesWritten, OVERLAPPED* overlapped) {
    DWORD allowed = bytesToWrite;
    if (auto fault = TestSeam<WriteFileFault>::Instance().Get()) {
        int64_t answer = (*fault)(bytesToWrite);
        if (answer < 0) {
            if (bytesWritten != nullptr) *bytesWritten = 0;
            SetLastError(SystemError(-answer));
            return FALSE;
        }
        // An answer at or above the request leaves the write whole.
        if (answer < bytesToWrite) allowed = static_cast<DWORD>(answer);
    }
    DWORD done = 0;
    BOOL ok = WriteFile(file, buffer, allowed, &done, overlapped);
    if (bytesWritten != nullptr) *bytesWritten = done;
    // With 100 bytes asked and 40 allowed, 40 reach the file and are reported, yet the call fails
    // as on a full disk.
    if (ok && allowed < bytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ok;
}

}  // namespace oxel::platform
