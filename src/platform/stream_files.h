// The run-time's buffered stream files as the raw sequence files use them:
// opened with every sharing granted, positioned with 64-bit offsets.
#pragma once

#include <cstdint>
#include <cstdio>

namespace oxel::platform {

// Opens path (8-bit, unchanged) with a stream mode, granting other openers
// read and write sharing; null when it cannot be opened.
std::FILE* OpenSharedStream(const char* path, const char* mode);

// The descriptor the stream reads and writes through.
int StreamDescriptor(std::FILE* stream);

// Whether the stream is open on a folder rather than a file.
bool IsFolderStream(std::FILE* stream);

// Moves to offset from origin (SEEK_SET, SEEK_CUR, SEEK_END); 0 on success.
// A successful seek leaves the stream ready to read: its end-of-file
// indicator is cleared, as the standard seek does.
int SeekStream(std::FILE* stream, int64_t offset, int origin);

// The position, or -1.
int64_t TellStream(std::FILE* stream);

// Sets the file's length; 0 on success.
int TruncateStream(std::FILE* stream, uint64_t length);

// The largest offset SeekStream takes.
constexpr int64_t kMaxStreamOffset = INT64_MAX;

}  // namespace oxel::platform
