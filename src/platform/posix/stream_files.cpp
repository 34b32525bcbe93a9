/*
 * Wraps C streams with 64-bit positions, a folder test and truncation, going down to the
 * descriptor where stdio has no call of its own.
 */
#include "platform/stream_files.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

namespace oxel::platform {

static_assert(sizeof(off_t) >= 8, "raw files need 64-bit stream positions");

// Files here hold no deny modes, so every opener shares.
std::FILE* OpenSharedStream(const char* path, const char* mode) { return std::fopen(path, mode); }

int StreamDescriptor(std::FILE* stream) { return fileno(stream); }

bool IsFolderStream(std::FILE* stream) {
    struct stat info;
    return fstat(StreamDescriptor(stream), &info) == 0 && S_ISDIR(info.st_mode);
}

int SeekStream(std::FILE* stream, int64_t offset, int origin) {
    if (fseeko(stream, static_cast<off_t>(offset), origin) != 0) return -1;
    // A successful seek clears only the end-of-file mark; this clears the error mark too.
    std::clearerr(stream);
    return 0;
}

int64_t TellStream(std::FILE* stream) { return static_cast<int64_t>(ftello(stream)); }

int TruncateStream(std::FILE* stream, uint64_t length) {
    if (length > static_cast<uint64_t>(kMaxStreamOffset)) return -1;
    // Bytes still buffered must reach the file before the cut, or a later flush could write them
    // past the new end.
    std::fflush(stream);
    return ftruncate(fileno(stream), static_cast<off_t>(length));
}

}  // namespace oxel::platform
