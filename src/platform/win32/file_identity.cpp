#include <io.h>
#include <windows.h>

#include "platform/open_files.h"

namespace oxel::platform {
namespace {

// The volume's serial number and the file index: the same for every name of
// a file, short names, links and "\\?\" forms included.
bool IdentityOfHandle(HANDLE handle, FileIdentity& identity) {
    if (handle == INVALID_HANDLE_VALUE || GetFileType(handle) != FILE_TYPE_DISK) return false;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(handle, &info)) return false;
    identity.volume = info.dwVolumeSerialNumber;
    identity.index = (static_cast<uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
    return true;
}

PathIdentity IdentityOfOpened(HANDLE handle) {
    PathIdentity result;
    if (handle == INVALID_HANDLE_VALUE) return result;
    result.found = IdentityOfHandle(handle, result.identity);
    CloseHandle(handle);
    return result;
}

// No access asked, every sharing granted: the look-up disturbs no other opener.
constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

}  // namespace

PathIdentity IdentifyPath(const char* path) {
    if (path == nullptr) return PathIdentity{};
    return IdentityOfOpened(CreateFileA(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

PathIdentity IdentifyPath(const WCHAR* path) {
    if (path == nullptr) return PathIdentity{};
    return IdentityOfOpened(CreateFileW(path, 0, kShareAll, nullptr, OPEN_EXISTING,
                                        FILE_FLAG_BACKUP_SEMANTICS, nullptr));
}

bool IdentifyDescriptor(int fd, FileIdentity& identity) {
    return IdentityOfHandle(reinterpret_cast<HANDLE>(_get_osfhandle(fd)), identity);
}

}  // namespace oxel::platform
