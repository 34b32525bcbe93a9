#include <sys/stat.h>

#include <string>

#include "platform/crt_io.h"
#include "platform/open_files.h"

namespace oxel::platform {
namespace {

FileIdentity IdentityOf(const struct stat& info) {
    return FileIdentity{static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
}

}  // namespace

PathIdentity IdentifyPath(const char* path) {
    PathIdentity result;
    struct stat info;
    // stat follows symbolic links to the file they name, as an open does.
    if (path == nullptr || stat(path, &info) != 0) return result;
    result.found = true;
    result.device = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
    result.identity = IdentityOf(info);
    return result;
}

PathIdentity IdentifyPath(const WCHAR* path) {
    // The form _wopen opens: '.' and '..' are taken away by the text alone.
    WideString full;
    std::string narrow;
    if (path == nullptr || !FullPathOfAnyLength(path, full) ||
        !Utf16ToUtf8(full.data(), full.size(), narrow))
        return PathIdentity{};
    return IdentifyPath(narrow.c_str());
}

bool IdentifyDescriptor(int fd, FileIdentity& identity) {
    struct stat info;
    if (fstat(fd, &info) != 0) return false;
    identity = IdentityOf(info);
    return true;
}

}  // namespace oxel::platform
