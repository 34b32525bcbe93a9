// The seam between raw files and the run-time's stream writes: every block a
// raw file writes goes through WriteRawStream, so a test can make a write fall
// short or fail on demand without filling a disk.
#pragma once

#include <cstddef>
#include <cstdio>

namespace oxelFile {

// Same contract as fwrite with an element size of 1: the bytes written.
using RawStreamWriter = std::size_t (*)(const void* data, std::size_t size, std::FILE* stream);

std::size_t WriteRawStream(const void* data, std::size_t size, std::FILE* stream);

// Routes every raw file's writes in the process through writer (null restores
// the plain fwrite) and returns the writer that was installed before.
RawStreamWriter SetRawStreamWriter(RawStreamWriter writer);

}  // namespace oxelFile
