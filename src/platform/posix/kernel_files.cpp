/*
 * Gives the Win32 file calls over POSIX descriptors. CreateFileA opens the file, wraps the
 * descriptor in a KernelFile, takes a lock for the share mode and registers the object; the other
 * handle calls look it up again by handle. Each of them holds a shared reference while it works,
 * so a handle closed by another thread does not close the descriptor under it. Failures are told
 * by the Win32 return value, with the reason in errno.
 */
#include "platform/kernel_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/kernel_object.h"
#include "platform/test_seam.h"

namespace oxel::platform {
namespace {

// Sole owner of its descriptor, which is closed when the last shared reference goes. That may be
// later than CloseHandle if a read or write is still running.
class KernelFile : public KernelObject {
  public:
    explicit KernelFile(int fd) : fd_(fd) {}
    ~KernelFile() override { ::close(fd_); }  // releases the lock with the descriptor
    // A copy would close the same descriptor twice, and the second close could hit a file opened
    // since under that number.
    KernelFile(const KernelFile&) = delete;
    KernelFile& operator=(const KernelFile&) = delete;

    int fd() const { return fd_; }

  private:
    int fd_;
};

std::shared_ptr<KernelFile> lookupFile(HANDLE handle) {
    auto file = LookupObjectAs<KernelFile>(handle);
    if (!file) errno = EBADF;
    return file;
}

// Turns Win32 access and disposition into open flags, or -1 for an unknown disposition, which
// CreateFileA reports as EINVAL. Access with neither read nor write opens read-only.
int openFlags(DWORD desiredAccess, DWORD creationDisposition) {
    int flags = O_CLOEXEC;
    bool reads = (desiredAccess & GENERIC_READ) != 0;
    bool writes = (desiredAccess & GENERIC_WRITE) != 0;
    flags |= reads && writes ? O_RDWR : writes ? O_WRONLY : O_RDONLY;
    switch (creationDisposition) {
        case CREATE_NEW:
            // O_EXCL makes the open fail with EEXIST if the file is there, so the test and the
            // creation are one step.
            return flags | O_CREAT | O_EXCL;
        case CREATE_ALWAYS:
            return flags | O_CREAT | O_TRUNC;
        case OPEN_EXISTING:
            return flags;
        case OPEN_ALWAYS:
            return flags | O_CREAT;
        case TRUNCATE_EXISTING:
            return flags | O_TRUNC;
        default:
            return -1;
    }
}

// The advisory lock that stands for the share mode; 0 for none.
int shareLock(DWORD desiredAccess, DWORD shareMode) {
    // Two readers that do not share writing both get LOCK_SH and coexist; a writer that does not
    // share it needs LOCK_EX and fails while either holds its lock. An opener that shares writing
    // takes no lock and so is not held back by one.
    if ((shareMode & FILE_SHARE_WRITE) != 0) return 0;
    return (desiredAccess & GENERIC_WRITE) != 0 ? LOCK_EX : LOCK_SH;
}

}  // namespace

void SetWriteFileFaultForTesting(WriteFileFault fault) {
    TestSeam<WriteFileFault>::Instance().Set(std::move(fault));
}

}  // namespace oxel::platform

using oxel::platform::KernelFile;

HANDLE CreateFileA(LPCSTR fileName, DWORD desiredAccess, DWORD shareMode, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD, HANDLE) {
    int flags = oxel::platform::openFlags(desiredAccess, creationDisposition);
    if (fileName == nullptr || flags == -1) {
        errno = EINVAL;
        return INVALID_HANDLE_VALUE;
    }
    // The process's umask takes bits away from 0666: with 022 a new file gets 0644.
    int fd = ::open(fileName, flags, 0666);
    if (fd == -1) return INVALID_HANDLE_VALUE;
    // A Win32 call reports a failure and throws nothing, not even for want of memory.
    std::shared_ptr<KernelFile> file;
    try {
        // From here file owns fd, so the later failure paths must drop file and not close fd
        // themselves. Only if this allocation throws is fd still ours to close.
        file = std::make_shared<KernelFile>(fd);
    } catch (...) {
        ::close(fd);
        errno = ENOMEM;
        return INVALID_HANDLE_VALUE;
    }
    int lock = oxel::platform::shareLock(desiredAccess, shareMode);
    // flock belongs to the open file description, so it also keeps apart two
    // opens by threads of this process.
    if (lock != 0 && ::flock(fd, lock | LOCK_NB) != 0) {
        // Dropping file closes the descriptor, which may change errno, so flock's error is saved
        // across it.
        int error = errno;
        file.reset();
        errno = error;
        return INVALID_HANDLE_VALUE;
    }
    try {
        HANDLE handle = oxel::platform::RegisterObject(std::move(file));
        return handle != nullptr ? handle : INVALID_HANDLE_VALUE;
    } catch (...) {
        errno = ENOMEM;
        return INVALID_HANDLE_VALUE;
    }
}

