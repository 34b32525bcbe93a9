#include "platform/crt_io.h"

#include "platform/write_faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace oxel::platform {
namespace {

int PosixOpenFlags(int flags) {
    int result = O_CLOEXEC;
    switch (flags & (_O_WRONLY | _O_RDWR)) {
        case _O_WRONLY:
            result |= O_WRONLY;
            break;
        case _O_RDWR:
            result |= O_RDWR;
            break;
        default:
            result |= O_RDONLY;
            break;
    }
    if (flags & _O_APPEND) result |= O_APPEND;
    if (flags & _O_CREAT) result |= O_CREAT;
    if (flags & _O_TRUNC) result |= O_TRUNC;
    if (flags & _O_EXCL) result |= O_EXCL;
    return result;
}

// The run-time's permission only says whether the file may be written; the
// umask decides the rest, as for any file a program creates.
mode_t PosixPermission(int permission) {
    mode_t mode = 0;
    if (permission & _S_IREAD) mode |= S_IRUSR | S_IRGRP | S_IROTH;
    if (permission & _S_IWRITE) mode |= S_IWUSR | S_IWGRP | S_IWOTH;
    return mode;
}

bool CurrentDirectory(WideString& out) {
    std::vector<char> buffer(PATH_MAX);
    while (getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) return false;
        buffer.resize(buffer.size() * 2);
    }
    return Utf8ToUtf16(buffer.data(), std::strlen(buffer.data()), out);
}

}  // namespace

}  // namespace oxel::platform

using oxel::platform::CurrentDirectory;
using oxel::platform::PosixOpenFlags;
using oxel::platform::PosixPermission;
using oxel::platform::WideString;

static bool NormalisedFullPath(const WCHAR* path, WideString& result);

// The path is opened in its full form, '.' and '..' taken away by the text
// alone as the run-time does, so the file opened is the one _wfullpath names.
int _wopen(const WCHAR* path, int flags, int permission) {
    if (path == nullptr || path[0] == 0) {
        errno = path == nullptr ? EINVAL : ENOENT;
        return -1;
    }
    WideString full;
    std::string narrow;
    if (!NormalisedFullPath(path, full) ||
        !oxel::platform::Utf16ToUtf8(full.data(), full.size(), narrow)) {
        errno = EINVAL;
        return -1;
    }
    // A name that ends in a separator names a folder. Opened without it, it
    // would create or truncate the file the folder's name spells.
    if (full.back() == u'/') {
        errno = EACCES;
        return -1;
    }
    int fd = open(narrow.c_str(), PosixOpenFlags(flags), PosixPermission(permission));
    if (fd < 0) {
        // The run-time refuses to open a folder as a file.
        if (errno == EISDIR) errno = EACCES;
        return -1;
    }
    struct stat info;
    if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        close(fd);
        errno = EACCES;
        return -1;
    }
    if (flags & _O_SEQUENTIAL) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    if (flags & _O_RANDOM) posix_fadvise(fd, 0, 0, POSIX_FADV_RANDOM);
    return fd;
}

int _close(int fd) { return close(fd); }

int64_t _lseeki64(int fd, int64_t offset, int origin) {
    return static_cast<int64_t>(lseek(fd, static_cast<off_t>(offset), origin));
}

int64_t _telli64(int fd) { return _lseeki64(fd, 0, SEEK_CUR); }

int64_t _filelengthi64(int fd) {
    struct stat info;
    if (fstat(fd, &info) != 0) return -1;
    return static_cast<int64_t>(info.st_size);
}

int _eof(int fd) {
    int64_t position = _telli64(fd);
    int64_t length = _filelengthi64(fd);
    if (position < 0 || length < 0) return -1;
    return position == length ? 1 : 0;
}

int _read(int fd, void* buffer, unsigned int count) {
    if (count > INT_MAX) count = INT_MAX;
    ssize_t n;
    do {
        n = read(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int _write(int fd, const void* buffer, unsigned int count) {
    if (count > INT_MAX) count = INT_MAX;
    int result = 0;
    if (!oxel::platform::PlanWrite(&count, &result)) return result;
    ssize_t n;
    do {
        n = write(fd, buffer, count);
    } while (n < 0 && errno == EINTR);
    return static_cast<int>(n);
}

int _chsize_s(int fd, int64_t size) {
    if (size < 0) return EINVAL;
    return ftruncate(fd, static_cast<off_t>(size)) == 0 ? 0 : errno;
}

// Resolved as the system's full-path resolution does: the text alone decides,
// no link is followed and the file need not exist. A name whose last part is
// empty or '.' names a folder and keeps a closing separator, so that it never
// reads as the name of a file.
static bool NormalisedFullPath(const WCHAR* path, WideString& result) {
    if (path == nullptr || path[0] == 0) {
        errno = EINVAL;
        return false;
    }
    WideString full;
    if (path[0] != u'/') {
        if (!CurrentDirectory(full)) return false;
        full.push_back(u'/');
    }
    full.append(path);

    std::vector<WideString> parts;
    bool namesFolder = false;
    size_t start = 0;
    while (start <= full.size()) {
        size_t end = full.find(u'/', start);
        if (end == WideString::npos) end = full.size();
        WideString part = full.substr(start, end - start);
        if (part == u"..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != u".") {
            parts.push_back(part);
        }
        namesFolder = part.empty() || part == u".";
        start = end + 1;
    }
    result.clear();
    for (const WideString& part : parts) {
        result.push_back(u'/');
        result.append(part);
    }
    if (result.empty() || namesFolder) result.push_back(u'/');
    return true;
}

namespace oxel::platform {

bool FullPathOfAnyLength(const WCHAR* path, WideString& out) {
    return NormalisedFullPath(path, out);
}

}  // namespace oxel::platform

WCHAR* _wfullpath(WCHAR* buffer, const WCHAR* path, size_t length) {
    WideString result;
    if (!NormalisedFullPath(path, result)) return nullptr;
    if (buffer == nullptr) {
        length = _MAX_PATH;
        if (result.size() + 1 > length) {
            errno = ERANGE;
            return nullptr;
        }
        buffer = static_cast<WCHAR*>(std::malloc(length * sizeof(WCHAR)));
        if (buffer == nullptr) {
            errno = ENOMEM;
            return nullptr;
        }
    } else if (result.size() + 1 > length || result.size() + 1 > _MAX_PATH) {
        errno = ERANGE;
        return nullptr;
    }
    std::memcpy(buffer, result.c_str(), (result.size() + 1) * sizeof(WCHAR));
    return buffer;
}
