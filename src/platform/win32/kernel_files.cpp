#include "platform/kernel_files.h"

#include <cerrno>
#include <memory>
#include <mutex>

// The system's own WriteFile, below the seam.
#undef WriteFile

namespace oxel::platform {
namespace {

struct FaultSeam {
    std::mutex mutex;
    std::shared_ptr<WriteFileFault> fault;
};

FaultSeam& faultSeam() {
    static FaultSeam* instance = new FaultSeam;  // used from other statics' destructors
    return *instance;
}

std::shared_ptr<WriteFileFault> currentFault() {
    FaultSeam& seam = faultSeam();
    std::lock_guard<std::mutex> guard(seam.mutex);
    return seam.fault;
}

// The system's error for a seam's error number: a full disk reads as one.
DWORD SystemError(int64_t error) {
    return error == ENOSPC ? ERROR_DISK_FULL : static_cast<DWORD>(error);
}

}  // namespace

void SetWriteFileFaultForTesting(WriteFileFault fault) {
    FaultSeam& seam = faultSeam();
    std::lock_guard<std::mutex> guard(seam.mutex);
    seam.fault = fault ? std::make_shared<WriteFileFault>(std::move(fault)) : nullptr;
}

BOOL WriteFileThroughFaultSeam(HANDLE file, const void* buffer, DWORD bytesToWrite,
                               DWORD* bytesWritten, OVERLAPPED* overlapped) {
    DWORD allowed = bytesToWrite;
    if (auto fault = currentFault()) {
        int64_t answer = (*fault)(bytesToWrite);
        if (answer < 0) {
            if (bytesWritten != nullptr) *bytesWritten = 0;
            SetLastError(SystemError(-answer));
            return FALSE;
        }
        if (answer < bytesToWrite) allowed = static_cast<DWORD>(answer);
    }
    DWORD done = 0;
    BOOL ok = WriteFile(file, buffer, allowed, &done, overlapped);
    if (bytesWritten != nullptr) *bytesWritten = done;
    if (ok && allowed < bytesToWrite) {
        SetLastError(ERROR_DISK_FULL);
        return FALSE;
    }
    return ok;
}

}  // namespace oxel::platform
