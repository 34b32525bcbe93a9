/*
 * Answers how much room a file system has, in bytes, behind the Win32 call GetDiskFreeSpaceExW.
 * The call first looks for a query installed through SetDiskFreeSpaceQueryForTesting and hands it
 * the arguments unchanged; with none set, QueryFileSystem turns the name into UTF-8 and asks
 * statvfs. Its own failures come back as FALSE with the reason in errno.
 */
#include "platform/disk.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <string>

#include "platform/test_seam.h"

namespace oxel::platform {
namespace {

// The folder that holds path: everything before its last '/'.
std::string ContainingFolder(const std::string& path) {
    // "/rec/a.avi" gives "/rec", "/a.avi" gives "/" and a bare "a.avi" gives ".", the current
    // folder.
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

void Store(ULARGE_INTEGER* out, uint64_t value) {
    if (out != nullptr) out->QuadPart = value;
}

BOOL QueryFileSystem(const WCHAR* name, ULARGE_INTEGER* available, ULARGE_INTEGER* total,
                     ULARGE_INTEGER* free) {
    // Asked once per recorded frame: the buffer is kept, so no frame allocates.
    thread_local std::string path;
    if (name == nullptr || !Utf16ToUtf8(name, WideLength(name), path) || path.empty()) {
        errno = EINVAL;
        return FALSE;
    }
    struct statvfs info {};
    // A recording's file may not exist yet; its folder does.
    if (statvfs(path.c_str(), &info) != 0 && statvfs(ContainingFolder(path).c_str(), &info) != 0) {
        // errno is the one left by the second statvfs, so it speaks of the folder and not of the
        // file.
        return FALSE;
    }
    // statvfs counts blocks in units of f_frsize; f_bsize stands in where that is 0. 1000 blocks
    // of 4096 give 4096000 bytes.
    uint64_t unit = info.f_frsize != 0 ? info.f_frsize : info.f_bsize;
    // f_bavail leaves out the blocks kept for privileged users, which f_bfree includes, so
    // available can be smaller than free.
    Store(available, static_cast<uint64_t>(info.f_bavail) * unit);
    Store(total, static_cast<uint64_t>(info.f_blocks) * unit);
    Store(free, static_cast<uint64_t>(info.f_bfree) * unit);
    return TRUE;
}

}  // namespace

DiskFreeSpaceFunction FindDiskFreeSpaceQuery() { return &GetDiskFreeSpaceExW; }

void SetDiskFreeSpaceQueryForTesting(DiskFreeSpaceQuery query) {
    TestSeam<DiskFreeSpaceQuery>::Instance().Set(std::move(query));
}

}  // namespace oxel::platform

BOOL GetDiskFreeSpaceExW(const WCHAR* directoryName, ULARGE_INTEGER* freeBytesAvailableToCaller,
                         ULARGE_INTEGER* totalNumberOfBytes,
                         ULARGE_INTEGER* totalNumberOfFreeBytes) {
    using oxel::platform::DiskFreeSpaceQuery;
    try {
        if (auto query = oxel::platform::TestSeam<DiskFreeSpaceQuery>::Instance().Get()) {
            return (*query)(directoryName, freeBytesAvailableToCaller, totalNumberOfBytes,
                            totalNumberOfFreeBytes);
        }
        return oxel::platform::QueryFileSystem(directoryName, freeBytesAvailableToCaller,
                                               totalNumberOfBytes, totalNumberOfFreeBytes);
    } catch (...) {
        errno = ENOMEM;
        return FALSE;
    }
}