// End of file is a success with *bytesRead 0, not a failure. The count may also be short of the
// request, as one successful read ends the call.
BOOL ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead, void*) {
    if (bytesRead != nullptr) *bytesRead = 0;
    auto file = oxel::platform::lookupFile(handle);
    if (!file) return FALSE;
    ssize_t n;
    // A signal that interrupts the read before any byte arrives is no error, so the read is tried
    // again.
    do n = ::read(file->fd(), buffer, bytesToRead);
    while (n == -1 && errno == EINTR);
    if (n < 0) return FALSE;
    if (bytesRead != nullptr) *bytesRead = static_cast<DWORD>(n);
    return TRUE;
}

BOOL WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten, void*) {
    if (bytesWritten != nullptr) *bytesWritten = 0;
    auto file = oxel::platform::lookupFile(handle);
    if (!file) return FALSE;
    DWORD allowed = bytesToWrite;
    using oxel::platform::WriteFileFault;
    if (auto fault = oxel::platform::TestSeam<WriteFileFault>::Instance().Get()) {
        // A negative answer is a negated errno, and nothing is written. An answer below the
        // request lets that many bytes through and then plays a full disk: 40 for a request of 100
        // writes 40 bytes, then fails with ENOSPC.
        int64_t answer = (*fault)(bytesToWrite);
        if (answer < 0) {
            errno = static_cast<int>(-answer);
            return FALSE;
        }
        if (answer < bytesToWrite) allowed = static_cast<DWORD>(answer);
    }
    // Win32 writes the whole request unless the device refuses, so loop over
    // partial writes.
    const char* bytes = static_cast<const char*>(buffer);
    DWORD done = 0;
    while (done < allowed) {
        ssize_t n = ::write(file->fd(), bytes + done, allowed - done);
        if (n == -1 && errno == EINTR) continue;
        if (n <= 0) {
            // The caller learns how much reached the file before the failure; the file position
            // has moved by as much.
            if (bytesWritten != nullptr) *bytesWritten = done;
            return FALSE;
        }
        done += static_cast<DWORD>(n);
    }
    if (bytesWritten != nullptr) *bytesWritten = done;
    if (allowed < bytesToWrite) {
        errno = ENOSPC;
        return FALSE;
    }
    return TRUE;
}

DWORD SetFilePointer(HANDLE handle, LONG distanceToMove, LONG* distanceToMoveHigh,
                     DWORD moveMethod) {
    auto file = oxel::platform::lookupFile(handle);
    if (!file) return INVALID_SET_FILE_POINTER;
    // Without a high half the distance is a signed 32-bit number, so -10 moves back ten bytes.
    // With one, the low half is taken as unsigned and the sign comes from the high half: high 1
    // and low 0 is 4 GiB forward, high -1 and low -10 is again ten bytes back.
    int64_t distance = distanceToMove;
    if (distanceToMoveHigh != nullptr)
        distance = static_cast<int64_t>(
            (static_cast<uint64_t>(static_cast<uint32_t>(*distanceToMoveHigh)) << 32) |
            static_cast<uint32_t>(distanceToMove));
    int whence = moveMethod == FILE_BEGIN     ? SEEK_SET
                 : moveMethod == FILE_CURRENT ? SEEK_CUR
                 : moveMethod == FILE_END     ? SEEK_END
                                              : -1;
    if (whence == -1) {
        errno = EINVAL;
        return INVALID_SET_FILE_POINTER;
    }
    off_t position = ::lseek(file->fd(), static_cast<off_t>(distance), whence);
    if (position == static_cast<off_t>(-1)) return INVALID_SET_FILE_POINTER;
    // The high half is both input and output: it now receives the upper 32 bits of the new
    // position.
    if (distanceToMoveHigh != nullptr)
        *distanceToMoveHigh = static_cast<int32_t>(static_cast<uint64_t>(position) >> 32);
    return static_cast<DWORD>(position);
}

DWORD GetFileSize(HANDLE handle, DWORD* fileSizeHigh) {
    auto file = oxel::platform::lookupFile(handle);
    if (!file) return INVALID_FILE_SIZE;
    struct stat status;
    if (::fstat(file->fd(), &status) != 0) return INVALID_FILE_SIZE;
    uint64_t size = static_cast<uint64_t>(status.st_size);
    // A 5 GiB file gives high 1 and low 1073741824. A caller that passes no high pointer gets the
    // low half alone.
    if (fileSizeHigh != nullptr) *fileSizeHigh = static_cast<DWORD>(size >> 32);
    return static_cast<DWORD>(size);
}

BOOL DeleteFileA(LPCSTR fileName) {
    if (fileName == nullptr) {
        errno = EINVAL;
        return FALSE;
    }
    // Only the name goes: descriptors already open on the file keep working until they are closed.
    return ::unlink(fileName) == 0 ? TRUE : FALSE;
}
