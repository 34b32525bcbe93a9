#include "platform/stream_files.h"

#include <io.h>
#include <share.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace oxel::platform {

std::FILE* OpenSharedStream(const char* path, const char* mode) {
    return _fsopen(path, mode, _SH_DENYNO);
}

int StreamDescriptor(std::FILE* stream) { return _fileno(stream); }

bool IsFolderStream(std::FILE* stream) {
    struct _stat64 info;
    return _fstat64(StreamDescriptor(stream), &info) == 0 && (info.st_mode & _S_IFDIR) != 0;
}

int SeekStream(std::FILE* stream, int64_t offset, int origin) {
    if (_fseeki64(stream, offset, origin) != 0) return -1;
    // The run-time's 64-bit seek may leave the end-of-file indicator set,
    // which would make the next read refuse a frame that is there.
    std::clearerr(stream);
    return 0;
}

int64_t TellStream(std::FILE* stream) { return _ftelli64(stream); }

int TruncateStream(std::FILE* stream, uint64_t length) {
    if (length > static_cast<uint64_t>(kMaxStreamOffset)) return -1;
    std::fflush(stream);
    return _chsize_s(_fileno(stream), static_cast<int64_t>(length)) == 0 ? 0 : -1;
}

}  // namespace oxel::platform
